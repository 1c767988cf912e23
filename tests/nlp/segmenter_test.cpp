// The segmenter: sentence breaks and sentences, paragraphs, and the dispatch by
// segmentation kind that gives a new layer its first segments.
#include "nlp/segmenter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "nlp/nlp_fixtures.h"
#include "nlp/paragraph_finder.h"
#include "nlp/tokeniser.h"
#include "store/codings_scheme.h"
#include "store/layer_spec.h"

namespace lemvara {
namespace {

using testing::LexiconFolder;
using testing::textsOf;
using Texts = std::vector<std::string>;

class SegmenterTest : public ::testing::Test {
 protected:
  // The English list holds one abbreviation of each type that blocks or allows a break: "Dr."
  // (title) never ends a sentence, "etc." (mixed) ends one only before a capitalised word, and
  // "Esq." (term) ends one even before "now".
  SegmenterTest() { lexicons.writeList("english", "Dr.\ttitle\netc.\tmixed\nEsq.\tterm\n"); }

  // The language is set on every call; once set, the same language again does not reread the list,
  // so repeated calls cost nothing.
  Texts sentences(const std::string& text) {
    segmenter.setLanguage("english");
    std::u32string u = toU32(text);
    return textsOf(u, segmenter.getSentenceBounds(u));
  }

  // No language is set here: paragraph bounds are asked for directly and the cases need no
  // abbreviation list.
  Texts paragraphs(const std::string& text) {
    std::u32string u = toU32(text);
    return textsOf(u, segmenter.getParagraphBounds(u));
  }

