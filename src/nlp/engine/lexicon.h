// What English dictionaries say about a word the treebank may never have shown: the
// parts of speech WordNet gives its lower-case form, directly or once an inflection is
// detached (WordNet's detachment rules and exception lists: "cities" is a plural of the noun
// "city", "ran" a past form of the verb "run"), and how a word list writes it (lower case
// only, capitalised only, both, or not at all). Built once at training time from the WordNet
// folder and the word list, stored inside the tagger and looked up by the hash of the
// lower-case form with no file access. Forms are kept as 32-bit fingerprints of that hash,
// bucketed by their top 16 bits, with one byte per form that indexes a small table of
// classes (about 3 bytes per form in memory and in the model file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nlp/engine/byte_io.h"

namespace lemvara::engine {

class Lexicon {
 public:
  // Class bits. The parts of speech of the form itself:
  static constexpr std::uint16_t kNoun = 1, kVerb = 2, kAdjective = 4, kAdverb = 8;
  // The inflection rules that reach a WordNet base form:
  static constexpr std::uint16_t kPlural = 16;        // noun "-s" (or a listed irregular plural)
  static constexpr std::uint16_t kVerbS = 32;         // verb "-s"
  static constexpr std::uint16_t kVerbIng = 64;       // verb "-ing"
  static constexpr std::uint16_t kVerbEd = 128;       // verb "-ed" (or a listed irregular form)
  static constexpr std::uint16_t kComparative = 256;  // adjective or adverb "-er"/"-est"
  static constexpr std::uint16_t kPartsMask = 511;
  // How the word list writes the form (bits 9-10): absent, lower case only, capitalised
  // only, both.
  static constexpr int kCaseShift = 9;
  static constexpr std::uint16_t kListLower = 1 << kCaseShift, kListCapital = 2 << kCaseShift;
  static constexpr std::uint16_t kCaseMask = kListLower | kListCapital;

  // Reads index.{noun,verb,adj,adv} and {noun,verb,adj,adv}.exc from `wordnetDir` and the
  // word list (one word a line, in its usual capitalisation) from `wordListPath`; an empty
  // path leaves that source out. False with error() naming the file when one cannot be
  // read.
  bool build(const std::string& wordnetDir, const std::string& wordListPath);

  // The class of a word from its lower-case form (lowerText) and that form's hash
  // (hashText of it): the class stored for the form, or else the inflection marks that the
  // detachment rules reach from it ("dogs" when only "dog" is stored); 0 when nothing
  // knows it.
  std::uint16_t classOf(std::uint64_t lowerHash, std::string_view lower) const;
  // The same from the written form, lower-cased here.
  std::uint16_t classOfForm(std::string_view form) const;

  bool empty() const { return low_.empty(); }
  std::size_t size() const { return low_.size(); }
  const std::string& error() const { return error_; }

  void save(ByteWriter& out) const;
  bool load(ByteReader& in);

 private:
  static constexpr int kBuckets = 1 << 16;
  std::uint16_t classOf(std::uint64_t lowerHash) const;  // the stored class only

  std::vector<std::uint32_t> start_;    // kBuckets + 1 offsets into low_ and code_
  std::vector<std::uint16_t> low_;      // the fingerprint's low 16 bits, sorted per bucket
  std::vector<std::uint8_t> code_;      // index into palette_
  std::vector<std::uint16_t> palette_;  // the distinct classes
  std::string error_;
};

}  // namespace lemvara::engine
