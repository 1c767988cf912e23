// The feature names of a word in the annotators' schemes, made from the category text
// that the parse file holds for it ("noun:plur", "verb:ind:sing:3:pres:fin", "punct").
#pragma once

#include "store/tree.h"

namespace lemvara {

// Sets node.features from the node's pos (split at ":" into a word class and its UD
// values), its lemma and the word class's rules: the class first, preceded by "word"
// (not for "punctuation" and "unkn"), then each value suffixed with "-" and the class
// ("plural-noun", "3ps-verb"). The modals "must", "could" and "would" turn the node's
// pos into "md"; the lemma "sha" tagged "x" does too and takes the role "aux".
// Examples: "noun:plur" gives word, noun, plural-noun, common-noun; "punct" with the
// lemma "." gives punctuation, period.
void convertUDFeatures(Tree& node);

}  // namespace lemvara
