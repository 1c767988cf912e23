// Files of fixed-size records of little-endian uint32 fields, as the token file (four
// fields: start, end, tag line, lemma line) and the sentence file (two: start, end) are
// laid out; tests write and read them here independently of the system's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lemvara::testing {

// The bytes of the records, every field as four little-endian bytes.
std::string recordBytes(const std::vector<std::vector<std::uint32_t>>& records);

// The records of `bytes`, `width` fields each; a failure is added to the test when the
// bytes are not a whole number of records.
std::vector<std::vector<std::uint32_t>> records(const std::string& bytes, std::size_t width);

}  // namespace lemvara::testing
