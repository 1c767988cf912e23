// The Mood conversion on parse files written by hand, in the stored format, so that each
// pass is checked on the trees it is meant for, independently of the tagging engine.
#include "annotators/mood_annotator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "annotators/annotator_fixtures.h"
#include "core/encoding.h"
#include "core/files.h"
#include "scheme/network.h"
#include "store/project_manager.h"
#include "store/tree.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::TempDir;
using ::testing::Contains;
using ::testing::Not;

using namespace testing::fixtures;

// Adds two helpers over the base fixture: convert() fills in defaults for scheme, language and
// lemmas, and clause() finds the first clause. Tests call convert() several times in a row and
// then read nodes with node(), relying on each conversion replacing the trees the previous one
// left.
class MoodFixture : public MoodTreesFixture {
 protected:
  // Converts the sentence and returns its trees; the nodes are found with node().
  std::vector<std::unique_ptr<Tree>>& convert(const Sentence& sentence,
                                              const Network* scheme = nullptr,
                                              const std::string& language = "english",
                                              bool withLemmas = true) {
    // moodTrees takes the lemma flag before the scheme and language, so the arguments are
    // reordered here; a null scheme is handed on unchanged for moodTrees to deal with.
    return moodTrees(sentence, withLemmas, scheme, language);
  }

  // The first clause of the first tree.
  Tree* clause() {
    // Guards against calling front() on an empty vector when nothing has been converted yet.
    if (trees_.empty()) return nullptr;
    // Searches only the first tree and takes the first node whose features include "clause", so a
    // sentence with several trees yields the clause of the first.
    return firstNode(*trees_.front(), [](const Tree& n) { return hasFeature(n, "clause"); });
  }
};

std::string roleOf(const Tree* node) {
  if (node == nullptr) return "<no node>";
  return node->role.value_or("<none>");
}

// She has been singing.
const Sentence kPerfectProgressive{
    "She has been singing.",
    "7 | 0 | 21 | clause | 0 | root\n"
    "6 | 0 | 3 | NP | 7 | nsubj\n"
    "1 | 0 | 3 | pron:nom:fem:sing:3:prs | 6 | head\n"
    "2 | 4 | 7 | verb:ind:sing:3:pres:fin | 7 | aux\n"
    "3 | 8 | 12 | verb:past:part | 7 | aux\n"
    "4 | 13 | 20 | verb:pres:part | 7 | head\n"
    "5 | 20 | 21 | punct | 7 | punct\n",
    {{0, "she"}, {4, "have"}, {8, "be"}, {13, "sing"}, {20, "."}}};

// Each parse row reads id, start, end, category, parent id and relation, with parent 0 for the
// root, and each lemma pair gives a start offset and a lemma. Here "has" is 4-7, "been" 8-12 and
// "singing" 13-20, so each auxiliary can be checked by its span alone.
TEST_F(MoodFixture, PerfectProgressiveClauseGetsItsAuxiliariesAndTenseAspect) {
  convert(kPerfectProgressive);
  Tree* top = node(0, 21);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(roleOf(top), "Root");
  EXPECT_EQ(roleOf(node(0, 3)), "Subj");
  // The pronoun spans 0-3 exactly like its NP, so node(0, 3) on the line above returns the NP. The
  // pronoun is reached by position instead, as the first child of the clause's first child.
  EXPECT_EQ(roleOf(top->children[0]->children[0].get()), "Thing");
  EXPECT_EQ(roleOf(node(4, 7)), "Perf");
  EXPECT_EQ(roleOf(node(8, 12)), "Prog");
  EXPECT_EQ(roleOf(node(13, 20)), "Pred");
  EXPECT_EQ(roleOf(node(20, 21)), "Punct");
  const std::vector<std::string>& f = top->features;
  // Every system choice of the clause is expected among its features in any order; only the
  // tense-aspect name below is checked for position.
  for (const char* expected : {"clause", "finite-clause", "present-clause", "perfect-aspect",
                               "progressive-aspect", "declarative-clause", "active-clause",
                               "positive-clause", "nonmodal-clause"}) {
    EXPECT_THAT(f, Contains(expected));
  }
  // Each check names the other choice of a pair whose first choice was expected above, so the
  // clause must not carry both.
  EXPECT_THAT(f, Not(Contains("nonfinite-clause")));
  EXPECT_THAT(f, Not(Contains("not-perfect-aspect")));
  ASSERT_FALSE(f.empty());
  // The combined tense-aspect name is expected last, after all the system choices; the
  // ASSERT_FALSE just before keeps back() from being called on an empty vector.
  EXPECT_EQ(f.back(), "present-progressive-perfect");
  // The subject group: a singular pronominal group.
  EXPECT_THAT(node(0, 3)->features, Contains("pronominal-group"));
  EXPECT_THAT(node(0, 3)->features, Contains("singular-group"));
  // Lemmas come from the token data.
  EXPECT_EQ(node(4, 7)->lemma.value_or(""), "have");
}

