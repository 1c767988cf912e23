/*
 * Rewrites internal Mood trees into Transitivity trees, in place. convertTrees finds the largest
 * id over all trees, calls setup, then passes each tree through convertTree. convertTree first
 * moves every node's Mood features into moodFeatures_, keyed by node address, so that hadMood can
 * still read them while the node's own features hold only the new analysis. It then runs these
 * passes in order: processes and participants, leftover Adjuncts, dissolving nodes with at most
 * one feature, and pruning. Last, it completes the features against the scheme. The verb lexicon
 * is loaded per language in initLanguage, and bestSense chooses among the senses lexDict holds for
 * a lemma.
 */
#include "annotators/transitivity_converter.h"

#include <algorithm>
#include <stdexcept>

#include "core/text.h"
#include "scheme/network.h"

namespace lemvara {

namespace {

// Each of these feature lists is assigned wholesale, never merged, by processRules and
// setUnitFeatures.
const std::vector<std::string> kProcess = {"ideational-unit", "process"};
const std::vector<std::string> kConfiguration = {"ideational-unit", "configuration"};
const std::vector<std::string> kParticipant = {"ideational-unit", "participant"};
const std::vector<std::string> kCircumstance = {"ideational-unit", "circumstance"};

// A sense member that selects the process type, and the clause features it adds.
const std::vector<std::pair<std::string, std::vector<std::string>>>& processKeys() {
  // Table order fixes the order in which emittedFeatures lists the clause features. For example,
  // "to" adds material, ditransitive and to.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> kKeys = {
      {"ergative-verb", {"material", "ergative"}},
      {"intransitive-verb", {"material", "intransitive"}},
      {"monotransitive-verb", {"material", "monotransitive"}},
      {"for", {"material", "ditransitive", "for"}},
      {"to", {"material", "ditransitive", "to"}},
      {"please-type", {"mental", "please-type"}},
      {"like-type", {"mental", "like-type"}},
      {"cognitive-action-verb", {"mental", "cognitive-action"}},
      {"cognitive-state-verb", {"mental", "cognitive-state"}},
      {"relating-verb", {"relational"}},
      {"existential-verb", {"existential"}},
      {"modal", {"lexical-modal"}},
      {"verbal-verb", {"verbal"}},
  };
  return kKeys;
}

// Searches the table linearly and returns nullptr for a member that is not a process key;
// rolesBySense relies on this to skip the other members of a sense.
const std::vector<std::string>* keyFeatures(const std::string& key) {
  for (const auto& [name, features] : processKeys()) {
    if (name == key) return &features;
  }
  return nullptr;
}

// Passive verbs of modulation: "is required / supposed / allowed / obliged to", "is bound to".
bool isModalVerb(const std::string& lemma) {
  return lemma == "require" || lemma == "bound" || lemma == "suppose" || lemma == "oblige" ||
         lemma == "allow";
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Keeps the feature list free of duplicates and preserves the order in which features were first
// added.
void addFeature(Tree& node, const std::string& feature) {
  if (!contains(node.features, feature)) node.features.push_back(feature);
}

void addFeatures(Tree& node, const std::vector<std::string>& features) {
  for (const std::string& f : features) addFeature(node, f);
}

// A clause keeps its configuration features whatever function it serves in the clause
// around it: its role says whether it is a participant or a circumstance there.
void setUnitFeatures(Tree& node, const std::vector<std::string>& features) {
  if (contains(node.features, "configuration")) return;
  node.features = features;
}

// Returns quietly on nullptr, since callers pass getConstituent results unchecked.
void makeParticipant(Tree* node) {
  if (node != nullptr) setUnitFeatures(*node, kParticipant);
}

void setRole(Tree* node, const char* role) {
  if (node != nullptr) node->role = role;
}

// Both role spellings count; "Complem" is the complement of a copula.
bool isComplement(const Tree& node) {
  return node.role == "Complem" || node.role == "Complement";
}

}  // namespace

// Each file's words are loaded with all of its listed features, so a word from
// verb-doing-ditrans.txt carries doing-verb and ditransitive-verb.
const std::vector<std::pair<std::string, std::vector<std::string>>>&
TransitivityConverter::verbFiles() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> kFiles = {
      {"verb-mental.txt", {"mental-verb"}},
      {"verb-verbal.txt", {"verbal-verb"}},
      {"verb-relating.txt", {"relating-verb"}},
      {"verb-doing-ditrans.txt", {"doing-verb", "ditransitive-verb"}},
      {"verb-doing-intrans.txt", {"doing-verb", "intransitive-verb"}},
      {"verb-doing-ergative.txt", {"doing-verb", "ergative-verb"}},
      {"verb-doing-monotrans.txt", {"doing-verb", "monotransitive-verb"}},
  };
  return kFiles;
}

