#include "server/desktop_responder.h"

#include <stdexcept>

namespace lemvara {

DesktopResponder::DesktopResponder(std::string appDir, std::string dataDir)
    : Responder(std::move(appDir), std::move(dataDir)) {}

void DesktopResponder::returnValue(const std::optional<std::string>& reply) {
  if (!reply) throw std::logic_error("the command gave no reply");
  if (!reply_) throw std::logic_error("no connection to answer on");
  logReturned(*reply);
  *reply_ += "HTTP/1.0 200 OK\n";
  *reply_ += envelope(*reply);
}

// Tickets are kept in the data folder's _TICKETS folder; until the ticket runner is part
// of the build, "checkTicket" and every long command answer that they are not available.
std::optional<std::string> DesktopResponder::checkTicket(const CommandArgs& args) {
  return unavailable("checkTicket", args);
}

std::string DesktopResponder::initiateRequest(const std::string&, const std::string& command,
                                              const CommandArgs& args) {
  return unavailable(command, args);
}

}  // namespace lemvara