// The auxiliary "will" is tagged "md" and carries the lemma "will". It is expected to take the Mod
// role and to make the finite clause both modal and future, with "simple-future" as the last
// feature.
TEST_F(MoodFixture, WillMakesAFutureModalClause) {
  convert({"He will go.",
           "6 | 0 | 11 | clause | 0 | root\n"
           "5 | 0 | 2 | NP | 6 | nsubj\n"
           "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 5 | head\n"
           "2 | 3 | 7 | md | 6 | aux\n"
           "3 | 8 | 10 | verb:inf | 6 | head\n"
           "4 | 10 | 11 | punct | 6 | punct\n",
           {{0, "he"}, {3, "will"}, {8, "go"}, {10, "."}}});
  Tree* top = node(0, 11);
  EXPECT_EQ(roleOf(node(3, 7)), "Mod");
  EXPECT_THAT(top->features, Contains("modal-clause"));
  EXPECT_THAT(top->features, Contains("future-clause"));
  EXPECT_THAT(top->features, Contains("finite-clause"));
  EXPECT_EQ(top->features.back(), "simple-future");
}

// An aspect verb followed by a "to"-marked xcomp clause is expected to become the Phase of the
// clause, leaving "run" as its Pred and "to" with the role "-".
TEST_F(MoodFixture, AspectVerbWithToInfinitiveBecomesAPhase) {
  // They started to run.  "run" is an xcomp clause with "to" as its marker.
  convert({"They started to run.",
           "7 | 0 | 20 | clause | 0 | root\n"
           "6 | 0 | 4 | NP | 7 | nsubj\n"
           "1 | 0 | 4 | pron:nom:plur:3:prs | 6 | head\n"
           "2 | 5 | 12 | verb:ind:past:fin | 7 | head\n"
           "8 | 13 | 19 | clause | 7 | xcomp\n"
           "3 | 13 | 15 | part | 8 | mark\n"
           "4 | 16 | 19 | verb:inf | 8 | head\n"
           "5 | 19 | 20 | punct | 7 | punct\n",
           {{0, "they"}, {5, "start"}, {13, "to"}, {16, "run"}, {19, "."}}});
  Tree* top = node(0, 20);
  // Before conversion the root has four children: the subject NP, "started", the xcomp clause
  // 13-19 and the period. The clause's two children, "to" and "run", are expected to take its
  // place, which gives five.
  ASSERT_EQ(top->children.size(), 5u) << "the xcomp clause is merged into its parent";
  EXPECT_EQ(roleOf(node(5, 12)), "Phase");
  EXPECT_EQ(roleOf(node(13, 15)), "-");
  EXPECT_EQ(roleOf(node(16, 19)), "Pred");
  // Merged children must have their parent pointer moved to the outer clause, not just be listed
  // among its children.
  EXPECT_EQ(node(16, 19)->parent, top);
  EXPECT_THAT(top->features, Contains("phased-clause"));
  EXPECT_THAT(top->features, Contains("past-clause"));
  EXPECT_EQ(top->features.back(), "simple-past");
}

