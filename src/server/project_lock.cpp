#include "server/project_lock.h"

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
}

ProjectLock::~ProjectLock() {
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
