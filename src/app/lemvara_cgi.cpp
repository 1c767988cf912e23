// The hosted entry: a web server runs it once per request with the CGI variables
// REQUEST_METHOD, QUERY_STRING and CONTENT_LENGTH and the arguments on standard input; the
// reply envelope goes to standard output (the web server adds the status line). The
// session cookie comes in HTTP_COOKIE; HTTPS ("on") marks the cookie Secure; REMOTE_ADDR
// goes into the access log.
//
// `lemvara-cgi --hash-password` reads a password from the first line of standard input and
// prints its hash for LEMVARA_MASTER_PASSWORD_HASH (the password never appears in argv).
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/settings.h"
#include "core/text.h"
#include "server/data_folder.h"
#include "server/password_hash.h"
#include "server/responder.h"

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Prints the hash of the password on standard input's first line, trimmed as "login"
// trims what it is given.
int hashPasswordMode() {
  std::string line;
  std::getline(std::cin, line);
  const std::string password = lemvara::trim(line);
  if (password.empty()) {
    std::cerr << "no password on standard input\n";
    return 2;
  }
  const auto hash = lemvara::hashPassword(password);
  if (!hash) {
    std::cerr << "the password could not be hashed\n";
    return 1;
  }
  std::cout << *hash << '\n';
  return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--hash-password") return hashPasswordMode();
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