// Three open complements that, unlike "started to run", do not become a Phase. The adjective after
// "seem" ("happy", 10-15) is expected to be a Complement, while the adjective after "make" and the
// gerund clause after "stop", which has no "to" marker, are expected to be DObj.
TEST_F(MoodFixture, OpenComplementsOfOtherVerbs) {
  struct Case {
    const char* name;
    Sentence sentence;
    std::int64_t start, end;
    const char* role;
  };
  const std::vector<Case> cases = {
      {"adjective after seem", kSheSeemsHappy,
       10, 15, "Complement"},
      {"adjective after another verb", {"She made him happy.",
                                        "7 | 0 | 19 | clause | 0 | root\n"
                                        "6 | 0 | 3 | NP | 7 | nsubj\n"
                                        "1 | 0 | 3 | pron:nom:fem:sing:3:prs | 6 | head\n"
                                        "2 | 4 | 8 | verb:ind:past:fin | 7 | head\n"
                                        "3 | 9 | 12 | pron:acc:masc:sing:3:prs | 7 | obj\n"
                                        "4 | 13 | 18 | adj:pos | 7 | xcomp\n"
                                        "5 | 18 | 19 | punct | 7 | punct\n",
                                        {{0, "she"}, {4, "make"}, {9, "he"}, {13, "happy"}}},
       13, 18, "DObj"},
      {"aspect verb without to", {"They stopped running.",
                                  "7 | 0 | 21 | clause | 0 | root\n"
                                  "5 | 0 | 4 | NP | 7 | nsubj\n"
                                  "1 | 0 | 4 | pron:nom:plur:3:prs | 5 | head\n"
                                  "2 | 5 | 12 | verb:ind:past:fin | 7 | head\n"
                                  "6 | 13 | 20 | clause | 7 | xcomp\n"
                                  "3 | 13 | 20 | verb:ger | 6 | head\n"
                                  "4 | 20 | 21 | punct | 7 | punct\n",
                                  {{0, "they"}, {5, "stop"}, {13, "run"}}},
       13, 20, "DObj"},
  };
  // Each convert() replaces the previous case's trees, so node() looks only in the current
  // sentence. The case name is streamed so that a failure shows which case broke.
  for (const Case& c : cases) {
    convert(c.sentence);
    Tree* n = node(c.start, c.end);
    EXPECT_EQ(roleOf(n), c.role) << c.name;
  }
}

// The relation "Complem" is expected to pass through unchanged as the role of "here". The copula
// "Is", as head of the clause, is expected to become Pred, and the final "?" makes the clause
// interrogative rather than declarative.
TEST_F(MoodFixture, FinalQuestionMarkMakesAFiniteClauseInterrogative) {
  // Is he here?  The copula heads the clause, "here" is its complement.
  convert({"Is he here?",
           "6 | 0 | 11 | clause | 0 | root\n"
           "1 | 0 | 2 | verb:ind:sing:3:pres:fin | 6 | head\n"
           "5 | 3 | 5 | NP | 6 | nsubj\n"
           "2 | 3 | 5 | pron:nom:masc:sing:3:prs | 5 | head\n"
           "3 | 6 | 10 | adv | 6 | Complem\n"
           "4 | 10 | 11 | punct | 6 | punct\n",
           {{0, "be"}, {3, "he"}, {6, "here"}, {10, "?"}}});
  Tree* top = node(0, 11);
  EXPECT_EQ(roleOf(node(0, 2)), "Pred");
  EXPECT_EQ(roleOf(node(6, 10)), "Complem");
  EXPECT_THAT(top->features, Contains("interrogative-clause"));
  EXPECT_THAT(top->features, Not(Contains("declarative-clause")));
  EXPECT_THAT(top->features, Contains("present-clause"));
}

