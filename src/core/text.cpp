/*
 * Provides helpers for UTF-8 text: trimming and white-space collapsing, name cleaning, percent
 * coding, base64 (whole, streamed in chunks, and decoded to a sink), splitting, joining and ICU
 * case mapping. Functions that judge characters convert to UTF-32 with toU32 and back with toUtf8,
 * so a multi-byte character is kept or removed whole. prepareText chains replaceAll, stripText,
 * percentEncode and base64Encode into one transport form.
 */
#include "core/text.h"

#include <langinfo.h>
#include <sodium.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <stdexcept>

#include "core/encoding.h"
#include "core/files.h"

namespace lemvara {

namespace {

bool isSpace(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isAsciiAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string trimWith(std::string_view text, bool front, bool back) {
  std::u32string chars = toU32(text);
  std::size_t begin = 0;
  std::size_t end = chars.size();
  if (front) {
    while (begin < end && isSpace(chars[begin])) ++begin;
  }
  if (back) {
    while (end > begin && isSpace(chars[end - 1])) --end;
  }
  return toUtf8(std::u32string_view(chars).substr(begin, end - begin));
}

}  // namespace

// Each code point that is not a letter, a digit or one of - _ . : / becomes one underscore, so "a
// b!" gives "a_b_" and the number of characters never changes.
std::string standardiseName(std::string_view text) {
  std::u32string chars = toU32(text);
  for (char32_t& c : chars) {
    UChar32 u = static_cast<UChar32>(c);
    bool keep = u_isalpha(u) || u_isdigit(u) || c == U'-' || c == U'_' || c == U'.' || c == U':' ||
                c == U'/';
    if (!keep) c = U'_';
  }
  return toUtf8(chars);
}

std::string stripText(std::string_view text) {
  std::u32string chars = toU32(text);
  std::u32string out;
  out.reserve(chars.size());
  bool pendingSpace = false;
  for (char32_t c : chars) {
    if (isSpace(c)) {
      // A space is remembered only after some kept character and written only before the next one,
      // so "  a \n b " gives "a b": leading and trailing runs vanish and inner runs become one
      // space.
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out.push_back(U' ');
    pendingSpace = false;
    out.push_back(c);
  }
  return toUtf8(out);
}

std::string now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%y%m%d:%H%M", &local);
  return std::string(buf, n);
}

std::string prepareText(std::string_view text) {
  // A typographic apostrophe is made plain before white space is collapsed; "/" then stays
  // unescaped and the result is base64 text.
  std::string apostrophes = replaceAll(text, "\xE2\x80\x99", "'");
  return base64Encode(percentEncode(stripText(apostrophes), "/"));
}

std::string importFileName(std::string_view name) {
  std::string raw(name);
  // File names on Linux are bytes. Each decoding that yields text naming an existing
  // file wins; UTF-8 first (the usual file-system encoding), then the locale's.
  std::vector<std::string> encodings = {"UTF-8"};
  if (const char* codeset = nl_langinfo(CODESET); codeset != nullptr && *codeset != '\0') {
    encodings.emplace_back(codeset);
  }
  // ISO-8859-1 goes last because it decodes every byte; a name that no decoding finds on disk is
  // returned as its raw bytes.
  encodings.emplace_back("ISO-8859-1");
  for (const std::string& encoding : encodings) {
    try {
      std::string decoded = decode(raw, encoding);
      if (exists(decoded)) return decoded;
    } catch (const EncodingError&) {
      // Not this encoding, or unknown here: try the next.
    }
  }
  return raw;
}

std::string percentEncode(std::string_view text, std::string_view safe) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // Safe characters count only below 0x80, so each byte of a multi-byte character is escaped:
    // "é" (C3 A9) gives "%C3%A9", and "a b" gives "a%20b".
    if (isAsciiAlnum(c) || c == '_' || c == '.' || c == '-' || c == '~' ||
        (c < 0x80 && safe.find(ch) != std::string_view::npos)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string percentDecode(std::string_view text, bool plusAsSpace) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A "%" is decoded only with two hex digits after it; "%4" or "%zz" stays as written.
    if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      bytes.push_back(' ');
    } else {
      bytes.push_back(c);
    }
  }
  // Valid UTF-8 stands as it is; only bytes that are not go through code points, where
  // each invalid sequence becomes U+FFFD.
  if (isValidUtf8(bytes)) return bytes;
  return toUtf8(toU32(bytes));
}

std::string base64Encode(std::string_view bytes) {
  // The length libsodium reports counts the terminating NUL, so 3 bytes give 5 here and 4
  // characters of text.
  std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the encoder writes a terminating NUL
  return out;
}

std::size_t base64Length(std::size_t bytes) {
  // Padded length: 1 to 3 bytes give 4 characters, 4 bytes give 8, and 0 gives 0.
  return (bytes + 2) / 3 * 4;
}

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes whole groups of three bytes (n a multiple of 3); the end of the written text.
char* encodeGroups(const unsigned char* in, std::size_t n, char* out) {
  for (const unsigned char* end = in + n; in != end; in += 3, out += 4) {
    // Three bytes form a 24-bit number, cut from the top into four 6-bit indexes of the alphabet;
    // "Man" gives "TWFu".
    const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    out[0] = kBase64Alphabet[group >> 18];
    out[1] = kBase64Alphabet[(group >> 12) & 0x3F];
    out[2] = kBase64Alphabet[(group >> 6) & 0x3F];
    out[3] = kBase64Alphabet[group & 0x3F];
  }
  return out;
}

