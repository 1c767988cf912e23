// Event semantics on hand-made Mood trees: clauses carry the features the Mood conversion
// gives them under the internal "SFL-Mood" scheme, words their lemmas.
#include "annotators/event_semantics.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "annotators/annotator_fixtures.h"
#include "scheme/network.h"

namespace lemvara {
namespace {

using testing::fixtures::internalScheme;

// Builds the tense names once, on first call, from the SFL-Mood scheme, and keeps them for the
// whole test program. Every test hands this same set to EventSemantics, so each annotator decides
// which clause features count as tenses in the same way.
const std::set<std::string>& moodTenseNames() {
  static const std::set<std::string> names =
      eventTenseNames(*Network::open(internalScheme("SFL-Mood")));
  return names;
}

// Builds a detached node whose feature list and lemma are set after construction. A node built
// without a lemma keeps std::nullopt, which the "(Pred without lemma)" case relies on.
std::unique_ptr<Tree> makeNode(std::int64_t id, std::int64_t start, std::int64_t end,
                               std::string pos, std::optional<std::string> role,
                               std::vector<std::string> features = {},
                               std::optional<std::string> lemma = std::nullopt) {
  auto node = std::make_unique<Tree>(id, start, end, std::move(pos), std::move(role));
  node->features = std::move(features);
  node->lemma = std::move(lemma);
  return node;
}

// The expected set is the four tenses (present, past, future, modal) times four aspects (simple,
// progressive, perfect, progressive-perfect), giving 16 names. Adding the 4 non-finite clause
// names makes 20.
TEST(EventSemanticsTest, TenseNamesAreTheTenseAspectSystemAndTheNonFiniteClauses) {
  const std::set<std::string> expected = {"simple-present",
                                          "present-progressive",
                                          "present-perfect",
                                          "present-progressive-perfect",
                                          "simple-past",
                                          "past-progressive",
                                          "past-perfect",
                                          "past-progressive-perfect",
                                          "simple-future",
                                          "future-progressive",
                                          "future-perfect",
                                          "future-progressive-perfect",
                                          "simple-modal",
                                          "modal-progressive",
                                          "modal-perfect",
                                          "modal-progressive-perfect",
                                          "infinite-clause",
                                          "infinitive-clause",
                                          "present-participle-clause",
                                          "past-participle-clause"};
  EXPECT_EQ(moodTenseNames(), expected);
  // A scheme without the system gives only the non-finite clause names.
  EXPECT_EQ(eventTenseNames(*Network::open(internalScheme("UDParse"))),
            (std::set<std::string>{"infinite-clause", "infinitive-clause",
                                   "present-participle-clause", "past-participle-clause"}));
}

// "The man who will come is happy.": the relative clause inside the Subject is a clause of
// its own, and both become top-level segments.
TEST(EventSemanticsTest, ARelativeClauseGivesASecondFlatRecord) {
  // 0123456789012345678901234567890
  // The man who will come is happy.
  auto top = makeNode(12, 0, 31, "clause", std::nullopt,
                      {"grammatical-unit", "clause", "finite-clause", "declarative-clause",
                       "present-clause", "active-clause", "simple-present"});
  // addChild returns a raw pointer to the child it now owns, so grandchildren can be hung on it
  // while the tree stays owned by top.
  Tree* subject = top->addChild(
      makeNode(10, 0, 21, "np", "Subj", {"group", "nominal-group", "singular-group"}));
  subject->addChild(makeNode(1, 0, 3, "det:def:art", "Det", {"word", "determiner"}, "the"));
  subject->addChild(makeNode(2, 4, 7, "noun:sing", "Thing", {"word", "noun"}, "man"));
  // The relative clause is nested two levels down, under the Subject group. It still has to come
  // out as its own record.
  Tree* relative =
      subject->addChild(makeNode(11, 8, 21, "clause", "Qualif",
                                 {"grammatical-unit", "clause", "finite-clause", "future-clause",
                                  "modal-clause", "relative-clause", "simple-future"}));
  relative->addChild(makeNode(9, 8, 11, "np", "Subj", {"group", "nominal-group"}));
  relative->addChild(makeNode(4, 12, 16, "md", "Mod", {"word", "verb", "modal-verb"}, "will"));
  relative->addChild(makeNode(5, 17, 21, "verb:inf", "Pred", {"word", "verb"}, "come"));
  top->addChild(makeNode(6, 22, 24, "verb:ind:sing:3:pres:fin", "Pred", {"word", "verb"}, "be"));
  top->addChild(makeNode(7, 25, 30, "adj:pos", "Complement", {"word", "adjective"}, "happy"));
  top->addChild(makeNode(8, 30, 31, "punct", "Punct", {"punctuation", "period"}, "."));
  std::vector<std::unique_ptr<Tree>> trees;
  trees.push_back(std::move(top));

  // The top clause's Pred has the lemma "be" and the clause is simple-present. This gives the kind
  // "state", the tense name, "realis" and "ongoing-process". The relative clause's Pred "come"
  // gives "event". Its simple-future gives "irrealis" and "predicted-process", with no tense name
  // in the list.
  auto records = EventSemantics(moodTenseNames()).annotate(trees);
  // Records come in pre-order, so the enclosing clause (id 12) precedes the one nested in its
  // Subject (id 11).
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].sid, 12);
  EXPECT_EQ(records[0].start, 0);
  EXPECT_EQ(records[0].end, 31);
  EXPECT_EQ(records[0].features, (std::vector<std::string>{"process", "state", "simple-present",
                                                           "realis", "ongoing-process"}));
  EXPECT_EQ(records[1].sid, 11);
  EXPECT_EQ(records[1].start, 8);
  EXPECT_EQ(records[1].end, 21);
  EXPECT_EQ(records[1].features,
            (std::vector<std::string>{"process", "event", "irrealis", "predicted-process"}));
  // The records are flat: even the nested clause has parent 0 and an empty role, not Qualif.
  for (const SegmentItem& record : records) {
    EXPECT_EQ(record.parent, 0);
    EXPECT_EQ(record.role, "");
  }
}

