// MoodAnnotator: turns a document's dependency-derived constituency trees into
// systemic-functional Mood trees. Every clause, group and word gets an SFL role (Subj,
// Pred, Mod, Perf, DObj, Adjunct, Thing, Det ...) and features drawn from the scheme of
// the call: rank, tense and aspect, polarity, voice and mood type for clauses, group
// types, word classes. A Mood layer stores the result under its own scheme; every other
// tree-based layer and the clause and group segmentation start from the same conversion
// under the internal scheme "SFL-Mood".
//
// One annotator serves a whole project; the scheme is given with each call, so layers
// with different Mood schemes share it. Language data is built on the first document of
// each language: "english" and "french" have their own, every other language takes the
// English data.
//
// A conversion is eleven passes over each tree, in this order: word features, group
// features, open complements (phases), perfect "have" mistaken for a passive auxiliary,
// role relabelling, parent features, tense, scheme completion (paths, defaults, order,
// tense-aspect), sentence-final punctuation, finiteness repair, coordination.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "annotators/basic_sfl_tree_maker.h"

namespace lemvara {

class Document;
class Network;

class MoodAnnotator : public BasicSFLTreeMaker {
 public:
  // The verb-form features of a word, and the clause features of a primary tense.
  static const std::vector<std::string>& verbClasses();
  static const std::vector<std::string>& firstTenses();

  explicit MoodAnnotator(ProjectManager& project);

  // Converts the document's trees in place under `scheme` and returns them: lemmas are
  // attached from the document's token data (a word without a token at its start takes
  // its own text), then each tree goes through the eleven passes. New nodes take ids
  // above the largest id of the trees.
  std::vector<std::unique_ptr<Tree>>& convertTrees(std::vector<std::unique_ptr<Tree>>& trees,
                                                   Document& document, const Network& scheme);

  // The same with the language, text and token lemmas given directly: lemmas maps a
  // token start to its lemma; words without an entry take their own text. nullptr
  // lemmas attaches none.
  std::vector<std::unique_ptr<Tree>>& convertTrees(
      std::vector<std::unique_ptr<Tree>>& trees, const std::string& language,
      std::shared_ptr<const std::u32string> text,
      const std::unordered_map<std::int64_t, std::string>* lemmas, const Network& scheme);

  // One tree through the eleven passes (after setup and lemma attachment).
  void convertTree(Tree& tree);

 protected:
  void initLanguage(LangDat& data) override;

 private:
  void wordFeatures(Tree& word);
  void groupFeatures(Tree& node);
  void openComplement(Tree& node);
  void perfectHave(Tree& word);
  void relabel(Tree& node);
  std::string relabelledRole(Tree& node);
  void tense(Tree& node);
  void completeFeatures(Tree& node);
  void finalPunctuation(Tree& node);
  void finiteness(Tree& node);
  void coordination(Tree& word);
};

}  // namespace lemvara
