// The tokeniser on the texts its rules were written for: contractions, elisions,
// abbreviations and initials, numbers and symbols, and sentence ends.
#include "nlp/tokeniser.h"

#include <gtest/gtest.h>

#include "nlp/nlp_fixtures.h"

namespace lemvara {
namespace {

using testing::LexiconFolder;
using testing::textsOf;
using Texts = std::vector<std::string>;

class TokeniserTest : public ::testing::Test {
 protected:
  TokeniserTest() {
    lexicons.writeList("english", "Dr.\ttitle\ne.g.\tgeneral\np.m.\tmixed\n");
    lexicons.writeList("french", "M.\ttitle\n");
  }

  Texts tokens(const std::string& text, const std::string& lang, bool preservePunct) {
    std::u32string u = toU32(text);
    return textsOf(u, tokeniser.getTokenBounds(u, lang, preservePunct));
  }

  Texts sentences(const std::string& text, const std::string& lang = "english") {
    std::u32string u = toU32(text);
    return textsOf(u, tokeniser.getSentenceBounds(u, lang));
  }

  LexiconFolder lexicons;
  Tokeniser tokeniser{lexicons.applicationFolder()};
};

TEST_F(TokeniserTest, TokensOfSampleTexts) {
  struct Case {
    const char* lang;
    bool punct;
    const char* text;
    Texts expected;
  } cases[] = {
      // English contractions, only visible when punctuation is kept.
      {"english", true, "don't stop", {"do", "n't", "stop"}},
      {"english", false, "don't stop", {"don", "t", "stop"}},
      {"english", true, "can't", {"ca", "n't"}},
      {"english", true, "John's car", {"John", "'s", "car"}},
      {"english",
       true,
       "we're I'm you've he'd",
       {"we", "'re", "I", "'m", "you", "'ve", "he", "'d"}},
      {"english", true, "I\u2019ve won\u2019t", {"I", "\u2019ve", "wo", "n\u2019t"}},
      {"english", true, "n't", {"n't"}},  // no empty token is left before a bare "n't"
      {"english", true, "rock 'n' roll", {"rock", "'", "n", "'", "roll"}},
      {"english", true, "'t is", {"'", "t", "is"}},
      // French elision keeps the apostrophe on the elided word.
      {"french", true, "l'homme", {"l'", "homme"}},
      {"french", false, "qu'il d\u2019abord", {"qu'", "il", "d\u2019", "abord"}},
      {"french",
       true,
       "aujourd'hui presqu'\u00eele prud'homme",
       {"aujourd'hui", "presqu'\u00eele", "prud'homme"}},
      {"french", true, "O'Brien", {"O'", "Brien"}},
      {"french", true, "l' homme", {"l", "'", "homme"}},  // no letter after the apostrophe
      {"english", true, "O'Brien", {"O'Brien"}},
      {"italian", true, "O'Brien", {"O'Brien"}},
      {"english", true, "O\u2019Brien", {"O", "\u2019", "Brien"}},
      // Periods inside words and numbers, symbols inside tokens.
      {"english",
       true,
       "It costs $5.50 (50% off).",
       {"It", "costs", "$5.50", "(", "50%", "off", ")", "."}},
      {"english",
       true,
       "U.S.A end.Next .5 AT&T e-mail",
       {"U.S.A", "end.Next", ".5", "AT&T", "e-mail"}},
      {"english", true, "wait... what", {"wait..", ".", "what"}},
      {"english",
       true,
       "a/b: [c]; \"d\"?!",
       {"a", "/", "b", ":", "[", "c", "]", ";", "\"", "d", "\"", "?", "!"}},
      {"english",
       true,
       "\u201cYes,\u201d she said \u2018so\u2019",
       {"\u201c", "Yes", ",", "\u201d", "she", "said", "\u2018", "so", "\u2019"}},
      {"english", false, "Hello, world! (Again)", {"Hello", "world", "Again"}},
      // A period before other punctuation stays inside its token.
      {"english", true, "(Again.)", {"(", "Again.", ")"}},
      // Abbreviations and initials.
      {"english", true, "Dr. Smith left.", {"Dr.", "Smith", "left", "."}},
      {"english", true, "J. Smith", {"J.", "Smith"}},
      {"english", true, "e.g. this", {"e.g.", "this"}},
      {"english", true, "Mr. Smith", {"Mr", ".", "Smith"}},       // not listed
      {"english", true, "He met Dr.", {"He", "met", "Dr", "."}},  // the last period stays
      {"english", true, "I saw J.", {"I", "saw", "J", "."}},
      {"english", false, "Dr. Smith", {"Dr", "Smith"}},
      // A language without a list of its own uses the English one.
      {"german", true, "Dr. M\u00fcller", {"Dr.", "M\u00fcller"}},
      {"french", true, "Dr. Dupont", {"Dr", ".", "Dupont"}},
      // Nothing to cut.
      {"english", true, "", {}},
      {"english", true, " \n\t\u00a0", {}},
      {"english", true, "word", {"word"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokens(c.text, c.lang, c.punct), c.expected) << c.lang << ": " << c.text;
  }
}

TEST_F(TokeniserTest, OffsetsCountCodePoints) {
  std::u32string text = toU32("\u00e9\U0001F600 x.\n\u6f22\u5b57");
  EXPECT_EQ(tokeniser.getTokenBounds(text, "english", true),
            (std::vector<Bound>{{0, 2}, {3, 4}, {4, 5}, {6, 8}}));
}

// Decomposed text: a combining mark stays with the character before it, in a word and on
// a punctuation mark, and a marked "!" still ends its sentence.
TEST_F(TokeniserTest, CombiningMarksStayWithTheirBase) {
  const std::string text = "My re\u0301sume\u0301 \"\u0301hi\" is here!\u0302 Then na\u0308ive";
  EXPECT_EQ(tokens(text, "english", true),
            (Texts{"My", "re\u0301sume\u0301", "\"\u0301", "hi", "\"", "is", "here", "!\u0302",
                   "Then", "na\u0308ive"}));
  EXPECT_EQ(tokens(text, "english", false),
            (Texts{"My", "re\u0301sume\u0301", "hi", "is", "here", "Then", "na\u0308ive"}));
  EXPECT_EQ(sentences(text),
            (Texts{"My re\u0301sume\u0301 \"\u0301hi\" is here!\u0302", "Then na\u0308ive"}));
  // Offsets count the marks as characters of their own.
  std::u32string u = toU32("e\u0301!\u0301\u0302 x");
  EXPECT_EQ(tokeniser.getTokenBounds(u, "english", true),
            (std::vector<Bound>{{0, 2}, {2, 5}, {6, 7}}));
}

TEST_F(TokeniserTest, EmptyLanguageKeepsTheCurrentOne) {
  EXPECT_FALSE(tokeniser.language().has_value());
  // No language yet: no list, no contraction rule.
  EXPECT_EQ(tokens("J. don't", "", true), (Texts{"J", ".", "don", "'", "t"}));
  tokens("x", "french", false);
  EXPECT_EQ(tokens("l'eau", "", true), (Texts{"l'", "eau"}));
  EXPECT_EQ(tokeniser.language(), "french");
}

TEST_F(TokeniserTest, EmptyListJoinsNoPeriod) {
  LexiconFolder bare;
  bare.writeList("english", "\n  \n");
  Tokeniser plain(bare.applicationFolder());
  std::u32string text = toU32("J. Smith met Dr. Who. Don't.");
  EXPECT_EQ(textsOf(text, plain.getTokenBounds(text, "english", true)),
            (Texts{"J", ".", "Smith", "met", "Dr", ".", "Who", ".", "Do", "n't", "."}));
}

TEST_F(TokeniserTest, SentencesOfSampleTexts) {
  struct Case {
    const char* text;
    Texts expected;
  } cases[] = {
      {"Dr. Smith left.", {"Dr. Smith left."}},
      {"Mr. Smith left.", {"Mr.", "Smith left."}},
      {"See J. Smith. He waved!", {"See J. Smith.", "He waved!"}},
      {"Why? Because.", {"Why?", "Because."}},
      {"wait... what", {"wait...", "what"}},
      {"Title\n\nBody text", {"Title", "Body text"}},
      {"Title\r\n\r\nBody text", {"Title", "Body text"}},
      {"Title\nBody text", {"Title\nBody text"}},
      {"No end at all", {"No end at all"}},
      {"One. ", {"One."}},
      {"", {}},
      {"  \n\n ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(sentences(c.text), c.expected) << c.text;
}

TEST_F(TokeniserTest, TokenisedSentencesHoldTheirTokens) {
  std::u32string text = toU32("Dr. Smith left. Then he ate");
  auto result = tokeniser.getTokenisedSentences(text);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(textsOf(text, result[0]), (Texts{"Dr.", "Smith", "left", "."}));
  EXPECT_EQ(textsOf(text, result[1]), (Texts{"Then", "he", "ate"}));
  EXPECT_EQ(tokeniser.language(), "english");
}

}  // namespace
}  // namespace lemvara
