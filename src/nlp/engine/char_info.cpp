/*
 * Wraps ICU's character properties, case mapping and NFC pair composition, and builds on them a
 * one-letter class per character, a compact word shape and 64-bit hashes of text. charClass
 * settles ASCII letters, digits and four space characters itself before asking ICU, and wordShape
 * is built on charClass.
 */
#include "nlp/engine/char_info.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace lemvara::engine {

bool isSpaceChar(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}
bool isLetterChar(char32_t c) {
  return u_isalpha(static_cast<UChar32>(c));
}
bool isUpperChar(char32_t c) {
  return u_isupper(static_cast<UChar32>(c));
}
bool isDigitChar(char32_t c) {
  return u_isdigit(static_cast<UChar32>(c));
}
bool isPunctChar(char32_t c) {
  return u_ispunct(static_cast<UChar32>(c));
}

bool isCombiningMark(char32_t c) {
  if (c < 0x300) return false;  // the first combining marks begin at U+0300
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_MN_MASK | U_GC_MC_MASK | U_GC_ME_MASK)) !=
         0;
}

char32_t composedPair(char32_t base, char32_t mark) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // 0 stands for "no composed character", also when ICU cannot give its NFC normaliser.
  if (U_FAILURE(status) || nfc == nullptr) return 0;
  UChar32 both = nfc->composePair(static_cast<UChar32>(base), static_cast<UChar32>(mark));
  return both < 0 ? 0 : static_cast<char32_t>(both);
}

char32_t lowerChar(char32_t c) {
  // ASCII upper case is lowered by adding 32: 'A' (65) gives 'a' (97).
  if (c < 128) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

char32_t upperChar(char32_t c) {
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

std::u32string lowerText(std::u32string_view text) {
  std::u32string out(text);
  for (char32_t& c : out) c = lowerChar(c);
  return out;
}

char charClass(char32_t c) {
  if (c < 128) {
    if (c >= U'a' && c <= U'z') return 'l';
    if (c >= U'A' && c <= U'Z') return 'U';
    if (c >= U'0' && c <= U'9') return 'd';
    // Other ASCII characters and all non-ASCII ones fall through to ICU; upper case is tested
    // before other letters, so a capital gives 'U', never 'l'.
    if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r') return 's';
  }
  if (isUpperChar(c)) return 'U';
  if (isLetterChar(c)) return 'l';
  if (isDigitChar(c)) return 'd';
  if (isSpaceChar(c)) return 's';
  if (isPunctChar(c)) return 'p';
  return 'o';
}

std::string wordShape(std::u32string_view word) {
  std::string shape;
  char last = 0;
  int run = 0;
  for (char32_t c : word) {
    char k = charClass(c);
    if (k == 'p' || k == 'o') {
      // Punctuation keeps its own character when it is ASCII: "-" and "." tell a lot.
      if (c < 128) k = static_cast<char>(c);
    }
    run = k == last ? run + 1 : 1;
    last = k;
    if (run <= 2) shape += k;
    // Tested after appending, so the shape never exceeds 12 characters; "Xxxx-12" gives "Ull-dd".
    if (shape.size() >= 12) break;
  }
  return shape;
}

std::uint64_t hashText(std::u32string_view text, std::uint64_t seed) {
  std::uint64_t h = 1469598103934665603ULL ^ seed;
  for (char32_t c : text) {
    h ^= static_cast<std::uint64_t>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

// For ASCII text both overloads give the same hash, since each byte equals its code point;
// non-ASCII text differs, as here its UTF-8 bytes are folded one at a time.
std::uint64_t hashText(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = 1469598103934665603ULL ^ seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace lemvara::engine
