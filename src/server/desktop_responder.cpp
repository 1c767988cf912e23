#include "server/desktop_responder.h"

#include <stdexcept>
#include <thread>

#include "core/files.h"
#include "server/tickets.h"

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

std::optional<std::string> DesktopResponder::checkTicket(const CommandArgs& args) {
  const std::string& ticket = args.require("ticket");
  // The ticket names files in the ticket folder: a number and nothing else.
  if (!isTicket(ticket)) throw std::invalid_argument("no such ticket: " + ticket);
  const std::string state = read(ticketFile(dataDir(), ticket, ".state"));
  logTicket(ticket, logDir(), {"Ticket Check result: " + state});
  if (state == "initiating") return "PROCESSING\t" + ticket;
  if (state == "Error") return "Error: " + read(ticketFile(dataDir(), ticket, ".result"));
  if (state == "Done") return "RESULT " + read(ticketFile(dataDir(), ticket, ".result"));
  return state;
}

std::string DesktopResponder::initiateRequest(const std::string& user, const std::string& command,
                                              const CommandArgs& args) {
  TicketFolder tickets(dataDir());
  std::optional<std::string> ticket = tickets.createTicket(command, args);
  if (!ticket) return "Error: problem in initiateRequest: " + tickets.lastError();
  try {
    // The thread copies everything it needs: it shares nothing with the request thread.
    std::thread([ticket = *ticket, user, appDir = appDir(), dataDir = dataDir(),
                 factory = factory_] {
      processTicket(ticket, user, appDir, dataDir, factory);
    }).detach();
  } catch (const std::exception& e) {
    return "Error: problem in initiateRequest: " + std::string(e.what());
  }
  return "STARTED\t" + *ticket;
}

}  // namespace lemvara
