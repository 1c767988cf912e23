/*
 * Loads a model file's named parts into the tokenizer, tagger, lemmatizer, parser, reviser and
 * relabeller, and runs them in that order. Loading fills a fresh Engine that replaces this one
 * only when every part present loads, so a failed load leaves an empty engine whose only state is
 * lastError_.
 */
#include "nlp/engine/engine.h"

#include "core/files.h"
#include "nlp/engine/model_file.h"

namespace lemvara::engine {

bool Engine::load(const std::string& path) {
  // Every component copies what it keeps, so the file's pages are only read here and
  // given back once the model is loaded.
  MappedFile file;
  std::string error;
  // Reset so that a failed load never leaves a model loaded earlier in place.
  if (!file.open(path, error)) {
    *this = Engine();
    lastError_ = "Cannot read the language model: " + error;
    return false;
  }
  if (!loadBytes(file.bytes())) {
    lastError_ = "Cannot load the language model " + path + ": " + lastError_;
    return false;
  }
  return true;
}

bool Engine::loadBytes(std::string_view bytes) {
  *this = Engine();
  ModelFile file;
  std::string error;
  if (!file.parse(bytes, error)) {
    lastError_ = error;
    return false;
  }
  auto part = [&](const char* name, auto& component) {
    auto found = file.parts.find(name);
    // A part missing from the file is no error: its component stays as a fresh Engine has it.
    if (found == file.parts.end()) return true;
    ByteReader in(found->second);
    // A part must load, leave its reader unfailed and be read to the last byte; leftover bytes
    // count as damage.
    if (component.load(in) && in.ok() && in.atEnd()) return true;
    lastError_ = std::string("the model's ") + name + " component is damaged";
    return false;
  };
  Engine loaded;
  if (!part("TOKR", loaded.tokenizer_) || !part("TAGR", loaded.tagger_) ||
      !part("LEMM", loaded.lemmatizer_) || !part("PARS", loaded.parser_) ||
      !part("REVS", loaded.reviser_) || !part("LABL", loaded.relabeller_)) {
    // Saved first because resetting *this also clears lastError_.
    std::string message = lastError_;
    *this = Engine();
    lastError_ = message;
    return false;
  }
  *this = std::move(loaded);
  language_ = file.language;
  treebank_ = file.treebank;
  loaded_ = true;
  return true;
}

std::vector<Sentence> Engine::tokenize(std::u32string_view text) const {
  // Without a trained tokenizer the text gives no sentences at all.
  if (!tokenizer_.trained()) return {};
  return tokenizer_.tokenize(text);
}

void Engine::tag(Sentence& sentence) const {
  tagger_.tag(sentence);
  // The tagger always runs; the lemmatizer only when its part was loaded and trained.
  if (lemmatizer_.trained()) lemmatizer_.lemmatize(sentence);
}

void Engine::parse(Sentence& sentence) const {
  parser_.parse(sentence);
  if (!parser_.trained()) return;
  if (reviser_.trained()) reviser_.revise(sentence);
  if (relabeller_.trained()) relabeller_.relabel(sentence);
}

void Engine::tag(std::vector<Sentence>& sentences) const {
  // The batch forms run each stage over every sentence before the next stage starts.
  for (Sentence& s : sentences) tagger_.tag(s);
  if (lemmatizer_.trained()) {
    for (Sentence& s : sentences) lemmatizer_.lemmatize(s);
  }
}

void Engine::parse(std::vector<Sentence>& sentences) const {
  for (Sentence& s : sentences) parser_.parse(s);
  // Revision and relabelling run only on top of a trained parser.
  if (!parser_.trained()) return;
  if (reviser_.trained()) {
    for (Sentence& s : sentences) reviser_.revise(s);
  }
  if (relabeller_.trained()) {
    for (Sentence& s : sentences) relabeller_.relabel(s);
  }
}

}  // namespace lemvara::engine
