// The language model loader on arbitrary components. The input is the bytes of the six
// components (tokenizer, tagger, lemmatiser, parser, reviser, relabeller; see
// fuzz::splitParts, an empty part leaving its component out), put into a model file with
// a right header and checksum, so that the components' own readers are reached; the same
// input is also given whole to the loader, which must refuse it cleanly. A model that
// loads is then used as the tagging of a document uses it: a text is tokenised, tagged
// and parsed (with a sentence of given words when the model has no tokenizer), and the
// file is loaded again through its mapped file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "fuzz_support.h"
#include "nlp/engine/engine.h"
#include "nlp/engine/model_file.h"

using namespace lemvara;
using namespace lemvara::engine;

namespace {

void use(const Engine& engine) {
  std::vector<Sentence> sentences =
      engine.tokenize(toU32("The cats don't sit.  Dr. Smith ran to N.Y. today!\n\nOK?"));
  if (sentences.empty()) {
    Sentence s;
    for (const char* form : {"The", "cats", "do", "n't", "sit", "."}) {
      Word w;
      w.id = static_cast<int>(s.words.size()) + 1;
      w.form = form;
      s.words.push_back(w);
    }
    sentences.push_back(s);
  }
  engine.tag(sentences);
  engine.parse(sentences);
  for (const Sentence& s : sentences) {
    for (const Word& w : s.words) {
      if (w.head < -1 || w.head > static_cast<int>(s.words.size())) {
        fuzz::fail("a parsed word's head lies outside its sentence");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Engine engine;
  if (engine.loadBytes(fuzz::asText(data, size))) use(engine);

  static const char* const kNames[] = {"TOKR", "TAGR", "LEMM", "PARS", "REVS", "LABL"};
  const std::vector<std::string_view> parts = fuzz::splitParts(data, size, 6);
  ModelFile file;
  file.language = "english";
  file.treebank = "fuzz";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].empty()) file.components[kNames[i]] = std::string(parts[i]);
  }
  const std::string bytes = file.serialize();
  if (!engine.loadBytes(bytes)) {
    if (engine.lastError().empty()) fuzz::fail("a model refused without a message");
    return 0;
  }
  use(engine);
  const std::string path = fuzz::scratchPath("Models/fuzz.model");
  fuzz::putFile(path, bytes);
  Engine mapped;
  if (!mapped.load(path)) fuzz::fail("a model that loads from bytes fails from its file");
  use(mapped);
  return 0;
}
