/*
 * Converts between nested vectors of uint32 fields and the flat little-endian bytes of a record
 * file, one function for each direction.
 */
#include "support/record_file.h"

#include <gtest/gtest.h>

namespace lemvara::testing {

std::string recordBytes(const std::vector<std::vector<std::uint32_t>>& records) {
  std::string bytes;
  for (const std::vector<std::uint32_t>& record : records) {
    for (std::uint32_t v : record) {
      // Lowest byte first: 0x01020304 becomes the bytes 04 03 02 01.
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(v >> shift));
    }
  }
  return bytes;
}

std::vector<std::vector<std::uint32_t>> records(const std::string& bytes, std::size_t width) {
  // A failed check does not stop the test; the loop bound skips any trailing bytes short of a
  // whole record.
  EXPECT_EQ(bytes.size() % (4 * width), 0u) << "not a whole number of records";
  std::vector<std::vector<std::uint32_t>> out;
  for (std::size_t at = 0; at + 4 * width <= bytes.size(); at += 4 * width) {
    std::vector<std::uint32_t> record;
    for (std::size_t field = 0; field < width; ++field) {
      std::uint32_t v = 0;
      // The field's bytes are read from last to first and shifted up each time, so the first byte
      // ends up lowest.
      for (int b = 3; b >= 0; --b) {
        v = (v << 8) |
            static_cast<unsigned char>(bytes[at + 4 * field + static_cast<std::size_t>(b)]);
      }
      record.push_back(v);
    }
    out.push_back(record);
  }
  return out;
}

}  // namespace lemvara::testing
