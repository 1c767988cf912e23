/*
 * Converts dependency-derived constituency trees into systemic-functional Mood trees, giving every
 * node an SFL role and scheme features. The document overload collects token lemmas keyed by start
 * offset and hands them to the second overload. That overload prepares the shared base-class state
 * (language, text, largest segment id, scheme), attaches lemmas to the leaves and runs convertTree
 * on each tree. convertTree applies eleven passes in a fixed order, and each pass relies on what
 * earlier passes left. Raw labels are read before relabel rewrites them; features are read after
 * wordFeatures and groupFeatures set them; coordination restructures last. The language data built
 * in initLanguage (label switches, word lists, function words) drives relabelling and
 * open-complement handling.
 */
#include "annotators/mood_annotator.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"
#include "nlp/ud_features.h"
#include "scheme/network.h"
#include "store/document.h"

namespace lemvara {

namespace {

// A byte at or above 0x80 counts as a letter, so the bytes of a multibyte UTF-8 character never
// start a new word in titleCase.
bool isLetter(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || (static_cast<unsigned char>(c) >= 0x80);
}

// Every letter that starts the label or follows a non-letter in upper case, all other
// letters in lower case: "conj1" -> "Conj1", "aux:pass" -> "Aux:Pass".
std::string titleCase(std::string_view label) {
  std::string out(label);
  bool startOfWord = true;
  for (char& c : out) {
    if (isLetter(c)) {
      c = static_cast<char>(startOfWord ? std::toupper(static_cast<unsigned char>(c))
                                        : std::tolower(static_cast<unsigned char>(c)));
      startOfWord = false;
    } else {
      // Any non-letter, a digit or a colon for instance, makes the next letter a capital: in
      // "aux:pass" the "p" after the colon becomes "P", while "conj1" just gets "Conj1".
      startOfWord = true;
    }
  }
  return out;
}

// relabelledRole uses this to leave labels that already hold an upper-case letter unchanged, such
// as the "DObj", "Complement" or "Phase" set by openComplement.
bool hasUpper(std::string_view label) {
  return std::any_of(label.begin(), label.end(),
                     [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; });
}

std::string lemmaOf(const Tree& node) {
  // A node without a lemma yields an empty string, so list and word comparisons simply fail
  // instead of reading an empty optional.
  return node.lemma.value_or("");
}

// The older parse source called a clause "s"; the trees made here call it "clause".
bool isClauseCategory(std::string_view pos) {
  return pos == "s" || pos == "clause";
}

// Only a clause that stands on its own (a sentence, or a conjunct of a coordinated
// sentence) can be imperative: a bare infinitive inside another clause ("let me know")
// is a non-finite complement.
bool isIndependent(const Tree& clause) {
  // A root clause is independent.
  if (clause.parent == nullptr) return true;
  // tense runs after relabel, so the raw conjunct labels have been title-cased to "Conj1" and
  // "Conj2" by then; a conjunct counts only when its coordinating parent is itself the root.
  const bool conjunct = clause.role == "Conj1" || clause.role == "Conj2";
  return conjunct && clause.parent->parent == nullptr;
}

// Prefixes map word and phrase categories to the complex features named in functdat: "adjp" ->
// "adjp-complex", "noun:sing" -> "np-complex", while "np" and "clause" fall through to
// "np-complex" and "clause-complex".
std::string complexFeature(std::string_view pos) {
  if (startsWith(pos, "adj")) return "adjp-complex";
  if (startsWith(pos, "adv")) return "advp-complex";
  if (startsWith(pos, "nou")) return "np-complex";
  return std::string(pos) + "-complex";
}

}  // namespace

// Order matters: tense takes the first of these forms that the clause's first verb carries.
const std::vector<std::string>& MoodAnnotator::verbClasses() {
  static const std::vector<std::string> kClasses = {
      "3ps-verb",          "present-verb", "past-verb", "present-participle-verb",
      "past-participle-verb", "infinitive-verb"};
  return kClasses;
}

// Order matters: completeFeatures takes the first listed tense a finite clause has as its primary
// tense.
const std::vector<std::string>& MoodAnnotator::firstTenses() {
  static const std::vector<std::string> kTenses = {"present-clause", "past-clause",
                                                   "future-clause", "true-modal-clause"};
  return kTenses;
}

MoodAnnotator::MoodAnnotator(ProjectManager& project) : BasicSFLTreeMaker(project) {
  // Default features per rank, keyed by "clause" and "group"; each list holds the unmarked choice
  // of a system, such as active, nonmodal, positive and declarative for clauses.
  defaultFeats_ = {
      {"clause",
       {"active-clause", "nonmodal-clause", "nonfinite-clause", "not-perfect-aspect",
        "not-progressive-aspect", "positive-clause", "no-evidential-projection", "no-do-insert",
        "no-connector", "simple-finite-clause", "declarative-clause", "unmarked-structure",
        "not-phased-clause"}},
      {"group",
       {"nominal-group", "common-group", "not-predetermined-group", "not-determined-group",
        "not-premodified-group", "not-qualified-group", "noninterrogative-noun-group",
        "noninterrogative-prep-group"}},
  };
}

void MoodAnnotator::initLanguage(LangDat& data) {
  // Only "french" gets its own words; every other language falls to the English branch.
  if (data.lang == "french") {
    data.lists["aspectVerb2"] = {"sembler"};
    data.lists["allAspectVerbs"] = {"essayer", "commencer", "sembler", "arrêter"};
    data.words["toVerb"] = "de";
    data.words["beVerb"] = "être";
    data.words["haveVerb"] = "avoir";
    // French has no do-support; relabelledRole checks for an empty doVerb before comparing, so no
    // auxiliary is ever labelled "Do" through an empty lemma.
    data.words["doVerb"] = "";
    data.lists["negParticles"] = {"ne", "n'"};
  } else {
    data.lists["aspectVerb2"] = {"appear", "seem", "go"};
    data.lists["allAspectVerbs"] = {"start", "try",  "attempt", "appear",
                                    "seem",  "go",   "stop",    "finish"};
    data.words["toVerb"] = "to";
    data.words["beVerb"] = "be";
    data.words["haveVerb"] = "have";
    data.words["doVerb"] = "do";
    data.lists["negParticles"] = {"not", "n't"};
  }
  // relabelledRole looks these labels up first, so a label listed here gets its role directly and
  // never reaches the context rules.
  data.switches = {
      {"nsubj", "Subj"},         {"nsubj:pass", "Subj"},   {"csubj", "Subj"},
      {"csubjpass", "Subj"},     {"obj", "DObj"},          {"iobj", "IObj"},
      {"xcomp", "DObj"},         {"ccomp", "DObj"},        {"acomp", "Complement"},
      {"pobj", "Complement"},    {"obl:tmod", "Adjunct"},  {"advcl", "Adjunct"},
      {"tmod", "Adjunct"},       {"aux:pass", "Pass"},     {"aux:tense", "Perf"},
      {"possessive", "PossM"},   {"expl", "There"},        {"poss", "Det"},
      {"amod", "PreMod"},        {"nn", "PreMod"},         {"predet", "PreDet"},
      {"compound", "PreMod"},    {"nummod", "Quantity"},   {"num", "Num"},
      {"nmod:poss", "Det"},      {"ref", "RelConj"},       {"acl", "Qualif"},
      {"acl:relcl", "Qualif"},   {"nmod", "Qualif"},       {"dobj", "DObj"},
      {"complm", "RelConj"},
  };
  // Each tuple is a role, the feature its parent receives, and a condition feature, which is empty
  // when there is none; one role may appear in several rows, as "Thing" does.
  const std::vector<std::tuple<std::string, std::string, std::string>> functdat = {
      {"Pred", "clause", ""},
      {"Mod", "modal-clause", ""},
      {"Perf", "perfect-aspect", ""},
      {"Prog", "progressive-aspect", ""},
      {"Pass", "passive-clause", ""},
      {"Phase", "phased-clause", ""},
      {"Do", "do-insert", ""},
      {"TO", "infinitive-clause", ""},
      {"Neg", "negative-clause", ""},
      {"Connect", "with-connector", ""},
      {"PreDet", "predetermined-group", ""},
      {"Det", "determined-group", ""},
      {"Thing", "singular-group", "singular-noun"},
      {"Thing", "plural-group", "plural-noun"},
      {"Thing", "proper-group", "proper-noun"},
      {"Thing", "pronominal-group", "noninterrogative-pronoun"},
      {"Thing", "interrogative-noun-group", "interrogative-pronoun"},
      {"Thing", "noninterrogative-noun-group", "noninterrogative-pronoun"},
      {"Thing", "pronominal-group", "pronoun"},
      {"Thing", "singular-group", "singular-pronoun"},
      {"Thing", "plural-group", "plural-pronoun"},
      {"Head", "prep-group", "preposition"},
      {"Head", "adjectival-group", "simple-adjective"},
      {"Head", "noninterrogative-adverbial-group", "noninterrogative-adverb"},
      {"RelConj", "relative-clause", ""},
      {"That", "that-clause", ""},
      {"Qualif", "qualified-group", ""},
      {"Conj1", "clause-complex", "clause"},
      {"Conj1", "np-complex", "singular-group"},
      {"Conj1", "np-complex", "plural-group"},
      {"Conj1", "adjp-complex", "adjectival-group"},
  };
  for (const auto& [role, parentFeature, condition] : functdat) {
    // Rows are grouped by role, keeping their listed order within each role.
    data.functdat[role].push_back(FunctEntry{condition, parentFeature});
  }
}

// ---- Conversion

std::vector<std::unique_ptr<Tree>>& MoodAnnotator::convertTrees(
    std::vector<std::unique_ptr<Tree>>& trees, Document& document, const Network& scheme) {
  std::unordered_map<std::int64_t, std::string> lemmas;
  // An untagged document yields no token data; the lemma map is then not passed on and no lemmas
  // are attached.
  const std::vector<TokenRecord>* tokens = document.isTagged() ? document.getTagDat() : nullptr;
  if (tokens != nullptr) {
    lemmas.reserve(tokens->size());
    for (const TokenRecord& token : *tokens) {
      // emplace keeps the first lemma when two tokens share a start offset.
      lemmas.emplace(static_cast<std::int64_t>(token.start), token.lemma);
    }
  }
  // The local map only needs to outlive the inner call, which finishes before this function
  // returns.
  return convertTrees(trees, document.language(), document.getText32(),
                      tokens != nullptr ? &lemmas : nullptr, scheme);
}

std::vector<std::unique_ptr<Tree>>& MoodAnnotator::convertTrees(
    std::vector<std::unique_ptr<Tree>>& trees, const std::string& language,
    std::shared_ptr<const std::u32string> text,
    const std::unordered_map<std::int64_t, std::string>* lemmas, const Network& scheme) {
  std::int64_t maxId = 0;
  // The largest segment id across all trees goes to setup, so nodes created later (addNodeAbove in
  // coordination) can be numbered above every existing id.
  for (const std::unique_ptr<Tree>& tree : trees) maxId = std::max(maxId, tree->getMaxSegID());
  setup(language, std::move(text), maxId);
  setNetwork(&scheme);
  if (lemmas != nullptr) {
    for (const std::unique_ptr<Tree>& tree : trees) {
      // Only leaves get lemmas; a word whose start has no token entry takes its own surface text
      // as its lemma.
      applytFunctToLeaves(
          [&](Tree& word) {
            auto it = lemmas->find(word.start);
            word.lemma = it != lemmas->end() ? it->second : getToken(word);
          },
          *tree);
    }
  }
  // Every tree receives its lemmas before the first tree is converted.
  for (const std::unique_ptr<Tree>& tree : trees) convertTree(*tree);
  return trees;
}

void MoodAnnotator::convertTree(Tree& tree) {
  // Order matters. wordFeatures comes before groupFeatures because a gerund may turn its parent
  // into "pp". openComplement and perfectHave read raw "xcomp", "head" and "aux:pass" labels, so
  // they precede relabel. relabel precedes tense, which looks for "Mod", "TO" and "Conj1".
  // completeFeatures precedes finalPunctuation and finiteness, which test "finite-clause".
  // coordination reads "Conj1" and "Conj2" and restructures the tree, so it comes last.
  applytFunctToLeaves([this](Tree& n) { wordFeatures(n); }, tree);
  applytFunctToTree([this](Tree& n) { groupFeatures(n); }, tree);
  applytFunctToTree([this](Tree& n) { openComplement(n); }, tree);
  applytFunctToLeaves([this](Tree& n) { perfectHave(n); }, tree);
  applytFunctToTree([this](Tree& n) { relabel(n); }, tree);
  applytFunctToTree([this](Tree& n) { recordParentFeatures(n); }, tree);
  applytFunctToTree([this](Tree& n) { this->tense(n); }, tree);
  applytFunctToTree([this](Tree& n) { completeFeatures(n); }, tree);
  applytFunctToTree([this](Tree& n) { finalPunctuation(n); }, tree);
  applytFunctToTree([this](Tree& n) { finiteness(n); }, tree);
  applytFunctToLeaves([this](Tree& n) { coordination(n); }, tree);
}

// 1. Word features from the word class and its values; a gerund heading a phrase with a
// prepositional complement ("following the meeting") is read as a preposition.
void MoodAnnotator::wordFeatures(Tree& word) {
  convertUDFeatures(word);
  // In "following the meeting", the gerund "following" heads a phrase with a PrepComp constituent.
  // It becomes a preposition and its parent becomes "pp", which the next pass turns into a
  // prep-group.
  if (word.pos == "verb:ger" && word.role == "head" && word.parent != nullptr &&
      word.parent->getConstituent("PrepComp") != nullptr) {
    word.features = {"word", "preposition"};
    word.pos = "adp";
    word.parent->pos = "pp";
  }
}

// 2. Groups by their category.
void MoodAnnotator::groupFeatures(Tree& node) {
  // The features are replaced rather than appended; clauses and words keep what they have.
  if (node.pos == "np") {
    node.features = {"group", "nominal-group"};
  } else if (node.pos == "pp") {
    node.features = {"group", "prep-group"};
  } else if (node.pos == "adjp") {
    node.features = {"group", "adjectival-group"};
  } else if (node.pos == "advp") {
    node.features = {"group", "adverbial-group"};
  }
}

// 3. Open complements: "started to run" makes "started" a phase of the clause whose
// Predicator is "run"; other complements become objects or complements.
void MoodAnnotator::openComplement(Tree& node) {
  // This runs before relabel, so it still sees the raw "xcomp" label and the raw "head" of the
  // parent clause.
  if (node.role != "xcomp" || node.parent == nullptr) return;
  Tree* verb = node.parent->getConstituent("head");
  if (verb == nullptr) return;
  const LangDat& data = currLangDat();
  const std::string verbLemma = lemmaOf(*verb);
  // Verbs such as "seem" take their complement as "Complement"; other verbs take it as "DObj".
  const bool complementVerb = data.inList("aspectVerb2", verbLemma);
  if (node.pos == "clause" && data.inList("allAspectVerbs", verbLemma)) {
    Tree* first = node.children.empty() ? nullptr : node.children.front().get();
    // An aspect verb whose clause complement does not open with the language's "to" word ("de" in
    // French) keeps an ordinary complement.
    if (first == nullptr || lemmaOf(*first) != data.word("toVerb")) {
      node.role = complementVerb ? "Complement" : "DObj";
      return;
    }
    // In "started to run", "started" becomes Phase and "to" gets "-", which relabelledRole passes
    // through unchanged. The xcomp node is removed and its members move up to the outer clause, so
    // "run" becomes that clause's Predicator when relabel meets its "head" label.
    verb->role = "Phase";
    first->role = "-";
    Tree* clause = node.parent;
    std::vector<Tree*> members;
    // Pointers to the members are taken before the node is removed and before any member changes
    // parent.
    for (const std::unique_ptr<Tree>& child : node.children) members.push_back(child.get());
    removeNode(node);
    for (Tree* member : members) swapParent(*member, *clause);
    return;
  }
  node.role = complementVerb ? "Complement" : "DObj";
}

// 4. "have" (and "can") tagged as a passive auxiliary is a perfect (modal) auxiliary.
void MoodAnnotator::perfectHave(Tree& word) {
  // The raw "aux:pass" label is checked here, before relabel's switch table would turn it into
  // "Pass".
  if (word.role != "aux:pass") return;
  const std::string text = toLower(getToken(word));
  // Matching is on the lower-cased surface form, so "Has" and the clitic "'ve" are caught. With
  // the role "aux", relabelledRole later gives "Perf" for a "have" lemma and "Mod" for a modal
  // tag.
  if (text == "'ve" || text == "have" || text == "has" || text == "had" || text == "can") {
    word.role = "aux";
  }
}

// 5. Raw dependency labels become SFL roles.
void MoodAnnotator::relabel(Tree& node) {
  // Only a node without a role, in practice the root, is labelled TOP.
  if (!node.role) {
    node.role = "TOP";
    return;
  }
  std::string role = relabelledRole(node);
  // The sentinel from relabelledRole clears the role instead of storing it.
  if (role == "\x01") {
    node.role.reset();
  } else {
    node.role = std::move(role);
  }
}

// The new role of a node that has one; "\x01" stands for no role.
std::string MoodAnnotator::relabelledRole(Tree& node) {
  static const std::string kNone = "\x01";
  const std::string& label = *node.role;
  const LangDat& data = currLangDat();
  // The switch table wins over every context rule below.
  auto sw = data.switches.find(label);
  if (sw != data.switches.end()) return sw->second;
  // A root that has a role only gets its label title-cased.
  if (node.parent == nullptr) return titleCase(label);
  const Tree& parent = *node.parent;
  const std::string& parentPos = parent.pos;

  // This matches "head" in any letter case. The first four characters of the node's category
  // decide the role: "verb:fin" gives Pred; "noun", "pron" and "prop" give Thing; anything else
  // gives Head.
  if (label.size() == 4 && std::tolower(static_cast<unsigned char>(label[0])) == 'h' &&
      std::tolower(static_cast<unsigned char>(label[1])) == 'e' &&
      std::tolower(static_cast<unsigned char>(label[2])) == 'a' &&
      std::tolower(static_cast<unsigned char>(label[3])) == 'd') {
    const std::string_view four = std::string_view(node.pos).substr(0, 4);
    if (four == "verb") return "Pred";
    if (four == "noun" || four == "pron" || four == "prop") return "Thing";
    return "Head";
  }
  if (label == "obl") {
    // Only siblings before the node are scanned, so this relies on an earlier "be" or "become"
    // already carrying "Pred". For example, "in the garden" after "is" becomes Complem rather than
    // Adjunct.
    for (const std::unique_ptr<Tree>& sibling : parent.children) {
      if (sibling.get() == &node) break;
      if (sibling->role == "Pred") {
        const std::string lemma = lemmaOf(*sibling);
        if (lemma == "be" || lemma == "become") return "Complem";
      }
    }
    return "Adjunct";
  }
  if (label == "advmod") {
    // A negative particle ("not", "n't", or "ne" in French) becomes Neg wherever it stands; other
    // adverbial modifiers take their role from the parent's category.
    if (data.inList("negParticles", lemmaOf(node))) return "Neg";
    if (parentPos == "clause" || startsWith(parentPos, "ve")) return "Adjunct";
    if (parentPos == "np") return "PreDet";
    return "PreMod";
  }
  // A "prep" pp under anything other than a clause or an np falls through to the later checks and
  // ends up title-cased as "Prep".
  if (label == "prep" && node.pos == "pp") {
    if (isClauseCategory(parentPos)) return "Adjunct";
    if (parentPos == "np") return "Qualif";
  }
  if (label == "aux" || label == "auxpass") {
    const std::string lemma = lemmaOf(node);
    if (node.pos == "md") return "Mod";
    if (lemma == data.word("haveVerb")) return "Perf";
    // A form of "be" is classed by the first verb that follows it. "is running" gives Prog, "was
    // seen" gives Pass, and any other verb form removes the role. Non-verbs such as "not" in "is
    // not running" are skipped.
    if (lemma == data.word("beVerb")) {
      for (Tree* next = nextConstituent(node); next != nullptr; next = nextConstituent(*next)) {
        if (!hasFeature(*next, "verb")) continue;
        if (hasFeature(*next, "present-participle-verb")) return "Prog";
        if (hasFeature(*next, "past-participle-verb")) return "Pass";
        return kNone;
      }
      return "???";
    }
    // With neither a modal tag nor a have, be or do lemma, the auxiliary loses its role.
    if (!data.word("doVerb").empty() && lemma == data.word("doVerb")) return "Do";
    return kNone;
  }
  if (label == "dep") {
    if (parentPos == "np") return "Qualif";
    if (isClauseCategory(parentPos)) return "DObj";
    return "Qualif";
  }
  if (label == "partmod" || label == "vmod" || label == "infmod") {
    return parentPos == "np" ? "Qualif" : "Adjunct";
  }
  if (label == "mark") {
    const std::string text = toLower(getToken(node));
    // "that" is a That conjunction when its clause sits inside a clause, and a RelConj otherwise.
    if (text == "that") {
      const Tree* grandparent = parent.parent;
      return grandparent != nullptr && isClauseCategory(grandparent->pos) ? "That" : "RelConj";
    }
    if (text == data.word("toVerb")) return "TO";
    return "Connect";
  }
  // Labels with a capital, such as the "DObj" or "Complement" set by openComplement, and the "-"
  // of a phase's "to", pass through unchanged.
  if (hasUpper(label) || label == "-") return label;
  // All remaining raw labels are title-cased: "punct" -> "Punct", which finalPunctuation relies
  // on, and "conj1" -> "Conj1".
  return titleCase(label);
}

// 7. The primary tense of a clause, from its modal or its first verb.
void MoodAnnotator::tense(Tree& node) {
  if (!hasFeature(node, "clause") || hasFeature(node, "infinite-clause")) return;
  // A modal clause takes its tense from the lemma of its Mod: "will" gives future; any other modal
  // gives true-modal and is logged.
  if (hasFeature(node, "modal-clause")) {
    Tree* modal = node.getConstituent("Mod");
    const std::string lemma = modal != nullptr ? lemmaOf(*modal) : "";
    if (lemma == "will") {
      node.features.push_back("future-clause");
    } else {
      node.features.push_back("true-modal-clause");
      logLine("MOOD: modal clause with modal: " + lemma);
    }
    return;
  }
  Tree* verb = nullptr;
  // Only the clause's direct children are searched for the first verb.
  for (const std::unique_ptr<Tree>& child : node.children) {
    if (hasFeature(*child, "verb")) {
      verb = child.get();
      break;
    }
  }
  if (verb == nullptr) {
    logLine("PROBLEM: No first verb " + getToken(node));
    return;
  }
  // The first form in verbClasses order that the verb carries decides, and the method returns
  // after it even when that form adds nothing.
  for (const std::string& form : verbClasses()) {
    if (!hasFeature(*verb, form)) continue;
    if (form == "3ps-verb" || form == "present-verb") {
      node.features.push_back("present-clause");
    } else if (form == "past-verb") {
      node.features.push_back("past-clause");
    } else if (form == "present-participle-verb") {
      node.features.push_back("present-participle-clause");
    } else if (form == "past-participle-verb") {
      node.features.push_back("past-participle-clause");
    } else if (form == "infinitive-verb" && node.getConstituent("TO") == nullptr &&
               isIndependent(node)) {
      node.features.push_back("imperative-clause");
    }
    return;
  }
}

// 8. The scheme decides what stays: paths, defaults, order, then the tense-aspect name.
void MoodAnnotator::completeFeatures(Tree& node) {
  node.features = getFeaturesPath(node.features);
  addDefaultFeatures(node);
  sortByScheme(node.features);
  // Tense-aspect names are given only to finite clauses that are not imperative.
  if (!hasFeature(node, "finite-clause") || hasFeature(node, "imperative-clause")) return;
  const std::string* primary = nullptr;
  for (const std::string& tense : firstTenses()) {
    if (hasFeature(node, tense)) {
      primary = &tense;
      break;
    }
  }
  if (primary == nullptr) {
    logLine("NO FIRST TENSE FEATURE IN FINITE CLAUSE: " + join(node.features, "/"));
    return;
  }
  // Every firstTenses entry has at least one hyphen, so the second-to-last part always exists.
  // "present-clause" -> "present" and "true-modal-clause" -> "modal"; a past clause with both
  // aspects gets "past-progressive-perfect", and one with neither gets "simple-past".
  const std::vector<std::string> parts = split(*primary, "-");
  const std::string tenseName = parts[parts.size() - 2];
  const bool progressive = hasFeature(node, "progressive-aspect");
  const bool perfect = hasFeature(node, "perfect-aspect");
  if (progressive || perfect) {
    node.features.push_back(tenseName + (progressive ? "-progressive" : "") +
                            (perfect ? "-perfect" : ""));
  } else {
    node.features.push_back("simple-" + tenseName);
  }
}

// 9. A finite clause ending in a question mark is interrogative; one ending in a full stop
// is declarative unless it is imperative (the two exclude each other).
void MoodAnnotator::finalPunctuation(Tree& node) {
  if (!hasFeature(node, "finite-clause") || hasFeature(node, "interrogative-clause")) return;
  Tree* last = node.lastConstituent();
  // Only a last constituent whose role is "Punct" counts.
  if (last == nullptr || last->role != "Punct") return;
  // A question mark replaces the declarative feature, which may be a default, with interrogative.
  if (hasFeature(*last, "question-mark")) {
    removeFeature(node, "declarative-clause");
    node.features.push_back("interrogative-clause");
  } else if (hasFeature(*last, "period") && !hasFeature(node, "declarative-clause") &&
             !hasFeature(node, "imperative-clause")) {
    node.features.push_back("declarative-clause");
  }
}

// 10. A clause is finite or non-finite, never both nor neither.
void MoodAnnotator::finiteness(Tree& node) {
  if (!hasFeature(node, "clause")) return;
  // If a clause has finite-clause, its nonfinite-clause (one of the clause defaults) is dropped; a
  // clause with neither gets nonfinite-clause.
  if (hasFeature(node, "finite-clause")) {
    removeFeature(node, "nonfinite-clause");
  } else if (!hasFeature(node, "nonfinite-clause")) {
    node.features.push_back("nonfinite-clause");
  }
}

// 11. A coordinating conjunction makes its phrase a complex of its two conjuncts, or, when
// the conjuncts differ in category, joins the last constituent of the first conjunct with
// the second.
void MoodAnnotator::coordination(Tree& word) {
  if (word.pos != "cconj" || word.parent == nullptr) return;
  Tree& parent = *word.parent;
  // These are the roles relabel gave to the raw "conj1" and "conj2" labels.
  Tree* first = parent.getConstituent("Conj1");
  Tree* second = parent.getConstituent("Conj2");
  if (first == nullptr || second == nullptr) {
    logLine("MOOD Annotation: cconj without Conj1 and Conj2 elements");
    return;
  }
  const std::vector<std::string> complex = {"grammatical-unit", "complex",
                                            complexFeature(first->pos)};
  // Categories are compared by their first two characters: "np" matches "np", "noun:sing" matches
  // "noun:plur", and "clause" matches "clause".
  const auto two = [](const Tree& n) { return std::string_view(n.pos).substr(0, 2); };
  if (two(*first) == two(*second)) {
    parent.features = complex;
    first->role = "1";
    second->role = "2";
    word.role = "Conj";
    // In a clause complex, the conjunction moves into the second conjunct, which it introduces.
    if (first->pos == "clause") swapParent(word, *second);
    return;
  }
  // When the categories differ, for instance a clause coordinated with an np, the last constituent
  // of the first conjunct is tried instead. If its category matches the second conjunct, a new
  // "complex" node is placed above it and takes the conjunction and the second conjunct; otherwise
  // nothing changes.
  Tree* last = first->lastConstituent();
  if (last == nullptr || two(*last) != two(*second)) return;
  Tree* joined = addNodeAbove(*last, "complex");
  joined->features = complex;
  last->role = "1";
  swapParent(word, *joined);
  word.role = "Conj";
  swapParent(*second, *joined);
  second->role = "2";
}

}  // namespace lemvara
