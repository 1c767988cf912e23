// Character and word-shape helpers of the engine, over ICU's Unicode properties.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lemvara::engine {

bool isSpaceChar(char32_t c);
bool isLetterChar(char32_t c);
bool isUpperChar(char32_t c);
bool isDigitChar(char32_t c);
bool isPunctChar(char32_t c);  // Unicode punctuation
// A combining mark (Unicode categories Mn, Mc and Me): it belongs to the character
// before it.
bool isCombiningMark(char32_t c);
// The one character that stands for `base` followed by the combining `mark` ("e" and
// U+0301 give "é"); 0 when Unicode has none.
char32_t composedPair(char32_t base, char32_t mark);
char32_t lowerChar(char32_t c);
char32_t upperChar(char32_t c);
std::u32string lowerText(std::u32string_view text);

// One letter per character class: 'U' upper-case letter, 'l' other letter, 'd' digit,
// 'p' punctuation, 's' white space, 'o' anything else.
char charClass(char32_t c);

// The word's shape: its character classes with runs longer than two cut to two
// ("Xxxx-12" gives "Ull-pdd" in class letters), at most 12 long.
std::string wordShape(std::u32string_view word);

// A 64-bit hash of code points.
std::uint64_t hashText(std::u32string_view text, std::uint64_t seed = 0);
std::uint64_t hashText(std::string_view text, std::uint64_t seed = 0);

}  // namespace lemvara::engine
