// The authorial-responsibility annotator on parse files written by hand in the stored
// format (most of them as the shipped English model parses the sentence), converted to
// internal Mood trees under the internal scheme "SFL-Mood" exactly as the automatic layers
// convert them.
#include "annotators/auth_respons_annotator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "annotators/annotator_fixtures.h"
#include "annotators/mood_annotator.h"
#include "core/encoding.h"
#include "core/text.h"
#include "scheme/network.h"
#include "store/project_manager.h"
#include "store/tree.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {


using namespace testing::fixtures;

// A record as the tests compare it.
struct Rec {
  // Offsets into the sentence's text, with the end exclusive, as the printer below shows: "In my
  // opinion" at the start of the text is [0, 13).
  std::int64_t start;
  std::int64_t end;
  std::string feature;
  // Compares all three fields as one tuple, so EXPECT_EQ on two vectors of records checks each
  // offset and feature, in order.
  bool operator==(const Rec& other) const {
    return std::tie(start, end, feature) == std::tie(other.start, other.end, other.feature);
  }
};

// Lets gtest print a record in a failure message, for example "[0, 13) belief", instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Rec& rec) {
  return out << "[" << rec.start << ", " << rec.end << ") " << rec.feature;
}

// An expected record, located in the sentence's text: from the start of the first
// occurrence of `from` to the end of the first occurrence of `to`.
struct Expect {
  std::string from;
  std::string to;
  std::string feature;
};

std::vector<Rec> locate(const std::string& text, const std::vector<Expect>& expected) {
  std::vector<Rec> out;
  for (const Expect& e : expected) {
    const std::size_t from = text.find(e.from);
    const std::size_t to = text.find(e.to);
    // A piece missing from the text is reported by name here.
    EXPECT_NE(from, std::string::npos) << e.from;
    EXPECT_NE(to, std::string::npos) << e.to;
    out.push_back(
        {static_cast<std::int64_t>(from), static_cast<std::int64_t>(to + e.to.size()), e.feature});
  }
  return out;
}

// Builds on MoodTreesFixture, whose trees_, text_ and project_ the helpers below use; each helper
// first rebuilds the trees from a sentence and then runs the annotator over all of them.
class AuthResponsFixture : public MoodTreesFixture {
 protected:
  // The sentence's parse converted to internal Mood trees; without lemmas, every word's
  // lemma is left unset, as for a document without token data.
  std::vector<std::unique_ptr<Tree>>& convert(const Sentence& sentence, bool withLemmas = true) {
    return moodTrees(sentence, withLemmas);
  }

  // Conversion must come first: it fills trees_ and text_, which annotate() reads. The language
  // passed here is fixed to "english".
  std::vector<SegmentItem> items(const Sentence& sentence, bool withLemmas = true) {
    convert(sentence, withLemmas);
    return annotator_.annotate(trees_, "english", text_);
  }

  // Flattens each item to one record and expects exactly one feature per item. An item with no
  // feature becomes an empty feature name, so the vector comparison fails visibly instead of
  // reading past the end.
  std::vector<Rec> records(const Sentence& sentence, bool withLemmas = true) {
    std::vector<Rec> out;
    for (const SegmentItem& item : items(sentence, withLemmas)) {
      EXPECT_EQ(item.features.size(), 1u);
      out.push_back({item.start, item.end, item.features.empty() ? "" : item.features[0]});
    }
    return out;
  }

  // Built from the base fixture's project_; base classes are constructed before members, so
  // project_ is ready when this initialiser runs.
  AuthResponsAnnotator annotator_{project_};
};

// ---- Sentences as the English model parses them

// clang-format off
const Sentence kInMyOpinion{
    "In my opinion, this is wrong.",
    "12 | 0 | 29 | clause | 0 | root\n"
    "10 | 0 | 13 | PP | 12 | obl\n"
    "1 | 0 | 2 | adp | 10 | head\n"
    "9 | 3 | 13 | NP | 10 | PrepComp\n"
    "2 | 3 | 5 | pron:sing:1:yes:prs | 9 | nmod:poss\n"
    "3 | 6 | 13 | noun:sing | 9 | head\n"
    "4 | 13 | 14 | punct | 12 | punct\n"
    "11 | 15 | 19 | NP | 12 | nsubj\n"
    "5 | 15 | 19 | pron:sing:dem | 11 | head\n"
    "6 | 20 | 22 | verb:ind:sing:3:pres:fin | 12 | head\n"
    "7 | 23 | 28 | adj:pos | 12 | Complem\n"
    "8 | 28 | 29 | punct | 12 | punct\n",
    {{0, "in"}, {3, "my"}, {6, "opinion"}, {13, ","}, {15, "this"}, {20, "be"}, {23, "wrong"},
     {28, "."}}};

// Each sentence gives its text, then one parse line per node as "id | start | end | category |
// parent id | raw role", with parent 0 for the root, then the lemma of each word keyed by its
// start offset. Here the complement clause (id 9) spans 8 to 21 and opens with the marker "that"
// at 8 to 12; the expected belief record runs from "I" to that marker, [0, 12).
const Sentence kIThinkThat{
    "I think that it works.",
    "10 | 0 | 22 | clause | 0 | root\n"
    "7 | 0 | 1 | NP | 10 | nsubj\n"
    "1 | 0 | 1 | pron:nom:sing:1:prs | 7 | head\n"
    "2 | 2 | 7 | verb:ind:pres:fin | 10 | head\n"
    "9 | 8 | 21 | clause | 10 | ccomp\n"
    "3 | 8 | 12 | sconj | 9 | mark\n"
    "8 | 13 | 15 | NP | 9 | nsubj\n"
    "4 | 13 | 15 | pron:nom:neut:sing:3:prs | 8 | head\n"
    "5 | 16 | 21 | verb:ind:sing:3:pres:fin | 9 | head\n"
    "6 | 21 | 22 | punct | 10 | punct\n",
    {{0, "I"}, {2, "think"}, {8, "that"}, {13, "it"}, {16, "work"}, {21, "."}}};

const Sentence kIAgreeWithYou{
    "I agree with you.",
    "8 | 0 | 17 | clause | 0 | root\n"
    "6 | 0 | 1 | NP | 8 | nsubj\n"
    "1 | 0 | 1 | pron:nom:sing:1:prs | 6 | head\n"
    "2 | 2 | 7 | verb:ind:pres:fin | 8 | head\n"
    "7 | 8 | 16 | PP | 8 | obl\n"
    "3 | 8 | 12 | adp | 7 | head\n"
    "4 | 13 | 16 | pron:acc:2:prs | 7 | PrepComp\n"
    "5 | 16 | 17 | punct | 8 | punct\n",
    {{0, "I"}, {2, "agree"}, {8, "with"}, {13, "you"}, {16, "."}}};

