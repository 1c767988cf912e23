// ThemeConverter: rewrites an English internal Mood tree into a Theme tree after Halliday.
// Each finite clause becomes a "sentence" element holding a Theme group, made of the
// clause-initial textual, interpersonal and topical components, and a Rheme that covers
// the rest of the clause. Layers with the autocode "sfl-theme" or "halliday-theme" store
// the result as six-item records; BerryThemeConverter is the variant of this converter
// for Berry's account of theme, sharing its lexicon, cleaning passes and output shape.
//
// Use, per document: setup(language, text, largest id over the Mood trees), setScheme
// (the internal "SFL-Theme" scheme), then convertTree on each Mood tree, keeping the tree
// it returns. New nodes take the ids after the largest id given to setup.
//
// Lexicons. The theme lexicon "ThemeDict.txt" (Resources/Lexicons/english/, else its
// ExtendedLexicons/ folder; English whatever the document's language, read once) holds
// lines of tab-separated fields: adjunct class, subtype, then one or more wordings (lower
// case). Lines of class "textual" are conjunctive adjuncts, all others comment adjuncts;
// a subtype's super type is the first entry feature of its system in the scheme. The
// adverb lists "adverb-connective.txt" ("connective-adverb") and "adverb-modal.txt"
// ("modal-adverb") of the document's language are read once per language. A missing
// theme lexicon makes convertTree throw std::runtime_error; missing adverb lists only
// leave a line in the project log.
//
// What the Mood trees carry and the converter reads: the clause roles Subj, DObj, IObj,
// Complement, Complem (a copula's complement), Adjunct, Discourse, There (an expletive,
// the clause's empty Subject), the verb roles Pred, Mod, Perf, Prog, Pass, Do and Phase,
// the connectors Connect and Cc and the coordinator Conj; clause conjuncts take the roles
// "1" and "2" (or Conj1, Conj2, Conj where the coordination was not resolved); the
// features finite-clause, grammatical-unit, adverb, conjunction and the empty-subject
// features it-cleft, extraposition and existential-clause.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "annotators/basic_sfl_tree_maker.h"

namespace lemvara {

class Network;

class ThemeConverter : public BasicSFLTreeMaker {
 public:
  explicit ThemeConverter(ProjectManager& project);

  // The scheme the converter works under, the internal "SFL-Theme" scheme: it supplies
  // the super types of the lexicon's subtypes. Kept by reference: it must outlive the
  // conversions. convertTree without a scheme throws std::logic_error.
  void setScheme(const Network& scheme);

  // Converts one internal Mood tree, in place, into a Theme tree and returns its top:
  // the tree given, or, when the converted top has exactly one feature and one child,
  // that child (without parent; the old top is released). Throws std::runtime_error when
  // the theme lexicon cannot be read.
  std::unique_ptr<Tree> convertTree(std::unique_ptr<Tree> tree);

  // ---- Adjunct types (after setup): a subtype of the lexicon, an "other-..." type, or
  // none.

  // The conjunctive-adjunct subtype of the node's text (trimmed, inner white space made
  // one blank, lower-cased, commas removed here but kept by the Berry variant), else
  // "other-textual-type" for a one-word adverb in the connective adverb list.
  std::optional<std::string> textualType(Tree& node);
  // The comment-adjunct subtype of the node's text (commas kept), else
  // "other-interpersonal-type" for a one-word adverb in the modal adverb list.
  std::optional<std::string> interpersonalType(Tree& node);
  // The subtype's super type in the scheme, or nullptr when the scheme lacks the subtype.
  const std::string* superType(const std::string& subtype);

  // Every feature name the converter can give apart from the lexicon's subtypes and their
  // super types (the scheme of its layers must define them all).
  virtual std::vector<std::string> fixedFeatureNames() const;
  // The lexicon's subtypes in order of first appearance (empty before it is read).
  const std::vector<std::string>& lexiconSubtypes() const { return subtypes_; }
  // Whether the theme lexicon has been read.
  bool lexiconLoaded() const { return lexiconLoaded_; }

