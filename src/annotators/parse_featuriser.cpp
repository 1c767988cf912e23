/*
 * Codes the nodes of stored parse trees with the scheme path of their category. featurise resets
 * the added list and the error, then walks each tree top down through featuriseNode. A category
 * missing from the scheme is added as an unknown feature, glossed with the text of the first node
 * that carries it, and recorded in added_. The scheme is saved once at the end, and only when
 * something was added. The first failure stops the walk and leaves its message in error_.
 */
#include "annotators/parse_featuriser.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/encoding.h"
#include "scheme/editable_network.h"

namespace lemvara {

namespace {

// The punctuation labels of the older parse source, which are no usable feature names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kPunctuationNames = {{
    {",", "comma"},
    {"``", "openquote"},
    {"''", "closequote"},
    {"\"", "doublequote"},
    {"-lrb-", "lrb"},
    {"-rrb-", "rrb"},
    {".", "period"},
    {"#", "hatch"},
    {":", "colon"},
    {";", "semicolon"},
    {"$", "dollarsign"},
}};

bool isLineBreak(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

}  // namespace

ParseFeaturiser::ParseFeaturiser(LogSink log) : log_(std::move(log)) {}

std::string ParseFeaturiser::featureName(std::string_view pos) {
  for (const auto& [label, name] : kPunctuationNames) {
    if (pos == label) return std::string(name);
  }
  return std::string(pos);
}

std::string ParseFeaturiser::exampleGloss(std::u32string_view text, std::int64_t start,
                                          std::int64_t end) {
  const auto size = static_cast<std::int64_t>(text.size());
  // start is clipped to [0, size] and end to [start, size], so a reversed or out-of-range span
  // gives an empty example.
  start = std::clamp<std::int64_t>(start, 0, size);
  end = std::clamp<std::int64_t>(end, start, size);
  std::u32string example;
  for (std::int64_t i = start; i < end; ++i) {
    char32_t c = text[static_cast<std::size_t>(i)];
    // The "\r" of a "\r\n" pair is skipped, so the pair becomes a single blank.
    if (c == U'\r' && i + 1 < end && text[static_cast<std::size_t>(i + 1)] == U'\n') continue;
    example += isLineBreak(c) ? U' ' : c;
  }
  return "e.g., '" + toUtf8(example) + "'";
}

bool ParseFeaturiser::featurise(std::vector<std::unique_ptr<Tree>>& trees, std::u32string_view text,
                                std::string_view language, EditableNetwork& scheme) {
  added_.clear();
  error_.clear();
  for (const std::unique_ptr<Tree>& tree : trees) {
    if (!featuriseNode(*tree, text, language, scheme)) return false;
  }
  // A failed save is reported even though the features were added to the scheme in memory.
  if (!added_.empty() && !scheme.saveNetwork()) {
    error_ = "Cannot save the scheme " + scheme.file() + ": " + scheme.lastError();
    return false;
  }
  return true;
}

bool ParseFeaturiser::featuriseNode(Tree& node, std::u32string_view text, std::string_view language,
                                    EditableNetwork& scheme) {
  // Features are cleared first, so a node with an empty category ends with none.
  node.features.clear();
  const std::string name = featureName(node.pos);
  if (!name.empty()) {
    Feature* feature = scheme.getFeature(name);
    if (feature == nullptr) {
      if (log_) log_("Unknown feat for " + std::string(language) + " " + name);
      feature = scheme.addUnknownFeature(name, exampleGloss(text, node.start, node.end));
      if (feature == nullptr) {
        error_ = "Cannot add the feature " + name + " to the scheme: " + scheme.lastError();
        return false;
      }
      // Later nodes with the same category find the new feature in the scheme, so each name is
      // added and glossed only once per call.
      added_.push_back(name);
    }
    node.features = ExtendedNetwork::namesOfFeatures(feature->simplePath());
  }
  for (const std::unique_ptr<Tree>& child : node.children) {
    if (!featuriseNode(*child, text, language, scheme)) return false;
  }
  return true;
}

}  // namespace lemvara