const std::vector<std::string>& TransitivityConverter::emittedFeatures() {
  // Built once: the fixed names first, then every feature of processKeys not yet present, in table
  // order. "modal" is already fixed, so only "lexical-modal" is added for that key.
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names = {
        "ideational-unit", "configuration",  "process",       "participant",   "circumstance",
        "relational",      "attributive",    "possessive",    "existential",   "modal",
        "verbal-active",   "verbal-passive", "mental-active", "mental-passive"};
    for (const auto& [key, features] : processKeys()) {
      for (const std::string& f : features) {
        if (!contains(names, f)) names.push_back(f);
      }
    }
    return names;
  }();
  return kNames;
}

const std::vector<std::string>& TransitivityConverter::emittedRoles() {
  static const std::vector<std::string> kRoles = {
      "Process",    "Circumstance", "Existent", "Carrier", "Attribute", "Possessor",  "Possessed",
      "Authority",  "Authorised",   "Activity", "Sayer",   "Verbiage",  "Addressee",  "Senser",
      "Phenomenon", "Assessed",     "Actor",    "Goal",    "Recipient", "Beneficiary"};
  return kRoles;
}

TransitivityConverter::TransitivityConverter(ProjectManager& project)
    : BasicSFLTreeMaker(project) {}

void TransitivityConverter::initLanguage(LangDat& data) {
  (void)data;
  for (const auto& [file, features] : verbFiles()) loadDict(features, file);
}

// ---- Conversion

std::vector<std::unique_ptr<Tree>>& TransitivityConverter::convertTrees(
    std::vector<std::unique_ptr<Tree>>& trees, const std::string& language,
    std::shared_ptr<const std::u32string> text, const Network& scheme) {
  // The largest id is taken over all trees before setup, so the new ids follow every tree's ids.
  // Null trees are skipped here and stay null below.
  std::int64_t maxId = 0;
  for (const std::unique_ptr<Tree>& tree : trees) {
    if (tree) maxId = std::max(maxId, tree->getMaxSegID());
  }
  setup(language, std::move(text), maxId);
  for (std::unique_ptr<Tree>& tree : trees) tree = convertTree(std::move(tree), scheme);
  return trees;
}

std::unique_ptr<Tree> TransitivityConverter::convertTree(std::unique_ptr<Tree> tree,
                                                         const Network& scheme) {
  // Setup must have run first; lang() being unset marks that it has not.
  if (!lang()) throw std::logic_error("TransitivityConverter: convertTree before setup");
  if (!tree) return tree;
  // The scheme is set on each call, since completeFeatures resolves feature names against it.
  setNetwork(&scheme);
  // Entries left from an earlier tree are keyed by addresses that may since have been reused, so
  // they are cleared first.
  moodFeatures_.clear();
  // After this pass every node's features are empty. A node that no later pass touches keeps at
  // most one feature, which lets dissolveEmpty remove it.
  applytFunctToTree(
      [this](Tree& n) {
        moodFeatures_[&n] = std::move(n.features);
        n.features.clear();
      },
      *tree);

  // The order matters. process must rename the Adjuncts it claims, such as by-phrases and
  // Attributes, before remainingAdjunct turns the rest into Circumstances. Pruning runs after
  // dissolving, once the groups have handed their children up.
  applytFunctToTree([this](Tree& n) { process(n); }, *tree);
  applytFunctToTree([this](Tree& n) { remainingAdjunct(n); }, *tree);
  applytFunctToTree([this](Tree& n) { dissolveEmpty(n); }, *tree);
  applytFunctToLeaves([this](Tree& n) { prune(n); }, *tree);

  // A top that is no ideational unit and holds a single unit gives way to it.
  if (tree->features.size() <= 1 && tree->children.size() == 1) {
    // The child is detached before the old top is retired, so the child survives the retirement.
    std::unique_ptr<Tree> child = tree->detach(tree->children.front().get());
    retire(std::move(tree));
    tree = std::move(child);
  }
  // Completion runs last, so scheme warnings concern only the nodes that remain.
  applytFunctToTree([this](Tree& n) { completeFeatures(n); }, *tree);
  return tree;
}

