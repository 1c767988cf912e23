// Helpers for the codings store tests: a document in a temporary project folder, and a
// byte builder for store files written by hand from the file layout, independently of
// the store's own writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "store/codings.h"
#include "support/temp_dir.h"

namespace lemvara::testing {

// A document "sub/a.txt" of a project in a temporary folder, with its annotation folder
// made and its log in the project folder.
struct CodingsWorld {
  TempDir dir;
  std::string text = "The cat sat.  A dog ran.\n";
  int textLoads = 0;

  std::string annotationFolder() const { return dir / "Annotations/sub/a.txt"; }
  std::string idxPath(const std::string& layer = "L") const {
    return annotationFolder() + "/" + layer + ".idx";
  }
  std::string log() const { return fileBytes(dir / "LOG.txt"); }

  CodingsDocument document() {
    std::filesystem::create_directories(annotationFolder());
    CodingsDocument doc;
    doc.subcorpus = "sub";
    doc.fileName = "a.txt";
    doc.annotationFolder = annotationFolder();
    doc.logFolder = dir.path();
    doc.schemeFolder = dir / "Schemes";
    doc.loadText = [this] {
      ++textLoads;
      return std::make_shared<const std::u32string>(toU32(text));
    };
    return doc;
  }

  std::shared_ptr<FeatureListScheme> scheme(std::vector<std::string> others = {"a", "b", "c"}) {
    return std::make_shared<FeatureListScheme>("root", std::move(others));
  }

  std::unique_ptr<Codings> open(std::shared_ptr<CodingsScheme> scheme,
                                const CreationPlan& plan = {}, const std::string& layer = "L") {
    return std::make_unique<Codings>(document(), layer, std::move(scheme), plan);
  }
};

// Little-endian byte builder.
class Bytes {
 public:
  Bytes& u8(std::uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u16(std::uint16_t v) { return u8(v & 0xff).u8(v >> 8); }
  Bytes& u32(std::uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
  Bytes& u64(std::uint64_t v) { return u32(v & 0xffffffffu).u32(v >> 32); }
  Bytes& text(const std::string& t) {
    bytes_ += t;
    return *this;
  }
  Bytes& raw(const std::string& b) { return text(b); }
  const std::string& str() const { return bytes_; }

 private:
  std::string bytes_;
};

// One segment record: identifier, parent, start, end, flags, padding, then the words
// as given (most significant first).
inline std::string record(std::uint16_t sid, std::uint16_t parent, std::uint32_t start,
                          std::uint32_t end, std::uint8_t flags,
                          const std::vector<std::uint64_t>& wordsMostSignificantFirst) {
  Bytes b;
  b.u16(sid).u16(parent).u32(start).u32(end).u8(flags).u8(0).u8(0).u8(0);
  for (std::uint64_t w : wordsMostSignificantFirst) b.u64(w);
  return b.str();
}

// A whole store file from its W and five blocks.
inline std::string storeFile(std::uint32_t words, const std::string& names,
                             const std::string& records, const std::string& fields = "",
                             const std::string& roles = "", const std::string& comments = "") {
  Bytes b;
  b.u32(words)
      .u32(static_cast<std::uint32_t>(names.size()))
      .u32(static_cast<std::uint32_t>(records.size()))
      .u32(static_cast<std::uint32_t>(fields.size()))
      .u32(static_cast<std::uint32_t>(roles.size()))
      .u32(static_cast<std::uint32_t>(comments.size()));
  b.raw(names).raw(records).raw(fields).raw(roles).raw(comments);
  return b.str();
}

}  // namespace lemvara::testing
