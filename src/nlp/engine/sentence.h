// The engine's sentence: syntactic words with their annotation and the multiword tokens
// that group some of them, as in the CoNLL-U format. Character ranges count code points
// of the text the sentence was cut from; they are kNoOffset when the sentence came
// without a text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lemvara::engine {

inline constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

// One syntactic word. `head` is 0 for the root and -1 while the word is not parsed;
// unset text columns hold "_".
struct Word {
  int id = 0;
  std::string form;
  std::string lemma = "_";
  std::string upos = "_";
  std::string xpos = "_";
  std::string feats = "_";  // "Name=Value" items in the model's order, joined by "|"
  int head = -1;
  std::string deprel = "_";
  std::string deps = "_";
  std::string misc = "_";
  std::size_t start = kNoOffset;  // character range of the word's token
  std::size_t end = kNoOffset;
};

// A written token that stands for the words first..last (ids, inclusive).
struct MultiwordToken {
  int first = 0;
  int last = 0;
  std::string form;
  std::string misc = "_";
  std::size_t start = kNoOffset;
  std::size_t end = kNoOffset;
};

struct Sentence {
  std::vector<std::string> comments;            // whole comment lines, "#" included
  std::vector<Word> words;                      // ids 1..n in order
  std::vector<MultiwordToken> multiwordTokens;  // in order of `first`
  bool newDocument = false;  // the sentence begins a document (or a paragraph of raw text)

  // The multiword token that holds word `id`, or null.
  const MultiwordToken* tokenOf(int id) const;
};

// MISC helpers: the value of an item ("" when absent), and the column with the item set
// (an empty value removes it).
std::string miscValue(const std::string& misc, const std::string& name);
std::string withMisc(const std::string& misc, const std::string& name, const std::string& value);

}  // namespace lemvara::engine
