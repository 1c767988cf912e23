// The event-semantics annotator: one segment per clause of the internal Mood trees,
// coding the clause's process as a state, happening or event, as realis (completed or
// ongoing) or irrealis (generic, predicted, potential or of unknown type), and whether it
// is queried. Every clause, nested ones included, becomes a top-level segment.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "store/segment_producer.h"
#include "store/tree.h"

namespace lemvara {

class Network;

// The clause features that name a tense: the features of the system "TENSE-ASPECT" of
// the Mood scheme (none when it lacks the system), plus "infinite-clause",
// "infinitive-clause" (the name the Mood conversion gives a to-infinitive clause),
// "present-participle-clause" and "past-participle-clause".
std::set<std::string> eventTenseNames(const Network& moodScheme);

class EventSemantics {
 public:
  // `tenseNames` as made by eventTenseNames from the internal Mood scheme.
  explicit EventSemantics(std::set<std::string> tenseNames);

  // The records of the trees: every node with the feature "clause", in pre-order, as a
  // six-item record (sid = the node's id, its span, parent 0, role "", clauseFeatures).
  std::vector<SegmentItem> annotate(const std::vector<std::unique_ptr<Tree>>& trees) const;

  // The features of one clause, in this order: "process"; from the lemma of its "Pred"
  // constituent, when it has one, "state" (be, have, seem, appear, exist), "happening"
  // (evolve, rain, happen) or "event" (any other lemma, or none); from its tense (the
  // first of its features that is a tense name): "irrealis" and "generic-process" for an
  // infinitive, "irrealis" and "predicted-process" for a future, "irrealis" and
  // "potential-process" for a modal tense, "irrealis" and "unknown-irrealis-type" for a
  // participle clause, else the tense name itself; "queried-process" for an
  // "interrogative-clause"; and without "irrealis", "realis" followed by
  // "completed-process" for a past or perfect tense or "ongoing-process" for a present
  // one.
  std::vector<std::string> clauseFeatures(const Tree& clause) const;

 private:
  void visit(const Tree& node, std::vector<SegmentItem>& out) const;

  std::set<std::string> tenseNames_;
};

}  // namespace lemvara