// The Subject is first person but plural, so the case expects no record.
const Sentence kWeThinkSo{
    "We think so.",
    "6 | 0 | 12 | clause | 0 | root\n"
    "5 | 0 | 2 | NP | 6 | nsubj\n"
    "1 | 0 | 2 | pron:nom:plur:1:prs | 5 | head\n"
    "2 | 3 | 8 | verb:ind:pres:fin | 6 | head\n"
    "3 | 9 | 11 | adv | 6 | advmod\n"
    "4 | 11 | 12 | punct | 6 | punct\n",
    {{0, "we"}, {3, "think"}, {9, "so"}, {11, "."}}};

// The text is in capitals while the lemmas are in lower case, so a match must not depend on the
// text's case; the record covers "IN MY VIEW", [0, 10).
const Sentence kInMyViewCapitals{
    "IN MY VIEW the plan fails.",
    "11 | 0 | 26 | clause | 0 | root\n"
    "9 | 0 | 10 | PP | 11 | obl\n"
    "1 | 0 | 2 | adp | 9 | head\n"
    "8 | 3 | 10 | NP | 9 | PrepComp\n"
    "2 | 3 | 5 | pron:sing:1:yes:prs | 8 | nmod:poss\n"
    "3 | 6 | 10 | noun:sing | 8 | head\n"
    "10 | 11 | 19 | NP | 11 | nsubj\n"
    "4 | 11 | 14 | det:def:art | 10 | det\n"
    "5 | 15 | 19 | noun:sing | 10 | head\n"
    "6 | 20 | 25 | verb:ind:sing:3:pres:fin | 11 | head\n"
    "7 | 25 | 26 | punct | 11 | punct\n",
    {{0, "in"}, {3, "my"}, {6, "view"}, {11, "the"}, {15, "plan"}, {20, "fail"}, {25, "."}}};

const Sentence kAsISeeIt{
    "As I see it, the answer is no.",
    "14 | 0 | 30 | clause | 0 | root\n"
    "12 | 0 | 11 | clause | 14 | advcl\n"
    "1 | 0 | 2 | sconj | 12 | mark\n"
    "11 | 3 | 4 | NP | 12 | nsubj\n"
    "2 | 3 | 4 | pron:nom:sing:1:prs | 11 | head\n"
    "3 | 5 | 8 | verb:ind:pres:fin | 12 | head\n"
    "4 | 9 | 11 | pron:acc:neut:sing:3:prs | 12 | obj\n"
    "5 | 11 | 12 | punct | 14 | punct\n"
    "13 | 13 | 23 | NP | 14 | nsubj\n"
    "6 | 13 | 16 | det:def:art | 13 | det\n"
    "7 | 17 | 23 | noun:sing | 13 | head\n"
    "8 | 24 | 26 | verb:ind:sing:3:pres:fin | 14 | head\n"
    "9 | 27 | 29 | intj | 14 | Complem\n"
    "10 | 29 | 30 | punct | 14 | punct\n",
    {{0, "as"}, {3, "I"}, {5, "see"}, {9, "it"}, {11, ","}, {13, "the"}, {17, "answer"},
     {24, "be"}, {27, "no"}, {29, "."}}};

// An adjunct after a form of "be" is a complement in the Mood tree.
const Sentence kAfterCopula{
    "The result is, in my view, clear.",
    "14 | 0 | 33 | clause | 0 | root\n"
    "11 | 0 | 10 | NP | 14 | nsubj\n"
    "1 | 0 | 3 | det:def:art | 11 | det\n"
    "2 | 4 | 10 | noun:sing | 11 | head\n"
    "3 | 11 | 13 | verb:ind:sing:3:pres:fin | 14 | head\n"
    "4 | 13 | 14 | punct | 14 | punct\n"
    "13 | 15 | 25 | PP | 14 | obl\n"
    "5 | 15 | 17 | adp | 13 | head\n"
    "12 | 18 | 25 | NP | 13 | PrepComp\n"
    "6 | 18 | 20 | pron:sing:1:yes:prs | 12 | nmod:poss\n"
    "7 | 21 | 25 | noun:sing | 12 | head\n"
    "8 | 25 | 26 | punct | 14 | punct\n"
    "9 | 27 | 32 | adj:pos | 14 | Complem\n"
    "10 | 32 | 33 | punct | 14 | punct\n",
    {{0, "the"}, {4, "result"}, {11, "be"}, {13, ","}, {15, "in"}, {18, "my"}, {21, "view"},
     {25, ","}, {27, "clear"}, {32, "."}}};

// Two clauses carry records: the gerund adjunct clause [0, 19) as verbal, then the main clause
// from "I" to "that" as belief.
const Sentence kPersonallySpeakingIThink{
    "Personally speaking, I think that it works.",
    "14 | 0 | 43 | clause | 0 | root\n"
    "10 | 0 | 19 | clause | 14 | advcl\n"
    "1 | 0 | 10 | adv | 10 | advmod\n"
    "2 | 11 | 19 | verb:ger | 10 | head\n"
    "3 | 19 | 20 | punct | 14 | punct\n"
    "11 | 21 | 22 | NP | 14 | nsubj\n"
    "4 | 21 | 22 | pron:nom:sing:1:prs | 11 | head\n"
    "5 | 23 | 28 | verb:ind:pres:fin | 14 | head\n"
    "13 | 29 | 42 | clause | 14 | ccomp\n"
    "6 | 29 | 33 | sconj | 13 | mark\n"
    "12 | 34 | 36 | NP | 13 | nsubj\n"
    "7 | 34 | 36 | pron:nom:neut:sing:3:prs | 12 | head\n"
    "8 | 37 | 42 | verb:ind:sing:3:pres:fin | 13 | head\n"
    "9 | 42 | 43 | punct | 14 | punct\n",
    {{0, "personally"}, {11, "speak"}, {19, ","}, {21, "I"}, {23, "think"}, {29, "that"},
     {34, "it"}, {37, "work"}, {42, "."}}};

