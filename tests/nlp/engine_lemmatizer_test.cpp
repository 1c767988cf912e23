// The lemmatiser: forms of the treebank come from its lexicon, unseen forms from suffix
// rules learned for the same tags.
#include <gtest/gtest.h>

#include "nlp/engine/conllu.h"
#include "nlp/engine/lemmatizer.h"
#include "support/temp_dir.h"

namespace lemvara::engine {
namespace {

Lemmatizer trained() {
  std::vector<Sentence> sentences;
  std::string error;
  EXPECT_TRUE(readConllu(testing::fileBytes(std::string(LEMVARA_SOURCE_DIR) +
                                            "/tests/nlp/fixtures/engine_english_sentences.txt"),
                         sentences, error))
      << error;
  Lemmatizer lemmatizer;
  lemmatizer.train(sentences, {});
  return lemmatizer;
}

Word word(const char* form, const char* upos, const char* xpos) {
  Word w;
  w.form = form;
  w.upos = upos;
  w.xpos = xpos;
  return w;
}

TEST(EngineLemmatizer, UsesTheLexiconThenSuffixRulesOfTheSameTags) {
  Lemmatizer lemmatizer = trained();
  struct Case {
    const char* form;
    const char* upos;
    const char* xpos;
    const char* lemma;
  };
  const Case cases[] = {
      {"saw", "VERB", "VBD", "see"},         // irregular, from the lexicon
      {"children", "NOUN", "NNS", "child"},  // irregular plural
      {"The", "DET", "DT", "the"},           // lower-cased as the treebank does
      {"THE", "DET", "DT", "the"},           // unseen casing of a known word
      {"jumped", "VERB", "VBD", "jump"},     // unseen: "-ed" goes, as in walked, played
      {"dogs", "NOUN", "NNS", "dog"},        // unseen: plural "-s" goes
      {"Mary", "PROPN", "NNP", "Mary"},      // proper nouns keep their form
      {"n't", "PART", "RB", "not"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lemmatizer.lemma(word(c.form, c.upos, c.xpos)), c.lemma) << c.form;
  }
}

TEST(EngineLemmatizer, SurvivesItsModelFile) {
  Lemmatizer lemmatizer = trained();
  ByteWriter out;
  lemmatizer.save(out);
  Lemmatizer loaded;
  ByteReader in(out.bytes());
  ASSERT_TRUE(loaded.load(in));
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(loaded.lemma(word("jumped", "VERB", "VBD")), "jump");
  EXPECT_EQ(loaded.lemma(word("saw", "VERB", "VBD")), "see");

  ByteReader cut(std::string_view(out.bytes()).substr(0, out.bytes().size() - 3));
  Lemmatizer broken;
  EXPECT_FALSE(broken.load(cut));
}

}  // namespace
}  // namespace lemvara::engine