// Children are added out of text order: the Adjunct clause (30..50) comes before the verb
// (20..30). The record order therefore follows child order in each tree, not start offsets. The
// group (id 2) and the verb (id 5) are not clauses and give no record.
TEST(EventSemanticsTest, ClausesOfEveryTreeComeInPreOrder) {
  std::vector<std::unique_ptr<Tree>> trees;
  // The second tree shifts ids and spans by 100, so its records can be told apart: 101, 103, 104.
  for (std::int64_t base : {0, 100}) {
    auto top = makeNode(base + 1, base, base + 50, "clause", std::nullopt, {"clause"});
    Tree* group = top->addChild(makeNode(base + 2, base, base + 20, "np", "DObj", {"group"}));
    group->addChild(makeNode(base + 3, base + 5, base + 20, "clause", "Qualif", {"clause"}));
    top->addChild(makeNode(base + 4, base + 30, base + 50, "clause", "Adjunct", {"clause"}));
    top->addChild(makeNode(base + 5, base + 20, base + 30, "verb", "Pred", {"word", "verb"}));
    trees.push_back(std::move(top));
  }
  std::vector<std::int64_t> ids;
  for (const SegmentItem& record : EventSemantics(moodTenseNames()).annotate(trees))
    ids.push_back(record.sid);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3, 4, 101, 103, 104}));
}

struct ClauseCase {
  const char* name;
  std::vector<std::string> features;  // besides "clause"
  // The lemma of the Pred child. std::nullopt gives a Pred without a lemma when hasPred is true.
  std::optional<std::string> predLemma;
  // When false, the clause gets no Pred child at all, only its Subject.
  bool hasPred;
  // Compared in order, so the position of each feature counts as well as its presence.
  std::vector<std::string> expected;
};

// Lets gtest show the case's sentence in failure messages instead of the struct's raw bytes.
void PrintTo(const ClauseCase& c, std::ostream* out) {
  *out << c.name;
}

class ClauseFeaturesTest : public ::testing::TestWithParam<ClauseCase> {};

TEST_P(ClauseFeaturesTest, CodesKindRealityAndQuerying) {
  const ClauseCase& c = GetParam();
  // Every case starts from the same clause, with "grammatical-unit" and "clause" at the front.
  auto clause = makeNode(3, 0, 10, "clause", std::nullopt, {"grammatical-unit", "clause"});
  // The case features are appended after the base ones, so they never replace them.
  clause->features.insert(clause->features.end(), c.features.begin(), c.features.end());
  clause->addChild(makeNode(1, 0, 2, "np", "Subj", {"group"}));
  // The Pred covers 3..10, after the Subject at 0..2.
  if (c.hasPred) clause->addChild(makeNode(2, 3, 10, "verb", "Pred", {"word"}, c.predLemma));
  // clauseFeatures is called on the single clause, without going through annotate.
  EXPECT_EQ(EventSemantics(moodTenseNames()).clauseFeatures(*clause), c.expected);
}