// Three clauses are nested here: the root "Let ...", the xcomp "know ..." 7-37 and the advcl "if
// ..." 12-37. Only the root is expected to be imperative. The bare infinitive clause is nonfinite,
// and the "if" clause, with its finite "have", is present. The ids start at 484, so nothing here
// relies on small or contiguous ids.
TEST_F(MoodFixture, OnlyAnIndependentClauseIsImperative) {
  // Let me know if you have any questions.  "know ..." is a bare infinitive after "let".
  convert({"Let me know if you have any questions.",
           "497 | 0 | 38 | clause | 0 | root\n"
           "484 | 0 | 3 | verb:imp:fin | 497 | head\n"
           "485 | 4 | 6 | pron:acc:sing:1:prs | 497 | obj\n"
           "496 | 7 | 37 | clause | 497 | xcomp\n"
           "486 | 7 | 11 | verb:inf | 496 | head\n"
           "495 | 12 | 37 | clause | 496 | advcl\n"
           "487 | 12 | 14 | sconj | 495 | mark\n"
           "493 | 15 | 18 | NP | 495 | nsubj\n"
           "488 | 15 | 18 | pron:nom:2:prs | 493 | head\n"
           "489 | 19 | 23 | verb:ind:pres:fin | 495 | head\n"
           "494 | 24 | 37 | NP | 495 | obj\n"
           "490 | 24 | 27 | det | 494 | det\n"
           "491 | 28 | 37 | noun:plur | 494 | head\n"
           "492 | 37 | 38 | punct | 497 | punct\n",
           {{0, "let"}, {4, "I"}, {7, "know"}, {12, "if"}, {15, "you"}, {19, "have"},
            {24, "any"}, {28, "question"}, {37, "."}}});
  Tree* top = node(0, 38);
  EXPECT_THAT(top->features, Contains("imperative-clause"));
  EXPECT_THAT(top->features, Not(Contains("declarative-clause")));
  Tree* know = node(7, 37);
  EXPECT_THAT(know->features, Not(Contains("imperative-clause")));
  EXPECT_THAT(know->features, Contains("nonfinite-clause"));
  EXPECT_THAT(node(12, 37)->features, Contains("present-clause"));
}

// The advcl clause 0-21 holds the gerund "Following" and an NP with the relation PrepComp. The
// gerund is expected to be recast as a preposition (pos "adp", role Head), and the whole clause as
// a prepositional group (pos "pp") that is no longer a clause and serves as Adjunct of the main
// clause.
TEST_F(MoodFixture, GerundWithAPrepositionalComplementIsAPreposition) {
  // Following the meeting, we left.
  convert({"Following the meeting, we left.",
           "11 | 0 | 31 | clause | 0 | root\n"
           "10 | 0 | 21 | clause | 11 | advcl\n"
           "1 | 0 | 9 | verb:ger | 10 | head\n"
           "9 | 10 | 21 | NP | 10 | PrepComp\n"
           "2 | 10 | 13 | det:def:art | 9 | det\n"
           "3 | 14 | 21 | noun:sing | 9 | head\n"
           "4 | 21 | 22 | punct | 11 | punct\n"
           "8 | 23 | 25 | NP | 11 | nsubj\n"
           "5 | 23 | 25 | pron:nom:plur:1:prs | 8 | head\n"
           "6 | 26 | 30 | verb:ind:past:fin | 11 | head\n"
           "7 | 30 | 31 | punct | 11 | punct\n",
           {{0, "follow"}, {10, "the"}, {14, "meeting"}, {23, "we"}, {26, "leave"}}});
  Tree* following = node(0, 9);
  EXPECT_EQ(following->pos, "adp");
  EXPECT_EQ(roleOf(following), "Head");
  EXPECT_THAT(following->features, Contains("preposition"));
  Tree* group = node(0, 21);
  EXPECT_EQ(group->pos, "pp");
  EXPECT_THAT(group->features, Contains("prep-group"));
  EXPECT_THAT(group->features, Not(Contains("clause")));
  EXPECT_EQ(roleOf(group), "Adjunct");
}

