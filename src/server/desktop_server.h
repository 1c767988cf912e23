// The desktop program from start to end: finds the application and data folders, binds
// the local server from the first port downwards, starts the browser shell on the start
// page, serves requests until the shell exits (or SIGINT/SIGTERM arrives), then ends.
// Progress lines go to standard output.
#pragma once

#include <optional>
#include <string>

namespace lemvara {

class DesktopServer {
 public:
  // Runs the whole program for the optional first command-line argument; the exit code.
  int run(const std::optional<std::string>& argument);
};

}  // namespace lemvara
