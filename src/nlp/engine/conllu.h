// Reading and writing the CoNLL-U format, and the plain text that a run of sentences
// stands for. Empty nodes (ids such as "8.1") belong to enhanced graphs, which the engine
// does not produce; the reader skips them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nlp/engine/sentence.h"

namespace lemvara::engine {

// Parses CoNLL-U text. Returns false with a message naming the line when a line has not
// ten tab-separated columns, an id is malformed or out of order, or a head is not a
// number; `out` then holds the sentences read before the fault.
bool readConllu(std::string_view text, std::vector<Sentence>& out, std::string& error);

// The CoNLL-U text of the sentences. With `withRanges`, every token whose range is known
// carries "TokenRange=start:end" in its MISC column (on the multiword-token line for the
// words of a multiword token).
std::string writeConllu(const std::vector<Sentence>& sentences, bool withRanges);

// The text of the sentences as one document: sentences joined by a space, a blank line
// before each sentence that begins a new document. A sentence's text is its "# text"
// comment when its tokens can be found in it in order, else its tokens joined as their
// SpaceAfter items say. Sets every word's and multiword token's range to its place in
// the returned text (in code points).
std::u32string documentText(std::vector<Sentence>& sentences);

// Whether a token (word outside a multiword token, or a multiword token) is followed by
// white space in the text, as its MISC column says.
bool spaceAfter(const std::string& misc);

}  // namespace lemvara::engine
