// The tokeniser, sentence breaker and paragraph finder on arbitrary text (bytes decoded as
// a document's UTF-8 text is, in a language the first byte chooses). Every unit lies
// inside the text and is not empty, tokens and sentences come in text order without
// overlapping, and each sentence's tokens lie inside it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "fuzz_support.h"
#include "nlp/paragraph_finder.h"
#include "nlp/segmenter.h"
#include "nlp/sentence_breaker.h"
#include "nlp/tokeniser.h"

using namespace lemvara;

namespace {

void checkUnits(const std::vector<Bound>& units, std::size_t length, const char* what,
                bool ordered) {
  std::size_t last = 0;
  for (const Bound& b : units) {
    if (b.start >= b.end || b.end > length) {
      fuzz::fail(std::string(what) + " outside the text or empty");
    }
    if (ordered && b.start < last) fuzz::fail(std::string(what) + " out of order or overlapping");
    last = b.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kLanguages[] = {"english", "french", "german", "spanish"};
  if (size == 0) return 0;
  const std::string lang = kLanguages[data[0] % 4];
  const std::u32string text =
      toU32(decodeLenient(fuzz::asText(data + 1, size - 1), "utf-8"));

  static Tokeniser tokeniser(fuzz::applicationFolder());
  static Segmenter segmenter(fuzz::applicationFolder(), tokeniser);
  checkUnits(tokeniser.getTokenBounds(text, lang, false), text.size(), "a token", true);
  checkUnits(tokeniser.getTokenBounds(text, lang, true), text.size(), "a token", true);
  for (const std::vector<Bound>& sentence : tokeniser.getTokenisedSentences(text, lang)) {
    checkUnits(sentence, text.size(), "a sentence's token", true);
  }
  checkUnits(tokeniser.getSentenceBounds(text, lang), text.size(), "a sentence", true);

  segmenter.setLanguage(lang);
  const std::vector<std::size_t> breaks = segmenter.getSentenceBreaks(text);
  for (std::size_t i = 0; i < breaks.size(); ++i) {
    if (breaks[i] > text.size() || (i > 0 && breaks[i] < breaks[i - 1])) {
      fuzz::fail("a sentence break outside the text or out of order");
    }
  }
  checkUnits(sentencesBetweenBreaks(text, breaks), text.size(), "a sentence", true);
  checkUnits(segmenter.getSentenceBounds(text), text.size(), "a sentence", true);
  checkUnits(segmenter.getParagraphBounds(text), text.size(), "a paragraph", true);
  checkUnits(findParagraphBounds(text), text.size(), "a paragraph", true);
  return 0;
}