// The cases show how the Pred lemma picks the kind: rain and evolve give "happening"; be, seem,
// exist and have give "state"; other lemmas give "event". Past and perfect realis tenses give
// "completed-process", except present-progressive-perfect, which stays ongoing like
// simple-present. Future gives "predicted-process" and modal gives "potential-process".
// Infinitives give "generic-process" and participles give "unknown-irrealis-type". An
// interrogative clause adds "queried-process", and the kind is dropped when there is no Pred.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClauseFeaturesTest,
    ::testing::Values(
        ClauseCase{"it rained",
                   {"finite-clause", "past-clause", "simple-past"},
                   "rain",
                   true,
                   {"process", "happening", "simple-past", "realis", "completed-process"}},
        ClauseCase{"she had been running",
                   {"finite-clause", "past-clause", "past-progressive-perfect"},
                   "run",
                   true,
                   {"process", "event", "past-progressive-perfect", "realis", "completed-process"}},
        ClauseCase{"she has left",
                   {"finite-clause", "present-clause", "present-perfect"},
                   "leave",
                   true,
                   {"process", "event", "present-perfect", "realis", "completed-process"}},
        ClauseCase{
            "they have been waiting",
            {"finite-clause", "present-clause", "present-progressive-perfect"},
            "wait",
            true,
            {"process", "event", "present-progressive-perfect", "realis", "ongoing-process"}},
        ClauseCase{"it seems",
                   {"finite-clause", "present-clause", "simple-present"},
                   "seem",
                   true,
                   {"process", "state", "simple-present", "realis", "ongoing-process"}},
        ClauseCase{"will it exist?",
                   {"finite-clause", "interrogative-clause", "future-clause", "simple-future"},
                   "exist",
                   true,
                   {"process", "state", "irrealis", "predicted-process", "queried-process"}},
        ClauseCase{
            "do you have it?",
            {"finite-clause", "interrogative-clause", "present-clause", "simple-present"},
            "have",
            true,
            {"process", "state", "simple-present", "queried-process", "realis", "ongoing-process"}},
        ClauseCase{"she might have gone",
                   {"finite-clause", "true-modal-clause", "modal-perfect"},
                   "go",
                   true,
                   {"process", "event", "irrealis", "potential-process"}},
        ClauseCase{"to evolve",
                   {"nonfinite-clause", "infinitive-clause"},
                   "evolve",
                   true,
                   {"process", "happening", "irrealis", "generic-process"}},
        ClauseCase{"(infinite clause)",
                   {"nonfinite-clause", "infinite-clause"},
                   "go",
                   true,
                   {"process", "event", "irrealis", "generic-process"}},
        ClauseCase{"walking home",
                   {"nonfinite-clause", "present-participle-clause"},
                   "walk",
                   true,
                   {"process", "event", "irrealis", "unknown-irrealis-type"}},
        ClauseCase{"seen from here",
                   {"nonfinite-clause", "past-participle-clause"},
                   "see",
                   true,
                   {"process", "event", "irrealis", "unknown-irrealis-type"}},
        // Only tense names count: a primary tense alone is no tense.
        ClauseCase{"(primary tense only)",
                   {"finite-clause", "true-modal-clause"},
                   "go",
                   true,
                   {"process", "event", "realis"}},
        ClauseCase{"(no Pred)",
                   {"finite-clause", "past-clause", "simple-past"},
                   std::nullopt,
                   false,
                   {"process", "simple-past", "realis", "completed-process"}},
        ClauseCase{"(Pred without lemma)",
                   {"nonfinite-clause"},
                   std::nullopt,
                   true,
                   {"process", "event", "realis"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The "event-semantics" layer's scheme defines every name the annotator can code: every
// tense of the Mood scheme (and none), every process kind, queried or not.
TEST(EventSemanticsTest, TheEventSemanticsSchemeDefinesEveryCodedName) {
  // One annotator is shared by all 126 clauses built below.
  const EventSemantics annotator(moodTenseNames());
  // The set is copied into a vector so an empty entry can be added to it.
  std::vector<std::string> tenses(moodTenseNames().begin(), moodTenseNames().end());
  // The empty string stands for a clause with no tense feature, which the loop leaves out of the
  // features.
  tenses.emplace_back();
  std::set<std::string> names;
  for (const std::string& tense : tenses) {
    // These three lemmas reach the three process kinds seen above: be gives state, rain gives
    // happening, walk gives event.
    for (const char* lemma : {"be", "rain", "walk"}) {
      for (bool queried : {false, true}) {
        // A fresh clause is built for each combination, so no feature carries over between
        // iterations.
        auto clause = makeNode(2, 0, 5, "clause", std::nullopt, {"clause"});
        if (!tense.empty()) clause->features.push_back(tense);
        if (queried) clause->features.emplace_back("interrogative-clause");
        clause->addChild(makeNode(1, 0, 5, "verb", "Pred", {"word"}, lemma));
        for (const std::string& name : annotator.clauseFeatures(*clause)) names.insert(name);
      }
    }
  }
  // The 13 fixed names are process, the three kinds, realis, irrealis, queried-process and the six
  // completed, ongoing, predicted, potential, generic and unknown-irrealis-type names. Only the
  // present and past tenses are realis, so only those 8 tense names appear.
  EXPECT_EQ(names.size(), 21u);  // 13 fixed names and the 8 realis tense names
  auto scheme = Network::open(internalScheme("EventSemantics"));
  // Streaming the name makes a failure say which coded name the EventSemantics scheme lacks.
  for (const std::string& name : names) EXPECT_NE(scheme->getFeature(name), nullptr) << name;
}

}  // namespace
}  // namespace lemvara