const std::vector<std::string>& TransitivityConverter::mood(const Tree& node) const {
  // kNone answers for any node not recorded in the first pass.
  static const std::vector<std::string> kNone;
  auto it = moodFeatures_.find(&node);
  return it == moodFeatures_.end() ? kNone : it->second;
}

bool TransitivityConverter::hadMood(const Tree& node, std::string_view feature) const {
  return contains(mood(node), feature);
}

void TransitivityConverter::dropNode(Tree& node) {
  removeNode(node, false);
}

// ---- 1. Processes

void TransitivityConverter::process(Tree& pred) {
  // Only a Pred node with a parent starts a process; that parent is treated as the clause.
  if (pred.role != "Pred" || pred.parent == nullptr) return;
  Tree& clause = *pred.parent;
  // Complements are collected before the rules run, because the rules rename the roles that
  // keepOtherComplements compares against.
  std::vector<Tree*> complements;
  for (const std::unique_ptr<Tree>& child : clause.children) {
    if (isComplement(*child)) complements.push_back(child.get());
  }
  processRules(pred, clause);
  keepOtherComplements(complements);
}

// A clause with several complements ("pleased | with the service", where the Mood tree
// makes the prepositional group a second complement of "be"): once the rules have given
// one of them a role, the others become Circumstances, so that none of their words leave
// the layer. A clause whose rules took no complement keeps them as they were.
void TransitivityConverter::keepOtherComplements(const std::vector<Tree*>& complements) {
  // A collected complement whose role is no longer a complement role was claimed by a rule. For
  // example, "pleased" becomes Attribute, so "with the service" becomes a Circumstance.
  const bool taken = std::any_of(complements.begin(), complements.end(),
                                 [](const Tree* node) { return !isComplement(*node); });
  if (!taken) return;
  for (Tree* complement : complements) {
    if (!isComplement(*complement)) continue;
    complement->role = "Circumstance";
    setUnitFeatures(*complement, kCircumstance);
  }
}

