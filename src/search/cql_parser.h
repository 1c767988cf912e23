// CQLParser turns a query text into query objects (query_objects.h), resolving segment
// element names against the project's layers and schemes: wildcard feature values are
// expanded into the scheme's matching features and redundant feature tests are removed.
//
// Parsing stops at the first error: parseString returns nullptr and lastError() holds
// the message shown to the user. Parentheses and containment words nest at most
// kMaxNesting levels deep, so that no query text can exhaust the stack of the parser or
// of the matcher that follows the parsed query's nesting.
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

  // The deepest nesting of parentheses (around queries or tests) and containment words
  // together: "A within (B within C)" nests two levels.
  static constexpr int kMaxNesting = 100;

  // A SearchQuery or a QueryComplex; nullptr on failure, with lastError() set. An empty
  // text gives a SearchQuery without elements.
  std::shared_ptr<Query> parseString(std::string_view text);

  const std::string& lastError() const { return lastError_; }

  // The query text as the scanner sees it: trimmed, typographic double quotes made
  // plain and, outside quoted values, "><" spaced and the spellings of the containment
  // words normalised (a quoted value is searched for as written).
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
