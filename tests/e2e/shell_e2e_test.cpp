// The browser shell as the real server starts it: a fake shell script records its
// arguments, writes to its console, and exits when the test says so.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/text.h"
#include "support/server_process.h"

namespace lemvara::testing {
namespace {

// Writes an executable shell script that records its arguments one per line in
// <dir>/args.txt, prints a line on each console stream, and then waits (bounded) for
// <dir>/quit unless told to exit at once.
std::string writeFakeShell(const TempDir& dir, bool exitAtOnce) {
  std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "args.tmp") + "'\n" +
                       "mv '" + (dir / "args.tmp") + "' '" + (dir / "args.txt") + "'\n" +
                       "echo shell-out\necho shell-err >&2\n";
  if (!exitAtOnce) {
    script += "i=0\nwhile [ ! -e '" + (dir / "quit") +
              "' ] && [ $i -lt 3000 ]; do sleep 0.1; i=$((i+1)); done\n";
  }
  const std::string path = writeFile(dir, "fake-nw", script);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Listens on the port of 127.0.0.1 while it lives.
class PortHolder {
 public:
  explicit PortHolder(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(fd_, 4) == 0;
  }
  ~PortHolder() { ::close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(ShellE2e, ATakenPortMovesTheServerAndTheShellLogOneLower) {
  TempDir shellDir;
  const int taken = freePort(1);
  PortHolder holder(taken);
  ASSERT_TRUE(holder.bound());
  const int expected = taken - 1;

  ServerOptions options;
  options.shell = writeFakeShell(shellDir, false);
  options.port = taken;
  ServerProcess server(options);
  EXPECT_EQ(server.port(), expected);
  const std::string out = server.output();
  EXPECT_NE(out.find("Port blocked: Trying lower port " + std::to_string(expected) + "\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(server.post("echoPage", "html=served").text, "served");

  writeFile(shellDir, "quit", "");
  EXPECT_EQ(server.waitForExit(), 0);
  const std::string after = server.output();
  EXPECT_NE(after.find("Shutting down\n"), std::string::npos) << after;
  EXPECT_EQ(after.substr(after.size() - 5), "DONE\n") << after;

  EXPECT_EQ(fileBytes(shellDir / "args.txt"),
            "--url=http://127.0.0.1:" + std::to_string(expected) + "/ProjectChooser.html\n");
  const std::string shellLog =
      fileBytes(server.dataDir() + "/LOG" + std::to_string(expected) + ".txt");
  EXPECT_NE(shellLog.find("shell-out\n"), std::string::npos) << shellLog;
  EXPECT_NE(shellLog.find("shell-err\n"), std::string::npos) << shellLog;
  EXPECT_FALSE(std::filesystem::exists(server.dataDir() + "/LOG" + std::to_string(taken) + ".txt"));
}

TEST(ShellE2e, TheFirstArgumentChoosesTheStartPage) {
  TempDir files;
  const std::string project = writeFile(files, "Projects/Essays/Essays.LV3", "<project/>");
  const std::string zipped = writeFile(files, "Downloads/corpus.zip.d/Essays.lv3", "<project/>");
  struct Case {
    std::string argument;
    std::string page;
    std::string recent;  // Recent.txt afterwards
  };
  const Case cases[] = {
      {project, "/MainPage.html", project + "\n"},
      {zipped, "/ZipWarning.html", ""},
      {"-", "/ProjectChooser.html", ""},
      {files / "missing.lv3", "/ProjectChooser.html", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    TempDir shellDir;
    ServerOptions options;
    options.args = {c.argument};
    options.shell = writeFakeShell(shellDir, true);
    ServerProcess server(options);
    EXPECT_EQ(server.waitForExit(), 0);  // the shell exits at once, and so does the server
    EXPECT_EQ(fileBytes(shellDir / "args.txt"),
              "--url=http://127.0.0.1:" + std::to_string(server.port()) + c.page + "\n");
    EXPECT_EQ(fileBytes(server.dataDir() + "/Recent.txt"), c.recent);
  }
}

TEST(ShellE2e, AShellThatCannotStartLeavesTheServerServing) {
  TempDir nothing;
  ServerOptions options;
  options.shell = nothing / "no-such-shell";
  ServerProcess server(options);
  EXPECT_NE(server.output().find("Could not start WebKit: "), std::string::npos) << server.output();
  EXPECT_EQ(server.post("echoPage", "html=still+serving").text, "still serving");
}

// Writes an executable script `name` into the folder that records its arguments in
// <dir>/<name>.args and exits with the code.
void writeFakeBrowser(const TempDir& dir, const std::string& name, int exitCode) {
  const std::string args = dir / (name + ".args");
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + ".tmp'\n" +
                             "/bin/mv '" + args + ".tmp' '" + args + "'\n" +
                             "echo browser-out\nexit " + std::to_string(exitCode) + "\n";
  std::filesystem::permissions(writeFile(dir, name, script), std::filesystem::perms::owner_all);
}

// A server with no shell setting and only `path` on PATH, on a display or without one.
ServerOptions browserOptions(const TempDir& path, bool display) {
  ServerOptions options;
  options.shell = "";  // unset: the server looks for a browser itself
  options.env = {{"PATH", path.path()}, {"DISPLAY", display ? ":77" : ""}, {"WAYLAND_DISPLAY", ""}};
  return options;
}

TEST(ShellE2e, WithoutAShellChromiumShowsTheStartPageAndItsExitEndsTheServer) {
  for (const std::string name : {"chromium", "chromium-browser", "google-chrome"}) {
    SCOPED_TRACE(name);
    TempDir path;
    writeFakeBrowser(path, name, 0);
    writeFakeBrowser(path, "xdg-open", 0);  // Chromium comes first
    ServerProcess server(browserOptions(path, true));
    EXPECT_EQ(server.waitForExit(), 0);  // the window closed, and so did the server
    const std::string out = server.output();
    EXPECT_NE(out.find("Shutting down\n"), std::string::npos) << out;
    EXPECT_EQ(fileBytes(path / (name + ".args")),
              "--app=http://127.0.0.1:" + std::to_string(server.port()) +
                  "/ProjectChooser.html\n--user-data-dir=" + server.dataDir() +
                  "/BrowserProfile\n--no-first-run\n--no-default-browser-check\n");
    EXPECT_FALSE(std::filesystem::exists(path / "xdg-open.args"));
    const std::string log =
        fileBytes(server.dataDir() + "/LOG" + std::to_string(server.port()) + ".txt");
    EXPECT_NE(log.find("browser-out\n"), std::string::npos) << log;
  }
}

TEST(ShellE2e, AChromiumThatCannotShowTheWindowLeavesTheServerServing) {
  struct Case {
    bool display;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {false, 0, "needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {true, 1, "ended at once with status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir path;
    writeFakeBrowser(path, "chromium", c.exitCode);
    ServerProcess server(browserOptions(path, c.display));
    if (c.display) {
      // The failed browser has run; the server notices that it ended.
      for (int i = 0; i < 200 && server.output().find(c.message) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    EXPECT_EQ(std::filesystem::exists(path / "chromium.args"), c.display);
    const std::string out = server.output();
    EXPECT_NE(out.find("Could not start WebKit: " + (path / "chromium") + " " + c.message),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Shutting down"), std::string::npos) << out;
    EXPECT_EQ(server.post("echoPage", "html=still+serving").text, "still serving");
  }
}

TEST(ShellE2e, WithoutChromiumTheDefaultBrowserOpensThePageAndTheServerStays) {
  TempDir path;
  writeFakeBrowser(path, "xdg-open", 0);
  ServerProcess server(browserOptions(path, true));
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server.port()) + "/ProjectChooser.html";
  for (int i = 0; i < 200 && !std::filesystem::exists(path / "xdg-open.args"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(fileBytes(path / "xdg-open.args"), url + "\n");
  EXPECT_NE(server.output().find("serves until Ctrl-C"), std::string::npos) << server.output();
  EXPECT_EQ(server.post("echoPage", "html=still+serving").text, "still serving");

  // Nothing to open a page with: the server prints the address and serves.
  TempDir empty;
  ServerProcess bare(browserOptions(empty, true));
  EXPECT_NE(bare.output().find("No browser shell; start URL: http://127.0.0.1:"),
            std::string::npos)
      << bare.output();
  EXPECT_EQ(bare.post("echoPage", "html=served").text, "served");
}

}  // namespace
}  // namespace lemvara::testing
