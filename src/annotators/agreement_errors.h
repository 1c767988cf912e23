// The agreement-error annotator of the "autoerror" layer: finds, in internal Mood trees,
// determiners that disagree in number with their head noun and finite verbs that
// disagree in person with their Subject. Each error is a three-item record (start, end,
// one feature name).
//
// Determiner and head: a word with the role "Thing" whose parent has a "Det"
// constituent. The head is plural when its features hold "plural-noun", its pos is "nns",
// or its pos is a "noun" label with the value "plur" ("noun:plur"). The determiner's
// lower-cased text decides: "this", "a", "an", "another", "that", "each", "every",
// "either", "neither", "one" are singular; "these", "those", "all", "many", "most",
// "few", "no", "several", "both", "other" are plural; any other (the article "the"
// among them) is not checked. A singular determiner with a plural head gives
// "sing-det-plur-head", a plural determiner with a singular head "plur-det-sing-head";
// the record runs from the determiner's start to the head's end.
//
// Subject and finite: a node with the role "Subj". Its verb is the first child of the
// Subject's parent whose pos begins with "v"; without one, or when a modal (pos "md")
// stands before it among those children, nothing is checked, since a modal agrees with
// every person. The Subject's person: "1ps" for the text "i" or "me", "3pp" for "we" or
// "us" (so that "we were" passes), "2pp" for "you", else "3ps" when the Subject has the
// feature "singular-group", else "3pp". The persons the verb allows: "am" 1ps; "was"
// 1ps and 3ps; "were" and "are" 2pp and 3pp; a verb with the feature "3ps-verb" or the
// pos "vbz" 3ps; another present form ("present-verb", pos "vbp") every person but 3ps;
// any other form (past, participle, infinitive) every person, since it shows none. A
// Subject whose person the verb does not allow gives "subject-finite-agreement" over the
// verb.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "store/segment_producer.h"
#include "store/tree.h"

namespace lemvara {

// The records of one tree: the determiner-head records of its words in text order, then
// the subject-finite records of its nodes, children before parents. `text` is the
// document's text, into which the nodes' offsets point.
std::vector<SegmentItem> findAgreementErrors(const Tree& tree, std::u32string_view text);

// The records of the trees, tree by tree.
std::vector<SegmentItem> findAgreementErrors(const std::vector<std::unique_ptr<Tree>>& trees,
                                             std::u32string_view text);

}  // namespace lemvara
