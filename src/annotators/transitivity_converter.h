// TransitivityConverter: rewrites an English internal Mood tree into a Transitivity tree.
// Each clause becomes a configuration with a process type (material, mental, verbal,
// relational, existential, modal) and, for verbal and mental clauses, a voice; its
// Predicator becomes the Process, and its Mood constituents become participants (Actor,
// Goal, Senser, Phenomenon, Sayer, Verbiage, Carrier, Attribute ...) or circumstances.
// Whatever is not an ideational unit is then taken out of the tree.
//
// The process type of a verb other than be, have, get, appear and seem (and the passive
// modulating verbs: is required, allowed ... to) comes from the verb lexicon, the seven
// word lists of Resources/Lexicons/<language>/ExtendedLexicons/ read once per language
// (verbFiles()); a verb in none of them is material and monotransitive.
//
// A conversion reads the Mood analysis as the Mood annotator left it: the roles of the
// constituents, the Mood features of clauses and groups (voice, rank, group type) and the
// words' lemmas and word-class features. Those Mood features are set aside when the
// conversion starts, so every test reads them as the Mood tree had them, whichever
// clause was converted first; the nodes themselves then carry only the Transitivity
// features written on them, completed and ordered by the scheme of the call.
//
// Use: setup(language, text, largest id) once per document (the base class), then
// convertTree on each internal Mood tree; or convertTrees for a whole document. The
// segments of the layer are treesToSegments(trees, false) of the result.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "annotators/basic_sfl_tree_maker.h"

namespace lemvara {

class Network;

class TransitivityConverter : public BasicSFLTreeMaker {
 public:
  using Sense = std::vector<std::string>;

  // The verb lexicon's files in reading order, each with the features that open every
  // sense read from it (the line's second field follows them).
  static const std::vector<std::pair<std::string, std::vector<std::string>>>& verbFiles();
  // Every feature name the conversion can write on a node.
  static const std::vector<std::string>& emittedFeatures();
  // Every role the conversion can give (Mood roles it leaves in place are not listed).
  static const std::vector<std::string>& emittedRoles();

  explicit TransitivityConverter(ProjectManager& project);

  // Converts one internal Mood tree in place under `scheme` (the internal
  // "SFL-Transitivity" scheme, or the layer's copy of it) and returns its top node: the
  // same node, or, when the old top is no ideational unit and holds a single constituent
  // after pruning, that constituent, detached (no parent); the old top is then released.
  // The scheme completes each node's features with their paths, drops the names it does
  // not define (with a log line) and orders them. New nodes are never made, so the ids
  // stay those of the Mood tree. Requires setup() for the document first; throws
  // std::logic_error otherwise.
  std::unique_ptr<Tree> convertTree(std::unique_ptr<Tree> tree, const Network& scheme);

  // A whole document: setup with the language, the text and the largest id of the trees,
  // then convertTree on each tree, replacing it by the returned top. Returns `trees`.
  std::vector<std::unique_ptr<Tree>>& convertTrees(std::vector<std::unique_ptr<Tree>>& trees,
                                                   const std::string& language,
                                                   std::shared_ptr<const std::u32string> text,
                                                   const Network& scheme);

 protected:
  // Reads the verb lexicon of the language (once per language).
  void initLanguage(LangDat& data) override;

 private:
  // The Mood features of a node as the Mood tree had them.
  const std::vector<std::string>& mood(const Tree& node) const;
  bool hadMood(const Tree& node, std::string_view feature) const;

  // Passes.
  void process(Tree& pred);
  void processRules(Tree& pred, Tree& clause);
  void keepOtherComplements(const std::vector<Tree*>& complements);
  void remainingAdjunct(Tree& node);
  void dissolveEmpty(Tree& node);
  void prune(Tree& word);
  void completeFeatures(Tree& node);

  // Process rules.
  void beRules(Tree& clause, Tree* subject);
  void haveRule(Tree& clause, Tree* subject);
  void modalRule(Tree& clause, Tree* subject);
  void attributive(Tree& clause, Tree* carrier, Tree* attribute);
  Sense bestSense(const std::vector<Sense>& senses, Tree& clause);
  Sense bestMaterialSense(const std::vector<const Sense*>& material, const Tree& clause) const;
  bool potentialVerbiage(Tree* object);
  void rolesBySense(Tree& clause, const Sense& sense, Tree* subject);

  // Tree edits that keep the parent's span: a participant group keeps the span of the
  // words it loses.
  void dropNode(Tree& node);

  std::unordered_map<const Tree*, std::vector<std::string>> moodFeatures_;
  const Network* warnedScheme_ = nullptr;
  std::vector<std::string> warnedNames_;
};

}  // namespace lemvara
