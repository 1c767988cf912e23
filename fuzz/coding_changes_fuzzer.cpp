// The change text of "changeCodings" on arbitrary bytes: each line is applied to a store
// of three segments as the annotation editor's changes are, the store is saved, and a
// saved store must read back with the same segments. The sentence bounds the editor lays
// the text out with are then widened over the changed segments.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "codings_fixture.h"
#include "fuzz_support.h"
#include "services/coding_changes.h"
#include "services/project_operations.h"
#include "store/codings.h"

using namespace lemvara;

namespace {

struct Span {
  std::int64_t start, end;
  bool operator!=(const Span& o) const { return start != o.start || end != o.end; }
};

std::map<std::int64_t, Span> spansOf(Codings& codings) {
  std::map<std::int64_t, Span> spans;
  for (const Segment* s : codings.getSegments()) spans[s->sid] = {s->start, s->end};
  return spans;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = fuzz::scratchPath("Annotations/sub/a.txt");
  fuzz::emptyFolder(folder);
  std::unique_ptr<Codings> codings = std::make_unique<Codings>(fuzz::codingsDocument(), "L", fuzz::codingsScheme());
  if (codings->error() || !codings->expandCodings()) fuzz::fail("the empty store does not open");
  codings->addSegment(1, 0, 23, {"root", "a"});
  codings->addSegment(2, 4, 7, {"root", "b"});
  codings->addSegment(3, 25, 35, {"root"});
  codings->changeParent(2, 1, "Subj");

  for (const std::vector<std::string>& fields : parseChangeText(fuzz::asText(data, size))) {
    if (fields.empty()) fuzz::fail("a change line without fields");
    const std::vector<std::string> args(fields.begin() + 1, fields.end());
    std::string failure;
    // A failed line drops the store with every change: nothing is saved.
    if (applyCodingChange(*codings, fields.front(), args, failure) == ChangeOutcome::kFailed) {
      return 0;
    }
  }
  fixSegmentBounds({{0, 23}, {25, 35}, {37, 47}}, *codings);

  codings->markChanged();
  if (!codings->saveCodings()) return 0;
  const std::map<std::int64_t, Span> saved = spansOf(*codings);

  Codings back(fuzz::codingsDocument(), "L", fuzz::codingsScheme());
  if (back.error()) fuzz::fail("a saved store does not open: " + *back.error());
  if (!back.expandCodings()) fuzz::fail("a saved store does not decode");
  const std::map<std::int64_t, Span> read = spansOf(back);
  if (read.size() != saved.size()) fuzz::fail("a saved store reads back another segment count");
  for (const auto& [sid, span] : saved) {
    auto it = read.find(sid);
    if (it == read.end()) fuzz::fail("segment " + std::to_string(sid) + " lost in saving");
    if (it->second != span) fuzz::fail("segment " + std::to_string(sid) + " moved in saving");
  }
  return 0;
}
