// Shared helpers of the nlp tests: an application folder with abbreviation lists, and
// the texts of bounds for readable expectations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/encoding.h"
#include "nlp/bound.h"
#include "support/temp_dir.h"

namespace lemvara::testing {

// An application folder whose Resources/Lexicons/<language>/abbreviations.txt files are
// written by the test.
class LexiconFolder {
 public:
  const std::string& applicationFolder() const { return dir_.path(); }

  // Writes (or rewrites) the list of a language; returns its path.
  std::string writeList(std::string_view language, std::string_view content) const {
    return writeFile(dir_, "Resources/Lexicons/" + std::string(language) + "/abbreviations.txt",
                     content);
  }

  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

// The UTF-8 text of each bound.
inline std::vector<std::string> textsOf(std::u32string_view text,
                                        const std::vector<Bound>& bounds) {
  std::vector<std::string> out;
  for (const Bound& bound : bounds) {
    out.push_back(toUtf8(text.substr(bound.start, bound.end - bound.start)));
  }
  return out;
}

}  // namespace lemvara::testing