void TransitivityConverter::processRules(Tree& pred, Tree& clause) {
  // Pred and clause features are replaced, not added to. The Subject is made a participant before
  // any rule, and each rule may still rename it.
  pred.role = "Process";
  pred.features = kProcess;
  clause.features = kConfiguration;
  Tree* subject = clause.getConstituent("Subj");
  makeParticipant(subject);

  // The lemma is lower-cased, so the comparisons below and the lexDict lookup use lower case.
  const std::string lemma = toLower(pred.lemma.value_or(""));
  if (lemma == "be") {
    beRules(clause, subject);
  } else if (lemma == "have") {
    haveRule(clause, subject);
  } else if (lemma == "get") {
    // "got angry": the Mood analysis makes the adjective an object of get.
    Tree* attribute = clause.getConstituent("Complem");
    if (attribute == nullptr) attribute = clause.getConstituent("Complement");
    if (attribute == nullptr) {
      Tree* object = clause.getConstituent("DObj");
      if (object != nullptr &&
          (hadMood(*object, "adjective") || hadMood(*object, "adjectival-group"))) {
        attribute = object;
      }
    }
    if (attribute != nullptr) attributive(clause, subject, attribute);
  } else if (lemma == "appear" || lemma == "seem") {
    Tree* attribute = clause.getConstituent("Complem");
    if (attribute == nullptr) attribute = clause.getConstituent("Complement");
    // For appear and seem, a DObj is taken as the Attribute without that adjective test.
    if (attribute == nullptr) attribute = clause.getConstituent("DObj");
    if (attribute != nullptr) attributive(clause, subject, attribute);
  } else if (isModalVerb(lemma) && hadMood(pred, "past-participle-verb")) {
    modalRule(clause, subject);
  } else {
    // A verb missing from the lexicon, or having no senses, gets the default monotransitive sense,
    // and so Actor and Goal roles.
    auto it = lexDict().find(lemma);
    if (it != lexDict().end() && !it->second.empty()) {
      rolesBySense(clause, bestSense(it->second, clause), subject);
    } else {
      rolesBySense(clause, {"doing-verb", "monotransitive-verb"}, subject);
    }
  }
}

void TransitivityConverter::attributive(Tree& clause, Tree* carrier, Tree* attribute) {
  // The carrier may be null. The clause then still gets the relational and attributive features.
  addFeatures(clause, {"relational", "attributive"});
  if (attribute != nullptr) {
    attribute->role = "Attribute";
    makeParticipant(attribute);
  }
  setRole(carrier, "Carrier");
}

void TransitivityConverter::beRules(Tree& clause, Tree* subject) {
  // Compares the node's stripped text, lower-cased, with the word.
  const auto textIs = [this](Tree* node, std::string_view word) {
    return node != nullptr && toLower(getTokenStripped(*node)) == word;
  };
  // The subject's head: its Thing, or the subject itself when it is a single word.
  const auto thingOf = [](Tree* node) -> Tree* {
    if (node == nullptr) return nullptr;
    if (node->children.empty()) return node;
    return node->getConstituent("Thing");
  };
  Tree* there = clause.getConstituent("There");
  // "there is a man": There is dropped, the Subject becomes the Existent, and the return skips the
  // attributive rules. A There node reading "it" falls through to the test below.
  if (there != nullptr && textIs(there, "there")) {
    dropNode(*there);
    setRole(subject, "Existent");
    addFeature(clause, "existential");
    return;
  }
  Tree* complem = clause.getConstituent("Complem");
  Tree* object = clause.getConstituent("DObj");
  // An anticipatory "it" with a postponed clause: "it is clear that ...". The postponed
  // clause is the object when "it" is the subject, or the subject when the parse made
  // "it" an expletive.
  Tree* it = nullptr;
  Tree* postponed = nullptr;
  // In "it is clear that he left", the Subject's Thing is "it", "clear" is the Complem and the
  // that-clause is the DObj. That gives Carrier = that-clause and Attribute = clear, and "it" is
  // dropped.
  if (complem != nullptr && object != nullptr && textIs(thingOf(subject), "it")) {
    it = subject;
    postponed = object;
  } else if (complem != nullptr && subject != nullptr && textIs(there, "it")) {
    it = there;
    postponed = subject;
  }
  if (it != nullptr) {
    attributive(clause, postponed, complem);
    // attributive only renames the carrier, so the postponed unit is given participant features
    // here.
    makeParticipant(postponed);
    dropNode(*it);
    return;
  }
  // Without a Complem, the first Adjunct becomes the Attribute, as in "is in the garden". With
  // neither, the Subject keeps its Mood role.
  if (complem != nullptr) {
    attributive(clause, subject, complem);
  } else if (Tree* adjunct = clause.getConstituent("Adjunct")) {
    attributive(clause, subject, adjunct);
  }
}

