// The hosted entry: a web server runs it once per request with the CGI variables
// REQUEST_METHOD, QUERY_STRING and CONTENT_LENGTH and the arguments on standard input; the
// reply envelope goes to standard output (the web server adds the status line). The
// session cookie comes in HTTP_COOKIE; HTTPS ("on") marks the cookie Secure; REMOTE_ADDR
// goes into the access log.
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/settings.h"
#include "server/data_folder.h"
#include "server/responder.h"

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  lemvara::Responder responder(lemvara::applicationFolder(),
                               lemvara::settings::storageRoot() + "/Users", &std::cout);
  responder.setRequestEnvironment(variable("HTTP_COOKIE"), variable("HTTPS") == "on",
                                  variable("REMOTE_ADDR"));
  responder.handle(variable("REQUEST_METHOD"), variable("QUERY_STRING"), variable("CONTENT_LENGTH"),
                   std::cin);
  std::cout.flush();
  return std::cout ? 0 : 1;
}
