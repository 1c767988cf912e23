/*
 * Turns each clause of the Mood trees into one flat segment whose features classify its process.
 * eventTenseNames collects, once, from the Mood scheme the feature names that count as tenses. The
 * EventSemantics built on that set walks every tree in pre-order, and clauseFeatures reads the
 * Pred lemma, the clause's first tense feature and its interrogative feature to choose the process
 * type, realis or irrealis, and the subtype.
 */
#include "annotators/event_semantics.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "annotators/tree_text.h"
#include "core/text.h"
#include "scheme/network.h"

namespace lemvara {

namespace {

constexpr std::array<std::string_view, 5> kStateLemmas = {"be", "have", "seem", "appear", "exist"};
constexpr std::array<std::string_view, 3> kHappeningLemmas = {"evolve", "rain", "happen"};
constexpr std::array<std::string_view, 5> kCompletedTenses = {"simple-past", "present-perfect",
                                                              "past-progressive", "past-perfect",
                                                              "past-progressive-perfect"};
constexpr std::array<std::string_view, 3> kOngoingTenses = {"simple-present", "present-progressive",
                                                            "present-progressive-perfect"};

using tree_text::hasFeature;
using tree_text::isOneOf;

}  // namespace

std::set<std::string> eventTenseNames(const Network& moodScheme) {
  // These four count as tense names even when the scheme lacks TENSE-ASPECT, so infinitive and
  // participle clauses still reach their irrealis branches.
  std::set<std::string> names = {"infinite-clause", "infinitive-clause",
                                 "present-participle-clause", "past-participle-clause"};
  if (const System* system = moodScheme.getSystem("TENSE-ASPECT")) {
    for (const Feature* feature : system->features) names.insert(feature->name);
  }
  return names;
}

EventSemantics::EventSemantics(std::set<std::string> tenseNames)
    : tenseNames_(std::move(tenseNames)) {}

std::vector<SegmentItem> EventSemantics::annotate(
    const std::vector<std::unique_ptr<Tree>>& trees) const {
  std::vector<SegmentItem> out;
  for (const std::unique_ptr<Tree>& tree : trees) visit(*tree, out);
  return out;
}

void EventSemantics::visit(const Tree& node, std::vector<SegmentItem>& out) const {
  if (hasFeature(node, "clause")) {
    SegmentItem item;
    item.sid = node.id;
    item.start = node.start;
    item.end = node.end;
    item.features = clauseFeatures(node);
    out.push_back(std::move(item));
  }
  // Children are visited after the clause itself is recorded, so nested clauses follow their
  // parent as separate segments.
  for (const std::unique_ptr<Tree>& child : node.children) visit(*child, out);
}

std::vector<std::string> EventSemantics::clauseFeatures(const Tree& clause) const {
  std::vector<std::string> features = {"process"};

  if (const Tree* pred = clause.getConstituent("Pred")) {
    // Lemmas are compared in lower case. A Pred without a lemma gives "" and counts as an event.
    const std::string lemma = toLower(pred->lemma.value_or(""));
    if (isOneOf(lemma, kStateLemmas))
      features.emplace_back("state");
    else if (isOneOf(lemma, kHappeningLemmas))
      features.emplace_back("happening");
    else
      features.emplace_back("event");
  }

  std::string tense;
  // The first matching feature in the clause's own feature order wins. With none, tense stays
  // empty and the clause is realis with neither a completed nor an ongoing subtype.
  for (const std::string& feature : clause.features) {
    if (tenseNames_.count(feature)) {
      tense = feature;
      break;
    }
  }
  bool irrealis = true;
  if (tense == "infinite-clause" || tense == "infinitive-clause") {
    features.insert(features.end(), {"irrealis", "generic-process"});
  } else if (tense.find("future") != std::string::npos) {
    features.insert(features.end(), {"irrealis", "predicted-process"});
  } else if (tense.find("modal") != std::string::npos) {
    features.insert(features.end(), {"irrealis", "potential-process"});
  } else if (tense == "present-participle-clause" || tense == "past-participle-clause") {
    features.insert(features.end(), {"irrealis", "unknown-irrealis-type"});
  } else {
    irrealis = false;
    // Only realis tenses are copied as features. For example, a declarative with Pred lemma "run"
    // and tense present-perfect gives process, event, present-perfect, realis, completed-process.
    if (!tense.empty()) features.emplace_back(tense);
  }

  // This is added between the tense and the realis features, so queried-process comes before
  // realis in the list.
  if (hasFeature(clause, "interrogative-clause")) features.emplace_back("queried-process");

  if (!irrealis) {
    features.emplace_back("realis");
    if (isOneOf(tense, kCompletedTenses))
      features.emplace_back("completed-process");
    else if (isOneOf(tense, kOngoingTenses))
      features.emplace_back("ongoing-process");
  }
  return features;
}

}  // namespace lemvara
