#include "server/desktop_server.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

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
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int DesktopServer::run(const std::optional<std::string>& argument) {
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

  DesktopResponder responder(appDir, *dataDir);

  HttpServer server;
  int port = settings::port();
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
  if (std::optional<std::string> program = findShellProgram(appDir)) {
    const std::string shellLog = *dataDir + "/LOG" + std::to_string(port) + ".txt";
    if (shell.start(*program, url, shellLog)) {
      shell.watch([&server] {
        std::cout << "Shutting down" << std::endl;
        server.shutdown();
      });
    } else {
      showMyMessage("Could not start WebKit: " + shell.error());
      std::cout << "Start URL: " << url << std::endl;
    }
  } else {
    std::cout << "No browser shell; start URL: " << url << std::endl;
  }

  std::cout << "appDir " << appDir << std::endl;
  std::cout << "appDataDir " << *dataDir << std::endl;
  std::cout << "OPEN ON PORT: " << port << std::endl;
  LemvaraRequestHandler handler(responder, appDir, port);
  int code = 0;
  try {
    server.serve([&handler](const HttpRequest& request) { return handler.respond(request); });
  } catch (const std::exception& e) {
    showMyMessage(std::string("Server crashed: ") + e.what());
    code = 1;
  }
  shell.stop();
  gServer = nullptr;
  if (code == 0) std::cout << "DONE" << std::endl;
  return code;
}

}  // namespace lemvara
