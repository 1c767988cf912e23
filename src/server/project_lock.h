// The lock of one project folder, shared by every ticket thread of the process and by
// every process (the hosted mode runs each ticket as a process of its own). Tickets that
// change a project (coding changes, scheme edits, building a layer's store, resegmenting)
// hold it exclusively and so run one after another; tickets that only read hold it shared
// and do not wait for each other, only for a ticket that changes the project. Folders are
// told apart by their canonical path, so two spellings of one folder share one lock.
//
// Threads of one process are ordered by a mutex per folder; processes by an flock on the
// file kProjectLockFile inside the folder, taken after the mutex and given back before
// it. The lock file is made when missing and never removed (removing it would let two
// processes lock two different files). A folder where the file can be neither made nor
// opened (a read-only folder) is ordered by the mutex alone.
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
  int fd_ = -1;  // the open lock file, flocked in the lock's mode; -1 without one
};

}  // namespace lemvara
