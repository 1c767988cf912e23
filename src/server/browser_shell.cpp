#include "server/browser_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/files.h"
#include "core/settings.h"

extern char** environ;

namespace lemvara {

namespace {

bool isExecutable(const std::string& path) {
  return isFile(path) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> findShellProgram(const std::string& appDir) {
  const std::string setting = settings::shell();
  if (!setting.empty()) {
    if (setting == "none") return std::nullopt;
    return setting;
  }
  for (const std::string& folder : {appDir + "/nwjs", appDir + "/../nwjs"}) {
    if (isExecutable(folder + "/nw")) return folder + "/nw";
  }
  return std::nullopt;
}

BrowserShell::~BrowserShell() {
  stop();
}

bool BrowserShell::start(const std::string& program, const std::string& url,
                         const std::string& logPath) {
  int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) {
    error_ = "cannot open the shell's log " + logPath + ": " + std::strerror(errno);
    return false;
  }
  // A server started without standard output or error writes them to the shell's log.
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) == -1) ::dup2(log, fd);
  }
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    error_ = std::string("cannot make the shell's input pipe: ") + std::strerror(errno);
    ::close(log);
    return false;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string urlOption = "--url=" + url;
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), urlOption.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(input[0]);
  ::close(log);
  if (rc != 0) {
    ::close(input[1]);
    error_ = "cannot start " + program + ": " + std::strerror(rc);
    return false;
  }
  std::lock_guard lock(mutex_);
  pid_ = pid;
  stdinPipe_ = input[1];
  exited_ = false;
  return true;
}

void BrowserShell::watch(std::function<void()> onExit) {
  pid_t pid;
  {
    std::lock_guard lock(mutex_);
    pid = pid_;
  }
  if (pid <= 0) return;
  watcher_ = std::thread([this, pid, onExit = std::move(onExit)] {
    siginfo_t info;
    // Wait without reaping, so the pid stays ours until exited_ is set.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    {
      std::lock_guard lock(mutex_);
      exited_ = true;
      int status;
      ::waitpid(pid, &status, 0);
    }
    if (onExit) onExit();
  });
}

void BrowserShell::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stdinPipe_ >= 0) {
      ::close(stdinPipe_);
      stdinPipe_ = -1;
    }
    if (pid_ > 0 && !exited_) ::kill(pid_, SIGTERM);
  }
  if (watcher_.joinable()) {
    watcher_.join();
  } else if (pid_ > 0 && !exited_) {
    int status;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
  }
  pid_ = -1;
}

}  // namespace lemvara
