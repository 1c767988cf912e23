// CoNLL-U reading and writing, and the document text that sentence ranges count in.
#include <gtest/gtest.h>

#include "core/encoding.h"
#include "nlp/engine/conllu.h"
#include "support/temp_dir.h"

namespace lemvara::engine {
namespace {

// Returns the raw bytes of a file in tests/nlp/fixtures/.
std::string fixture(const char* name) {
  return testing::fileBytes(std::string(LEMVARA_SOURCE_DIR) + "/tests/nlp/fixtures/" + name);
}

TEST(EngineConllu, ReadsWordsMultiwordTokensAndCommentsAndWritesThemBack) {
  std::string text = fixture("engine_french_sentences.txt");
  std::vector<Sentence> sentences;
  std::string error;
  ASSERT_TRUE(readConllu(text, sentences, error)) << error;
  ASSERT_EQ(sentences.size(), 2u);
  const Sentence& second = sentences[1];
  // Only the first sentence of the fixture starts a new document.
  EXPECT_FALSE(second.newDocument);
  EXPECT_TRUE(sentences[0].newDocument);
  ASSERT_EQ(second.words.size(), 8u);
  ASSERT_EQ(second.multiwordTokens.size(), 2u);
  // The second multiword token covers words 5 to 6 inclusive, with the surface form "du".
  EXPECT_EQ(second.multiwordTokens[1].first, 5);
  EXPECT_EQ(second.multiwordTokens[1].last, 6);
  EXPECT_EQ(second.multiwordTokens[1].form, "du");
  // tokenOf gives the multiword token that contains a word id, or null when the word stands as its
  // own token.
  EXPECT_EQ(second.tokenOf(6), &second.multiwordTokens[1]);
  EXPECT_EQ(second.tokenOf(7), nullptr);
  EXPECT_EQ(second.words[3].lemma, "sortir");
  EXPECT_EQ(second.words[3].head, 0);
  EXPECT_EQ(second.words[6].misc, "SpaceAfter=No");
  // Written back without token ranges, the output matches the input byte for byte, so comments,
  // multiword lines and misc fields all survive.
  EXPECT_EQ(writeConllu(sentences, false), text);
}

TEST(EngineConllu, SkipsEmptyNodes) {
  // The "1.1" line has a decimal id; it is dropped, and the words after it keep their places.
  std::string text =
      "1\tGo\tgo\tVERB\t_\t_\t0\troot\t_\t_\n"
      "1.1\tgone\tgo\tVERB\t_\t_\t_\t_\t0:root\t_\n"
      "2\t.\t.\tPUNCT\t_\t_\t1\tpunct\t_\t_\n\n";
  std::vector<Sentence> sentences;
  std::string error;
  ASSERT_TRUE(readConllu(text, sentences, error)) << error;
  ASSERT_EQ(sentences.size(), 1u);
  ASSERT_EQ(sentences[0].words.size(), 2u);
  EXPECT_EQ(sentences[0].words[1].form, ".");
}

TEST(EngineConllu, RefusesMalformedLinesNamingTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The cases are a line with nine fields, an id that jumps from 1 to 3, a head that is not a
  // number, a head beyond the sentence's one word, a range whose end comes before its start, and a
  // comment with no words after it, reported at the blank line that ends it.
  const Case cases[] = {
      {"1\tGo\tgo\tVERB\t_\t_\t0\troot\t_\n\n", "line 1: expected 10"},
      {"1\tGo\tgo\tVERB\t_\t_\t0\troot\t_\t_\n3\tx\tx\tX\t_\t_\t1\tdep\t_\t_\n\n",
       "line 2: word id \"3\" out of order"},
      {"# c\n1\tGo\tgo\tVERB\t_\t_\tx\troot\t_\t_\n\n", "line 2: bad head \"x\""},
      {"1\tGo\tgo\tVERB\t_\t_\t5\troot\t_\t_\n\n", "head 5 of word 1 lies outside"},
      {"2-1\tdu\t_\t_\t_\t_\t_\t_\t_\t_\n\n", "line 1: bad multiword token id"},
      {"# only a comment\n\n", "line 2: a sentence without words"},
  };
  for (const Case& c : cases) {
    std::vector<Sentence> sentences;
    std::string error;
    EXPECT_FALSE(readConllu(c.text, sentences, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(EngineConllu, WritesTokenRangesOnTokensOnly) {
  std::vector<Sentence> sentences;
  std::string error;
  ASSERT_TRUE(readConllu(fixture("engine_french_sentences.txt"), sentences, error)) << error;
  std::u32string text = documentText(sentences);
  // Sentences without a newdoc mark are joined by one space.
  EXPECT_EQ(toUtf8(text), "Il parle du livre. Du pain sort du four.");
  std::string out = writeConllu(sentences, true);
  // In "Il parle du livre." "du" runs from code point 9 to 11; only the multiword line gets the
  // range.
  EXPECT_NE(out.find("3-4\tdu\t_\t_\t_\t_\t_\t_\t_\tTokenRange=9:11\n"), std::string::npos) << out;
  // The words inside a multiword token get no range.
  EXPECT_NE(out.find("3\tde\tde\tADP\t_\t_\t5\tcase\t_\t_\n"), std::string::npos);
  // The range is appended to the existing misc items after "|": "livre" spans 12 to 17.
  EXPECT_NE(out.find("5\tlivre\tlivre\tNOUN\t_\tNumber=Sing\t2\tobl\t_\t"
                     "SpaceAfter=No|TokenRange=12:17\n"),
            std::string::npos);
  // The second sentence begins after "." at 17 and a space at 18, so "Du" spans 19 to 21.
  EXPECT_NE(out.find("1-2\tDu\t_\t_\t_\t_\t_\t_\t_\tTokenRange=19:21\n"), std::string::npos);
}

TEST(EngineConllu, DocumentTextRangesPointAtTheTokens) {
  // The first sentence's text has two spaces; the second has no text comment and is
  // rebuilt from its tokens.
  std::string conllu =
      "# text = Hello  world!\n"
      "1\tHello\t_\t_\t_\t_\t_\t_\t_\t_\n"
      "2\tworld\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
      "3\t!\t_\t_\t_\t_\t_\t_\t_\t_\n\n"
      "1\tYes\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
      "2\t.\t_\t_\t_\t_\t_\t_\t_\t_\n\n"
      "# newdoc\n"
      "# text = this text does not match\n"
      "1\tNew\t_\t_\t_\t_\t_\t_\t_\t_\n\n";
  std::vector<Sentence> sentences;
  std::string error;
  ASSERT_TRUE(readConllu(conllu, sentences, error)) << error;
  std::u32string text = documentText(sentences);
  // The first text comment is kept with its double space; the second sentence is rebuilt from
  // forms, with SpaceAfter=No giving "Yes."; a newdoc mark is preceded by "\n\n", and the
  // mismatching text comment yields to the forms.
  EXPECT_EQ(toUtf8(text), "Hello  world! Yes.\n\nNew");
  for (const Sentence& s : sentences) {
    for (const Word& w : s.words) {
      ASSERT_LE(w.end, text.size());
      EXPECT_EQ(toUtf8(text.substr(w.start, w.end - w.start)), w.form);
    }
  }
  // "Hello" plus two spaces is 7 code points, so "world" starts at 7.
  EXPECT_EQ(sentences[0].words[1].start, 7u);
  // "Hello  world! " is 14 code points, "Yes" takes 14 to 17, and "." starts at 17.
  EXPECT_EQ(sentences[1].words[1].start, 17u);
}

TEST(EngineConllu, MiscItemsAreSetReplacedAndRemoved) {
  // On "_" the item becomes the whole field; an existing key is replaced where it stands.
  EXPECT_EQ(withMisc("_", "TokenRange", "1:2"), "TokenRange=1:2");
  EXPECT_EQ(withMisc("SpaceAfter=No|TokenRange=0:1", "TokenRange", "3:4"),
            "SpaceAfter=No|TokenRange=3:4");
  // An empty value removes the item, and a field left empty becomes "_".
  EXPECT_EQ(withMisc("SpaceAfter=No", "SpaceAfter", ""), "_");
  EXPECT_EQ(miscValue("A=1|SpaceAfter=No", "SpaceAfter"), "No");
  // Keys match whole, never as a prefix of a longer key.
  EXPECT_EQ(miscValue("SpaceAfterX=No", "SpaceAfter"), "");
  // Only the item SpaceAfter=No turns spacing off; "_" leaves it on.
  EXPECT_FALSE(spaceAfter("Gloss=x|SpaceAfter=No"));
  EXPECT_TRUE(spaceAfter("_"));
}

}  // namespace
}  // namespace lemvara::engine