// Both "has" and "been" come labelled aux:pass. The lemma "have" is still expected to make "has"
// the perfect auxiliary, while "been" before the passive participle stays Pass, so the clause is
// both perfect and passive, with "present-perfect" last.
TEST_F(MoodFixture, PerfectHaveParsedAsAPassiveAuxiliaryIsPerfect) {
  const std::string lines =
      "6 | 0 | 17 | clause | 0 | root\n"
      "5 | 0 | 2 | NP | 6 | nsubj\n"
      "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 5 | head\n"
      "2 | 3 | 6 | verb:ind:sing:3:pres:fin | 6 | aux:pass\n"
      "3 | 7 | 11 | verb:past:part | 6 | aux:pass\n"
      "4 | 12 | 16 | verb:past:part:pass | 6 | head\n"
      "7 | 16 | 17 | punct | 6 | punct\n";
  convert({"He has been told.", lines, {{0, "he"}, {3, "have"}, {7, "be"}, {12, "tell"}}});
  EXPECT_EQ(roleOf(node(3, 6)), "Perf");
  EXPECT_EQ(roleOf(node(7, 11)), "Pass");
  Tree* top = node(0, 17);
  EXPECT_THAT(top->features, Contains("perfect-aspect"));
  EXPECT_THAT(top->features, Contains("passive-clause"));
  EXPECT_EQ(top->features.back(), "present-perfect");
}

TEST_F(MoodFixture, CoordinatedNounsMakeANominalComplex) {
  // Cats and dogs sleep.  The coordinator heads its conjuncts.
  convert({"Cats and dogs sleep.",
           "7 | 0 | 20 | clause | 0 | root\n"
           "6 | 0 | 13 | UNKN | 7 | nsubj\n"
           "1 | 0 | 4 | noun:plur | 6 | conj1\n"
           "2 | 5 | 8 | cconj | 6 | head\n"
           "3 | 9 | 13 | noun:plur | 6 | conj2\n"
           "4 | 14 | 19 | verb:ind:pres:fin | 7 | head\n"
           "5 | 19 | 20 | punct | 7 | punct\n",
           {{0, "cat"}, {5, "and"}, {9, "dog"}, {14, "sleep"}}});
  // The UNKN group headed by the coordinator is expected to become a complex whose features are
  // exactly these three, in this order. Its conjuncts are renamed "1" and "2", and the coordinator
  // becomes "Conj".
  Tree* complex = node(0, 13);
  EXPECT_EQ(complex->features,
            (std::vector<std::string>{"grammatical-unit", "complex", "np-complex"}));
  EXPECT_EQ(roleOf(complex), "Subj");
  EXPECT_EQ(roleOf(node(0, 4)), "1");
  EXPECT_EQ(roleOf(node(5, 8)), "Conj");
  EXPECT_EQ(roleOf(node(9, 13)), "2");
  EXPECT_THAT(node(0, 20)->features, Contains("present-clause"));
}

// The root is an UNKN node that joins two clauses under the coordinator "and", 7-10.
TEST_F(MoodFixture, CoordinatedClausesTakeTheConjunctionIntoTheSecond) {
  // He ran and she walked.
  convert({"He ran and she walked.",
           "12 | 0 | 22 | UNKN | 0 | root\n"
           "10 | 0 | 6 | clause | 12 | conj1\n"
           "8 | 0 | 2 | NP | 10 | nsubj\n"
           "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 8 | head\n"
           "2 | 3 | 6 | verb:ind:past:fin | 10 | head\n"
           "3 | 7 | 10 | cconj | 12 | head\n"
           "11 | 11 | 21 | clause | 12 | conj2\n"
           "9 | 11 | 14 | NP | 11 | nsubj\n"
           "4 | 11 | 14 | pron:nom:fem:sing:3:prs | 9 | head\n"
           "5 | 15 | 21 | verb:ind:past:fin | 11 | head\n"
           "6 | 21 | 22 | punct | 12 | punct\n",
           {{0, "he"}, {3, "run"}, {7, "and"}, {11, "she"}, {15, "walk"}}});
  Tree* top = node(0, 22);
  EXPECT_THAT(top->features, Contains("clause-complex"));
  Tree* second = nullptr;
  // The second conjunct is found by role rather than by index, since after the move "and" no
  // longer sits between the conjuncts among the root's children.
  for (auto& child : top->children) {
    if (child->role == "2") second = child.get();
  }
  ASSERT_NE(second, nullptr);
  // The second clause first started at 11 ("she"). Taking in "and" moves its start to 7, the start
  // of the conjunction, which becomes its first child.
  EXPECT_EQ(second->start, 7) << "the conjunction moved into the second clause";
  EXPECT_EQ(roleOf(second->children.front().get()), "Conj");
  EXPECT_THAT(second->features, Contains("past-clause"));
}

