// The engine's model file: one file per language and treebank holding the trained
// components.
//
// Layout (little-endian): the eight bytes "LMVNLPM\x1A"; the format version (u32); the
// language and the treebank name (u32 length and UTF-8 bytes each); the number of
// components (u32); per component its four-letter name ("TOKR" tokenizer, "TAGR" tagger,
// "LEMM" lemmatiser, "PARS" parser), its byte length (u64) and its bytes; and last a
// checksum (u64, FNV-1a of everything before it). Reading checks each of these, so a
// foreign, truncated or damaged file is refused with a message that says which.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace lemvara::engine {

inline constexpr std::string_view kModelMagic{"LMVNLPM\x1A", 8};
inline constexpr std::uint32_t kModelVersion = 2;

struct ModelFile {
  std::string language;
  std::string treebank;
  std::map<std::string, std::string> components;  // four-letter name -> bytes

  // The whole file's bytes.
  std::string serialize() const;
  // Parses the bytes of a file; false with `error` set when they are not a whole model
  // file of this version.
  bool parse(std::string_view bytes, std::string& error);
};

}  // namespace lemvara::engine
