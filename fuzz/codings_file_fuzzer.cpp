// The codings store reader on an arbitrary store file: the search-time partial decoding,
// the full decoding for editing, containment, and saving what was read. A store that was
// saved reads back with the same segments.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "codings_fixture.h"
#include "fuzz_support.h"
#include "store/codings.h"

using namespace lemvara;

namespace {

std::string storePath() { return fuzz::scratchPath("Annotations/sub/a.txt/L.idx"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::emptyFolder(fuzz::scratchPath("Annotations/sub/a.txt"));
  fuzz::putFile(storePath(), fuzz::asText(data, size));
  {
    Codings search(fuzz::codingsDocument(), "L", fuzz::codingsScheme());
    if (search.error()) return 0;
    DecodeNeeds needs;
    needs.features = needs.fields = needs.roles = needs.comments = true;
    search.partiallyExpandSegmentDat(needs);
    for (const Segment* s : search.getSegments()) s->getText();
  }
  Codings codings(fuzz::codingsDocument(), "L", fuzz::codingsScheme());
  if (codings.error()) fuzz::fail("a store that opened once fails the second time");
  if (!codings.expandCodings()) return 0;
  codings.ensureContainmentCalculated();
  std::size_t count = 0;
  for (Segment* s : codings.getSegments()) {
    ++count;
    s->getText();
    if (codings.getSegment(s->sid) != s) fuzz::fail("a listed segment is not found by its id");
  }
  codings.markChanged();
  if (!codings.saveCodings()) return 0;
  Codings back(fuzz::codingsDocument(), "L", fuzz::codingsScheme());
  if (back.error()) fuzz::fail("a saved store does not open: " + *back.error());
  if (!back.expandCodings()) fuzz::fail("a saved store does not decode");
  if (back.getSegments().size() != count) fuzz::fail("a saved store reads back another segment count");
  return 0;
}