// The first conjunct is the NP "big dogs" 0-8 and the second is the bare noun "cats" 13-17. The
// last constituent of the first conjunct, "dogs" 4-8, is expected to join "and" and "cats" in a
// new complex 4-17, which then sits inside the first conjunct's group.
TEST_F(MoodFixture, CoordinationOfUnlikeConjunctsJoinsTheLastConstituent) {
  // "old and new books" read with the adjective conjunct under the first conjunct's
  // group: the last adjective of the first conjunct and the second conjunct join in a
  // new complex node.
  convert({"big dogs and cats",
           "7 | 0 | 17 | UNKN | 0 | root\n"
           "6 | 0 | 8 | NP | 7 | conj1\n"
           "1 | 0 | 3 | adj:pos | 6 | amod\n"
           "2 | 4 | 8 | noun:plur | 6 | head\n"
           "3 | 9 | 12 | cconj | 7 | head\n"
           "4 | 13 | 17 | noun:plur | 7 | conj2\n",
           {{0, "big"}, {4, "dog"}, {9, "and"}, {13, "cat"}}});
  Tree* joined = node(4, 17);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined->pos, "complex");
  // The largest id in the input is 7, so a newly made node must take a higher one to keep ids
  // unique.
  EXPECT_GT(joined->id, 7) << "new nodes take ids above the largest";
  EXPECT_EQ(joined->features,
            (std::vector<std::string>{"grammatical-unit", "complex", "np-complex"}));
  ASSERT_EQ(joined->children.size(), 3u);
  EXPECT_EQ(roleOf(joined->children[0].get()), "1");
  EXPECT_EQ(roleOf(joined->children[1].get()), "Conj");
  EXPECT_EQ(roleOf(joined->children[2].get()), "2");
  // The group keeps its id 6 while its end grows from 8 to 17, because it now holds the complex
  // that ends at 17.
  Tree* firstConjunct = node(0, 17)->children.front().get();
  EXPECT_EQ(firstConjunct->id, 6);
  EXPECT_EQ(firstConjunct->end, 17) << "the first conjunct's group widened over the complex";
}

