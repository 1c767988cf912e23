// The tokenizer and sentence splitter for raw text, learned from a treebank so that it
// follows the treebank's conventions (for English "don't" gives "do" "n't", "cannot"
// gives "can" "not", a possessive "'s" stands alone, punctuation is split off).
//
// Text is first cut at white space into chunks; a perceptron then decides at every
// place inside a chunk whether a token boundary falls there, from the characters around
// it and the parts of the chunk on either side. A second perceptron decides after every
// token whether the sentence ends there, from the token, the next one and the space
// between them; a blank line always ends a sentence, and so does reaching
// kMaxSentenceTokens tokens. Tokens that the treebank writes as multiword tokens are split
// into their words by a lexicon learned from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nlp/engine/byte_io.h"
#include "nlp/engine/perceptron.h"
#include "nlp/engine/sentence.h"
#include "nlp/engine/tagger.h"

namespace lemvara::engine {

struct TokenizerOptions {
  int epochs = 6;
  std::uint64_t seed = 1;
};

class Tokenizer {
 public:
  // The most tokens of one sentence. Text without sentence ends (a list of emoji, a word
  // list, a table) would otherwise be one sentence, and tagging and parsing a sentence
  // take time that grows faster than its length; cut into sentences of at most this many
  // tokens, such a text takes time in proportion to its length. A sentence that reaches
  // it ends after the token of its second half that came nearest to ending it. Real
  // sentences are shorter (the longest of the English treebank has 159 words).
  static constexpr std::size_t kMaxSentenceTokens = 250;

  // Learns from the sentences' forms, SpaceAfter items, multiword tokens and sentence
  // ends ("# newdoc" and "# newpar" comments mark paragraphs).
  void train(const std::vector<Sentence>& train, const TokenizerOptions& options,
             const TrainingLog& log);

  // The sentences of a raw text: every word with its form, every token (a word outside a
  // multiword token, or a multiword token) with its range in the text and "SpaceAfter=No"
  // when no white space follows it; comments "# newpar" (after a blank line),
  // "# sent_id" and "# text". Words are not tagged. No sentence has more than
  // kMaxSentenceTokens tokens.
  std::vector<Sentence> tokenize(std::u32string_view text) const;

  bool trained() const { return splits_.classes() == 2; }
  void save(ByteWriter& out) const;
  bool load(ByteReader& in);

 private:
  struct Chunk;
  struct RawToken;
  static std::uint64_t chunkKind(const std::u32string& lower);
  void splitFeatures(const std::u32string& lower, std::size_t j, std::uint64_t kind,
                     std::vector<std::uint64_t>& out) const;
  void endFeatures(const std::vector<RawToken>& tokens, std::size_t i, int sentenceLength,
                   std::vector<std::uint64_t>& out) const;
  std::vector<RawToken> rawTokens(std::u32string_view text) const;

  PerceptronModel splits_;     // inside a chunk: 1 = a token boundary
  PerceptronModel sentences_;  // after a token: 1 = the sentence ends
  std::unordered_map<std::string, std::vector<std::string>> multiword_;  // lower-case token
};

}  // namespace lemvara::engine
