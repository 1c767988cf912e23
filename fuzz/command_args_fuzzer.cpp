// Argument decoding of a command's POST body, and the reading back of a ticket's request
// file, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

#include "core/encoding.h"
#include "fuzz_support.h"
#include "server/command_args.h"
#include "server/tickets.h"

using namespace lemvara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::asText(data, size);
  try {
    const CommandArgs args = processPostArgs(body);
    std::set<std::string> keys;
    for (const auto& [key, value] : args.items()) {
      if (!keys.insert(key).second) fuzz::fail("key decoded twice: " + key);
      // Values are decoded to UTF-8, whatever the escapes held.
      if (!isValidUtf8(value)) fuzz::fail("value of " + key + " is not UTF-8");
      if (args.get(key) != value) fuzz::fail("get disagrees with items for " + key);
    }
    // A ticket's request file keeps every key and its value (line breaks as line feeds).
    const CommandArgs back = decodeRequest(encodeRequest("cmd0", args));
    for (const auto& [key, value] : args.items()) {
      // A tab ends the key of a request line, and line breaks travel as "%NEWLINE".
      if (key.find('\t') != std::string::npos || key == "cmd") continue;
      if (!back.has(decodeRequestValue(encodeRequestValue(key)))) {
        fuzz::fail("request file lost the key " + key);
      }
    }
  } catch (const std::invalid_argument&) {
    // An item without "=" fails the command; a key the request file cannot hold is refused.
  }
  try {
    decodeRequest(body);
  } catch (const std::invalid_argument&) {
    // A request line without a tab.
  }
  return 0;
}