// The stance phrase (id 14, 14 to 24) sits inside the complement clause (id 16), not directly
// under the root clause.
const Sentence kStanceInsideTheComplement{
    "I think that, in my view, it works.",
    "17 | 0 | 35 | clause | 0 | root\n"
    "12 | 0 | 1 | NP | 17 | nsubj\n"
    "1 | 0 | 1 | pron:nom:sing:1:prs | 12 | head\n"
    "2 | 2 | 7 | verb:ind:pres:fin | 17 | head\n"
    "16 | 8 | 34 | clause | 17 | ccomp\n"
    "3 | 8 | 12 | sconj | 16 | mark\n"
    "4 | 12 | 13 | punct | 16 | punct\n"
    "14 | 14 | 24 | PP | 16 | obl\n"
    "5 | 14 | 16 | adp | 14 | head\n"
    "13 | 17 | 24 | NP | 14 | PrepComp\n"
    "6 | 17 | 19 | pron:sing:1:yes:prs | 13 | nmod:poss\n"
    "7 | 20 | 24 | noun:sing | 13 | head\n"
    "8 | 24 | 25 | punct | 16 | punct\n"
    "15 | 26 | 28 | NP | 16 | nsubj\n"
    "9 | 26 | 28 | pron:nom:neut:sing:3:prs | 15 | head\n"
    "10 | 29 | 34 | verb:ind:sing:3:pres:fin | 16 | head\n"
    "11 | 34 | 35 | punct | 17 | punct\n",
    {{0, "I"}, {2, "think"}, {8, "that"}, {12, ","}, {14, "in"}, {17, "my"}, {20, "view"},
     {24, ","}, {26, "it"}, {29, "work"}, {34, "."}}};

// The root is UNKN, with "and" as its head, so each conjunct is a separate clause under it and
// neither is the root clause itself.
const Sentence kCoordinatedClauses{
    "I agree and I think that it works.",
    "16 | 0 | 34 | UNKN | 0 | root\n"
    "11 | 0 | 7 | clause | 16 | conj1\n"
    "10 | 0 | 1 | NP | 11 | nsubj\n"
    "1 | 0 | 1 | pron:nom:sing:1:prs | 10 | head\n"
    "2 | 2 | 7 | verb:ind:pres:fin | 11 | head\n"
    "3 | 8 | 11 | cconj | 16 | head\n"
    "15 | 12 | 33 | clause | 16 | conj2\n"
    "12 | 12 | 13 | NP | 15 | nsubj\n"
    "4 | 12 | 13 | pron:nom:sing:1:prs | 12 | head\n"
    "5 | 14 | 19 | verb:ind:pres:fin | 15 | head\n"
    "14 | 20 | 33 | clause | 15 | ccomp\n"
    "6 | 20 | 24 | sconj | 14 | mark\n"
    "13 | 25 | 27 | NP | 14 | nsubj\n"
    "7 | 25 | 27 | pron:nom:neut:sing:3:prs | 13 | head\n"
    "8 | 28 | 33 | verb:ind:sing:3:pres:fin | 14 | head\n"
    "9 | 33 | 34 | punct | 16 | punct\n",
    {{0, "I"}, {2, "agree"}, {8, "and"}, {12, "I"}, {14, "think"}, {20, "that"}, {25, "it"},
     {28, "work"}, {33, "."}}};

const Sentence kAdjunctClause{
    "We stay because I think it works.",
    "14 | 0 | 33 | clause | 0 | root\n"
    "9 | 0 | 2 | NP | 14 | nsubj\n"
    "1 | 0 | 2 | pron:nom:plur:1:prs | 9 | head\n"
    "2 | 3 | 7 | verb:ind:pres:fin | 14 | head\n"
    "13 | 8 | 32 | clause | 14 | advcl\n"
    "3 | 8 | 15 | sconj | 13 | mark\n"
    "10 | 16 | 17 | NP | 13 | nsubj\n"
    "4 | 16 | 17 | pron:nom:sing:1:prs | 10 | head\n"
    "5 | 18 | 23 | verb:ind:pres:fin | 13 | head\n"
    "12 | 24 | 32 | clause | 13 | ccomp\n"
    "11 | 24 | 26 | NP | 12 | nsubj\n"
    "6 | 24 | 26 | pron:nom:neut:sing:3:prs | 11 | head\n"
    "7 | 27 | 32 | verb:ind:sing:3:pres:fin | 12 | head\n"
    "8 | 32 | 33 | punct | 14 | punct\n",
    {{0, "we"}, {3, "stay"}, {8, "because"}, {16, "I"}, {18, "think"}, {24, "it"}, {27, "work"},
     {32, "."}}};

// The finite form is the auxiliary "would" while the Pred's lemma is "argue"; the record still
// runs from "I" through "that", [0, 18).
const Sentence kWouldArgueThat{
    "I would argue that the data are weak.",
    "13 | 0 | 37 | clause | 0 | root\n"
    "10 | 0 | 1 | NP | 13 | nsubj\n"
    "1 | 0 | 1 | pron:nom:sing:1:prs | 10 | head\n"
    "2 | 2 | 7 | verb:fin | 13 | aux\n"
    "3 | 8 | 13 | verb:inf | 13 | head\n"
    "12 | 14 | 36 | clause | 13 | ccomp\n"
    "4 | 14 | 18 | sconj | 12 | mark\n"
    "11 | 19 | 27 | NP | 12 | nsubj\n"
    "5 | 19 | 22 | det:def:art | 11 | det\n"
    "6 | 23 | 27 | noun:sing | 11 | head\n"
    "7 | 28 | 31 | verb:ind:pres:fin | 12 | head\n"
    "8 | 32 | 36 | adj:pos | 12 | Complem\n"
    "9 | 36 | 37 | punct | 13 | punct\n",
    {{0, "I"}, {2, "would"}, {8, "argue"}, {14, "that"}, {19, "the"}, {23, "data"}, {28, "be"},
     {32, "weak"}, {36, "."}}};

// As above with the auxiliary "have" and a past participle head; the expected record is the same
// [0, 18).
const Sentence kHaveArguedThat{
    "I have argued that the data are weak.",
    "13 | 0 | 37 | clause | 0 | root\n"
    "10 | 0 | 1 | NP | 13 | nsubj\n"
    "1 | 0 | 1 | pron:nom:sing:1:prs | 10 | head\n"
    "2 | 2 | 6 | verb:ind:pres:fin | 13 | aux\n"
    "3 | 7 | 13 | verb:past:part | 13 | head\n"
    "12 | 14 | 36 | clause | 13 | ccomp\n"
    "4 | 14 | 18 | sconj | 12 | mark\n"
    "11 | 19 | 27 | NP | 12 | nsubj\n"
    "5 | 19 | 22 | det:def:art | 11 | det\n"
    "6 | 23 | 27 | noun:sing | 11 | head\n"
    "7 | 28 | 31 | verb:ind:pres:fin | 12 | head\n"
    "8 | 32 | 36 | adj:pos | 12 | Complem\n"
    "9 | 36 | 37 | punct | 13 | punct\n",
    {{0, "I"}, {2, "have"}, {7, "argue"}, {14, "that"}, {19, "the"}, {23, "data"}, {28, "be"},
     {32, "weak"}, {36, "."}}};

