// The CoNLL-U reader of the engine's tool (training and evaluation treebanks, gold-token
// input) on arbitrary text: sentences that read are written and read back to the same
// text, and their document text is made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "nlp/engine/conllu.h"

using namespace lemvara;
using namespace lemvara::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Sentence> sentences;
  std::string error;
  if (!readConllu(fuzz::asText(data, size), sentences, error)) {
    // The sentences read before the fault are not checked as a whole file's are.
    if (error.empty()) fuzz::fail("a refused treebank without a message");
    return 0;
  }
  const std::string written = writeConllu(sentences, false);
  std::vector<Sentence> back;
  if (!readConllu(written, back, error)) fuzz::fail("written sentences do not read back: " + error);
  if (writeConllu(back, false) != written) fuzz::fail("written sentences read back otherwise");
  const std::u32string text = documentText(sentences);
  for (const Sentence& s : sentences) {
    for (const Word& w : s.words) {
      if (w.start != kNoOffset && (w.end < w.start || w.end > text.size())) {
        fuzz::fail("a word's range lies outside the document text");
      }
    }
  }
  writeConllu(sentences, true);
  return 0;
}
