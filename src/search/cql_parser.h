// CQLParser turns a query text into query objects (query_objects.h), resolving segment
// element names against the project's layers and schemes: wildcard feature values are
// expanded into the scheme's matching features and redundant feature tests are removed.
//
// Parsing stops at the first error: parseString returns nullptr and lastError() holds
// the message shown to the user.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/query_objects.h"

namespace lemvara {

class ProjectManager;

class CQLParser {
 public:
  // The parser resolves names against `project`, which must outlive it.
  explicit CQLParser(ProjectManager& project) : project_(project) {}

  // A SearchQuery or a QueryComplex; nullptr on failure, with lastError() set. An empty
  // text gives a SearchQuery without elements.
  std::shared_ptr<Query> parseString(std::string_view text);

  const std::string& lastError() const { return lastError_; }

  // The query text as the scanner sees it: trimmed, with "><" spaced, typographic
  // double quotes made plain and the spellings of the containment words normalised.
  static std::string rewriteQuery(std::string_view text);
  // Splits a rewritten query into tokens. False, with `error` set, on failure.
  static bool scanQuery(std::string_view text, std::vector<std::string>& tokens,
                        std::string& error);

 private:
  class Run;

  ProjectManager& project_;
  std::string lastError_;
};

}  // namespace lemvara
