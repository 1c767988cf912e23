// Agreement errors on hand-made Mood trees: the nodes carry the UD-derived pos labels of
// the parse file and the features and roles the Mood conversion gives them.
#include "annotators/agreement_errors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "scheme/network.h"

namespace lemvara {
namespace {

// Only ASCII letters count, so a piece next to a digit, a mark or an accented letter is still a
// whole word.
bool isLetter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Builds trees over one text; every node spans the first occurrence of a piece of it as
// whole words.
class TreeBuilder {
 public:
  // utf8_ is declared before text_, so it is already filled when text_ is converted from it. Node
  // offsets index text_ in code points.
  explicit TreeBuilder(std::string text) : utf8_(std::move(text)), text_(toU32(utf8_)) {}

  const std::u32string& text() const { return text_; }

  std::unique_ptr<Tree> node(const std::string& piece, std::string pos,
                             std::optional<std::string> role,
                             std::vector<std::string> features = {}) {
    const std::u32string wanted = toU32(piece);
    std::size_t at = 0;
    // After a rejected match the search resumes one place later. In "these he", the piece "he"
    // first matches at 1 after the letter "t" and is rejected; the next match, at 6, is whole.
    for (;; ++at) {
      at = text_.find(wanted, at);
      // A piece that is missing as a whole word throws and fails the test, instead of giving a
      // node a wrong span.
      if (at == std::string::npos) throw std::logic_error("no piece " + piece);
      const std::size_t end = at + wanted.size();
      bool whole =
          (at == 0 || !isLetter(text_[at - 1])) && (end == text_.size() || !isLetter(text_[end]));
      if (whole) break;
    }
    // Ids start at 1 and rise with every node, so the nodes of one builder have distinct ids in
    // the order they were created.
    auto tree = std::make_unique<Tree>(nextId_++, static_cast<std::int64_t>(at),
                                       static_cast<std::int64_t>(at + wanted.size()),
                                       std::move(pos), std::move(role));
    tree->features = std::move(features);
    return tree;
  }

