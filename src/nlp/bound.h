// A span of a text as a pair of character offsets: start inclusive, end exclusive, both
// counted in code points of the decoded text. Tokens, sentences, paragraphs and segment
// bounds are all given this way.
#pragma once

#include <cstddef>
#include <ostream>

namespace lemvara {

struct Bound {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const Bound&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Bound& bound) {
  return out << '(' << bound.start << ", " << bound.end << ')';
}

}  // namespace lemvara
