// The lock of one project folder, shared by every ticket thread of the process. Tickets
// that change a project (coding changes, scheme edits, building a layer's store,
// resegmenting) hold it exclusively and so run one after another; tickets that only read
// hold it shared and do not wait for each other, only for a ticket that changes the
// project. Folders are told apart by their canonical path, so two spellings of one
// folder share one lock.
#pragma once

#include <string>
#include <string_view>

namespace lemvara {

class ProjectLock {
 public:
  enum class Mode { kShared, kExclusive };

  // Blocks until the folder's lock is held in the given mode.
  ProjectLock(std::string_view projectFolder, Mode mode);
  // Gives the lock back.
  ~ProjectLock();
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

  // The canonical path that names the folder's lock: links and "." and ".." resolved
  // (as far as the path exists), no trailing "/".
  static std::string keyFor(std::string_view projectFolder);

  const std::string& key() const { return key_; }
  Mode mode() const { return mode_; }

 private:
  friend struct ProjectLockRegistry;
  struct Entry;
  std::string key_;
  Mode mode_;
  Entry* entry_;
};

}  // namespace lemvara