// Encodes the last one or two bytes with "=" padding.
char* encodeLast(const unsigned char* in, std::size_t n, char* out) {
  // A missing second byte counts as zero; one byte gives two characters and "==", two bytes give
  // three and "=", so "M" gives "TQ==".
  const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (n > 1 ? std::uint32_t{in[1]} << 8 : 0);
  out[0] = kBase64Alphabet[group >> 18];
  out[1] = kBase64Alphabet[(group >> 12) & 0x3F];
  out[2] = n > 1 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
  out[3] = '=';
  return out + 4;
}

}  // namespace

// Encodes the pieces as one joined stream and hands emit text in chunks of at most 64 KiB, each a
// whole number of 4-character groups. The view passed to emit points into a stack buffer and lives
// only during the call.
void base64EncodeChunks(std::initializer_list<std::string_view> pieces,
                        const std::function<void(std::string_view)>& emit) {
  // 48 KiB of bytes make 64 KiB of text: the chunk stays in the cache while it is handed on.
  constexpr std::size_t kChunkText = 64 * 1024;
  char chunk[kChunkText];
  char* const chunkEnd = chunk + kChunkText;
  char* at = chunk;
  auto flush = [&] {
    if (at != chunk) emit(std::string_view(chunk, static_cast<std::size_t>(at - chunk)));
    at = chunk;
  };
  unsigned char carry[3];  // bytes of a group that spans two pieces
  std::size_t carried = 0;
  for (std::string_view piece : pieces) {
    const auto* in = reinterpret_cast<const unsigned char*>(piece.data());
    std::size_t left = piece.size();
    if (carried > 0) {
      // A group left open by the previous piece is filled first; with pieces "a", "b" and "c" it
      // completes only at the third, and the continue keeps it open across the short ones.
      while (carried < 3 && left > 0) {
        carry[carried++] = *in++;
        --left;
      }
      if (carried < 3) continue;
      if (chunkEnd - at < 4) flush();
      at = encodeGroups(carry, 3, at);
      carried = 0;
    }
    while (left >= 3) {
      // Whole groups that still fit in the chunk; since 64 KiB is a multiple of 4, room reaches
      // zero exactly when the chunk is full.
      const std::size_t room = static_cast<std::size_t>(chunkEnd - at) / 4 * 3;
      if (room == 0) {
        flush();
        continue;
      }
      const std::size_t take = std::min(room, left / 3 * 3);
      at = encodeGroups(in, take, at);
      in += take;
      left -= take;
    }
    while (left > 0) {
      carry[carried++] = *in++;
      --left;
    }
  }
  if (carried > 0) {
    if (chunkEnd - at < 4) flush();
    at = encodeLast(carry, carried, at);
  }
  flush();
}

std::string base64Decode(std::string_view text) {
  // Each four characters give at most three bytes, and three spare bytes cover an unpadded tail;
  // spaces, tabs and line ends are passed to libsodium as characters to skip.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \t\r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::invalid_argument("invalid base64 text");
  }
  out.resize(length);
  return out;
}

void base64DecodeTo(std::string_view text, const std::function<void(std::string_view)>& sink) {
  // Whole groups of four characters are decoded at a time; white space between them is
  // skipped as base64Decode skips it.
  constexpr std::size_t kChunk = 65536;
  // 65536 characters are a multiple of 4, so a flushed chunk holds whole groups; bad text makes
  // base64Decode throw invalid_argument after earlier chunks have already reached the sink.
  std::string chunk;
  chunk.reserve(kChunk);
  auto flush = [&] {
    if (chunk.empty()) return;
    const std::string bytes = base64Decode(chunk);
    chunk.clear();
    sink(bytes);
  };
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    chunk.push_back(c);
    // Padding only ends the text: a full chunk that ends in "=" is decoded with the rest.
    if (chunk.size() >= kChunk && c != '=') flush();
  }
  flush();
}

std::string trim(std::string_view text) {
  return trimWith(text, true, true);
}

std::string trimEnd(std::string_view text) {
  return trimWith(text, false, true);
}

std::string toLower(std::string_view text) {
  std::string out;
  // The root locale applies no language's special rules, so "I" always lowers to "i"; the text is
  // read as UTF-8 and may change length.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string toUpper(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// n separators give n + 1 parts, with empty ones kept: "a,,b" split on "," gives a, "", b, and ""
// gives one empty part; an empty separator returns the text whole.
std::vector<std::string> split(std::string_view text, std::string_view sep) {
  std::vector<std::string> parts;
  if (sep.empty()) {
    parts.emplace_back(text);
    return parts;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, at - start));
    start = at + sep.size();
  }
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.emplace_back(text.substr(start, i - start));
      // A CR LF pair is one line end, and a lone CR or LF is another; no part follows a final line
      // end, so "a", CR LF, "b", LF gives a and b, while an empty middle line is kept.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    // Matches are replaced left to right without overlap, and inserted text is not searched again:
    // "aaa" with "aa" replaced by "a" gives "aa".
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

bool isSafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Any ".." anywhere fails, so "a..b" is refused along with ".."; slashes, backslashes and
  // control characters such as NUL or a line feed fail too.
  if (name.find("..") != std::string_view::npos) return false;
  for (char32_t c : toU32(name)) {
    if (c == U'/' || c == U'\\') return false;
    if (u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR) return false;
  }
  return true;
}

}  // namespace lemvara