void TransitivityConverter::haveRule(Tree& clause, Tree* subject) {
  setRole(subject, "Possessor");
  // What is had: the Mood analysis makes it the object of have.
  Tree* possessed = clause.getConstituent("Complem");
  // A clause DObj is never taken as the Possessed. The relational and possessive features are
  // added even when no Possessed is found.
  if (possessed == nullptr) {
    Tree* object = clause.getConstituent("DObj");
    if (object != nullptr && !hadMood(*object, "clause")) possessed = object;
  }
  if (possessed != nullptr) {
    makeParticipant(possessed);
    possessed->role = "Possessed";
  }
  addFeatures(clause, {"relational", "possessive"});
}

void TransitivityConverter::modalRule(Tree& clause, Tree* subject) {
  addFeature(clause, "modal");
  Tree* object = clause.getConstituent("DObj");
  // The voice comes from the clause's Mood feature: only an active clause has an Authority, which
  // is its Subject.
  if (hadMood(clause, "active-clause")) {
    setRole(subject, "Authority");
    Tree* indirect = clause.getConstituent("IObj");
    makeParticipant(indirect);
    setRole(indirect, "Authorised");
  } else {
    setRole(subject, "Authorised");
  }
  makeParticipant(object);
  setRole(object, "Activity");
}

// ---- Senses of lexicon verbs

bool TransitivityConverter::potentialVerbiage(Tree* object) {
  // True for a clause object, or for a nominal group or bare noun whose Thing can have the
  // report-noun feature. Such objects favour mental and verbal senses.
  if (object == nullptr) return false;
  if (hadMood(*object, "clause")) return true;
  Tree* thing = nullptr;
  if (hadMood(*object, "nominal-group")) {
    thing = object->getConstituent("Thing");
  } else if (object->children.empty() && hadMood(*object, "noun")) {
    // An object noun without dependants is not wrapped in a group.
    thing = object;
  }
  return thing != nullptr && canHaveLexFeat(*thing, "report-noun");
}

TransitivityConverter::Sense TransitivityConverter::bestSense(const std::vector<Sense>& senses,
                                                              Tree& clause) {
  // A single sense is returned unchecked. Otherwise each sense goes to the first group it matches,
  // tested in the order doing, mental, verbal, relating. Senses matching none are returned only by
  // the fallback at the end.
  if (senses.size() == 1) return senses.front();
  std::vector<const Sense*> material, mental, verbal, relational;
  for (const Sense& sense : senses) {
    if (contains(sense, "doing-verb")) {
      material.push_back(&sense);
    } else if (contains(sense, "mental-verb")) {
      mental.push_back(&sense);
    } else if (contains(sense, "verbal-verb")) {
      verbal.push_back(&sense);
    } else if (contains(sense, "relating-verb")) {
      relational.push_back(&sense);
    }
  }
  // For a verb with both mental and material senses, an object such as a that-clause discards the
  // material and relational senses. Any other object, or none, discards the mental and verbal ones
  // when a material sense exists. The remaining priority is mental, verbal, material, relational.
  if (!mental.empty() || !verbal.empty()) {
    if (potentialVerbiage(clause.getConstituent("DObj"))) {
      material.clear();
      relational.clear();
    } else if (!material.empty()) {
      mental.clear();
      verbal.clear();
    }
  }
  if (!mental.empty()) return *mental.front();
  if (!verbal.empty()) return *verbal.front();
  if (!material.empty()) return bestMaterialSense(material, clause);
  if (!relational.empty()) return *relational.front();
  return senses.front();
}

