#include "server/project_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "core/files.h"

namespace lemvara {

struct ProjectLock::Entry {
  std::shared_mutex lock;
  int users = 0;  // holders and waiters; the entry goes when the last one leaves
};

// The locks in use, by key; an entry lives while some ticket holds or waits for it.
struct ProjectLockRegistry {
  std::mutex mutex;
  std::map<std::string, ProjectLock::Entry*, std::less<>> entries;
};

namespace {

using Registry = ProjectLockRegistry;

// Opens the folder's lock file, making it when missing; -1 when neither works.
int openLockFile(const std::string& folder) {
  const std::string path = folder + "/" + std::string(kProjectLockFile);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd;
}

// Blocks until the flock is held; false when the file cannot be locked at all.
bool flockWhole(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Never destroyed: ticket threads that outlive the server's end may still give locks back.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

std::string ProjectLock::keyFor(std::string_view projectFolder) {
  std::error_code ec;
  fs::path path = fs::absolute(toPath(projectFolder), ec);
  if (ec) path = toPath(projectFolder);
  fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec) canonical = path.lexically_normal();
  std::string key = pathText(canonical);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

ProjectLock::ProjectLock(std::string_view projectFolder, Mode mode)
    : key_(keyFor(projectFolder)), mode_(mode) {
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.entries.find(key_);
    if (it == r.entries.end()) it = r.entries.emplace(key_, new Entry).first;
    entry_ = it->second;
    ++entry_->users;
  }
  if (mode_ == Mode::kExclusive) {
    entry_->lock.lock();
  } else {
    entry_->lock.lock_shared();
  }
  // Each holder locks its own open file: flocks of one open file are one lock, however
  // many threads share it.
  fd_ = openLockFile(key_);
  if (fd_ >= 0 && !flockWhole(fd_, mode_ == Mode::kExclusive ? LOCK_EX : LOCK_SH)) {
    ::close(fd_);
    fd_ = -1;
  }
}

ProjectLock::~ProjectLock() {
  if (fd_ >= 0) ::close(fd_);  // gives the flock back
  if (mode_ == Mode::kExclusive) {
    entry_->lock.unlock();
  } else {
    entry_->lock.unlock_shared();
  }
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  if (--entry_->users == 0) {
    r.entries.erase(key_);
    delete entry_;
  }
}

}  // namespace lemvara