// The lemma "realize" carries the -ize spelling, and the belief class lists both spellings.
const Sentence kRealizedThat{
    "I realized that it failed.",
    "10 | 0 | 26 | clause | 0 | root\n"
    "7 | 0 | 1 | NP | 10 | nsubj\n"
    "1 | 0 | 1 | pron:nom:sing:1:prs | 7 | head\n"
    "2 | 2 | 10 | verb:ind:past:fin | 10 | head\n"
    "9 | 11 | 25 | clause | 10 | ccomp\n"
    "3 | 11 | 15 | sconj | 9 | mark\n"
    "8 | 16 | 18 | NP | 9 | nsubj\n"
    "4 | 16 | 18 | pron:nom:neut:sing:3:prs | 8 | head\n"
    "5 | 19 | 25 | verb:ind:past:fin | 9 | head\n"
    "6 | 25 | 26 | punct | 10 | punct\n",
    {{0, "I"}, {2, "realize"}, {11, "that"}, {16, "it"}, {19, "fail"}, {25, "."}}};

// The complement clause has no marker and opens with a proper noun whose first four letters spell
// "That", so the record must stop at "think", [0, 7).
const Sentence kThinkThatcher{
    "I think Thatcher won.",
    "9 | 0 | 21 | clause | 0 | root\n"
    "6 | 0 | 1 | NP | 9 | nsubj\n"
    "1 | 0 | 1 | pron:nom:sing:1:prs | 6 | head\n"
    "2 | 2 | 7 | verb:ind:pres:fin | 9 | head\n"
    "8 | 8 | 20 | clause | 9 | ccomp\n"
    "7 | 8 | 16 | NP | 8 | nsubj\n"
    "3 | 8 | 16 | propn:sing | 7 | head\n"
    "4 | 17 | 20 | verb:ind:past:fin | 8 | head\n"
    "5 | 20 | 21 | punct | 9 | punct\n",
    {{0, "I"}, {2, "think"}, {8, "Thatcher"}, {17, "win"}, {20, "."}}};

const Sentence kSaidThat{
    "I said that.",
    "6 | 0 | 12 | clause | 0 | root\n"
    "5 | 0 | 1 | NP | 6 | nsubj\n"
    "1 | 0 | 1 | pron:nom:sing:1:prs | 5 | head\n"
    "2 | 2 | 6 | verb:ind:past:fin | 6 | head\n"
    "3 | 7 | 11 | pron:sing:dem | 6 | obj\n"
    "4 | 11 | 12 | punct | 6 | punct\n",
    {{0, "I"}, {2, "say"}, {7, "that"}, {11, "."}}};

// An object pronoun follows the Pred, so the record ends at the verb: [0, 9).
const Sentence kBelieveHim{
    "I believe him.",
    "6 | 0 | 14 | clause | 0 | root\n"
    "5 | 0 | 1 | NP | 6 | nsubj\n"
    "1 | 0 | 1 | pron:nom:sing:1:prs | 5 | head\n"
    "2 | 2 | 9 | verb:ind:pres:fin | 6 | head\n"
    "3 | 10 | 13 | pron:acc:masc:sing:3:prs | 6 | obj\n"
    "4 | 13 | 14 | punct | 6 | punct\n",
    {{0, "I"}, {2, "believe"}, {10, "he"}, {13, "."}}};

// The first-person clause is a gerund, so it is not finite, and the main clause's Subject is "we";
// no record is expected.
const Sentence kNonFinite{
    "I agreeing with them, we left.",
    "13 | 0 | 30 | clause | 0 | root\n"
    "11 | 0 | 20 | clause | 13 | advcl\n"
    "9 | 0 | 1 | NP | 11 | nsubj\n"
    "1 | 0 | 1 | pron:nom:sing:1:prs | 9 | head\n"
    "2 | 2 | 10 | verb:ger | 11 | head\n"
    "10 | 11 | 20 | PP | 11 | obl\n"
    "3 | 11 | 15 | adp | 10 | head\n"
    "4 | 16 | 20 | pron:acc:plur:3:prs | 10 | PrepComp\n"
    "5 | 20 | 21 | punct | 13 | punct\n"
    "12 | 22 | 24 | NP | 13 | nsubj\n"
    "6 | 22 | 24 | pron:nom:plur:1:prs | 12 | head\n"
    "7 | 25 | 29 | verb:ind:past:fin | 13 | head\n"
    "8 | 29 | 30 | punct | 13 | punct\n",
    {{0, "I"}, {2, "agree"}, {11, "with"}, {16, "they"}, {20, ","}, {22, "we"}, {25, "leave"},
     {29, "."}}};

// "see" is in none of the verb classes, and the clause has no stance wording.
const Sentence kISeeIt{
    "I see it.",
    "6 | 0 | 9 | clause | 0 | root\n"
    "5 | 0 | 1 | NP | 6 | nsubj\n"
    "1 | 0 | 1 | pron:nom:sing:1:prs | 5 | head\n"
    "2 | 2 | 5 | verb:ind:pres:fin | 6 | head\n"
    "3 | 6 | 8 | pron:acc:neut:sing:3:prs | 6 | obj\n"
    "4 | 8 | 9 | punct | 6 | punct\n",
    {{0, "I"}, {2, "see"}, {6, "it"}, {8, "."}}};

// "to me" qualifying a noun, not an adjunct.
const Sentence kLetterToMe{
    "The letter to me arrived.",
    "9 | 0 | 25 | clause | 0 | root\n"
    "8 | 0 | 16 | NP | 9 | nsubj\n"
    "1 | 0 | 3 | det:def:art | 8 | det\n"
    "2 | 4 | 10 | noun:sing | 8 | head\n"
    "7 | 11 | 16 | PP | 8 | nmod\n"
    "3 | 11 | 13 | adp | 7 | head\n"
    "4 | 14 | 16 | pron:acc:sing:1:prs | 7 | PrepComp\n"
    "5 | 17 | 24 | verb:ind:past:fin | 9 | head\n"
    "6 | 24 | 25 | punct | 9 | punct\n",
    {{0, "the"}, {4, "letter"}, {11, "to"}, {14, "I"}, {17, "arrive"}, {24, "."}}};

const Sentence kYesIAgree{
    "Yes, I agree.",
    "7 | 0 | 13 | clause | 0 | root\n"
    "1 | 0 | 3 | intj | 7 | discourse\n"
    "2 | 3 | 4 | punct | 7 | punct\n"
    "6 | 5 | 6 | NP | 7 | nsubj\n"
    "3 | 5 | 6 | pron:nom:sing:1:prs | 6 | head\n"
    "4 | 7 | 12 | verb:ind:pres:fin | 7 | head\n"
    "5 | 12 | 13 | punct | 7 | punct\n",
    {{0, "yes"}, {3, ","}, {5, "I"}, {7, "agree"}, {12, "."}}};

