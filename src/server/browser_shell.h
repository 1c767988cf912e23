// The browser shell that shows the front end: a child program started on the start page,
// whose console output is appended to the data folder's LOG<port>.txt, and whose exit
// ends the server. A shell program gets the single option "--url=<start page>"; where
// there is none, Chromium shows the start page in an app window of its own, and failing
// that the user's default browser opens it (the server then cannot know when it closes).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lemvara {

// How the start page is shown.
struct ShellChoice {
  enum class Kind {
    kNone,            // no window: the server prints the start address
    kProgram,         // a shell program, started with "--url=<start page>"
    kChromium,        // Chromium (or Chrome) in an app window with a profile of its own
    kDefaultBrowser,  // the desktop's opener (xdg-open) hands the page to the default browser
  };
  Kind kind = Kind::kNone;
  std::string program;
};

// The setting LEMVARA_SHELL when given ("none" means no shell), else the program "nw" of
// the nwjs folder inside the application folder or beside it, else the first of
// "chromium", "chromium-browser" and "google-chrome" on PATH, else "xdg-open" on PATH.
ShellChoice findShell(const std::string& appDir);

// The arguments after the program: "--url=<url>" for a shell program; for Chromium an app
// window on the url with the profile folder <data folder>/BrowserProfile and no first-run
// or default-browser questions; the url alone for the opener.
std::vector<std::string> shellArguments(const ShellChoice& choice, const std::string& url,
                                        const std::string& dataDir);

// True when a graphical display is there to show a window on (DISPLAY or WAYLAND_DISPLAY
// is set and not empty).
bool hasDisplay();

// The path of an executable file named `name` in a folder of PATH; "" when there is none.
std::string findOnPath(const std::string& name);

class BrowserShell {
 public:
  BrowserShell() = default;
  ~BrowserShell();
  BrowserShell(const BrowserShell&) = delete;
  BrowserShell& operator=(const BrowserShell&) = delete;

  // Starts the program (looked up in PATH when it holds no "/") with the arguments, in a
  // process group of its own, its standard input a pipe and its standard output and error
  // appended to logPath. False leaves the reason in error().
  bool start(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& logPath);

  // Waits for the shell on a watcher thread and calls onExit there once it has ended,
  // with its exit status (the exit code, or 128 + the signal that ended it) and the time
  // it ran.
  using ExitHandler = std::function<void(int status, std::chrono::steady_clock::duration ran)>;
  void watch(ExitHandler onExit);

  // Ends a shell that is still running and the processes it started (SIGTERM to its
  // process group) and waits for it and the watcher.
  void stop();

  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point started_;
  int stdinPipe_ = -1;
  bool exited_ = false;  // set, under mutex_, just before the shell is reaped
  std::mutex mutex_;
  std::thread watcher_;
  std::string error_;
};

}  // namespace lemvara