 private:
  std::string utf8_;
  std::u32string text_;
  std::int64_t nextId_ = 1;
};

// Turns a record's [start, end) code-point span back into UTF-8, so it can be compared with the
// expected words.
std::string spanText(const std::u32string& text, const SegmentItem& item) {
  return toUtf8(text.substr(item.start, item.end - item.start));
}

// One clause "<subject> [<modal>] <verb> ...": a nominal group Subject over one pronoun or
// noun, the optional modal and the verb.
struct SubjectCase {
  const char* text;
  const char* subject;
  bool singular;  // the Subject's group has "singular-group"
  const char* modal;
  const char* verb;
  const char* verbPos;
  // This may be empty, as with "vbz"; the verb's pos label is then the only sign of its form.
  std::vector<std::string> verbFeatures;
  // Whether exactly one "subject-finite-agreement" record, spanning the verb, is expected.
  bool error;
};

// Lets gtest name a failing parameter by its sentence instead of printing raw bytes.
void PrintTo(const SubjectCase& c, std::ostream* out) {
  *out << c.text;
}

class SubjectFiniteTest : public ::testing::TestWithParam<SubjectCase> {};

TEST_P(SubjectFiniteTest, ComparesTheSubjectsPersonWithTheFinite) {
  const SubjectCase& c = GetParam();
  TreeBuilder b(c.text);
  // The Subject group always gets one "pron:prs" child over the subject word, even when that word
  // is a noun such as "dogs". Its number then comes from "singular-group" or from the missing
  // feature.
  auto clause = b.node(c.text, "clause", std::nullopt, {"clause", "finite-clause"});
  std::vector<std::string> groupFeatures = {"group", "nominal-group"};
  if (c.singular) groupFeatures.emplace_back("singular-group");
  Tree* subject = clause->addChild(b.node(c.subject, "np", "Subj", groupFeatures));
  subject->addChild(b.node(c.subject, "pron:prs", "Thing", {"word", "pronoun"}));
  // An empty modal means no Mod node is added.
  if (c.modal[0] != '\0') clause->addChild(b.node(c.modal, "md", "Mod", {"word", "verb"}));
  clause->addChild(b.node(c.verb, c.verbPos, "Pred", c.verbFeatures));

  auto records = findAgreementErrors(*clause, b.text());
  if (!c.error) {
    EXPECT_TRUE(records.empty());
    return;
  }
  // ASSERT stops the test here, so records[0] is never read when the count differs.
  ASSERT_EQ(records.size(), 1u);
  // The record covers the verb alone, not the Subject or the clause.
  EXPECT_EQ(spanText(b.text(), records[0]), c.verb);
  EXPECT_EQ(records[0].features, std::vector<std::string>{"subject-finite-agreement"});
}

// Each set names the verb's form in its third entry. k3psVerb is also given to "was", whose case
// is decided by its text.
const std::vector<std::string> k3psVerb = {"word", "verb", "3ps-verb", "lexical-verb"};
const std::vector<std::string> kPresentVerb = {"word", "verb", "present-verb", "lexical-verb"};
const std::vector<std::string> kPastVerb = {"word", "verb", "past-verb", "lexical-verb"};
const std::vector<std::string> kInfinitive = {"word", "verb", "infinitive-verb", "lexical-verb"};

// "let me am" passes and "us was" fails, so object-case pronouns are still judged by their person.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubjectFiniteTest,
    ::testing::Values(
        // The forms of "be" decide by their text, even where the tagger gave "3ps-verb".
        SubjectCase{"I was late", "I", true, "", "was", "verb:ind:sing:3:past:fin", k3psVerb,
                    false},
        SubjectCase{"we were late", "we", false, "", "were", "verb:ind:past:fin", kPastVerb, false},
        SubjectCase{"you was late", "you", false, "", "was", "verb:ind:sing:3:past:fin", k3psVerb,
                    true},
        SubjectCase{"You were late", "You", false, "", "were", "verb:ind:past:fin", kPastVerb,
                    false},
        SubjectCase{"they was late", "they", false, "", "was", "verb:ind:sing:3:past:fin", k3psVerb,
                    true},
        SubjectCase{"it was late", "it", true, "", "was", "verb:ind:sing:3:past:fin", k3psVerb,
                    false},
        SubjectCase{"he were late", "he", true, "", "were", "verb:ind:past:fin", kPastVerb, true},
        SubjectCase{"I am here", "I", true, "", "am", "verb:ind:sing:1:pres:fin", kPresentVerb,
                    false},
        SubjectCase{"she am here", "she", true, "", "am", "verb:ind:sing:1:pres:fin", kPresentVerb,
                    true},
        SubjectCase{"let me am", "me", true, "", "am", "verb:ind:sing:1:pres:fin", kPresentVerb,
                    false},
        SubjectCase{"us was", "us", false, "", "was", "verb:ind:sing:3:past:fin", k3psVerb, true},
        // Other verbs: "3ps-verb" (or the older label "vbz") allows only the third person
        // singular, another present form every person but that one; past forms show no
        // person and agree with every Subject.
        SubjectCase{"he walks", "he", true, "", "walks", "verb:ind:sing:3:pres:fin", k3psVerb,
                    false},
        SubjectCase{"they walks", "they", false, "", "walks", "verb:ind:sing:3:pres:fin", k3psVerb,
                    true},
        SubjectCase{"I walks", "I", true, "", "walks", "verb:ind:sing:3:pres:fin", k3psVerb, true},
        SubjectCase{"he walk", "he", true, "", "walk", "verb:ind:pres:fin", kPresentVerb, true},
        SubjectCase{"dogs walk", "dogs", false, "", "walk", "verb:ind:pres:fin", kPresentVerb,
                    false},
        SubjectCase{"I walk", "I", true, "", "walk", "verb:ind:pres:fin", kPresentVerb, false},
        SubjectCase{"he walked", "he", true, "", "walked", "verb:ind:past:fin", kPastVerb, false},
        SubjectCase{"I walked", "I", true, "", "walked", "verb:ind:past:fin", kPastVerb, false},
        SubjectCase{"I are", "I", true, "", "are", "verb:ind:pres:fin", kPresentVerb, true},
        SubjectCase{"we are", "we", false, "", "are", "verb:ind:pres:fin", kPresentVerb, false},
        SubjectCase{"she runs", "she", true, "", "runs", "vbz", {}, false},
        SubjectCase{"they runs", "they", false, "", "runs", "vbz", {}, true},
        // A modal is the finite and agrees with every person.
        SubjectCase{"he can go", "he", true, "can", "go", "verb:inf", kInfinitive, false},
        SubjectCase{"she would go", "she", true, "would", "go", "verb:inf", kInfinitive, false}));

// Only a Subject and an Adjunct, with no Pred: no record, although "you" would be checked against
// a finite verb.
TEST(AgreementErrorsTest, ASubjectWithoutAVerbBesideItIsNotChecked) {
  TreeBuilder b("you there");
  auto clause = b.node("you there", "clause", std::nullopt, {"clause"});
  clause->addChild(b.node("you", "np", "Subj", {"group"}));
  clause->addChild(b.node("there", "adv", "Adjunct", {"word", "adverb"}));
  EXPECT_TRUE(findAgreementErrors(*clause, b.text()).empty());
}

// One nominal group "<det> <head>" as a Complement of a clause.
struct DeterminerCase {
  const char* text;
  const char* det;
  const char* head;
  const char* headPos;
  std::vector<std::string> headFeatures;
  const char* feature;  // nullptr: no record
};

void PrintTo(const DeterminerCase& c, std::ostream* out) {
  *out << c.text;
}

class DeterminerHeadTest : public ::testing::TestWithParam<DeterminerCase> {};

TEST_P(DeterminerHeadTest, ComparesTheDeterminersNumberWithTheHeads) {
  const DeterminerCase& c = GetParam();
  // The group sits inside "We saw ... .", so text lies on both sides of it. "We saw" holds no
  // "big", so the modifier node below lands inside the group.
  const std::string sentence = std::string("We saw ") + c.text + ".";
  TreeBuilder b(sentence);
  auto clause = b.node(sentence, "clause", std::nullopt, {"clause"});
  Tree* group = clause->addChild(b.node(c.text, "np", "DObj", {"group", "nominal-group"}));
  group->addChild(b.node(c.det, "det", "Det", {"word", "determiner"}));
  // Every group has "big" between the determiner and the head, and the expected record spans
  // across it.
  group->addChild(b.node("big", "adj:pos", "PreMod", {"word", "adjective"}));
  group->addChild(b.node(c.head, c.headPos, "Thing", c.headFeatures));

  auto records = findAgreementErrors(*clause, b.text());
  if (c.feature == nullptr) {
    EXPECT_TRUE(records.empty());
    return;
  }
  ASSERT_EQ(records.size(), 1u);
  // From the determiner to the head, over the modifier between them.
  EXPECT_EQ(spanText(b.text(), records[0]), c.text);
  EXPECT_EQ(records[0].features, std::vector<std::string>{c.feature});
}

const std::vector<std::string> kSingularNoun = {"word", "noun", "singular-noun", "common-noun"};
const std::vector<std::string> kPluralNoun = {"word", "noun", "plural-noun", "common-noun"};

// "the", "my" and "some" give no record here; "some" is accepted even with the singular "book".
// "several big book" is caught from the label "nn" alone, with no features.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeterminerHeadTest,
    ::testing::Values(
        DeterminerCase{"these big book", "these", "book", "noun:sing", kSingularNoun,
                       "plur-det-sing-head"},
        DeterminerCase{"These big book", "These", "book", "noun:sing", kSingularNoun,
                       "plur-det-sing-head"},
        DeterminerCase{"several big book", "several", "book", "nn", {}, "plur-det-sing-head"},
        DeterminerCase{"this big books", "this", "books", "noun:plur", kPluralNoun,
                       "sing-det-plur-head"},
        DeterminerCase{"every big books", "every", "books", "noun:plur", kPluralNoun,
                       "sing-det-plur-head"},
        // The head's number also shows in its label, before or without the conversion.
        DeterminerCase{"a big books", "a", "books", "nns", {}, "sing-det-plur-head"},
        DeterminerCase{"each big books", "each", "books", "noun:plur", {}, "sing-det-plur-head"},
        DeterminerCase{"these big books", "these", "books", "noun:plur", kPluralNoun, nullptr},
        DeterminerCase{"this big book", "this", "book", "noun:sing", kSingularNoun, nullptr},
        DeterminerCase{"the big book", "the", "book", "noun:sing", kSingularNoun, nullptr},
        DeterminerCase{"the big books", "the", "books", "noun:plur", kPluralNoun, nullptr},
        DeterminerCase{"my big books", "my", "books", "noun:plur", kPluralNoun, nullptr},
        DeterminerCase{"some big book", "some", "book", "noun:sing", kSingularNoun, nullptr}));

