/*
 * Chooses how the start page is shown and runs the chosen program as a child process. findShell
 * picks a ShellChoice from the setting, an nwjs folder, Chromium on PATH or xdg-open, and
 * shellArguments turns that choice into an argument list. A BrowserShell is then used through
 * start, watch and stop, in that order. start stores the pid, start time and input pipe under
 * mutex_. The watcher thread made by watch sets exited_ under the same mutex just before it reaps
 * the child, and stop reads that flag there, so it never signals a pid that has already been
 * reaped.
 */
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

// Needs both isFile and execute permission for this process.
bool isExecutable(const std::string& path) {
  return isFile(path) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string_view rest(path);
  while (true) {
    std::size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    // Empty PATH entries are skipped rather than read as the current folder; e.g. PATH
    // "/usr/bin::/bin" tries /usr/bin/<name>, then /bin/<name>, and the first executable found
    // wins.
    if (!folder.empty() && isExecutable(folder + "/" + name)) return folder + "/" + name;
    // The last entry has no colon after it, so its check above is the final one.
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

ShellChoice findShell(const std::string& appDir) {
  using Kind = ShellChoice::Kind;
  const std::string setting = settings::shell();
  if (!setting.empty()) {
    if (setting == "none") return {Kind::kNone, ""};
    return {Kind::kProgram, setting};
  }
  // The nwjs folder inside the application folder is tried before the one beside it.
  for (const std::string& folder : {appDir + "/nwjs", appDir + "/../nwjs"}) {
    if (isExecutable(folder + "/nw")) return {Kind::kProgram, folder + "/nw"};
  }
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
    if (std::string program = findOnPath(name); !program.empty()) {
      return {Kind::kChromium, program};
    }
  }
  if (std::string opener = findOnPath("xdg-open"); !opener.empty()) {
    return {Kind::kDefaultBrowser, opener};
  }
  return {Kind::kNone, ""};
}

std::vector<std::string> shellArguments(const ShellChoice& choice, const std::string& url,
                                        const std::string& dataDir) {
  switch (choice.kind) {
    case ShellChoice::Kind::kProgram:
      return {"--url=" + url};
    case ShellChoice::Kind::kChromium:
      // A profile of its own keeps the app window apart from the user's browsing, and
      // makes it a browser process of its own whose exit the server sees.
      return {"--app=" + url, "--user-data-dir=" + dataDir + "/BrowserProfile", "--no-first-run",
              "--no-default-browser-check"};
    case ShellChoice::Kind::kDefaultBrowser:
      return {url};
    case ShellChoice::Kind::kNone:
      break;
  }
  return {};
}

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

BrowserShell::~BrowserShell() {
  stop();
}

bool BrowserShell::start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& logPath) {
  int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) {
    error_ = "cannot open the shell's log " + logPath + ": " + std::strerror(errno);
    return false;
  }
  // A server started without standard output or error writes them to the shell's log.
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    // fcntl fails only on a descriptor that is not open; the log is copied onto it so the server's
    // own writes go somewhere and no later open or pipe can land on 1 or 2.
    if (::fcntl(fd, F_GETFD) == -1) ::dup2(log, fd);
  }
  int input[2];
  // O_CLOEXEC keeps both ends out of the child except as its standard input through the dup2
  // action; the parent keeps the write end, and closing it in stop gives the shell end-of-file.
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
  // The server ignores SIGPIPE and handles SIGINT and SIGTERM; the child gets an empty mask and
  // default actions for these and SIGHUP, since an ignored signal would otherwise stay ignored
  // across exec.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // A process group of its own: the shell's helper processes (a browser's renderers) end
  // with it when the server stops it, and a Ctrl-C meant for the server reaches the
  // server alone, which then ends the shell.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  // argv points into items, which must outlive the posix_spawnp call; the program name also serves
  // as argv[0].
  std::vector<std::string> items = {program};
  items.insert(items.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& item : items) argv.push_back(item.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(input[0]);
  ::close(log);
  if (rc != 0) {
    ::close(input[1]);
    // posix_spawnp returns the error number rather than setting errno.
    error_ = "cannot start " + program + ": " + std::strerror(rc);
    return false;
  }
  std::lock_guard lock(mutex_);
  pid_ = pid;
  started_ = std::chrono::steady_clock::now();
  stdinPipe_ = input[1];
  exited_ = false;
  return true;
}

void BrowserShell::watch(ExitHandler onExit) {
  pid_t pid;
  std::chrono::steady_clock::time_point started;
  {
    std::lock_guard lock(mutex_);
    pid = pid_;
    started = started_;
  }
  // Without a successful start there is nothing to wait for, and no thread is made.
  if (pid <= 0) return;
  watcher_ = std::thread([this, pid, started, onExit = std::move(onExit)] {
    siginfo_t info;
    // Wait without reaping, so the pid stays ours until exited_ is set.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    int exitStatus = -1;
    {
      std::lock_guard lock(mutex_);
      exited_ = true;
      int status = 0;
      // The reap happens under the lock together with exited_, so stop cannot signal a pid that
      // has been reused; e.g. a shell ended by SIGTERM (15) reports 143, and a failed reap leaves
      // -1.
      if (::waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) exitStatus = 128 + WTERMSIG(status);
      }
    }
    // onExit runs on the watcher thread, after the lock has been released.
    if (onExit) onExit(exitStatus, std::chrono::steady_clock::now() - started);
  });
}

void BrowserShell::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stdinPipe_ >= 0) {
      ::close(stdinPipe_);
      stdinPipe_ = -1;
    }
    // The negative pid signals the whole process group, which the spawn created with the shell's
    // pid as its id.
    if (pid_ > 0 && !exited_) ::kill(-pid_, SIGTERM);
  }
  // Joining waits for the watcher's reap and its onExit call; without a watcher, the shell is
  // reaped here instead.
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