// One sentence covers several relabellings: det to Det, a head noun to Thing, the auxiliary "do"
// to Do, "not" to Neg, obj to DObj, the relative clause acl:relcl to Qualif, and its "was" before
// a passive participle to Pass.
TEST_F(MoodFixture, RelabellingRules) {
  // The cat did not eat the fish that was cooked in the kitchen.
  const Sentence s{
      "The cat did not eat the fish that was cooked.",
      "17 | 0 | 45 | clause | 0 | root\n"
      "13 | 0 | 7 | NP | 17 | nsubj\n"
      "1 | 0 | 3 | det:def:art | 13 | det\n"
      "2 | 4 | 7 | noun:sing | 13 | head\n"
      "3 | 8 | 11 | verb:ind:past:fin | 17 | aux\n"
      "4 | 12 | 15 | part | 17 | advmod\n"
      "5 | 16 | 19 | verb:inf | 17 | head\n"
      "16 | 20 | 44 | NP | 17 | obj\n"
      "6 | 20 | 23 | det:def:art | 16 | det\n"
      "7 | 24 | 28 | noun:sing | 16 | head\n"
      "15 | 29 | 44 | clause | 16 | acl:relcl\n"
      "8 | 29 | 33 | pron:rel | 15 | nsubj:pass\n"
      "9 | 34 | 37 | verb:ind:sing:3:past:fin | 15 | aux:pass\n"
      "10 | 38 | 44 | verb:past:part:pass | 15 | head\n"
      "11 | 44 | 45 | punct | 17 | punct\n",
      {{0, "the"}, {4, "cat"}, {8, "do"}, {12, "not"}, {16, "eat"}, {20, "the"}, {24, "fish"},
       {29, "that"}, {34, "be"}, {38, "cook"}, {44, "."}}};
  convert(s);
  EXPECT_EQ(roleOf(node(0, 3)), "Det");
  EXPECT_EQ(roleOf(node(4, 7)), "Thing");
  EXPECT_EQ(roleOf(node(8, 11)), "Do");
  EXPECT_EQ(roleOf(node(12, 15)), "Neg");
  EXPECT_EQ(roleOf(node(16, 19)), "Pred");
  EXPECT_EQ(roleOf(node(20, 44)), "DObj");
  EXPECT_EQ(roleOf(node(29, 44)), "Qualif");
  EXPECT_EQ(roleOf(node(34, 37)), "Pass");
  Tree* top = node(0, 45);
  // The "do" auxiliary with "not" is expected to mark the clause as negative with do-insertion,
  // and its past tense to give simple-past.
  for (const char* f : {"negative-clause", "do-insert", "past-clause", "simple-past"}) {
    EXPECT_THAT(top->features, Contains(f));
  }
  // The object NP has a determiner, a relative clause and a singular head noun, which give the
  // three group features checked.
  Tree* object = node(20, 44);
  for (const char* f : {"determined-group", "qualified-group", "singular-group"}) {
    EXPECT_THAT(object->features, Contains(f));
  }
  Tree* relative = node(29, 44);
  EXPECT_THAT(relative->features, Contains("passive-clause"));
  EXPECT_THAT(relative->features, Contains("past-clause"));
}

// The same tree is converted three times with only the category of the word after "was" changed,
// so any difference in the role of "was" (3-6) comes from that category alone.
TEST_F(MoodFixture, BeAuxiliaryRoles) {
  struct Case {
    const char* text;
    const char* next;  // the category of the word after "was"
    const char* role;  // the role "was" gets
  };
  const std::vector<Case> cases = {
      {"present participle", "verb:pres:part", "Prog"},
      {"past participle", "verb:past:part", "Pass"},
      {"other verb", "verb:inf", "<none>"},
  };
  for (const Case& c : cases) {
    convert({"He was going.",
             "6 | 0 | 13 | clause | 0 | root\n"
             "5 | 0 | 2 | NP | 6 | nsubj\n"
             "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 5 | head\n"
             "2 | 3 | 6 | verb:ind:sing:3:past:fin | 6 | aux\n"
             "3 | 7 | 12 | " + std::string(c.next) + " | 6 | head\n"
             "4 | 12 | 13 | punct | 6 | punct\n",
             {{0, "he"}, {3, "be"}, {7, "go"}}});
    EXPECT_EQ(roleOf(node(3, 6)), c.role) << c.text;
  }
  // Without a later verb the auxiliary is marked as not understood.
  convert({"He was here",
           "4 | 0 | 11 | clause | 0 | root\n"
           "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 4 | nsubj\n"
           "2 | 3 | 6 | verb:ind:sing:3:past:fin | 4 | aux\n"
           "3 | 7 | 11 | adv | 4 | head\n",
           {{0, "he"}, {3, "be"}, {7, "here"}}});
  EXPECT_EQ(roleOf(node(3, 6)), "???");
}

// Erasing the entry keyed 13 removes only the lemma of "singing". The word is then expected to
// take its own text as lemma, while "have" and the rest keep theirs.
TEST_F(MoodFixture, WordsWithoutATokenTakeTheirOwnTextAsLemma) {
  Sentence s = kPerfectProgressive;
  s.lemmas.erase(13);
  convert(s);
  EXPECT_EQ(node(13, 20)->lemma.value_or(""), "singing");
  // With withLemmas false no token data is used at all, so no node gets a lemma, not even its own
  // text.
  convert(kPerfectProgressive, nullptr, "english", false);
  EXPECT_FALSE(node(13, 20)->lemma.has_value()) << "no token data, no lemmas";
}

