// The arguments of the statistics command as the statistics manager takes them: the
// kind of result, the aspect, the counting, the unit of interest and, for comparisons,
// the sets compared.
#pragma once

#include <string>
#include <vector>

#include "store/layer_manager.h"

namespace lemvara {

struct StatsRequest {
  std::string type;               // argument "type"; "compare" compares the sets
  std::string statsaspect;        // argument "statsaspect"
  std::string counting;           // argument "counting"; "per1000" becomes "per 1000 tokens"
  std::string unit;               // argument "unit", URL-decoded once more: a query text
  std::vector<std::string> sets;  // "set1", "set2", ... up to the first missing number,
                                  // URL-decoded once more; only for "compare"

  // Reads the command arguments; missing ones read as empty.
  static StatsRequest fromArgs(const FormArgs& args);
};

}  // namespace lemvara