 protected:
  // One component of a clause's Theme, in the order of the clause.
  struct Component {
    std::string role;  // "Textual", "Interpersonal", "Topical"; Berry: "Conj" ...
    Tree* node = nullptr;
    std::optional<std::string> type;
  };
  // What the walk over a clause's children found.
  struct ClauseTheme {
    std::vector<Component> components;
    std::string ideational;
    std::string interpersonal = "no-interpersonal-theme";
    std::string textual = "no-textual-theme";
    std::optional<std::pair<std::int64_t, std::int64_t>> rheme;
  };
  // How a variant differs in the parts it shares with this converter.
  struct Variant {
    bool liftConjunctions = true;            // the first pass of convertTree
    bool commasOutOfTextualWordings = true;  // textualType removes commas
    bool logUndefinedSubtypes = false;       // "FEAT not defined" for a subtype
    std::string subjectIdeational;           // renamed in a clause with an empty subject
    std::string emptySubjectIdeational;
    std::string componentSuffix;  // appended to the lower-cased role
  };

  ThemeConverter(ProjectManager& project, Variant variant);

  void initLanguage(LangDat& data) override;
  // The walk over a finite clause's children; the rest of a clause's conversion is
  // shared.
  virtual ClauseTheme analyseClause(Tree& clause);

  // ---- Role tests on the Mood trees, shared by the variants
  static bool isConnector(const Tree& node);
  static bool isVerbRole(const Tree& node);
  static bool isConjunct(const Tree& clause);
  // Subj, or the expletive There that stands in for an empty Subject.
  static bool isSubject(const Tree& node);
  static bool hasSubject(const Tree& clause);
  static bool hasEmptySubject(const Tree& clause);
  static bool isObjectOrComplement(const Tree& node);
  // Whether the node's first word is a WH-word (what, which, who, whom, whose, where,
  // when, why, how).
  bool startsWithWhWord(Tree& node);
  // Whether the next sibling of the node carries a verb role.
  static bool verbFollows(const Tree& node);
  // From the child after `node` to the clause's last child, when there is such a child.
  static std::optional<std::pair<std::int64_t, std::int64_t>> rhemeAfter(const Tree& clause,
                                                                         const Tree& node);
  // The node's children as they are now, so that the walk may move them.
  static std::vector<Tree*> childrenNow(const Tree& node);

  // A connector in the walk over a clause's children: a textual component with the role.
  // Returns whether it ends the walk: in a conjunct clause whose verb follows it, the
  // Theme is elided and the Rheme begins after it, unless `elidedBeforeVerb` is false (an
  // imperative conjunct, whose verb is its Theme).
  bool addConnector(ClauseTheme& theme, Tree& clause, Tree& connector, const char* role,
                    bool elidedBeforeVerb = true);

 private:
  void loadLexicon();
  void ensureReady();
  void workOutSuperTypes();
  std::string lexiconText(Tree& node, bool removeCommas);

  void liftConjunction(Tree& word);
  void convertClause(Tree& clause);
  void buildTheme(Tree& clause, ClauseTheme& theme);
  std::vector<std::string> componentFeatures(const Component& component);
  void removeQualifier(Tree& node);
  void cleanWord(Tree& word);
  static bool staysInOutput(const Tree& node);
  void removeKeepingSpan(Tree& node);

  Variant variant_;
  bool lexiconLoaded_ = false;
  std::unordered_map<std::string, std::string> conjunctive_;  // wording -> subtype
  std::unordered_map<std::string, std::string> comment_;      // wording -> subtype
  std::vector<std::string> subtypes_;
  // Super types under the current scheme; worked out once per scheme.
  std::map<std::string, std::optional<std::string>> superTypes_;
  const Network* superTypesScheme_ = nullptr;
};

}  // namespace lemvara
