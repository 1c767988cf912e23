// The stored token data of a document on arbitrary bytes: "UDToken.tok" with its ".tags"
// and ".lemmas" companions and "sentence.dat", given as four parts of one input (see
// fuzz::splitParts). The tokens are then taken per sentence, as statistics take them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files.h"
#include "fuzz_support.h"
#include "services/project_operations.h"
#include "store/tag_reader.h"

using namespace lemvara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = fuzz::splitParts(data, size, 4);
  const std::string folder = fuzz::scratchPath("Annotations/sub/a.txt");
  const std::string tokenFile = folder + "/UDToken.tok";
  fuzz::putFile(tokenFile, parts[0]);
  fuzz::putFile(tokenFile + ".tags", parts[1]);
  fuzz::putFile(tokenFile + ".lemmas", parts[2]);
  fuzz::putFile(folder + "/" + kSentenceFile, parts[3]);

  std::vector<TokenRecord> tokens;
  try {
    tokens = TagReader::readTagData(tokenFile);
  } catch (const std::runtime_error&) {
    return 0;  // a damaged token file, named in the message
  }
  std::string error;
  std::optional<std::vector<Bound>> sentences =
      readSentenceFile(folder + "/" + kSentenceFile, error);
  if (!sentences) {
    if (error.empty()) fuzz::fail("a refused sentence file without a reason");
    return 0;
  }
  std::vector<TokenRange> ranges;
  for (const Bound& b : *sentences) {
    ranges.emplace_back(static_cast<std::int64_t>(b.start), static_cast<std::int64_t>(b.end));
  }
  std::sort(ranges.begin(), ranges.end());
  std::sort(tokens.begin(), tokens.end(), [](const TokenRecord& a, const TokenRecord& b) {
    return a.start < b.start || (a.start == b.start && a.end < b.end);
  });
  std::size_t taken = 0;
  for (const auto& list : TagReader::getTokensPerRange(tokens, ranges)) taken += list.size();
  if (TagReader::getTokensInRanges(tokens, ranges).size() > tokens.size()) {
    fuzz::fail("a token taken twice by getTokensInRanges");
  }
  if (TagReader::getTokensInOverlappingRanges(tokens, ranges).size() > taken) {
    fuzz::fail("getTokensInOverlappingRanges took more than the ranges hold");
  }
  return 0;
}
