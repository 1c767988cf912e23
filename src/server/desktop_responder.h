// The command handler of the desktop server: one object answers every request of the
// run, one at a time. Its data and log folders are both the data folder; its replies go
// to the current connection as an HTTP/1.0 status line followed by the envelope.
#pragma once

#include <string>

#include "server/responder.h"

namespace lemvara {

class DesktopResponder : public Responder {
 public:
  DesktopResponder(std::string appDir, std::string dataDir);

  // The request handler sets where the next reply goes before each request.
  void setOutput(std::string* reply) { reply_ = reply; }

  std::string getLogDir() const override { return dataDir(); }
  // Appends "HTTP/1.0 200 OK" and the envelope to the current reply; a null reply is a
  // failure of the command (throws).
  void returnValue(const std::optional<std::string>& reply) override;

 protected:
  std::optional<std::string> checkTicket(const CommandArgs& args) override;
  std::string initiateRequest(const std::string& user, const std::string& command,
                              const CommandArgs& args) override;

 private:
  std::string* reply_ = nullptr;
};

}  // namespace lemvara
