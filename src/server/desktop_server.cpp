/*
 * Runs the desktop program in a fixed order: folders, port, signal handlers, shell, then the serve
 * loop until a shutdown. Every way of ending goes through HttpServer::shutdown, which both the
 * signal handler and the shell's watcher thread reach. After serve returns, the shell is stopped
 * and the global server pointer is cleared.
 */
#include "server/desktop_server.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

#include "core/files.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/settings.h"
#include "server/browser_shell.h"
#include "server/data_folder.h"
#include "server/desktop_responder.h"
#include "server/http_server.h"
#include "server/lemvara_request_handler.h"
#include "server/start_page.h"
#include "server/tickets.h"

namespace lemvara {

namespace {

HttpServer* gServer = nullptr;

// Runs as a signal handler, so it only calls shutdown, whose write to the wake pipe is
// async-signal-safe.
void stopOnSignal(int) {
  if (gServer) gServer->shutdown();
}

void installSignalHandlers(HttpServer& server) {
  gServer = &server;
  struct sigaction action {};
  action.sa_handler = stopOnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Writing to a client that has closed then fails with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int DesktopServer::run(const std::optional<std::string>& argument) {
  // unitbuf flushes after every output, so progress lines reach a log file at once even when
  // standard output is not a terminal.
  std::cout << std::unitbuf;
  log1("============\nSTARTED", true);  // log1 ends the line

  const std::string appDir = applicationFolder();
  std::cout << "APPDIR: " << appDir << std::endl;
  std::optional<std::string> dataDir = makeAppDataFolder("Lemvara6Data", appDir, std::cout);
  if (!dataDir) {
    std::cout << "ERROR: no folder can hold the data folder Lemvara6Data; stopping" << std::endl;
    return 1;
  }
  std::cout << "Data Dir: " << *dataDir << std::endl;
  removeOldTickets(*dataDir);  // finished tickets of earlier runs, older than a day
  removeStaleTemporaryFiles(*dataDir, true);  // left by processes killed mid-write

  DesktopResponder responder(appDir, *dataDir);

  HttpServer server;
  int port = settings::port();
  // Ports are tried from the setting downwards: e.g. with 8080 taken, 8079 is next, and failing at
  // port 1 ends the program.
  while (!server.bind(port)) {
    std::cout << "ERROR: " << server.error() << std::endl;
    if (--port < 1) {
      std::cout << "ERROR: no free port on 127.0.0.1; stopping" << std::endl;
      return 1;
    }
    std::cout << "Port blocked: Trying lower port " << port << std::endl;
  }
  installSignalHandlers(server);
  server.setRequestTimeout(std::chrono::seconds(settings::requestTimeoutSeconds()));

  StartChoice start = chooseStartPage(argument, *dataDir);
  if (::chdir(appDir.c_str()) != 0) {
    std::cout << "ERROR: cannot change into the application folder " << appDir << std::endl;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + start.page;
  BrowserShell shell;
  const ShellChoice choice = findShell(appDir);
  // The log name carries the port, so runs on different ports keep separate shell logs.
  const std::string shellLog = *dataDir + "/LOG" + std::to_string(port) + ".txt";
  // Without a shell the server goes on serving; the user opens the address by hand.
  const auto withoutShell = [url](const std::string& why) {
    showMyMessage("Could not start WebKit: " + why);
    std::cout << "Start URL: " << url << std::endl;
  };
  const auto stopServer = [&server] {
    std::cout << "Shutting down" << std::endl;
    server.shutdown();
  };
  switch (choice.kind) {
    case ShellChoice::Kind::kNone:
      std::cout << "No browser shell; start URL: " << url << std::endl;
      break;
    case ShellChoice::Kind::kProgram:
      if (shell.start(choice.program, shellArguments(choice, url, *dataDir), shellLog)) {
        // Any exit of a shell program ends the server, whatever its status.
        shell.watch([stopServer](int, auto) { stopServer(); });
      } else {
        withoutShell(shell.error());
      }
      break;
    case ShellChoice::Kind::kChromium:
      if (!hasDisplay()) {
        withoutShell(choice.program +
                     " needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set");
      } else if (shell.start(choice.program, shellArguments(choice, url, *dataDir), shellLog)) {
        std::cout << "Browser window: " << choice.program << " on " << url << std::endl;
        shell.watch([stopServer, withoutShell, program = choice.program, shellLog](int status,
                                                                                  auto ran) {
          // A browser that fails at once (no usable display, a refused profile) has not
          // shown the page: the server goes on serving instead of ending with it.
          if (status != 0 && ran < std::chrono::seconds(10)) {
            withoutShell(program + " ended at once with status " + std::to_string(status) +
                         " (its output is in " + shellLog + ")");
            return;
          }
          // A zero status, or any status after ten seconds or more, means the window was shown and
          // then closed. E.g. status 1 after 3 seconds keeps the server serving, while status 1
          // after a minute ends it.
          stopServer();
        });
      } else {
        withoutShell(shell.error());
      }
      break;
    case ShellChoice::Kind::kDefaultBrowser:
      // No BrowserShell is started here, so the final stop has no process to end.
      if (hasDisplay() && showFile(url)) {
        std::cout << "Opened " << url << " in the default browser. The server cannot tell "
                  << "when a browser tab closes: it serves until Ctrl-C." << std::endl;
      } else {
        std::cout << "No browser shell; start URL: " << url << std::endl;
      }
      break;
  }

  std::cout << "appDir " << appDir << std::endl;
  std::cout << "appDataDir " << *dataDir << std::endl;
  std::cout << "OPEN ON PORT: " << port << std::endl;
  LemvaraRequestHandler handler(responder, appDir, port);
  int code = 0;
  try {
    // serve returns once shutdown has been requested; an exception from it is reported and gives
    // exit code 1.
    server.serve([&handler](const HttpRequest& request) { return handler.respond(request); });
  } catch (const std::exception& e) {
    showMyMessage(std::string("Server crashed: ") + e.what());
    code = 1;
  }
  // When a signal ended serving, the shell may still be running; stop sends its group SIGTERM and
  // waits for it, and also for the watcher's handler when there is one.
  shell.stop();
  // Cleared before the server object goes away, so a late signal finds no server.
  gServer = nullptr;
  if (code == 0) std::cout << "DONE" << std::endl;
  return code;
}

}  // namespace lemvara