// clang-format on

Sentence withText(Sentence sentence, std::string text) {
  // Only the text changes; the parse offsets and lemmas stay. The new text must therefore keep
  // every word at the same offset, as a newline swapped for a space or "i" swapped for "I" does.
  sentence.text = std::move(text);
  return sentence;
}

// ---- Worked sentences

struct Case {
  // `expected` empty means the sentence must yield no record.
  const char* name;
  Sentence sentence;
  std::vector<Expect> expected;
};

// gtest prints the parameter with this, so a failing case is named rather than dumped as bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class AuthResponsSentences : public AuthResponsFixture,
                             public ::testing::WithParamInterface<Case> {};

// One test per worked case; the vectors are compared element by element, so the order of the
// records is checked as well as their spans.
TEST_P(AuthResponsSentences, GiveTheRecordsOfTheRules) {
  const Case& c = GetParam();
  // The sentence's text is streamed after the comparison so a failure shows which sentence it came
  // from.
  EXPECT_EQ(records(c.sentence), locate(c.sentence.text, c.expected)) << c.sentence.text;
}

// Each case is a name, a parsed sentence and its expected records as text pieces.
const std::vector<Case> kWorkedSentences = {
    // A stance adjunct is coded over its own text, without the comma after it.
    {"StanceAdjunctBeforeTheClause", kInMyOpinion, {{"In my opinion", "In my opinion", "belief"}}},
    // "that" after the Pred is part of the marker.
    {"BeliefWithThat", kIThinkThat, {{"I", "that", "belief"}}},
    // Agreement runs from the clause's start to the end of the verb.
    {"AgreeWithYou", kIAgreeWithYou, {{"I", "agree", "agree-other-claim"}}},
    {"SubjectOtherThanI", kWeThinkSo, {}},
    {"WordingInCapitals", kInMyViewCapitals, {{"IN MY VIEW", "IN MY VIEW", "perception"}}},
    {"AdverbialClauseWording", kAsISeeIt, {{"As", "it", "perception"}}},
    {"AgreeAfterAnInterjection", kYesIAgree, {{"Yes", "agree", "agree-other-claim"}}},
    {"ModalClause", kWouldArgueThat, {{"I", "that", "verbal"}}},
    {"PerfectClause", kHaveArguedThat, {{"I", "that", "verbal"}}},
    {"PastFormByItsLemma", kSaidThat, {{"I", "that", "verbal"}}},
    // The tagger's lemmas follow the text's spelling: "realized" has the lemma "realize".
    {"AmericanSpelling", kRealizedThat, {{"I", "that", "belief"}}},
    // A word that only begins with the letters t-h-a-t is not the complementiser.
    {"NameBeginningWithThat", kThinkThatcher, {{"I", "think", "belief"}}},
    {"ObjectAfterThePred", kBelieveHim, {{"I", "believe", "belief"}}},
    {"VerbOutsideTheClasses", kISeeIt, {}},
    {"NonFiniteClause", kNonFinite, {}},
    {"WordingQualifyingANoun", kLetterToMe, {}},
    // After a form of "be" the Mood tree makes the adjunct a complement.
    {"StanceAdjunctAfterACopula", kAfterCopula, {{"in my view", "in my view", "perception"}}},
    // An adjunct clause that is no stance wording is examined as a clause.
    {"FirstPersonAdjunctClause", kAdjunctClause, {{"I think", "think", "belief"}}},
    // Children before parents: the adjunct clause, then the main clause.
    {"AdjunctThenClause",
     kPersonallySpeakingIThink,
     {{"Personally", "speaking", "verbal"}, {"I think", "that", "belief"}}},
    // The adjunct inside the complement clause comes before its governing clause.
    {"NestedAdjunctFirst",
     kStanceInsideTheComplement,
     {{"in my view", "in my view", "perception"}, {"I", "that", "belief"}}},
    // Each conjunct is a clause of its own; the second conjunct starts at "and", but the
    // belief record starts at its Subject.
    {"CoordinatedClauses",
     kCoordinatedClauses,
     {{"I", "agree", "agree-other-claim"}, {"I think", "that", "belief"}}},
    // The Subject is matched in any case.
    {"LowerCaseI", withText(kIThinkThat, "i think that it works."), {{"i", "that", "belief"}}},
    // A wording broken over two lines is still the wording.
    {"WordingOverALineBreak",
     withText(kInMyOpinion, "In my\nopinion, this is wrong."),
     {{"In", "opinion", "belief"}}},
};

// Test names come from Case::name, so each name must be unique and made only of letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(AuthResponsWorked, AuthResponsSentences,
                         ::testing::ValuesIn(kWorkedSentences),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Every stance wording

// One word of a generated adjunct: its category and raw role.
struct WordTag {
  // `pos` becomes the category column of the word's parse line and `role` its raw role.
  const char* pos;
  const char* role;
};

// One stance wording with its feature and the shape of the parse that wordingSentence builds for
// it.
struct WordingRow {
  const char* wording;  // as written in the sentence
  const char* feature;
  const char* category;  // of the adjunct's phrase
  const char* role;      // raw role of the phrase
  // One tag per space-separated word of `wording`, in the same order; wordingSentence indexes this
  // vector by word number, so it must have at least that many tags.
  std::vector<WordTag> words;
};