// The scheme defines only unit, the RANK system (clause, word) and FINITENESS (finite-clause,
// nonfinite-clause). None of the features the other tests expect, such as present-clause or
// active-clause, exist. The clause is then expected to carry exactly unit, clause and
// nonfinite-clause, and a warning about a missing feature must reach the log. dir_ is the base
// fixture's temporary folder.
TEST_F(MoodFixture, SchemeWithoutTenseFeaturesLeavesClausesNonFinite) {
  const std::string path = testing::writeFile(
      dir_, "NoTense.xml",
      "<?xml version='1.0' encoding='utf-8'?>\n<NETWORK VERSION='1.1'>\n  <ROOT>\n"
      "    <FEATURE>\n      <NAME>unit</NAME>\n      <STATE>active</STATE>\n    </FEATURE>\n"
      "  </ROOT>\n  <SYSTEMS>\n"
      "    <SYSTEM>\n      <NAME>RANK</NAME>\n      <EC>unit</EC>\n      <FEATURES>\n"
      "        <FEATURE>\n          <NAME>clause</NAME>\n          <STATE>active</STATE>\n"
      "        </FEATURE>\n        <FEATURE>\n          <NAME>word</NAME>\n"
      "          <STATE>active</STATE>\n        </FEATURE>\n      </FEATURES>\n    </SYSTEM>\n"
      "    <SYSTEM>\n      <NAME>FINITENESS</NAME>\n      <EC>clause</EC>\n      <FEATURES>\n"
      "        <FEATURE>\n          <NAME>finite-clause</NAME>\n          <STATE>active</STATE>\n"
      "        </FEATURE>\n        <FEATURE>\n          <NAME>nonfinite-clause</NAME>\n"
      "          <STATE>active</STATE>\n        </FEATURE>\n      </FEATURES>\n    </SYSTEM>\n"
      "  </SYSTEMS>\n</NETWORK>\n");
  std::string error;
  // load signals failure by returning null with a message in error, which is streamed if the
  // assertion fails.
  std::unique_ptr<Network> bare = Network::load(path, error);
  ASSERT_NE(bare, nullptr) << error;
  convert(kPerfectProgressive, bare.get());
  Tree* top = node(0, 21);
  EXPECT_EQ(top->features, (std::vector<std::string>{"unit", "clause", "nonfinite-clause"}));
  // Words get only unit and word, since the scheme has no system below word.
  EXPECT_EQ(node(4, 7)->features, (std::vector<std::string>{"unit", "word"}));
  EXPECT_THAT(testing::fileBytes(dir_ / "log/LOG.txt"),
              ::testing::HasSubstr("WARNING: No such feature in applyDefault: active-clause"));
}

// The French data is expected to know "avoir" as the perfect auxiliary, giving Perf and
// present-perfect. Under "german", which falls back to the English data, the same tree leaves "a"
// with no role.
TEST_F(MoodFixture, FrenchDataAndOtherLanguagesFallBackToEnglish) {
  // Il a mangé.  "avoir" is the perfect auxiliary of French.
  const Sentence french{"Il a mangé.",
                        "6 | 0 | 11 | clause | 0 | root\n"
                        "5 | 0 | 2 | NP | 6 | nsubj\n"
                        "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 5 | head\n"
                        "2 | 3 | 4 | verb:ind:sing:3:pres:fin | 6 | aux\n"
                        "3 | 5 | 10 | verb:past:part | 6 | head\n"
                        "4 | 10 | 11 | punct | 6 | punct\n",
                        {{0, "il"}, {3, "avoir"}, {5, "manger"}, {10, "."}}};
  convert(french, nullptr, "french");
  EXPECT_EQ(roleOf(node(3, 4)), "Perf");
  EXPECT_EQ(node(0, 11)->features.back(), "present-perfect");
  // Under the English data "avoir" is no perfect auxiliary.
  convert(french, nullptr, "german");
  EXPECT_EQ(roleOf(node(3, 4)), "<none>");
}

}  // namespace
}  // namespace lemvara
