// The zip reader on arbitrary archive bytes: the entry list and every entry's bytes, each
// also found by its name. Writing what was read gives an archive that reads back with the
// same entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/zip_archive.h"
#include "fuzz_support.h"

using namespace lemvara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ZipWriter writer;
  try {
    const ZipReader reader = ZipReader::fromBytes(std::string(fuzz::asText(data, size)));
    for (const ZipEntry& entry : reader.entries()) {
      std::string bytes;
      try {
        bytes = reader.read(entry);
      } catch (const ZipError&) {
        continue;  // a damaged entry
      }
      // The listed size bounds what an entry may unpack to; a deflated entry whose data
      // ends early (with a checksum that fits) reads as the shorter text it holds.
      if (bytes.size() > entry.size) fuzz::fail("an entry read with more bytes than listed");
      reader.read(entry.name);
      if (!entry.name.empty()) writer.add(entry.name, bytes);
      isSafeEntryName(entry.name);
    }
  } catch (const ZipError&) {
    return 0;  // not a zip archive
  }
  const std::size_t count = writer.size();
  const ZipReader back = ZipReader::fromBytes(writer.toBytes());
  if (back.entries().size() != count) fuzz::fail("a written archive reads back another entry count");
  for (const ZipEntry& entry : back.entries()) back.read(entry);
  return 0;
}
