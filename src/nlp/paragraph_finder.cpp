#include "nlp/paragraph_finder.h"

#include <optional>

#include "nlp/char_class.h"

namespace lemvara {

namespace {

// Replaces every non-overlapping occurrence of a two-character pair, left to right.
void replacePair(std::u32string& text, char32_t a, char32_t b, char32_t newA, char32_t newB) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == a && text[i + 1] == b) {
      text[i] = newA;
      text[i + 1] = newB;
      ++i;
    }
  }
}

std::size_t skipWhite(std::u32string_view text, std::size_t i) {
  while (i < text.size() && isWhite(text[i])) ++i;
  return i;
}

struct Separator {
  std::size_t start;
  std::size_t end;
};

// The first separator that begins at or after `from`: a line feed and the white space
// after it; when `single` is false, that white space must hold a second line feed. A
// separator always runs to the end of its white space.
std::optional<Separator> findSeparator(std::u32string_view text, std::size_t from, bool single) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] != U'\n') continue;
    std::size_t end = skipWhite(text, i + 1);
    if (single) return Separator{i, end};
    if (text.substr(i + 1, end - i - 1).find(U'\n') != std::u32string_view::npos) {
      return Separator{i, end};
    }
    i = end - 1;  // no second line feed in this run: go on after it
  }
  return std::nullopt;
}

}  // namespace

std::u32string normaliseLineEnds(std::u32string_view text) {
  std::u32string out(text);
  replacePair(out, U'\n', U'\r', U' ', U'\n');
  replacePair(out, U'\r', U'\n', U' ', U'\n');
  for (char32_t& c : out) {
    if (c == U'\r') c = U'\n';
  }
  return out;
}

bool singleParagraphMarker(std::u32string_view text) {
  std::size_t lines = 0;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == U'\n') {
      for (std::size_t j = lineStart; j < i; ++j) {
        if (!isWhite(text[j])) {
          ++lines;
          break;
        }
      }
      lineStart = i + 1;
    }
  }
  if (lines == 0) return false;
  return static_cast<double>(text.size()) / static_cast<double>(lines) > 80.0;
}

std::vector<Bound> findParagraphBounds(std::u32string_view original) {
  const std::u32string text = normaliseLineEnds(original);
  std::vector<Bound> paragraphs;
  const bool single = singleParagraphMarker(text);
  std::size_t start = skipWhite(text, 0);
  while (start < text.size()) {
    std::optional<Separator> separator = findSeparator(text, start + 1, single);
    if (!separator) break;
    paragraphs.push_back({start, separator->start});
    start = separator->end;
  }
  // The last paragraph ends where the trailing white space begins.
  std::size_t end = text.size();
  while (end > start && isWhite(text[end - 1])) --end;
  if (end > start) paragraphs.push_back({start, end});
  return paragraphs;
}

}  // namespace lemvara
