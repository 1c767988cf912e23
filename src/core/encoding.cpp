/*
 * Converts text between bytes in named encodings and UTF-8 through ICU converters, with UTF-16 in
 * the middle, which is what ICU converters produce and take. Decoding goes from bytes to UTF-16 to
 * UTF-8, and encoding goes from UTF-8 to UTF-16 to bytes. Each call opens its own converter, held
 * by a unique_ptr that closes it, so calls share no converter state. Strict and lenient decoding
 * differ only in the to-Unicode callback they install. The conversions between UTF-8 and code
 * points use ICU's UTF-8 macros directly, with no converter.
 */
#include "core/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace lemvara {

namespace {

// Used as the deleter so that a converter is closed on every way out of a call, including when an
// EncodingError is thrown.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Opens a converter for the encoding; an empty or unknown name throws. (An empty name
// would otherwise open ICU's default converter.)
Converter openConverter(std::string_view encoding) {
  std::string name(encoding);
  if (name.empty()) throw EncodingError("no encoding named");
  UErrorCode status = U_ZERO_ERROR;
  Converter conv(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !conv) throw EncodingError("unknown encoding: " + name);
  return conv;
}

// Replaces every invalid byte sequence by exactly U+FFFD, whatever substitution
// character the encoding itself declares.
void replaceWithFffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to do
  static const UChar kReplacement[] = {0xFFFD};
  *status = U_ZERO_ERROR;
  // Clearing the error before writing tells the converter the bad sequence has been dealt with, so
  // conversion goes on after the single replacement character.
  ucnv_cbToUWriteUChars(args, kReplacement, 1, 0, status);
}

// Tries first with a buffer of twice the byte count plus 16 UTF-16 units (10 bytes give 36 units).
// On overflow, ICU has still returned the full length in `n`, so the converter is reset and a
// second pass runs into n + 1 units, leaving room for the terminating zero. Any other failure
// throws EncodingError with ICU's error name, including a sequence stopped by the strict callback.
// Empty input returns without calling ICU.
std::u16string toUtf16(std::string_view bytes, UConverter* conv) {
  if (bytes.empty()) return {};
  std::u16string out(bytes.size() * 2 + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n =
      ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                    bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    ucnv_resetToUnicode(conv);
    out.assign(static_cast<std::size_t>(n) + 1, u'\0');
    n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                      bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  }
  if (U_FAILURE(status)) throw EncodingError(u_errorName(status));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Each UTF-16 unit needs at most 3 UTF-8 bytes, and a surrogate pair of two units needs 4, so
// `size * 3 + 1` always suffices and no second pass is needed. An unpaired surrogate comes out as
// U+FFFD through the substitution argument.
std::string utf16ToUtf8(const std::u16string& text) {
  if (text.empty()) return {};
  std::string out(text.size() * 3 + 1, '\0');
  int32_t n = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n,
                     reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                     0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw EncodingError("cannot convert text to UTF-8");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// If the converter cannot be opened, its EncodingError escapes before the try and keeps its
// "unknown encoding" message. A conversion failure is thrown again with a message naming the
// encoding. UTF-8 that fails the check still goes through the converter: the strict path throws,
// and the lenient path replaces each bad sequence.
std::string decodeWith(std::string_view bytes, std::string_view encoding, bool lenient) {
  // Valid UTF-8 decodes to itself: checked, not converted.
  if (isUtf8Name(encoding) && isValidUtf8(bytes)) return std::string(bytes);
  Converter conv = openConverter(encoding);
  UErrorCode status = U_ZERO_ERROR;
  if (lenient) {
    ucnv_setToUCallBack(conv.get(), replaceWithFffd, nullptr, nullptr, nullptr, &status);
  } else {
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  if (U_FAILURE(status)) throw EncodingError("cannot set up encoding " + std::string(encoding));
  try {
    return utf16ToUtf8(toUtf16(bytes, conv.get()));
  } catch (const EncodingError&) {
    throw EncodingError("bytes are not valid " + std::string(encoding));
  }
}

}  // namespace

// Opens a converter and closes it at once; an empty name counts as unknown because openConverter
// throws for it.
bool isKnownEncoding(std::string_view encoding) {
  try {
    openConverter(encoding);
    return true;
  } catch (const EncodingError&) {
    return false;
  }
}

std::string decode(std::string_view bytes, std::string_view encoding) {
  return decodeWith(bytes, encoding, false);
}

std::string decodeLenient(std::string_view bytes, std::string_view encoding) {
  return decodeWith(bytes, encoding, true);
}

// Both directions use the STOP callback, so invalid UTF-8 input and a character the target cannot
// hold each throw, with different messages. The output buffer starts at four bytes per UTF-16 unit
// plus 16 and is retried at the reported size on overflow, in the same way as toUtf16. Empty text
// returns empty only after it has been checked.
std::string encode(std::string_view utf8, std::string_view encoding) {
  Converter conv = openConverter(encoding);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // The UTF-8 side is read strictly too: a broken input is not silently re-encoded.
  Converter source = openConverter("UTF-8");
  std::u16string text;
  ucnv_setToUCallBack(source.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  try {
    text = toUtf16(utf8, source.get());
  } catch (const EncodingError&) {
    throw EncodingError("text to encode is not valid UTF-8");
  }
  if (text.empty()) return {};
  std::string out(text.size() * 4 + 16, '\0');
  status = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(text.data()),
                              static_cast<int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(conv.get());
    out.assign(static_cast<std::size_t>(n) + 1, '\0');
    n = ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()),
                        reinterpret_cast<const UChar*>(text.data()),
                        static_cast<int32_t>(text.size()), &status);
  }
  if (U_FAILURE(status)) {
    throw EncodingError("text holds characters that " + std::string(encoding) + " cannot encode");
  }
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The inner loop reads eight bytes at a time through memcpy, which needs no alignment, and tests
// the top bit of each byte. A set bit leaves the fast loop, and the bytes are then checked one by
// one from that point.
bool isValidUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t length = bytes.size();
  std::size_t i = 0;
  while (i < length) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= length) {
      std::uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= length) break;
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    // ICU's macro checks lead and trail bytes as the strict converter does.
    int32_t at = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(s, at, static_cast<int32_t>(length), c);
    // U8_NEXT gives a negative code point for an ill-formed, overlong, surrogate or cut-off
    // sequence.
    if (c < 0) return false;
    i = static_cast<std::size_t>(at);
  }
  return true;
}

// Matches only "utf-8" and "utf8", ignoring ASCII letter case; other spellings such as "UTF_8"
// fail here and go through the ICU converter instead. The length test rejects most names before
// any copy is made.
bool isUtf8Name(std::string_view encoding) {
  if (encoding.size() != 5 && encoding.size() != 4) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string name;
  for (char c : encoding) name += lower(c);
  return name == "utf-8" || name == "utf8";
}

// Never fails: U8_NEXT_OR_FFFD turns each ill-formed sequence into U+FFFD. The byte count is an
// upper bound on the number of code points, so the one reserve is enough.
std::u32string toU32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t length = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

namespace {

// Values above U+10FFFF and surrogates become U+FFFD first, because the unchecked append macro
// would otherwise write an ill-formed sequence. Four bytes hold any valid code point.
void appendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  uint8_t buf[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, c);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

}  // namespace

std::string toUtf8(char32_t c) {
  std::string out;
  appendUtf8(out, c);
  return out;
}

// One byte per code point is the smallest possible size; longer characters grow the string as they
// are appended.
std::string toUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

}  // namespace lemvara
