// The hosted ticket processor: the hosted command handler starts it once per ticket, as
// a process of its own, with the ticket and the user as its two arguments. It runs the
// ticket from the user's folder under the storage root (LEMVARA_STORAGE) and records the
// result and the final state in the ticket's files.
#include <iostream>
#include <string>

#include "core/text.h"
#include "server/request_processor.h"
#include "server/tickets.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: lemvara-ticket <ticket> <user>" << std::endl;
    return 2;
  }
  const std::string ticket = argv[1];
  const std::string user = argv[2];
  // Both name files below the storage root.
  if (!lemvara::isTicket(ticket) || !lemvara::isSafeName(lemvara::replaceAll(user, "@", "_"))) {
    std::cerr << "lemvara-ticket: invalid ticket or user: " << ticket << " " << user << std::endl;
    return 2;
  }
  lemvara::processTicket(ticket, user, "", std::nullopt);
  return 0;
}