// Both trees are checked in one call. Within each tree the determiner record comes first, although
// "walks" stands before "these book" in the text.
TEST(AgreementErrorsTest, DeterminerRecordsComeBeforeSubjectRecordsTreeByTree) {
  TreeBuilder b("they walks with these book. this dogs was here.");
  std::vector<std::unique_ptr<Tree>> trees;
  {
    auto clause = b.node("they walks with these book.", "clause", std::nullopt, {"clause"});
    // A plural Subject group with a "3ps-verb" verb gives the first tree's subject record.
    clause->addChild(b.node("they", "np", "Subj", {"group", "plural-group"}));
    clause->addChild(b.node("walks", "verb:ind:sing:3:pres:fin", "Pred", k3psVerb));
    Tree* pp = clause->addChild(b.node("with these book", "pp", "Adjunct", {"group"}));
    pp->addChild(b.node("with", "adp", "Head", {"word", "preposition"}));
    Tree* np = pp->addChild(b.node("these book", "np", "PrepComp", {"group"}));
    np->addChild(b.node("these", "det:plur:dem", "Det", {"word", "determiner"}));
    np->addChild(b.node("book", "noun:sing", "Thing", kSingularNoun));
    trees.push_back(std::move(clause));
  }
  {
    auto clause = b.node("this dogs was here.", "clause", std::nullopt, {"clause"});
    Tree* np = clause->addChild(b.node("this dogs", "np", "Subj", {"group", "plural-group"}));
    // "this dogs" gives a determiner record, and the same plural Subject with "was" gives a
    // subject record.
    np->addChild(b.node("this", "det:sing:dem", "Det", {"word", "determiner"}));
    np->addChild(b.node("dogs", "noun:plur", "Thing", kPluralNoun));
    clause->addChild(b.node("was", "verb:ind:sing:3:past:fin", "Pred", k3psVerb));
    trees.push_back(std::move(clause));
  }

  std::vector<std::pair<std::string, std::string>> got;
  for (const SegmentItem& item : findAgreementErrors(trees, b.text())) {
    // Every record has exactly one feature; the ASSERT stops the test before features[0] is read
    // if that does not hold.
    ASSERT_EQ(item.features.size(), 1u);
    got.emplace_back(spanText(b.text(), item), item.features[0]);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"these book", "plur-det-sing-head"},
      {"walks", "subject-finite-agreement"},
      {"this dogs", "sing-det-plur-head"},
      {"was", "subject-finite-agreement"},
  };
  EXPECT_EQ(got, expected);
}

