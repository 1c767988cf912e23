/*
 * Turns a clause tree with Mood-conversion roles into a Theme and Rheme analysis, using the
 * English theme lexicon ThemeDict.txt to type textual and interpersonal Themes. initLanguage and
 * setScheme must come before convertTree, whose ensureReady checks both, loads the lexicon if it
 * is still missing and works out the subtypes' super features again whenever the scheme pointer
 * has changed. convertTree then runs fixed passes: coordinators move into the conjunct clauses
 * they precede, each finite clause is rebuilt as a Theme group plus a Rheme, qualifiers go, and
 * every remaining node that is not an "element" leaves the output while the nodes above keep their
 * spans. The variant chooses conjunction lifting, comma removal in textual lookups, logging of
 * undefined subtypes and the ideational and suffix names used.
 */
#include "annotators/theme_converter.h"

#include <algorithm>
#include <stdexcept>

#include "core/files.h"
#include "core/text.h"
#include "scheme/network.h"
#include "store/project_manager.h"

namespace lemvara {

namespace {

// Looked up first in the English lexicon folder, then in its ExtendedLexicons subfolder.
const char* const kLexiconFile = "ThemeDict.txt";

// A node without a role matches no role.
bool roleIs(const Tree& node, std::string_view role) {
  return node.role && *node.role == role;
}

// Keeps the first position of a name and ignores later duplicates, so feature lists keep their
// order.
void appendOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

}  // namespace

ThemeConverter::ThemeConverter(ProjectManager& project)
    : ThemeConverter(project, Variant{true, true, false, "unmarked-ideat-theme",
                                      "empty-ideat-theme", "-theme"}) {}

ThemeConverter::ThemeConverter(ProjectManager& project, Variant variant)
    : BasicSFLTreeMaker(project), variant_(std::move(variant)) {}

// Feature names the conversion itself can write, apart from the lexicon's subtypes and their super
// features.
std::vector<std::string> ThemeConverter::fixedFeatureNames() const {
  return {"element",
          "sentence",
          "theme",
          "rheme",
          "theme-group",
          "theme-component",
          "textual-theme",
          "interpersonal-theme",
          "topical-theme",
          "fronted-adjunct",
          "fronted-verb",
          "other-textual-theme",
          "other-textual-type",
          "other-interpersonal-type",
          "elided-ideat-theme",
          "unmarked-ideat-theme",
          "complem-ideat-theme",
          "adjunct-ideat-theme",
          "empty-ideat-theme",
          "has-interpersonal-theme",
          "no-interpersonal-theme",
          "has-textual-theme",
          "no-textual-theme"};
}

// ---- Set-up and lexicons

void ThemeConverter::setScheme(const Network& scheme) {
  // Only the pointer is kept, so the scheme must outlive the conversions; a different pointer
  // makes ensureReady and superType rebuild the super-type table.
  setNetwork(&scheme);
}

// The language data is not used here; only the lexicons are loaded.
void ThemeConverter::initLanguage(LangDat& data) {
  (void)data;
  // A lexicon that cannot be read now is tried again, and reported, by convertTree.
  if (!lexiconLoaded_) {
    // A read error is only logged here so that set-up goes on; ensureReady loads again and throws
    // if the lexicon is still missing.
    try {
      loadLexicon();
    } catch (const std::exception& e) {
      logLine(std::string("Could not read theme dict: ") + e.what());
    }
  }
  // These lexical features are what canHaveLexFeat tests when a word is missing from the theme
  // lexicon.
  loadDict({"connective-adverb"}, "adverb-connective.txt");
  loadDict({"modal-adverb"}, "adverb-modal.txt");
}

// Each line is "class<TAB>subtype<TAB>wording..."; class "textual" fills the conjunctive table and
// any other class the comment table, each wording lowercased and mapped to the subtype.
void ThemeConverter::loadLexicon() {
  const std::string folder = project_.applicationFolder() + "/Resources/Lexicons/english/";
  std::string path = folder + kLexiconFile;
  if (!isFile(path)) path = folder + "ExtendedLexicons/" + kLexiconFile;
  // A missing file is logged, not thrown, and lexiconLoaded_ stays false so that a later call
  // tries again.
  if (!isFile(path)) {
    logLine("Could not load theme dict: " + folder + kLexiconFile);
    return;
  }
  logLine("Adding THEME DICT: " + path);
  std::string content = read(path);
  // Drops a UTF-8 byte-order mark so that the first class name compares equal.
  if (startsWith(content, "\xEF\xBB\xBF")) content.erase(0, 3);
  conjunctive_.clear();
  comment_.clear();
  subtypes_.clear();
  for (const std::string& raw : splitLines(content)) {
    const std::string line = trim(raw);
    if (line.empty()) continue;
    const std::vector<std::string> fields = split(line, "\t");
    // A line with only a class names no subtype and is skipped; a subtype with no wordings is
    // still recorded in subtypes_.
    if (fields.size() < 2) continue;
    const std::string adjunctClass = trim(fields[0]);
    const std::string subtype = trim(fields[1]);
    if (subtype.empty()) continue;
    appendOnce(subtypes_, subtype);
    auto& wordings = adjunctClass == "textual" ? conjunctive_ : comment_;
    for (std::size_t i = 2; i < fields.size(); ++i) {
      const std::string wording = toLower(trim(fields[i]));
      if (!wording.empty()) wordings.emplace(wording, subtype);
    }
  }
  lexiconLoaded_ = true;
  // The subtypes may have changed, so clearing the cached scheme forces workOutSuperTypes on the
  // next lookup.
  superTypesScheme_ = nullptr;
}

// Called at the start of every convertTree; logic errors mark a wrong call order, the runtime
// error a lexicon that could not be read.
void ThemeConverter::ensureReady() {
  if (!lang()) throw std::logic_error("ThemeConverter: convertTree before setup");
  if (network() == nullptr) throw std::logic_error("ThemeConverter: convertTree without a scheme");
  if (!lexiconLoaded_) loadLexicon();
  if (!lexiconLoaded_) {
    throw std::runtime_error("The theme lexicon " + std::string(kLexiconFile) +
                             " cannot be read from " + project_.applicationFolder() +
                             "/Resources/Lexicons/english/");
  }
  if (superTypesScheme_ != network()) workOutSuperTypes();
}

// Maps each lexicon subtype to the name of the feature directly above it in the current scheme, or
// to nullopt when the scheme lacks the subtype or it has no super feature.
void ThemeConverter::workOutSuperTypes() {
  superTypes_.clear();
  superTypesScheme_ = network();
  if (network() == nullptr) return;
  for (const std::string& subtype : subtypes_) {
    std::optional<std::string> super;
    if (const Feature* feature = network()->getFeature(subtype)) {
      if (const Feature* above = feature->superFeature()) super = above->name;
    } else if (variant_.logUndefinedSubtypes) {
      logLine("FEAT not defined: " + subtype);
    }
    superTypes_.emplace(subtype, std::move(super));
  }
}

// Returns a pointer into superTypes_, valid until the table is rebuilt; null for unknown subtypes
// and for those without a super feature.
const std::string* ThemeConverter::superType(const std::string& subtype) {
  if (superTypesScheme_ != network()) workOutSuperTypes();
  auto it = superTypes_.find(subtype);
  return it != superTypes_.end() && it->second ? &*it->second : nullptr;
}

// Lexicon keys are lowercase, so the node's stripped token is lowercased; commas are dropped only
// when the caller asks, e.g. for textual lookups when the variant says so.
std::string ThemeConverter::lexiconText(Tree& node, bool removeCommas) {
  std::string text = toLower(getTokenStripped(node));
  if (removeCommas) std::erase(text, ',');
  return text;
}

// A lexicon wording wins; otherwise a leaf adverb that can carry "connective-adverb" is a generic
// textual type.
std::optional<std::string> ThemeConverter::textualType(Tree& node) {
  auto it = conjunctive_.find(lexiconText(node, variant_.commasOutOfTextualWordings));
  if (it != conjunctive_.end()) return it->second;
  // One adverb word: the trees' adverbs are words with the class feature "adverb".
  if (node.children.empty() && hasFeature(node, "adverb") &&
      canHaveLexFeat(node, "connective-adverb")) {
    return "other-textual-type";
  }
  return std::nullopt;
}

// Unlike textualType, commas stay in the lookup text and the adverb fallback has no leaf
// requirement.
std::optional<std::string> ThemeConverter::interpersonalType(Tree& node) {
  auto it = comment_.find(lexiconText(node, false));
  if (it != comment_.end()) return it->second;
  if (hasFeature(node, "adverb") && canHaveLexFeat(node, "modal-adverb")) {
    return "other-interpersonal-type";
  }
  return std::nullopt;
}

// ---- Role tests

bool ThemeConverter::isConnector(const Tree& node) {
  // Roles are compared lowercased here, unlike liftConjunction's exact "Cc" and "Conj".
  if (!node.role) return false;
  const std::string role = toLower(*node.role);
  if (role == "connect" || role == "cc") return true;
  // The coordinator the Mood conversion moved into a conjunct clause.
  return role == "conj" && hasFeature(node, "conjunction");
}

bool ThemeConverter::isVerbRole(const Tree& node) {
  // The Finite and Predicator roles; analyseClause treats only the first of them in a clause as a
  // possible interpersonal Theme.
  static const char* const kVerbRoles[] = {"Prog", "Mod", "Pass", "Do", "Perf", "Pred", "Phase"};
  return std::any_of(std::begin(kVerbRoles), std::end(kVerbRoles),
                     [&](const char* role) { return roleIs(node, role); });
}

bool ThemeConverter::isConjunct(const Tree& clause) {
  // The roles of conjunct clauses; addConnector needs one of them before it marks an elided Theme.
  static const char* const kConjunctRoles[] = {"1", "2", "Conj1", "Conj2", "Conj"};
  return std::any_of(std::begin(kConjunctRoles), std::end(kConjunctRoles),
                     [&](const char* role) { return roleIs(clause, role); });
}

bool ThemeConverter::isSubject(const Tree& node) {
  return roleIs(node, "Subj") || roleIs(node, "There");
}

// Checks direct children only.
bool ThemeConverter::hasSubject(const Tree& clause) {
  return std::any_of(clause.children.begin(), clause.children.end(),
                     [](const std::unique_ptr<Tree>& child) { return isSubject(*child); });
}

// Must be asked before buildTheme removes the children, since the "There" test looks at them.
bool ThemeConverter::hasEmptySubject(const Tree& clause) {
  return hasFeature(clause, "it-cleft") || hasFeature(clause, "extraposition") ||
         hasFeature(clause, "existential-clause") || clause.getConstituent("There") != nullptr;
}

bool ThemeConverter::isObjectOrComplement(const Tree& node) {
  return roleIs(node, "DObj") || roleIs(node, "IObj") || roleIs(node, "Complement") ||
         roleIs(node, "Complem");
}

// Follows the first child down to a leaf and compares that word, lowercased, with the WH list.
bool ThemeConverter::startsWithWhWord(Tree& node) {
  static const char* const kWhWords[] = {"what", "which", "who",  "whom", "whose",
                                         "where", "when",  "why",  "how"};
  Tree* first = &node;
  while (!first->children.empty()) first = first->children.front().get();
  const std::string word = toLower(getTokenStripped(*first));
  return std::any_of(std::begin(kWhWords), std::end(kWhWords),
                     [&](const char* wh) { return word == wh; });
}

bool ThemeConverter::verbFollows(const Tree& node) {
  const Tree* next = nextConstituent(node);
  return next != nullptr && isVerbRole(*next);
}

// The Rheme runs from the constituent after the node to the end of the clause's last constituent;
// nullopt when the node is last, so no Rheme is built.
std::optional<std::pair<std::int64_t, std::int64_t>> ThemeConverter::rhemeAfter(const Tree& clause,
                                                                                const Tree& node) {
  const Tree* next = nextConstituent(node);
  if (next == nullptr) return std::nullopt;
  return std::make_pair(next->start, clause.lastConstituent()->end);
}

// ---- Conversion

std::unique_ptr<Tree> ThemeConverter::convertTree(std::unique_ptr<Tree> tree) {
  // A null tree comes back unchanged without any set-up checks.
  if (!tree) return tree;
  ensureReady();
  // Runs before the clause pass so that a lifted coordinator is already a child of its conjunct
  // clause when that clause is analysed.
  if (variant_.liftConjunctions) {
    applytFunctToLeaves([this](Tree& n) { liftConjunction(n); }, *tree);
  }
  applytFunctToTree([this](Tree& n) { convertClause(n); }, *tree);
  applytFunctToTree([this](Tree& n) { removeQualifier(n); }, *tree);
  applytFunctToLeaves([this](Tree& n) { cleanWord(n); }, *tree);
  applytFunctToTree(
      [](Tree& n) {
        // Grammatical units are output as plain sentences whatever features they had.
        if (hasFeature(n, "grammatical-unit")) n.features = {"element", "sentence"};
      },
      *tree);
  // A top with one feature and one child is dropped and its child, taken out of it, becomes the
  // result.
  if (tree->features.size() == 1 && tree->children.size() == 1) {
    std::unique_ptr<Tree> child = tree->detach(tree->children.front().get());
    return child;
  }
  return tree;
}

// 1. A coordinator standing before a conjunct clause belongs to that clause.
void ThemeConverter::liftConjunction(Tree& word) {
  // The top and role-less words are never moved.
  if (word.parent == nullptr || !word.role) return;
  const bool coordinator =
      *word.role == "Cc" || (*word.role == "Conj" && hasFeature(word, "conjunction"));
  if (!coordinator) return;
  Tree* next = nextConstituent(word);
  // Only a clause marked as a conjunct takes the coordinator, e.g. "and" before a "2" clause.
  if (next == nullptr || !isConjunct(*next) || !hasFeature(*next, "clause")) return;
  swapParent(word, *next);
}

// 2. A finite clause becomes a sentence of Theme and Rheme.
void ThemeConverter::convertClause(Tree& clause) {
  // Non-finite clauses keep their structure until cleanWord removes what is not an element.
  if (!hasFeature(clause, "finite-clause")) return;
  ClauseTheme theme = analyseClause(clause);
  buildTheme(clause, theme);
}

// A snapshot of the child pointers, so loops can go on while nodes are removed or moved.
std::vector<Tree*> ThemeConverter::childrenNow(const Tree& node) {
  std::vector<Tree*> out;
  out.reserve(node.children.size());
  for (const std::unique_ptr<Tree>& child : node.children) out.push_back(child.get());
  return out;
}

// Returns true when the clause's Theme is complete: a conjunct clause whose connector is followed
// directly by a verb, as "and went home", has an elided ideational Theme and its Rheme starts at
// that verb.
bool ThemeConverter::addConnector(ClauseTheme& theme, Tree& clause, Tree& connector,
                                  const char* role, bool elidedBeforeVerb) {
  std::optional<std::string> type = textualType(connector);
  // A connector missing from the lexicon and the adverb fallback still counts as a Textual Theme,
  // typed "other-textual-theme".
  theme.components.push_back({role, &connector, type.value_or("other-textual-theme")});
  theme.textual = "has-textual-theme";
  if (!elidedBeforeVerb || !verbFollows(connector) || !isConjunct(clause)) return false;
  theme.ideational = "elided-ideat-theme";
  theme.rheme = rhemeAfter(clause, connector);
  return true;
}

ThemeConverter::ClauseTheme ThemeConverter::analyseClause(Tree& clause) {
  ClauseTheme theme;
  // Stays elided when the loop finds no topical element.
  theme.ideational = "elided-ideat-theme";
  // An imperative without Subject has its Predicator as the unmarked topical Theme ("Save
  // money", "and go somewhere else"); an auxiliary before it ("Don't go") is an
  // interpersonal Theme, as a Finite before the Subject is.
  const bool imperative = hasFeature(clause, "imperative-clause") && !hasSubject(clause);
  // For example "And then we left": "And" is Textual; "then" is Textual if the lexicon lists it as
  // textual, otherwise the topical adjunct Theme; otherwise "we" ends the Theme as unmarked, and
  // the Rheme starts at "left".
  bool verbSeen = false;
  for (Tree* child : childrenNow(clause)) {
    if (isConnector(*child)) {
      // Imperatives pass false, so a connector before their Predicator does not make their Theme
      // elided.
      if (addConnector(theme, clause, *child, "Textual", !imperative)) break;
      continue;
    }
    if (imperative && roleIs(*child, "Pred")) {
      theme.components.push_back({"Topical", child, std::nullopt});
      theme.ideational = "unmarked-ideat-theme";
      theme.rheme = rhemeAfter(clause, *child);
      break;
    }
    if (isVerbRole(*child)) {
      // Later verbs are skipped but do not end the Theme.
      if (verbSeen) continue;
      verbSeen = true;
      // Only a verb before the Subject ("Did you go") or in a Subject-less imperative becomes an
      // interpersonal Theme; in any other clause it is passed over.
      if (hasSubject(clause) || imperative) {
        theme.components.push_back({"Interpersonal", child, "fronted-verb"});
        theme.interpersonal = "has-interpersonal-theme";
      }
      continue;
    }
    const bool adjunct = roleIs(*child, "Adjunct");
    const bool discourse = roleIs(*child, "Discourse");
    if (adjunct || discourse) {
      if (std::optional<std::string> type = textualType(*child)) {
        theme.components.push_back({"Textual", child, type});
        theme.textual = "has-textual-theme";
        continue;
      }
      if (std::optional<std::string> type = interpersonalType(*child)) {
        theme.components.push_back({"Interpersonal", child, type});
        theme.interpersonal = "has-interpersonal-theme";
        continue;
      }
      // An Adjunct that neither lexicon types falls through to the topical test; an untyped
      // Discourse element is just skipped.
      if (discourse) continue;
    }
    // The first topical element ends the Theme; any later child belongs to the Rheme.
    if (adjunct || isSubject(*child) || isObjectOrComplement(*child)) {
      theme.components.push_back({"Topical", child, std::nullopt});
      // A WH-element ("What do you eat", "Where did you go") is the unmarked Theme of its
      // clause wherever it stands in the clause's structure.
      theme.ideational = isSubject(*child) || startsWithWhWord(*child) ? "unmarked-ideat-theme"
                         : adjunct                                      ? "adjunct-ideat-theme"
                                                                        : "complem-ideat-theme";
      theme.rheme = rhemeAfter(clause, *child);
      break;
    }
  }
  return theme;
}

// The clause keeps its span and role and loses its children; the components found move
// under a new theme group, and a childless Rheme covers the rest of the clause.
void ThemeConverter::buildTheme(Tree& clause, ClauseTheme& theme) {
  // Computed before the children go, and the span saved, because removing nodes may change the
  // clause.
  const bool emptySubject = hasEmptySubject(clause);
  const std::int64_t start = clause.start;
  const std::int64_t end = clause.end;
  for (Tree* child : childrenNow(clause)) removeNode(*child);
  clause.start = start;
  clause.end = end;
  clause.token.reset();

  if (!theme.components.empty()) {
    // A Subject Theme of a clause with an empty Subject (cleft, extraposition, existential) gets
    // the variant's empty-subject name instead.
    if (emptySubject && theme.ideational == variant_.subjectIdeational) {
      theme.ideational = variant_.emptySubjectIdeational;
    }
    // The group covers every component, even when a child lying between them was not one of them.
    std::int64_t groupStart = theme.components.front().node->start;
    std::int64_t groupEnd = theme.components.back().node->end;
    for (const Component& component : theme.components) {
      groupStart = std::min(groupStart, component.node->start);
      groupEnd = std::max(groupEnd, component.node->end);
    }
    Tree* group = addNode(groupStart, groupEnd, "theme", clause, std::string("Theme"));
    // Six features in fixed order; the last three come from the analysis.
    group->features = {"element",           "theme",      "theme-group", theme.ideational,
                       theme.interpersonal, theme.textual};
    for (const Component& component : theme.components) {
      swapParent(*component.node, *group);
      component.node->role = component.role;
      // Features are rebuilt from the component alone, so the word's own features are lost.
      component.node->features = componentFeatures(component);
    }
  }
  // A clause whose Theme held only textual or interpersonal parts has no Rheme span and gets no
  // Rheme node.
  if (theme.rheme) {
    Tree* rheme =
        addNode(theme.rheme->first, theme.rheme->second, "rheme", clause, std::string("Rheme"));
    rheme->features = {"element", "rheme"};
  }
  // A clause that already starts with "element" keeps its features.
  if (clause.features.empty() || clause.features.front() != "element") {
    clause.features = {"element", "sentence"};
  }
}

std::vector<std::string> ThemeConverter::componentFeatures(const Component& component) {
  // For example, with suffix "-theme" a Textual component gets "textual-theme"; a typed one whose
  // type has a super feature in the scheme also gets "fronted-adjunct" and that super feature
  // before the type.
  std::vector<std::string> features = {"element", "theme", "theme-component"};
  appendOnce(features, toLower(component.role) + variant_.componentSuffix);
  if (component.type) {
    if (const std::string* super = superType(*component.type)) {
      appendOnce(features, "fronted-adjunct");
      appendOnce(features, *super);
    }
    appendOnce(features, *component.type);
  }
  return features;
}

// 3. Qualifiers (relative clauses and the like) leave the output.
void ThemeConverter::removeQualifier(Tree& node) {
  // Runs after the clause pass, so qualifiers inside rebuilt clauses are removed too.
  if (node.parent != nullptr && roleIs(node, "Qualif")) removeKeepingSpan(node);
}

// 4. What is not an element of the Theme analysis leaves the output, from the words up.
void ThemeConverter::cleanWord(Tree& word) {
  // A word without parent is the top, or was removed with an ancestor already.
  if (word.parent == nullptr || staysInOutput(word)) return;
  // After the word goes, each parent left childless and not in the output is removed in turn,
  // stopping below the top.
  Tree* parent = word.parent;
  removeKeepingSpan(word);
  while (parent->parent != nullptr && parent->children.empty() && !staysInOutput(*parent)) {
    Tree* above = parent->parent;
    removeKeepingSpan(*parent);
    parent = above;
  }
}

// The output holds only nodes whose first feature is "element"; a Qualif never stays, even when it
// has that feature.
bool ThemeConverter::staysInOutput(const Tree& node) {
  return !node.features.empty() && node.features.front() == "element" && !roleIs(node, "Qualif");
}

// Taking a node out does not narrow the node it leaves: Theme elements keep the spans
// they were given.
void ThemeConverter::removeKeepingSpan(Tree& node) {
  // The top has no parent and is never removed.
  Tree* parent = node.parent;
  if (parent == nullptr) return;
  const std::int64_t start = parent->start;
  const std::int64_t end = parent->end;
  removeNode(node);
  parent->start = start;
  parent->end = end;
}

}  // namespace lemvara
