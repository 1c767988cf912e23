// The codings store reader on an arbitrary store file: the search-time partial decoding,
// the full decoding for editing, containment, and saving what was read. A store that was
// saved reads back with the same segments.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "fuzz_support.h"
#include "store/codings.h"

using namespace lemvara;

namespace {

const std::string kText = "The cat sat on the mat.  A dog ran.\nIt barked.";

CodingsDocument document() {
  CodingsDocument doc;
  doc.subcorpus = "sub";
  doc.fileName = "a.txt";
  doc.annotationFolder = fuzz::scratchPath("Annotations/sub/a.txt");
  doc.logFolder = fuzz::scratchFolder();
  doc.schemeFolder = fuzz::scratchPath("Schemes");
  doc.loadText = [] { return std::make_shared<const std::u32string>(toU32(kText)); };
  return doc;
}

std::shared_ptr<CodingsScheme> scheme() {
  return std::make_shared<FeatureListScheme>("root", std::vector<std::string>{"a", "b", "c"});
}

std::string storePath() { return fuzz::scratchPath("Annotations/sub/a.txt/L.idx"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::emptyFolder(fuzz::scratchPath("Annotations/sub/a.txt"));
  fuzz::putFile(storePath(), fuzz::asText(data, size));
  {
    Codings search(document(), "L", scheme());
    if (search.error()) return 0;
    DecodeNeeds needs;
    needs.features = needs.fields = needs.roles = needs.comments = true;
    search.partiallyExpandSegmentDat(needs);
    for (const Segment* s : search.getSegments()) s->getText();
  }
  Codings codings(document(), "L", scheme());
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
  Codings back(document(), "L", scheme());
  if (back.error()) fuzz::fail("a saved store does not open: " + *back.error());
  if (!back.expandCodings()) fuzz::fail("a saved store does not decode");
  if (back.getSegments().size() != count) fuzz::fail("a saved store reads back another segment count");
  return 0;
}
