#include "nlp/char_class.h"

#include <unicode/uchar.h>

namespace lemvara {

namespace {

UChar32 icu(char32_t c) {
  return static_cast<UChar32>(c);
}

}  // namespace

CharType charType(char32_t c) {
  if (isWhite(c)) return CharType::kSpace;
  switch (c) {
    case U',':
    case U';':
    case U'.':
    case U'(':
    case U')':
    case U'!':
    case U'?':
    case U':':
    case U'/':
    case U'"':
    case U'\'':
    case U']':
    case U'[':
    case U'\u2018':  // left single quotation mark
    case U'\u2019':  // right single quotation mark, also the typographic apostrophe
    case U'\u201C':  // left double quotation mark
    case U'\u201D':  // right double quotation mark
      return CharType::kPunct;
    default:
      return CharType::kAlnum;
  }
}

bool isApostrophe(char32_t c) {
  return c == U'\'' || c == U'\u2019';
}

bool isCombiningMark(char32_t c) {
  if (c < 0x300) return false;  // the first combining marks begin at U+0300
  return (U_GET_GC_MASK(icu(c)) & (U_GC_MN_MASK | U_GC_MC_MASK | U_GC_ME_MASK)) != 0;
}

bool isWhite(char32_t c) {
  return u_isUWhiteSpace(icu(c)) != 0;
}
bool isLetter(char32_t c) {
  return u_isalpha(icu(c)) != 0;
}
bool isUpper(char32_t c) {
  return u_isupper(icu(c)) != 0;
}
bool isLower(char32_t c) {
  return u_islower(icu(c)) != 0;
}

}  // namespace lemvara
