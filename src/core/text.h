// Text helpers shared by every module: names, white space, time stamps, snippet
// preparation, percent and base64 coding, splitting and joining.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace lemvara {

// Keeps letters, digits (Unicode) and "-", "_", ".", ":", "/"; every other character
// becomes "_". The length in characters is unchanged.
std::string standardiseName(std::string_view text);

// Trims Unicode white space at both ends and turns every inner run of it into one space.
std::string stripText(std::string_view text);

// Local time as "YYMMDD:HHMM".
std::string now();

// Snippet form for tab-separated replies: U+2019 -> apostrophe, stripText, percent-encode
// the UTF-8 bytes (letters, digits, "_.-~/" stay), then base64.
std::string prepareText(std::string_view text);

// A file name given as raw bytes, as text: tries the file-system, locale and UTF-8
// decodings and takes the first that names an existing file; else the name unchanged.
std::string importFileName(std::string_view name);

// Percent-encodes UTF-8 bytes; the bytes in `safe` and ASCII letters and digits and
// "_.-~" stay. Escapes use upper-case hexadecimal digits.
std::string percentEncode(std::string_view text, std::string_view safe = "/");

// Decodes %XX escapes (as UTF-8 bytes; invalid UTF-8 becomes U+FFFD). With plusAsSpace,
// "+" becomes a space (form encoding).
std::string percentDecode(std::string_view text, bool plusAsSpace = false);

// Standard base64 with "=" padding and no line breaks.
std::string base64Encode(std::string_view bytes);
// The length of the base64 text of that many bytes, padding included.
std::size_t base64Length(std::size_t bytes);
// The base64 text of the pieces taken as one run of bytes (the same text base64Encode
// gives for their concatenation), handed to `emit` in order, in chunks of at most 64 KiB:
// a large reply is encoded straight into its destination without a copy of its bytes.
void base64EncodeChunks(std::initializer_list<std::string_view> pieces,
                        const std::function<void(std::string_view)>& emit);
// Decodes standard base64 (white space ignored); throws std::invalid_argument on bad input.
std::string base64Decode(std::string_view text);
// The same bytes handed to `sink` in order, in pieces of at most 48 KiB, so that a large
// upload is decoded straight into its file. Throws std::invalid_argument as base64Decode
// does, possibly after some pieces went to the sink.
void base64DecodeTo(std::string_view text, const std::function<void(std::string_view)>& sink);

// Trims Unicode white space at both ends.
std::string trim(std::string_view text);
// Trims white space at the end only.
std::string trimEnd(std::string_view text);

std::string toLower(std::string_view text);  // Unicode lower case
std::string toUpper(std::string_view text);  // Unicode upper case

// Splits at every occurrence of the separator (empty parts kept).
std::vector<std::string> split(std::string_view text, std::string_view sep);
// Splits into lines at "\n", "\r\n" and "\r"; a final line end adds no empty line.
std::vector<std::string> splitLines(std::string_view text);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
// Replaces every occurrence of `from` (non-empty) by `to`.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// True for a name that is one path component: not empty, not "." or "..", and holding no
// "/", "\\", control character or "..". Used for names that arrive in requests.
bool isSafeName(std::string_view name);

}  // namespace lemvara
