// Character classes of the rule-based tokeniser and segmenter, over ICU's Unicode
// properties.
#pragma once

namespace lemvara {

enum class CharType {
  kSpace,  // Unicode white space
  kPunct,  // a member of the tokeniser's punctuation set
  kAlnum,  // everything else: letters, digits, "-", "$", "%", "&" and other symbols
};

// The punctuation set is , ; . ( ) ! ? : / " ' [ ] and the typographic quotation marks
// U+2018, U+2019, U+201C and U+201D.
CharType charType(char32_t c);

// The ASCII apostrophe and the typographic apostrophe U+2019.
bool isApostrophe(char32_t c);

// A combining mark (Unicode categories Mn, Mc and Me): it belongs to the character
// before it, whose token it stays in.
bool isCombiningMark(char32_t c);

bool isWhite(char32_t c);   // Unicode white space (u_isUWhiteSpace)
bool isLetter(char32_t c);  // alphabetic (u_isalpha)
bool isUpper(char32_t c);   // upper-case letter (u_isupper)
bool isLower(char32_t c);   // lower-case letter (u_islower)

}  // namespace lemvara