TransitivityConverter::Sense TransitivityConverter::bestMaterialSense(
    const std::vector<const Sense*>& material, const Tree& clause) const {
  // In the loop, a later sense of the same kind overwrites an earlier one, so the last match wins.
  if (material.size() == 1) return *material.front();
  const Sense* intransitive = nullptr;
  const Sense* monotransitive = nullptr;
  const Sense* ditransitive = nullptr;
  const Sense* ergative = nullptr;
  for (const Sense* sense : material) {
    if (contains(*sense, "intransitive-verb")) intransitive = sense;
    if (contains(*sense, "monotransitive-verb")) monotransitive = sense;
    if (contains(*sense, "ditransitive-verb")) ditransitive = sense;
    if (contains(*sense, "ergative-verb")) ergative = sense;
  }
  const bool passive = hadMood(clause, "passive-clause");
  const bool object = clause.getConstituent("DObj") != nullptr;
  // An IObj, or a passive clause that still has a DObj ("was given a book"), calls for a
  // ditransitive sense. Failing one, a built-in "to" sense is used.
  if (clause.getConstituent("IObj") != nullptr || (object && passive)) {
    if (ditransitive != nullptr) return *ditransitive;
    return {"doing-verb", "ditransitive-verb", "to"};
  }
  // Then a passive without an object, or an active clause with one, prefers monotransitive over
  // ergative. A clause with neither prefers ergative, so "the door opened" is read as ergative.
  if (passive || object) {
    if (monotransitive != nullptr) return *monotransitive;
    if (ergative != nullptr) return *ergative;
    return {"doing-verb", "monotransitive-verb"};
  }
  if (ergative != nullptr) return *ergative;
  if (intransitive != nullptr) return *intransitive;
  if (monotransitive != nullptr) return *monotransitive;
  return *material.front();
}

void TransitivityConverter::rolesBySense(Tree& clause, const Sense& sense, Tree* subject) {
  // The last key of the sense: a line's own sub-type (its second field) comes after the
  // features of its file and is the more delicate choice.
  std::string key = "monotransitive-verb";
  // The key defaults to monotransitive-verb when no member is a process key. Otherwise the last
  // key-bearing member wins: {"doing-verb", "ditransitive-verb", "to"} gives key "to", hence the
  // features material, ditransitive and to.
  for (const std::string& member : sense) {
    if (keyFeatures(member) != nullptr) key = member;
  }
  addFeatures(clause, *keyFeatures(key));
  // Any clause without the Mood feature active-clause is handled as passive below.
  const bool active = hadMood(clause, "active-clause");
  if (contains(clause.features, "verbal")) {
    addFeature(clause, active ? "verbal-active" : "verbal-passive");
  } else if (contains(clause.features, "mental")) {
    addFeature(clause, active ? "mental-active" : "mental-passive");
  }
  Tree* object = clause.getConstituent("DObj");
  Tree* indirect = clause.getConstituent("IObj");
  makeParticipant(object);
  makeParticipant(indirect);

  // The first Adjunct of the clause whose head preposition is `word`; it becomes a
  // participant when it is given a role.
  const auto adjunctWith = [this, &clause](std::string_view word) -> Tree* {
    // Only direct Adjunct children are searched, matched by the text of their Head. Adjuncts left
    // unmatched become Circumstances in the next pass.
    for (const std::unique_ptr<Tree>& child : clause.children) {
      if (child->role != "Adjunct") continue;
      Tree* head = child->getConstituent("Head");
      if (head != nullptr && toLower(getTokenStripped(*head)) == word) return child.get();
    }
    return nullptr;
  };
  const auto adjunctRole = [&](std::string_view word, const char* role) {
    if (Tree* adjunct = adjunctWith(word)) {
      adjunct->role = role;
      makeParticipant(adjunct);
    }
  };

  if (key == "verbal-verb") {
    if (active) {
      setRole(subject, "Sayer");
      setRole(object, "Verbiage");
      setRole(indirect, "Addressee");
    } else if (indirect != nullptr) {
      setRole(subject, "Verbiage");
      setRole(indirect, "Addressee");
      adjunctRole("by", "Sayer");
    } else {
      setRole(subject, "Addressee");
      setRole(object, "Verbiage");
      adjunctRole("by", "Sayer");
    }
  } else if (key == "like-type" || key == "cognitive-action-verb" ||
             key == "cognitive-state-verb") {
    if (active) {
      setRole(subject, "Senser");
      setRole(object, "Phenomenon");
      setRole(indirect, "Assessed");
    } else if (indirect != nullptr) {
      setRole(subject, "Phenomenon");
      setRole(indirect, "Assessed");
    } else {
      // In a passive mental clause without an IObj, the Subject is Assessed when a DObj remains,
      // else the Phenomenon.
      setRole(subject, object != nullptr ? "Assessed" : "Phenomenon");
      setRole(object, "Phenomenon");
      adjunctRole("by", "Senser");
    }
  } else if (key == "please-type") {
    if (active) {
      setRole(subject, "Phenomenon");
      setRole(object, "Senser");
    } else {
      setRole(subject, "Senser");
      setRole(object, "Phenomenon");
      if (object == nullptr) adjunctRole("by", "Phenomenon");
    }
  } else if (key == "to" || key == "for") {
    // Without an IObj, an Adjunct headed by the key's own preposition ("gave it to her") takes the
    // receiving role. A passive Subject is that receiver while an object remains, else the Goal.
    const char* receiver = key == "to" ? "Recipient" : "Beneficiary";
    if (active) {
      setRole(subject, "Actor");
    } else {
      setRole(subject, object != nullptr ? receiver : "Goal");
      // The agent of a passive material clause, as for the other material types.
      adjunctRole("by", "Actor");
    }
    setRole(object, "Goal");
    setRole(indirect, receiver);
    if (indirect == nullptr) adjunctRole(key, receiver);
  } else if (key == "monotransitive-verb" || key == "intransitive-verb" || key == "ergative-verb") {
    if (active) {
      // An active ergative clause with no object makes its Subject the Goal, as in "the door
      // opened".
      setRole(subject, key == "ergative-verb" && object == nullptr ? "Goal" : "Actor");
      setRole(object, "Goal");
    } else {
      setRole(subject, "Goal");
      setRole(object, "Goal");
      if (object == nullptr) adjunctRole("by", "Actor");
    }
  }
  // "relating-verb", "existential-verb" and "modal" leave the Mood roles in place.
}

