#include "core/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "core/files.h"
#include "core/settings.h"

namespace lemvara {

namespace {

// One mutex per log file for the whole process, so that the request thread and ticket
// threads appending to the same LOG.txt take turns. Entries are never removed: a run
// writes to a handful of log files.
std::mutex& mutexFor(std::string_view path) {
  static std::mutex tableMutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::error_code ec;
  fs::path key = fs::absolute(toPath(path), ec);
  std::string name = ec ? std::string(path) : key.lexically_normal().string();
  std::lock_guard<std::mutex> lock(tableMutex);
  auto& slot = table[name];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

bool appendToFile(std::string_view path, std::string_view text) {
  std::string name(path);
  std::lock_guard<std::mutex> lock(mutexFor(path));
  // O_APPEND puts each write at the end even when another process (a hosted ticket)
  // appends to the same file.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = text.data();
  std::size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

void log1(std::string_view message, bool wipe) {
  try {
    // Only a folder given for it: a hosted storage root would collect a line for every
    // request of every user without end.
    const std::string folder = settings::devlogDir();
    if (folder.empty()) return;
    std::string path = folder + "/LOG4.txt";
    if (wipe) {
      std::error_code ec;
      fs::remove(toPath(path), ec);
    }
    appendToFile(path, std::string(message) + "\n");
  } catch (...) {
    // The developer log never stops the system.
  }
}

}  // namespace lemvara