  // Members are built in declaration order, so the lexicon folder exists before the tokeniser and
  // segmenter read it, and logLines exists before the segmenter's callback can push to it.
  LexiconFolder lexicons;
  std::vector<std::string> logLines;
  Tokeniser tokeniser{lexicons.applicationFolder()};
  // Each list the segmenter reads adds one log line; the language-switch test counts exactly two.
  Segmenter segmenter{lexicons.applicationFolder(), tokeniser,
                      [this](const std::string& line) { logLines.push_back(line); }};
};

TEST_F(SegmenterTest, SentencesOfSampleTexts) {
  struct Case {
    const char* text;
    Texts expected;
  } cases[] = {
      {"He left. She stayed.", {"He left.", "She stayed."}},
      {"He met Dr. Brown.", {"He met Dr. Brown."}},
      {"See J. Smith.", {"See J. Smith."}},
      {"He asked \u201cWhy?\u201d Then he left.", {"He asked \u201cWhy?\u201d", "Then he left."}},
      {"He said \"Stop.\" Then he left.", {"He said \"Stop.\"", "Then he left."}},
      {"(He left.) Then", {"(He left.)", "Then"}},
      {"She said \u2018no.\u2019 Then", {"She said \u2018no.\u2019", "Then"}},
      {"It ended.The next", {"It ended.", "The next"}},
      {"It is 3.5 e.g so a.m here.", {"It is 3.5 e.g so a.m here."}},
      {"Stop! go on? Yes", {"Stop!", "go on?", "Yes"}},
      {"Why?!No", {"Why?!No"}},
      {"wait... what", {"wait...", "what"}},
      {"Apples, pears etc. and more. Etc. Then", {"Apples, pears etc. and more.", "Etc.", "Then"}},
      {"Pay John Smith, Esq. now", {"Pay John Smith, Esq.", "now"}},
      {"Title\n\nBody text.", {"Title", "Body text."}},
      {"Title\r\n\r\nBody text.", {"Title", "Body text."}},
      {"Title\nBody text.", {"Title\nBody text."}},
      {"One.\n\n\nTwo.", {"One.", "Two."}},
      {"He left. X", {"He left.", "X"}},
      {"He left.", {"He left."}},
      {"No final stop ", {"No final stop"}},
      {"", {}},
      {" \n\n \t", {}},
  };
  // Whitespace around a sentence is trimmed, a blank line (two line feeds, with or without
  // carriage returns) breaks even without a stop, a single line feed does not, and empty or blank
  // text gives no sentences.
  for (const Case& c : cases) EXPECT_EQ(sentences(c.text), c.expected) << c.text;
}

TEST_F(SegmenterTest, AbbreviationTypeDecidesTheBreak) {
  struct Case {
    const char* line;             // the list's p.m. line; "" for none
    std::size_t beforeCapital;    // sentences of "He left at 5 p.m. Then he ate."
    std::size_t beforeLowerCase;  // sentences of "At 5 p.m. then he ate."
  } cases[] = {
      {"", 2, 2},
      {"p.m.\tterm\n", 2, 2},
      {"p.m.\tmixed\n", 2, 1},  // only before a capitalised word
      {"p.m.\tgeneral\n", 1, 1},
  };
  // Each case rewrites the English list and builds a new tokeniser and segmenter, so the list is
  // read fresh rather than taken from the fixture's segmenter.
  for (const Case& c : cases) {
    lexicons.writeList("english", c.line);
    Tokeniser ownTokeniser(lexicons.applicationFolder());
    Segmenter fresh(lexicons.applicationFolder(), ownTokeniser);
    fresh.setLanguage("english");
    // For the "mixed" case, "p.m. Then" breaks (2 sentences) but "p.m. then" does not (1);
    // "general" never breaks, while "term" and an unlisted "p.m." always do.
    EXPECT_EQ(fresh.getSentenceBounds(U"He left at 5 p.m. Then he ate.").size(), c.beforeCapital)
        << c.line;
    EXPECT_EQ(fresh.getSentenceBounds(U"At 5 p.m. then he ate.").size(), c.beforeLowerCase)
        << c.line;
  }
}

TEST_F(SegmenterTest, BreaksFallAfterTheClosingMarkOrAtTheNextText) {
  segmenter.setLanguage("english");
  // Offsets are in code points: the closing quote is at 14, so the break lands at 15, just after
  // it.
  EXPECT_EQ(segmenter.getSentenceBreaks(U"He asked \u201cWhy?\u201d Then."),
            (std::vector<std::size_t>{15}));
  // The whitespace-only line "\n \n" still counts as a blank line, so that break is 8, where
  // "Body" starts; the period at 12 gives a break at 13, just after the mark.
  EXPECT_EQ(segmenter.getSentenceBreaks(U"Title\n \nBody. End"), (std::vector<std::size_t>{8, 13}));
  // A period as the last character ends the scan without a break of its own.
  EXPECT_EQ(segmenter.getSentenceBreaks(U"One. Two."), (std::vector<std::size_t>{4}));
  // No paragraph break without text since the last break, nor at the end of the text.
  EXPECT_EQ(segmenter.getSentenceBreaks(U"One.\n\nTwo\n\n"), (std::vector<std::size_t>{4}));
}

TEST_F(SegmenterTest, ParagraphsOfSampleTexts) {
  const std::string longLine(100, 'a');
  struct Case {
    std::string text;
    Texts expected;
  } cases[] = {
      {"First line\nsecond line\n\nNext paragraph", {"First line\nsecond line", "Next paragraph"}},
      {"\n\n  Para one.  \n \n\n Para two. \n", {"Para one.  ", "Para two."}},
      {"One\r\n\nTwo",
       {"One\r", "Two"}},  // read as "One \n\n": the blank before the line feed stays
      {"One\r\n\r\nTwo\r\n", {"One", "Two"}},
      {"One\r\rTwo", {"One", "Two"}},
      {"Just one paragraph", {"Just one paragraph"}},
      {longLine + "\n" + longLine + "\n\n" + longLine, {longLine, longLine, longLine}},
      {"x", {"x"}},
      {"", {}},
      {" \r\n \n\t", {}},
  };
  // Leading whitespace is dropped, a lone carriage return or a CRLF pair counts as a line break,
  // and three 100-character lines are split even by a single line feed, unlike the short lines of
  // the first case.
  for (const Case& c : cases) EXPECT_EQ(paragraphs(c.text), c.expected) << c.text;
}

// The marker is true when the text's length divided by its non-blank lines exceeds 80: 80
// characters on one line give exactly 80 and are false, while 81 are true.
TEST(SingleParagraphMarker, LinesLongerThanEightyOnAverage) {
  struct Case {
    std::u32string text;
    bool single;
  } cases[] = {
      {std::u32string(80, U'a'), false},
      {std::u32string(81, U'a'), true},
      {std::u32string(100, U'a') + U"\n" + std::u32string(59, U'b'), false},     // 160 / 2
      {std::u32string(100, U'a') + U"\n" + std::u32string(61, U'b'), true},      // 162 / 2
      {std::u32string(100, U'a') + U"\n \n" + std::u32string(57, U'b'), false},  // 160 / 2
      {std::u32string(100, U'a') + U"\n \n" + std::u32string(58, U'b'), true},   // 161 / 2
      {std::u32string(200, U' ') + U"\n\n", false},
      {U"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(singleParagraphMarker(c.text), c.single) << c.text.size();
  }
}

// Stands in for the automatic annotator's Mood analysis.
class FixedMoodTrees : public MoodTreeSource {
 public:
  std::vector<MoodTreeNode> trees;
  // Each call records its document as "subcorpus/fileName", so a test can check which kinds and
  // languages reached the Mood analysis.
  std::vector<std::string> asked;

  std::vector<MoodTreeNode> getSFLMoodTrees(const SegmenterDocument& document) override {
    asked.push_back(document.subcorpus + "/" + document.fileName);
    return trees;
  }
};

MoodTreeNode node(std::size_t start, std::size_t end, std::vector<std::string> features,
                  std::vector<MoodTreeNode> children = {}) {
  return MoodTreeNode{start, end, std::move(features), std::move(children)};
}

class SegmenterDispatchTest : public SegmenterTest {
 protected:
  SegmenterDispatchTest() {
    // "I think you know. He went." with nested clauses and nominal groups.
    moodTrees.trees = {
        node(0, 17, {"clause", "declarative"},
             {node(0, 1, {"nominal-group"}), node(2, 7, {"verbal-group"}),
              node(8, 16, {"clause", "projected"},
                   {node(8, 11, {"nominal-group"}), node(12, 16, {"verbal-group"})})}),
        node(18, 26, {"clause"}, {node(18, 20, {"nominal-group", "pronoun"})}),
    };
  }

  // Setting the language on the document makes the dispatch switch the segmenter's language, as
  // the language-switch test shows.
  std::vector<Bound> bounds(const std::string& language, std::string_view kind) {
    document.language = language;
    return segmenter.getSegmentBounds(document, kind);
  }

  SegmenterDocument document{"sub", "a.txt", "english", U"I think you know. He went."};
  FixedMoodTrees moodTrees;
};

TEST_F(SegmenterDispatchTest, KindsGiveTheirBounds) {
  const std::vector<Bound> sentences{{0, 17}, {18, 26}};
  EXPECT_EQ(bounds("english", "sentence"), sentences);
  EXPECT_EQ(bounds("english", "paragraph"), (std::vector<Bound>{{0, 26}}));
  EXPECT_EQ(textsOf(document.text, bounds("english", "word")),
            (Texts{"I", "think", "you", "know", "He", "went"}));
  EXPECT_TRUE(bounds("english", "none").empty());
  EXPECT_TRUE(bounds("english", "").empty());

  // Without a Mood analysis, "clause" falls back to sentences only for languages without
  // a parser; otherwise, and for "np", the layer gets no segments.
  EXPECT_EQ(bounds("italian", "clause"), sentences);
  EXPECT_TRUE(bounds("english", "clause").empty());
  EXPECT_TRUE(bounds("english", "np").empty());
  EXPECT_TRUE(bounds("italian", "np").empty());
}

TEST_F(SegmenterDispatchTest, MoodTreesGiveNestedBoundsInPreOrder) {
  segmenter.setMoodTreeSource(&moodTrees);
  // Nested clauses follow their parent and come before the next root, so 8–16 sits between 0–17
  // and 18–26.
  EXPECT_EQ(bounds("english", "clause"), (std::vector<Bound>{{0, 17}, {8, 16}, {18, 26}}));
  // Every nominal-group node is returned, including the one that also carries "pronoun".
  EXPECT_EQ(bounds("german", "np"), (std::vector<Bound>{{0, 1}, {8, 11}, {18, 20}}));
  // "np" asks the Mood analysis whatever the language; "clause" only with a parser.
  EXPECT_EQ(bounds("spanish", "np").size(), 3u);
  EXPECT_EQ(bounds("spanish", "clause"), (std::vector<Bound>{{0, 17}, {18, 26}}));
  // Three entries: English clause, German np and Spanish np; the Spanish clause fell back to
  // sentences without asking.
  EXPECT_EQ(moodTrees.asked, (Texts{"sub/a.txt", "sub/a.txt", "sub/a.txt"}));

  segmenter.setMoodTreeSource(nullptr);
  EXPECT_TRUE(bounds("english", "clause").empty());
}

TEST_F(SegmenterDispatchTest, SegmentsCarryTheRootFeatureOnly) {
  LayerSpec layer(LayerFolders{});
  layer.segmentation = "sentence";
  FeatureListScheme scheme("sentences", {"statement", "question"});
  SegmentData data = segmenter.getSegments(document, layer, scheme);
  EXPECT_EQ(data.form, SegmentData::Form::kSpans);
  ASSERT_EQ(data.items.size(), 2u);
  EXPECT_EQ(data.items[0].start, 0);
  EXPECT_EQ(data.items[0].end, 17);
  EXPECT_EQ(data.items[1].start, 18);
  EXPECT_EQ(data.items[1].end, 26);
  for (const SegmentItem& item : data.items) {
    // Only the scheme's name, not its features "statement" or "question", is given to each
    // segment.
    EXPECT_EQ(item.features, (Texts{"sentences"}));
  }

  layer.segmentation.reset();
  EXPECT_TRUE(segmenter.getSegments(document, layer, scheme).items.empty());
}

TEST_F(SegmenterDispatchTest, EachLanguageSwitchRereadsItsList) {
  lexicons.writeList("french", "Mme.\ttitle\n");
  document.text = U"Voir Mme. Durand. Dr. Who.";
  // French lists "Mme." as a title, so no break follows it, but "Dr." is not in that list and ends
  // its own sentence.
  EXPECT_EQ(textsOf(document.text, bounds("french", "sentence")),
            (Texts{"Voir Mme. Durand.", "Dr.", "Who."}));
  // Italian has no list: the English one, read anew, as it stands now.
  lexicons.writeList("english", "Dr.\ttitle\nMme.\tgeneral\n");
  // The rewritten English list makes both "Dr." and "Mme." non-breaking, so two sentences remain.
  EXPECT_EQ(textsOf(document.text, bounds("italian", "sentence")),
            (Texts{"Voir Mme. Durand.", "Dr. Who."}));
  // The same language again reads nothing.
  lexicons.writeList("english", "");
  EXPECT_EQ(bounds("italian", "sentence").size(), 2u);
  EXPECT_EQ(segmenter.language(), "italian");
  EXPECT_EQ(logLines.size(), 2u);
}

TEST_F(SegmenterDispatchTest, MissingEnglishListEndsTheOperation) {
  std::filesystem::remove(lexicons.dir() / "Resources/Lexicons/english/abbreviations.txt");
  // German has no list of its own, so the English one is needed; its absence throws and leaves no
  // language set.
  EXPECT_THROW(bounds("german", "sentence"), LexiconError);
  EXPECT_FALSE(segmenter.language().has_value());
  lexicons.writeList("german", "Dr\ttitle\textra\n");
  // Even with a German list, whose line has a third field, the paragraph kind ends with
  // LexiconError too.
  EXPECT_THROW(bounds("german", "paragraph"), LexiconError);
}

}  // namespace
}  // namespace lemvara
