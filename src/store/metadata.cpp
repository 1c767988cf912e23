/*
 * Converts one Metadata.idx line to and from its four tab-separated fields, and tests whether a
 * value can stand as one field.
 */
#include "store/metadata.h"

#include <vector>

#include "core/text.h"

namespace lemvara {

Metadata Metadata::parse(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  Metadata metadata;
  const std::vector<std::string> fields = split(text, "\t");
  std::string* targets[] = {&metadata.language, &metadata.encoding, &metadata.fontFace,
                            &metadata.fontSize};
  for (std::size_t i = 0; i < fields.size() && i < 4; ++i) *targets[i] = fields[i];
  return metadata;
}

std::string Metadata::text() const {
  // parse gives these fields back only when no field holds a tab or line end, which
  // isValidMetadataValue checks before writes.
  return language + "\t" + encoding + "\t" + fontFace + "\t" + fontSize;
}

bool isValidMetadataValue(std::string_view value) {
  return value.find_first_of("\t\r\n") == std::string_view::npos;
}

}  // namespace lemvara
