// Text encodings: conversion between named encodings (ICU converters) and UTF-8,
// and between UTF-8 and code points. Text inside the system is UTF-8 std::string at
// the edges and std::u32string where offsets count characters.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lemvara {

// Thrown when bytes cannot be decoded in an encoding, or the encoding is unknown.
class EncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when ICU knows the encoding name ("utf-8", "latin-1", "iso-8859-1", "cp1252",
// "utf-16", ...).
bool isKnownEncoding(std::string_view encoding);

// Decodes bytes strictly: invalid sequences or an unknown encoding throw EncodingError.
std::string decode(std::string_view bytes, std::string_view encoding);

// Decodes bytes, putting U+FFFD in place of every invalid sequence. An unknown
// encoding still throws EncodingError.
std::string decodeLenient(std::string_view bytes, std::string_view encoding);

// Encodes UTF-8 text in the named encoding; a character the encoding cannot hold, or an
// unknown encoding, throws EncodingError.
std::string encode(std::string_view utf8, std::string_view encoding);

// True when the bytes are well-formed UTF-8 as the strict decoder reads them: no overlong
// forms, no encoded surrogates, nothing above U+10FFFF, no cut-off sequence. Valid UTF-8
// decodes to itself, so such text can be written or sent as it stands.
bool isValidUtf8(std::string_view bytes);

// True for a name of UTF-8 in any letter case ("utf-8", "UTF8").
bool isUtf8Name(std::string_view encoding);

// UTF-8 <-> code points. Invalid UTF-8 input becomes U+FFFD.
std::u32string toU32(std::string_view utf8);
std::string toUtf8(std::u32string_view text);
std::string toUtf8(char32_t c);

}  // namespace lemvara
