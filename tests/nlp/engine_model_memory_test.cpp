// How a loaded model holds its weights: read from the mapped file without copying it, each
// weight kept once (a feature's row or its entries, not both). These tests check that the
// compact form loses nothing: every component of the shipped model writes back exactly
// the bytes it was read from, and a mapped file analyses text as its copied bytes do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/files.h"
#include "nlp/engine/byte_io.h"
#include "nlp/engine/conllu.h"
#include "nlp/engine/engine.h"
#include "nlp/engine/model_file.h"

namespace lemvara::engine {
namespace {

const std::string kShippedModel =
    std::string(LEMVARA_SOURCE_DIR) + "/resources/Models/english-ewt.model";

template <class Component>
std::string writtenBack(std::string_view bytes) {
  Component component;
  ByteReader in(bytes);
  EXPECT_TRUE(component.load(in));
  EXPECT_TRUE(in.ok() && in.atEnd());
  ByteWriter out;
  component.save(out);
  return out.bytes();
}

TEST(EngineModelMemory, ShippedComponentsWriteBackTheBytesTheyWereReadFrom) {
  MappedFile file;
  std::string error;
  ASSERT_TRUE(file.open(kShippedModel, error)) << error;
  ModelFile model;
  ASSERT_TRUE(model.parse(file.bytes(), error)) << error;
  for (const char* name : {"TOKR", "TAGR", "LEMM", "PARS", "REVS", "LABL"}) {
    ASSERT_EQ(model.parts.count(name), 1u) << name;
  }
  // The tagger's, parser's, reviser's and relabeller's perceptrons have features kept as
  // rows; their weights must come back from the rows in the same order and values.
  EXPECT_TRUE(writtenBack<Tokenizer>(model.parts["TOKR"]) == model.parts["TOKR"]);
  EXPECT_TRUE(writtenBack<Tagger>(model.parts["TAGR"]) == model.parts["TAGR"]);
  EXPECT_TRUE(writtenBack<Lemmatizer>(model.parts["LEMM"]) == model.parts["LEMM"]);
  EXPECT_TRUE(writtenBack<Parser>(model.parts["PARS"]) == model.parts["PARS"]);
  EXPECT_TRUE(writtenBack<TreeReviser>(model.parts["REVS"]) == model.parts["REVS"]);
  EXPECT_TRUE(writtenBack<Relabeller>(model.parts["LABL"]) == model.parts["LABL"]);
}

TEST(EngineModelMemory, MappedFileAnalysesAsItsCopiedBytes) {
  Engine mapped;
  ASSERT_TRUE(mapped.load(kShippedModel)) << mapped.lastError();
  Engine copied;
  {
    const std::string bytes = readBytes(kShippedModel);
    ASSERT_TRUE(copied.loadBytes(bytes)) << copied.lastError();
  }  // the copy's bytes are gone: the engine must not point into them
  const std::u32string text = toU32(
      "Dr. Smith didn't say whether the results, published in May, would be repeated. "
      "We'll see. The committee meets again on 3 June at 10:30 am.");
  auto analyse = [&](const Engine& engine) {
    std::vector<Sentence> sentences = engine.tokenize(text);
    engine.tag(sentences);
    engine.parse(sentences);
    return writeConllu(sentences, true);
  };
  const std::string expected = analyse(copied);
  EXPECT_NE(expected.find("\troot\t"), std::string::npos);
  EXPECT_EQ(analyse(mapped), expected);

  Engine missing;
  EXPECT_FALSE(missing.load(kShippedModel + ".missing"));
  EXPECT_NE(missing.lastError().find("Cannot read the language model"), std::string::npos);
}

}  // namespace
}  // namespace lemvara::engine
