/*
 * Builds a StatsRequest from form arguments, mapping the "per1000" counting and percent-decoding
 * the unit and the compared sets.
 */
#include "services/stats_request.h"

#include <optional>

#include "core/text.h"

namespace lemvara {

namespace {

// The first argument with the name wins; later duplicates are ignored.
std::optional<std::string> argument(const FormArgs& args, const std::string& name) {
  for (const auto& [key, value] : args) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace

StatsRequest StatsRequest::fromArgs(const FormArgs& args) {
  StatsRequest request;
  request.type = argument(args, "type").value_or("");
  request.statsaspect = argument(args, "statsaspect").value_or("");
  request.counting = argument(args, "counting").value_or("");
  // Only the exact text "per1000" is mapped.
  if (request.counting == "per1000") request.counting = "per 1000 tokens";
  request.unit = percentDecode(argument(args, "unit").value_or(""));
  if (request.type == "compare") {
    // Stops at the first missing number, so set1 and set3 without set2 yield only set1.
    for (int n = 1;; ++n) {
      std::optional<std::string> set = argument(args, "set" + std::to_string(n));
      if (!set) break;
      request.sets.push_back(percentDecode(*set));
    }
  }
  return request;
}

}  // namespace lemvara
