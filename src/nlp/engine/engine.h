// The built-in language engine: loads one model file and turns raw text into sentences of
// words with their character ranges, universal tags, features, lemmas, heads and
// dependency relations; this is what the document tagging of a project calls.
//
//   Engine engine;
//   if (!engine.load(path)) report(engine.lastError());
//   std::vector<Sentence> sentences = engine.tokenize(text);  // words, ranges, multiword tokens
//   for (Sentence& s : sentences) { engine.tag(s); engine.parse(s); }
//
// A loaded engine is read-only: tokenize, tag and parse may run on several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nlp/engine/lemmatizer.h"
#include "nlp/engine/parser.h"
#include "nlp/engine/relabeller.h"
#include "nlp/engine/sentence.h"
#include "nlp/engine/tagger.h"
#include "nlp/engine/tokenizer.h"
#include "nlp/engine/tree_reviser.h"

namespace lemvara::engine {

class Engine {
 public:
  // Loads a model file. False, with lastError() set and the engine empty, when the file
  // cannot be read or is not a whole model file of this version.
  bool load(const std::string& path);
  bool loadBytes(std::string_view bytes);
  const std::string& lastError() const { return lastError_; }

  bool loaded() const { return loaded_; }
  const std::string& language() const { return language_; }
  const std::string& treebank() const { return treebank_; }
  bool hasTokenizer() const { return tokenizer_.trained(); }
  bool hasTagger() const { return tagger_.trained(); }
  bool hasParser() const { return parser_.trained(); }
  bool hasReviser() const { return reviser_.trained(); }
  bool hasRelabeller() const { return relabeller_.trained(); }

  // The sentences of a raw text; every token carries its range in `text` (code points).
  // Empty without a tokenizer.
  std::vector<Sentence> tokenize(std::u32string_view text) const;
  // Sets universal tag, treebank tag, features and lemma of every word.
  void tag(Sentence& sentence) const;
  // Sets head and relation of every word of a tagged sentence. Where the model has them,
  // a reviser then re-attaches punctuation and moves words once the tree is whole, and a
  // relabeller chooses every relation again from the finished tree.
  void parse(Sentence& sentence) const;
  // The same for the sentences of a document, one stage at a time over all of them: each
  // stage's weight tables then stay in the processor's caches instead of evicting one
  // another's (about a fifth faster than sentence by sentence). The results are the same.
  void tag(std::vector<Sentence>& sentences) const;
  void parse(std::vector<Sentence>& sentences) const;

 private:
  bool loaded_ = false;
  std::string lastError_;
  std::string language_;
  std::string treebank_;
  Tokenizer tokenizer_;
  Tagger tagger_;
  Lemmatizer lemmatizer_;
  Parser parser_;
  TreeReviser reviser_;   // optional: a model without one keeps the parser's trees
  Relabeller relabeller_;  // optional: a model without one keeps the parser's relations
};

}  // namespace lemvara::engine
