// A corpus text's metadata, the file Annotations/<subcorpus>/<file>/Metadata.idx: one
// line without a line end holding four tab-separated fields, the text's language,
// encoding, font face and font size.
#pragma once

#include <string>
#include <string_view>

namespace lemvara {

struct Metadata {
  std::string language = "english";
  std::string encoding = "utf-8";
  std::string fontFace = "Arial";
  std::string fontSize = "14";

  // Reads the fields of a Metadata.idx text in order; fields the text lacks keep their
  // defaults, fields past the fourth are ignored, and a final line end is dropped.
  static Metadata parse(std::string_view text);

  // The file text: the four fields joined by tabs, no line end.
  std::string text() const;
};

// True when the value can stand as one metadata field: no tab, line feed or carriage
// return, which would shift the fields or split the file list reply into extra lines.
bool isValidMetadataValue(std::string_view value);

}  // namespace lemvara
