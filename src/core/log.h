// Log files. Every append is one open, one write of whole lines, one close, serialised
// per file across threads so that lines of two threads never interleave.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

namespace lemvara {

// Appends text to the file (created if missing); failures are ignored and reported as false.
bool appendToFile(std::string_view path, std::string_view text);

// Turns message items into one LOG.txt line: each item followed by one space.
template <typename... Items>
std::string logLine(const Items&... items) {
  std::ostringstream out;
  ((out << items << ' '), ...);
  return out.str();
}

// Appends one line of items to <logDir>/LOG.txt; failures are ignored.
template <typename... Items>
void logTo(std::string_view logDir, const Items&... items) {
  appendToFile(std::string(logDir) + "/LOG.txt", logLine(items...) + "\n");
}

// The developer log LOG4.txt in the folder LEMVARA_DEVLOG_DIR; without that setting there
// is no developer log (in either mode). With wipe the file is deleted first. Every failure
// is ignored.
void log1(std::string_view message, bool wipe = false);

}  // namespace lemvara