// "<wording>, it works.": the wording's words under one phrase with the given raw role,
// then a comma, "it", "works" and a full stop under the clause.
Sentence wordingSentence(const WordingRow& row, bool upperCase) {
  // Worked example for "In my opinion": n = 3, so the words get ids 1 to 3 at [0, 2), [3, 5), [6,
  // 13); the comma is id 4 at [13, 14), "it" id 5 at [15, 17), "works" id 6 at [18, 23), the stop
  // id 7 at [23, 24), the phrase id 8 and the root id 9.
  const std::vector<std::string> words = split(row.wording, " ");
  Sentence s;
  s.text = std::string(row.wording) + ", it works.";
  // Applied after the text is built so every offset stays as computed; the lemmas below come from
  // the wording as written, so they do not change.
  if (upperCase) s.text = toUpper(s.text);
  const std::size_t n = words.size();
  // Ids 1 to n are the wording's words and n + 1 to n + 4 are the four trailing tokens, so the
  // phrase and root ids follow them and no id repeats.
  const std::size_t phrase = n + 5;
  const std::size_t root = n + 6;
  // Appends one parse line in the same column order as the hand-written sentences.
  const auto line = [&s](std::size_t id, std::size_t start, std::size_t end, const std::string& pos,
                         std::size_t parent, const std::string& role) {
    s.parse += std::to_string(id) + " | " + std::to_string(start) + " | " + std::to_string(end) +
               " | " + pos + " | " + std::to_string(parent) + " | " + role + "\n";
  };
  const std::size_t wordingEnd = std::string(row.wording).size();
  // The root covers the whole text and has parent 0.
  line(root, 0, s.text.size(), "clause", 0, "root");
  line(phrase, 0, wordingEnd, row.category, root, row.role);
  std::size_t at = 0;
  // `at` steps over each word and the single space after it, which matches splitting on one space.
  for (std::size_t i = 0; i < n; ++i) {
    line(i + 1, at, at + words[i].size(), row.words[i].pos, phrase, row.words[i].role);
    // Lemmas are keyed by the word's start offset and kept in lower case.
    s.lemmas[static_cast<std::int64_t>(at)] = toLower(words[i]);
    at += words[i].size() + 1;
  }
  line(n + 1, wordingEnd, wordingEnd + 1, "punct", root, "punct");
  line(n + 2, wordingEnd + 2, wordingEnd + 4, "pron:nom:neut:sing:3:prs", root, "expl");
  line(n + 3, wordingEnd + 5, wordingEnd + 10, "verb:ind:sing:3:pres:fin", root, "head");
  line(n + 4, wordingEnd + 10, wordingEnd + 11, "punct", root, "punct");
  // "works" starts five characters after the wording: comma, space, "it", space.
  s.lemmas[static_cast<std::int64_t>(wordingEnd + 5)] = "work";
  return s;
}

// Tags shared by the "In my …" style rows: preposition head, possessive "my", noun complement.
const WordTag kPrep{"adp", "head"};
const WordTag kMy{"pron:sing:1:yes:prs", "nmod:poss"};
const WordTag kNounComp{"noun:sing", "PrepComp"};

// Every wording the layer knows with its feature; the scheme test below checks that the
// annotator's own table matches this one once the wordings are lowercased.
const std::vector<WordingRow> kWordingRows = {
    {"In my opinion", "belief", "PP", "obl", {kPrep, kMy, kNounComp}},
    {"To me", "belief", "PP", "obl", {kPrep, {"pron:acc:sing:1:prs", "PrepComp"}}},
    {"In my view", "perception", "PP", "obl", {kPrep, kMy, kNounComp}},
    {"As I see it",
     "perception",
     "clause",
     "advcl",
     {{"sconj", "mark"},
      {"pron:nom:sing:1:prs", "nsubj"},
      {"verb:ind:pres:fin", "head"},
      {"pron:acc:neut:sing:3:prs", "obj"}}},
    {"From my perspective", "perception", "PP", "obl", {kPrep, kMy, kNounComp}},
    {"From my point of view",
     "perception",
     "PP",
     "obl",
     {kPrep, kMy, kNounComp, {"adp", "dep"}, {"noun:sing", "dep"}}},
    {"In my eyes", "perception", "PP", "obl", {kPrep, kMy, {"noun:plur", "PrepComp"}}},
    {"Personally speaking", "verbal", "clause", "advcl", {{"adv", "advmod"}, {"verb:ger", "head"}}},
    {"Speaking personally", "verbal", "clause", "advcl", {{"verb:ger", "head"}, {"adv", "advmod"}}},
    {"In my terms", "defining", "PP", "obl", {kPrep, kMy, {"noun:plur", "PrepComp"}}},
    {"In my sense", "defining", "PP", "obl", {kPrep, kMy, kNounComp}},
};

// Each wording is tried as written and in capitals; each time it must give exactly one record
// covering the wording alone, [0, length of the wording), without the comma.
TEST_F(AuthResponsFixture, EveryStanceWordingIsCodedWithItsFeatureInAnyCase) {
  for (const WordingRow& row : kWordingRows) {
    for (bool upper : {false, true}) {
      const Sentence sentence = wordingSentence(row, upper);
      SCOPED_TRACE(sentence.text);
      const std::int64_t end = static_cast<std::int64_t>(std::string(row.wording).size());
      EXPECT_EQ(records(sentence), (std::vector<Rec>{{0, end, row.feature}}));
    }
  }
}

// The phrase is parsed just as for a real wording, so the only difference is the text; the empty
// feature is never compared.
TEST_F(AuthResponsFixture, AWordingMustBeTheWholeAdjunct) {
  // "in my opinions" and "to me too" hold a wording but are not one.
  for (const char* wording : {"In my opinions", "To me too"}) {
    WordingRow row{wording, "", "PP", "obl", {kPrep, kMy, kNounComp}};
    const Sentence sentence = wordingSentence(row, false);
    SCOPED_TRACE(sentence.text);
    EXPECT_TRUE(records(sentence).empty());
  }
}

// Here the comma (id 4) hangs under the phrase (id 10), so the phrase spans [0, 14); the record
// must still end at 13, before the comma.
TEST_F(AuthResponsFixture, PunctuationAtTheEdgeOfAnAdjunctIsLeftOut) {
  // The comma after the wording parsed as part of the adjunct's phrase.
  const Sentence sentence{"In my opinion, this is wrong.",
                          "12 | 0 | 29 | clause | 0 | root\n"
                          "10 | 0 | 14 | PP | 12 | obl\n"
                          "1 | 0 | 2 | adp | 10 | head\n"
                          "9 | 3 | 13 | NP | 10 | PrepComp\n"
                          "2 | 3 | 5 | pron:sing:1:yes:prs | 9 | nmod:poss\n"
                          "3 | 6 | 13 | noun:sing | 9 | head\n"
                          "4 | 13 | 14 | punct | 10 | punct\n"
                          "11 | 15 | 19 | NP | 12 | nsubj\n"
                          "5 | 15 | 19 | pron:sing:dem | 11 | head\n"
                          "6 | 20 | 22 | verb:ind:sing:3:pres:fin | 12 | head\n"
                          "7 | 23 | 28 | adj:pos | 12 | Complem\n"
                          "8 | 28 | 29 | punct | 12 | punct\n",
                          kInMyOpinion.lemmas};
  EXPECT_EQ(records(sentence), (std::vector<Rec>{{0, 13, "belief"}}));
}

// ---- Every verb of the classes

struct VerbRow {
  // `fromClauseStart` makes a record start where the clause starts rather than at its Subject.
  std::vector<const char*> lemmas;
  const char* feature;
  bool fromClauseStart;
};

