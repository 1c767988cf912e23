// Paragraphs of a bare text. Carriage returns are first turned into blanks and line
// feeds one for one ("\n\r" and "\r\n" become " \n", a lone "\r" becomes "\n"), so
// offsets stay those of the original text. When the non-blank lines average more than 80
// characters each line is a paragraph; otherwise paragraphs are separated by blank
// lines. A paragraph excludes the white space around it, except for blanks before the
// line feed that closes it.
#pragma once

#include <string_view>
#include <vector>

#include "nlp/bound.h"

namespace lemvara {

// The text with its line ends normalised as described above.
std::u32string normaliseLineEnds(std::u32string_view text);

// True when single line feeds mark paragraphs: the text's length divided by the number
// of non-blank lines exceeds 80. False for a text without non-blank lines.
bool singleParagraphMarker(std::u32string_view text);

// The paragraphs in text order; none for an empty or blank text.
std::vector<Bound> findParagraphBounds(std::u32string_view text);

}  // namespace lemvara