// Subjects are checked children before parents: a Subject inside a Subject's qualifying
// clause comes first.
TEST(AgreementErrorsTest, NestedSubjectsComeFirst) {
  TreeBuilder b("people who walks runs");
  auto clause = b.node("people who walks runs", "clause", std::nullopt, {"clause"});
  Tree* subject = clause->addChild(b.node("people who walks", "np", "Subj", {"group"}));
  subject->addChild(b.node("people", "noun:plur", "Thing", kPluralNoun));
  // The Qualif clause sits inside the Subject group, so its "who walks" record comes before the
  // outer "runs". The outer group lacks "plural-group", yet its Thing "people" carries
  // "plural-noun".
  Tree* relative = subject->addChild(b.node("who walks", "clause", "Qualif", {"clause"}));
  relative->addChild(b.node("who", "np", "Subj", {"group", "plural-group"}));
  relative->addChild(b.node("walks", "verb:ind:sing:3:pres:fin", "Pred", k3psVerb));
  clause->addChild(b.node("runs", "verb:ind:sing:3:pres:fin", "Pred", k3psVerb));

  auto records = findAgreementErrors(*clause, b.text());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(spanText(b.text(), records[0]), "walks");
  EXPECT_EQ(spanText(b.text(), records[1]), "runs");
}

// The "autoerror" layer's scheme defines every name the annotator codes.
TEST(AgreementErrorsTest, TheAutoErrorSchemeDefinesEveryRecordedName) {
  TreeBuilder b("this dogs walks. these dog was.");
  std::vector<std::unique_ptr<Tree>> trees;
  auto first = b.node("this dogs walks.", "clause", std::nullopt, {"clause"});
  Tree* np = first->addChild(b.node("this dogs", "np", "Subj", {"group", "plural-group"}));
  // The determiners here have the bare label "det", with no number in it, and still give records.
  np->addChild(b.node("this", "det", "Det", {"word", "determiner"}));
  np->addChild(b.node("dogs", "noun:plur", "Thing", kPluralNoun));
  first->addChild(b.node("walks", "verb:ind:sing:3:pres:fin", "Pred", k3psVerb));
  trees.push_back(std::move(first));
  auto second = b.node("these dog was.", "clause", std::nullopt, {"clause"});
  np = second->addChild(b.node("these dog", "np", "DObj", {"group"}));
  np->addChild(b.node("these", "det", "Det", {"word", "determiner"}));
  np->addChild(b.node("dog", "noun:sing", "Thing", kSingularNoun));
  trees.push_back(std::move(second));

  std::set<std::string> names;
  for (const SegmentItem& item : findAgreementErrors(trees, b.text()))
    names.insert(item.features.begin(), item.features.end());
  // All three names must appear. "this dogs" raises sing-det-plur-head, "walks" after that plural
  // Subject raises the subject record, and "these dog" raises plur-det-sing-head.
  EXPECT_EQ(names, (std::set<std::string>{"sing-det-plur-head", "plur-det-sing-head",
                                          "subject-finite-agreement"}));

  // Opens the AutoError scheme shipped in the source tree. A nullptr from getFeature means the
  // name is undefined, and the loop reports that name.
  auto scheme =
      Network::open(std::string(LEMVARA_SOURCE_DIR) + "/resources/Schemes/Internal/AutoError.xml");
  for (const std::string& name : names) EXPECT_NE(scheme->getFeature(name), nullptr) << name;
}

}  // namespace
}  // namespace lemvara