// The classes as the layer defines them, and where their records start.
const std::vector<VerbRow> kVerbRows = {
    {{"agree", "concur"}, "agree-other-claim", true},
    {{"disagree", "differ", "doubt"}, "distancing", false},
    {{"argue", "say", "propose", "claim", "posit", "report", "state"}, "verbal", false},
    {{"believe", "think", "suspect", "consider", "feel", "hope", "realise", "realize"},
     "belief",
     false},
};

// "Frankly, I <verb> it." with the verb's lemma given by the token data.
Sentence verbSentence(const std::string& form, const std::string& lemma) {
  // "Frankly, I " is 11 characters, so the verb always starts at 11. For "think": verbEnd is 16,
  // "it" is [17, 19), the stop [19, 20), and the text is 20 long. The adverb before the Subject
  // puts the clause start (0) apart from the Subject's start (9).
  Sentence s;
  s.text = "Frankly, I " + form + " it.";
  const std::size_t verbEnd = 11 + form.size();
  const std::string v = std::to_string(verbEnd);
  s.parse = "8 | 0 | " + std::to_string(s.text.size()) + " | clause | 0 | root\n" +
            "1 | 0 | 7 | adv | 8 | advmod\n"
            "2 | 7 | 8 | punct | 8 | punct\n"
            "7 | 9 | 10 | NP | 8 | nsubj\n"
            "3 | 9 | 10 | pron:nom:sing:1:prs | 7 | head\n"
            "4 | 11 | " +
            v + " | verb:ind:pres:fin | 8 | head\n" + "5 | " + std::to_string(verbEnd + 1) + " | " +
            std::to_string(verbEnd + 3) + " | pron:acc:neut:sing:3:prs | 8 | obj\n" + "6 | " +
            std::to_string(verbEnd + 3) + " | " + std::to_string(verbEnd + 4) +
            " | punct | 8 | punct\n";
  // The verb's lemma is given apart from its form, so a test can pair "thought" with "think" or
  // give a lemma that matches no class.
  s.lemmas = {{0, "frankly"},
              {7, ","},
              {9, "I"},
              {11, lemma},
              {static_cast<std::int64_t>(verbEnd + 1), "it"},
              {static_cast<std::int64_t>(verbEnd + 3), "."}};
  return s;
}

TEST_F(AuthResponsFixture, EveryVerbOfAClassIsCodedWithItsFeatureFromItsStart) {
  for (const VerbRow& row : kVerbRows) {
    for (const char* lemma : row.lemmas) {
      const Sentence sentence = verbSentence(lemma, lemma);
      SCOPED_TRACE(sentence.text);
      // Agreement verbs start at the clause, the others at the Subject "I".
      const std::int64_t start = row.fromClauseStart ? 0 : 9;  // "Frankly" or "I"
      const std::int64_t end = 11 + static_cast<std::int64_t>(std::string(lemma).size());
      EXPECT_EQ(records(sentence), (std::vector<Rec>{{start, end, row.feature}}));
    }
  }
}

// The lemma decides the class, and the record's end follows the written form: "thought" ends at 11
// + 7 = 18. "THINK" with an upper-case lemma is still expected to be belief, so the lemma match is
// expected to ignore case; "thinking" and "see" are expected to give nothing.
TEST_F(AuthResponsFixture, TheVerbIsFoundByItsLemma) {
  struct Row {
    const char* form;
    const char* lemma;
    const char* feature;  // "" for none
  };
  const std::vector<Row> rows = {
      {"thought", "think", "belief"},
      {"Doubted", "doubt", "distancing"},
      {"concurred", "concur", "agree-other-claim"},
      {"THINK", "THINK", "belief"},
      {"thinking", "thinking", ""},
      {"see", "see", ""},
  };
  for (const Row& row : rows) {
    const Sentence sentence = verbSentence(row.form, row.lemma);
    SCOPED_TRACE(sentence.text);
    const std::vector<Rec> got = records(sentence);
    if (std::string(row.feature).empty()) {
      EXPECT_TRUE(got.empty());
    } else {
      // ASSERT stops this row before got[0] is read when the count is wrong.
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].feature, row.feature);
      EXPECT_EQ(got[0].end, 11 + static_cast<std::int64_t>(std::string(row.form).size()));
    }
  }
}

TEST_F(AuthResponsFixture, WithoutTokenDataTheVerbIsFoundByItsText) {
  EXPECT_EQ(records(kIThinkThat, false), (std::vector<Rec>{{0, 12, "belief"}}));
  // "said" is no lemma of the classes.
  EXPECT_TRUE(records(kSaidThat, false).empty());
}

// ---- The form of the records and several trees

// Two sentences in one parse file: the second's offsets and ids follow the first's.
Sentence join(const Sentence& a, const Sentence& b) {
  // For kIAgreeWithYou (17 characters) followed by kInMyOpinion: the shift is 18 and the highest
  // id in the first parse is 8, so the second parse's ids 1 to 12 become 9 to 20, its offsets move
  // by 18, and its root keeps parent 0.
  Sentence s;
  s.text = a.text + " " + b.text;
  const std::int64_t shift = static_cast<std::int64_t>(a.text.size()) + 1;
  std::int64_t idShift = 0;
  for (const std::string& line : splitLines(a.parse)) {
    // The id is the first column of each line; blank lines are skipped so the trailing newline
    // adds nothing.
    if (!line.empty()) idShift = std::max<std::int64_t>(idShift, std::stoll(split(line, " | ")[0]));
  }
  s.parse = a.parse;
  for (const std::string& line : splitLines(b.parse)) {
    if (line.empty()) continue;
    std::vector<std::string> f = split(line, " | ");
    const std::int64_t parent = std::stoll(f[4]);
    s.parse += std::to_string(std::stoll(f[0]) + idShift) + " | " +
               std::to_string(std::stoll(f[1]) + shift) + " | " +
               std::to_string(std::stoll(f[2]) + shift) + " | " + f[3] + " | " +
               std::to_string(parent == 0 ? 0 : parent + idShift) + " | " + f[5] + "\n";
  }
  s.lemmas = a.lemmas;
  // The second sentence's lemma keys move with its offsets.
  for (const auto& [start, lemma] : b.lemmas) s.lemmas[start + shift] = lemma;
  return s;
}

