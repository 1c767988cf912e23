// Sentence breaks of a bare text, found by character rules and an abbreviation list in
// one left-to-right pass.
//
// A break is recorded after ".", "!" or "?" followed by white space, and after such a
// character together with the closing quote (or, after a period, the apostrophe or ")")
// that follows it. A period followed directly by other text breaks only before a
// capitalised word ("end.The", but not "3.5" or "e.g"). After a period, a single capital
// ("J.") never breaks; a listed abbreviation breaks when its type is "term", and when it
// is "mixed" and the next word is capitalised; other types never break. A run of white
// space with two or more line feeds breaks too, when text has been read since the last
// break: the break is then the start of the following text.
//
// Typographic quotes are read as their ASCII forms (U+0092, U+0093, U+0094, "´" and "’" as
// the apostrophe; "“" and "”" as the double quote).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "nlp/abbreviation_table.h"
#include "nlp/bound.h"

namespace lemvara {

// The break positions in text order.
std::vector<std::size_t> findSentenceBreaks(std::u32string_view text,
                                            const AbbreviationTable& abbreviations);

// Sentences between the breaks, each trimmed of white space; blank ones are dropped. The
// end of the text closes the last sentence when non-white text follows the last break.
std::vector<Bound> sentencesBetweenBreaks(std::u32string_view text,
                                          const std::vector<std::size_t>& breaks);

}  // namespace lemvara
