// The desktop server's request handler. It refuses requests meant for other web sites,
// serves the front-end pages as static files from the application folder, answers
// "defaultFolder" itself and hands every other POSTed command, and every GET of a
// cgi-bin path, to the single DesktopResponder.
#pragma once

#include <string>

#include "server/desktop_responder.h"
#include "server/http_server.h"

namespace lemvara {

class LemvaraRequestHandler {
 public:
  LemvaraRequestHandler(DesktopResponder& responder, std::string appDir, int port);

  // The raw reply bytes for one request; empty to close without a reply (a POST whose
  // path has no "?").
  std::string handle(const HttpRequest& request);

  // The user's desktop folder with a trailing "/", or the error text that says why there
  // is none.
  static std::string defaultFolder();

 private:
  // Only pages of this server may talk to it: the Host must be this server's own
  // address, and a POST's Origin, when sent, must be this server's origin.
  bool isOwnHost(const HttpRequest& request) const;
  bool isOwnOrigin(const HttpRequest& request) const;
  std::string staticFile(const std::string& target);
  std::string envelopeReply(const std::string& reply);

  DesktopResponder& responder_;
  std::string appDir_;
  int port_;
};

// The Content-Type of a static file, by its extension.
std::string contentTypeFor(const std::string& path);

}  // namespace lemvara
