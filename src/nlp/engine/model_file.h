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
  std::map<std::string, std::string> components;  // four-letter name -> bytes, to write
  std::map<std::string, std::string_view> parts;  // four-letter name -> bytes, as read

  // The whole file's bytes, with `components`.
  std::string serialize() const;
  // Parses the bytes of a file into `parts`, which point into `bytes` (nothing is
  // copied); false with `error` set when they are not a whole model file of this version.
  bool parse(std::string_view bytes, std::string& error);
};

// A file mapped read-only into memory: a model is read straight from the file's pages
// instead of from a copy of them, and the pages are given back when it goes.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the whole file; false with `error` set when it cannot be opened or mapped.
  bool open(const std::string& path, std::string& error);
  std::string_view bytes() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;
};

}  // namespace lemvara::engine
