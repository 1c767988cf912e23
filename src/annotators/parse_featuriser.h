// The parse featuriser: the codings of a "stanford" or "udparse" layer, made from the
// document's stored parse trees. Every node is coded with its category (a phrase
// category such as "np" or a word's label such as "noun:sing") and the features above it
// in the layer's scheme. A category the scheme lacks is added to the scheme below the
// feature "unknown", glossed with the text of the first node that carried it, and the
// scheme is saved once after all trees are coded.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nlp/abbreviation_table.h"
#include "store/tree.h"

namespace lemvara {

class EditableNetwork;

class ParseFeaturiser {
 public:
  // `log` receives the project log's lines ("Unknown feat for <language> <name>") and
  // may be empty.
  explicit ParseFeaturiser(LogSink log = {});

  // Sets the features of every node of the trees, top down (pre-order): the names on the
  // path from the node's feature up to the scheme's root, the feature itself first. The
  // feature is featureName(pos); a node with an empty pos gets no features. `text` is
  // the document's text, into which the nodes' offsets point. When a feature had to be
  // added, the scheme is saved to its file once, after the last tree. False, with
  // error(), when the scheme cannot take a new feature (its root enters no system) or
  // cannot be saved; the trees and the scheme in memory may then be partly changed.
  // The trees' segments are then treesToSegments(trees, true): seven-item records whose
  // lemma is empty, since stored parse trees carry no lemmas.
  bool featurise(std::vector<std::unique_ptr<Tree>>& trees, std::u32string_view text,
                 std::string_view language, EditableNetwork& scheme);

  // The features added to the scheme by the last featurise call, in the order added.
  const std::vector<std::string>& added() const { return added_; }
  // Why the last featurise call failed; empty after a success.
  const std::string& error() const { return error_; }

  // The feature name of a category: the punctuation labels of the older parse source
  // become names ("," -> "comma", "``" -> "openquote", "''" -> "closequote",
  // "\"" -> "doublequote", "-lrb-" -> "lrb", "-rrb-" -> "rrb", "." -> "period",
  // "#" -> "hatch", ":" -> "colon", ";" -> "semicolon", "$" -> "dollarsign"); every other
  // category is its own name.
  static std::string featureName(std::string_view pos);

  // The gloss of an added feature: "e.g., '" + the text of [start, end) + "'", with each
  // line break ("\r\n", "\n", "\r", U+0085, U+2028, U+2029) replaced by one blank. The
  // span is clipped to the text.
  static std::string exampleGloss(std::u32string_view text, std::int64_t start, std::int64_t end);

 private:
  bool featuriseNode(Tree& node, std::u32string_view text, std::string_view language,
                     EditableNetwork& scheme);

  LogSink log_;
  std::vector<std::string> added_;
  std::string error_;
};

}  // namespace lemvara