// Each root line of the joined parse (parent 0) gives its own tree, so two trees are expected; the
// second tree's record starts at 18 and covers "In my opinion", [18, 31).
TEST_F(AuthResponsFixture, RecordsAreThreeItemRecordsTreeByTree) {
  const Sentence document = join(kIAgreeWithYou, kInMyOpinion);
  const std::vector<SegmentItem> got = items(document);
  ASSERT_EQ(trees_.size(), 2u);
  const std::int64_t second = static_cast<std::int64_t>(kIAgreeWithYou.text.size()) + 1;
  std::vector<Rec> recs;
  for (const SegmentItem& item : got) {
    // Flat records: no id, parent, role or lemma.
    EXPECT_EQ(item.sid, 0);
    EXPECT_EQ(item.parent, 0);
    EXPECT_EQ(item.role, "");
    EXPECT_EQ(item.lemma, "");
    ASSERT_EQ(item.features.size(), 1u);
    recs.push_back({item.start, item.end, item.features[0]});
  }
  EXPECT_EQ(recs, (std::vector<Rec>{{0, 7, "agree-other-claim"}, {second, second + 13, "belief"}}));
}

// Running annotate() again over the same trees must not change the records, so no state the
// annotator keeps between calls may alter a second run.
TEST_F(AuthResponsFixture, AnnotatingTwiceGivesTheSameRecords) {
  convert(kPersonallySpeakingIThink);
  const std::vector<SegmentItem> first = annotator_.annotate(trees_, "english", text_);
  const std::vector<SegmentItem> second = annotator_.annotate(trees_, "english", text_);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].start, first[i].start);
    EXPECT_EQ(second[i].end, first[i].end);
    EXPECT_EQ(second[i].features, first[i].features);
  }
}

// The language argument is "french" yet the English verb is still coded, so the annotator is
// expected not to check the language.
TEST_F(AuthResponsFixture, NoLanguageTestIsMade) {
  convert(kIThinkThat);
  const std::vector<SegmentItem> got = annotator_.annotate(trees_, "french", text_);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].features, std::vector<std::string>{"belief"});
}

// ---- The clause test on trees built directly

// "I think so ok": a clause node with a Subject, a Pred and a DObj.
std::unique_ptr<Tree> firstPersonClause() {
  auto clause = std::make_unique<Tree>(1, 0, 10, "clause", "Root");
  clause->features = {"clause", "finite-clause"};
  Tree* subject = clause->addChild(std::make_unique<Tree>(2, 0, 1, "np", "Subj"));
  subject->addChild(std::make_unique<Tree>(3, 0, 1, "pron", "Thing"));
  Tree* pred = clause->addChild(std::make_unique<Tree>(4, 2, 7, "verb", "Pred"));
  pred->lemma = "think";
  clause->addChild(std::make_unique<Tree>(5, 8, 10, "adv", "DObj"));
  return clause;
}

// Each row changes one thing in a fresh clause. A "doubt" Pred is still coded because it is in the
// distancing class; "thinks" is not a lemma of any class. The Subject and the clause both start at
// 0, so the start checked below cannot tell the two start rules apart.
TEST_F(AuthResponsFixture, AClauseNeedsFinitenessASubjectIAndAPred) {
  struct Row {
    const char* name;
    void (*change)(Tree& clause);
    bool coded;
  };
  const std::vector<Row> rows = {
      {"as built", [](Tree&) {}, true},
      {"not finite",
       [](Tree& c) {
         c.features = {"clause", "nonfinite-clause"};
       },
       false},
      {"no Subj", [](Tree& c) { c.children[0]->role = "DObj"; }, false},
      {"no Pred", [](Tree& c) { c.children[1]->role = "Mod"; }, false},
      {"Pred of another class", [](Tree& c) { c.children[1]->lemma = "doubt"; }, true},
      {"Pred outside the classes", [](Tree& c) { c.children[1]->lemma = "thinks"; }, false},
  };
  // Shared by every row; the spans below are read as offsets into this text.
  auto text = std::make_shared<const std::u32string>(U"I think so ok");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<Tree> clause = firstPersonClause();
    row.change(*clause);
    // setup() runs before getSegments() for each row, so every clause is read with the same
    // language and text; getSegments() then looks at this one clause without any tree conversion.
    annotator_.setup("english", text, 5);
    const std::vector<SegmentItem> got = annotator_.getSegments(*clause);
    EXPECT_EQ(got.size(), row.coded ? 1u : 0u);
    // Only reads the record when exactly one came back.
    if (row.coded && got.size() == 1) {
      EXPECT_EQ(got[0].start, 0);
      EXPECT_EQ(got[0].end, 7);
    }
  }
}

// ---- The layer's scheme

TEST(AuthResponsScheme, DefinesEveryNameTheAnnotatorCodes) {
  // Filled with the reason when loading the scheme fails, and printed by the assertion.
  std::string error;
  std::unique_ptr<Network> scheme = Network::load(internalScheme("AuthResponsMarkers"), error);
  ASSERT_NE(scheme, nullptr) << error;
  std::set<std::string> names;
  // Collects every feature that the wording table and the verb table can emit.
  for (const AuthResponsAnnotator::StanceWording& row : AuthResponsAnnotator::stanceWordings()) {
    names.emplace(row.feature);
  }
  for (const AuthResponsAnnotator::VerbClass& row : AuthResponsAnnotator::verbClasses()) {
    names.emplace(row.feature);
  }
  // The annotator's published feature list must equal that set exactly, with nothing missing and
  // nothing extra.
  const std::vector<std::string> listed = AuthResponsAnnotator::featureNames();
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), names);
  // Pins the six names, so adding a class without updating the scheme is caught here.
  EXPECT_EQ(names, (std::set<std::string>{"belief", "perception", "verbal", "defining",
                                          "agree-other-claim", "distancing"}));
  // Every name must be a feature of the loaded scheme.
  for (const std::string& name : names) EXPECT_NE(scheme->getFeature(name), nullptr) << name;
}

TEST(AuthResponsScheme, TheTablesHoldTheLayersWordingsAndVerbs) {
  std::map<std::string, std::string> wordings;
  // Keys are lowercased because the annotator's table is expected to hold its wordings in lower
  // case.
  for (const WordingRow& row : kWordingRows) wordings[toLower(row.wording)] = row.feature;
  std::map<std::string, std::string> listed;
  for (const auto& row : AuthResponsAnnotator::stanceWordings()) {
    listed[std::string(row.wording)] = std::string(row.feature);
  }
  EXPECT_EQ(listed, wordings);

  // Both maps go from a lemma to its feature and its start rule, so the comparison checks the
  // class of each lemma and where its record begins.
  std::map<std::string, std::pair<std::string, bool>> verbs, classes;
  for (const VerbRow& row : kVerbRows) {
    for (const char* lemma : row.lemmas) verbs[lemma] = {row.feature, row.fromClauseStart};
  }
  for (const auto& row : AuthResponsAnnotator::verbClasses()) {
    for (std::string_view lemma : row.lemmas) {
      classes[std::string(lemma)] = {std::string(row.feature), row.fromClauseStart};
    }
  }
  EXPECT_EQ(classes, verbs);
}

}  // namespace
}  // namespace lemvara