// ---- 2. to 4. Circumstances, empty segments, pruning

void TransitivityConverter::remainingAdjunct(Tree& node) {
  // Only Adjuncts that no rule renamed get here. setUnitFeatures keeps a clause Adjunct's
  // configuration features.
  if (node.role != "Adjunct") return;
  node.role = "Circumstance";
  setUnitFeatures(node, kCircumstance);
}

void TransitivityConverter::dissolveEmpty(Tree& node) {
  // The top is never dissolved. Any other node with zero or one feature hands its children to its
  // parent and is then dropped.
  if (node.parent == nullptr || node.features.size() > 1) return;
  Tree& parent = *node.parent;
  std::vector<Tree*> members;
  // The children are copied first, since swapParent changes node.children while they are moved.
  for (const std::unique_ptr<Tree>& child : node.children) members.push_back(child.get());
  for (Tree* member : members) swapParent(*member, parent);
  dropNode(node);
}

void TransitivityConverter::prune(Tree& word) {
  Tree* node = &word;
  // Climbs from a leaf, removing each childless node that is no ideational unit, because its
  // parent may have just become childless. It stops at the top, at a unit, or at a node with
  // children left.
  while (node->parent != nullptr && node->children.empty() &&
         !contains(node->features, "ideational-unit")) {
    Tree* parent = node->parent;
    dropNode(*node);
    node = parent;
  }
}

// ---- 5. Scheme completion

void TransitivityConverter::completeFeatures(Tree& node) {
  // The warned names are reset whenever the scheme changes, so each missing name is logged once
  // per scheme.
  if (warnedScheme_ != network()) {
    warnedScheme_ = network();
    warnedNames_.clear();
  }
  for (const std::string& name : node.features) {
    if (network()->getFeature(name) == nullptr && !contains(warnedNames_, name)) {
      warnedNames_.push_back(name);
      logLine("WARNING: Transitivity feature not in the scheme: " + name);
    }
  }
  // The feature list is replaced by getFeaturesPath's result, then put in scheme order.
  node.features = getFeaturesPath(node.features);
  sortByScheme(node.features);
}

}  // namespace lemvara
