// The desktop server: build/lemvara [project.lv3 | group.lvpg | -]
#include <optional>
#include <string>

#include "server/desktop_server.h"

int main(int argc, char** argv) {
  std::optional<std::string> argument;
  if (argc > 1) argument = argv[1];
  return lemvara::DesktopServer().run(argument);
}
