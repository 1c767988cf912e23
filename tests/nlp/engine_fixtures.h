// Shared helpers of the engine's tests: the small treebank files in tests/nlp/fixtures/,
// sentences of bare forms, and the stored bytes of a component.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "nlp/engine/byte_io.h"
#include "nlp/engine/conllu.h"
#include "nlp/engine/sentence.h"
#include "support/temp_dir.h"

namespace lemvara::engine::fixtures {

// The sentences of a CoNLL-U file of tests/nlp/fixtures/ (by default the small English
// treebank the engine's tests train on).
inline std::vector<Sentence> fixture(const std::string& name = "engine_english_sentences.txt") {
  std::vector<Sentence> sentences;
  std::string error;
  std::string text =
      lemvara::testing::fileBytes(std::string(LEMVARA_SOURCE_DIR) + "/tests/nlp/fixtures/" + name);
  EXPECT_TRUE(readConllu(text, sentences, error)) << error;
  return sentences;
}

// A sentence of words with only their forms (ids from 1).
inline Sentence words(std::initializer_list<const char*> forms) {
  Sentence s;
  for (const char* f : forms) {
    Word w;
    w.id = static_cast<int>(s.words.size()) + 1;
    w.form = f;
    s.words.push_back(w);
  }
  return s;
}

// What a component stores of itself.
template <class Component>
std::string bytesOf(const Component& component) {
  ByteWriter out;
  component.save(out);
  return out.bytes();
}

}  // namespace lemvara::engine::fixtures
