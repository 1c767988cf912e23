#include "search/query_matcher_patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/text.h"

namespace lemvara {

// A compiled pattern, or the plain text to compare when the pattern has no
// regular-expression syntax. An invalid pattern has neither and matches nothing.
struct PatternSet::Pattern {
  bool literal = false;
  bool valid = true;
  std::string text;
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;

  ~Pattern() {
    if (data != nullptr) pcre2_match_data_free(data);
    if (code != nullptr) pcre2_code_free(code);
  }

  bool matches(std::string_view subject) const {
    if (literal) return subject == text;
    if (!valid) return false;
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                       data, nullptr) >= 0;
  }
};

// The "|"-separated parts of a token test value.
struct PatternSet::Alternatives {
  std::vector<const Pattern*> parts;
};

PatternSet::PatternSet() = default;
PatternSet::~PatternSet() = default;

const PatternSet::Pattern& PatternSet::pattern(const std::string& text) {
  auto found = patterns_.find(text);
  if (found != patterns_.end()) return *found->second;

  auto compiled = std::make_unique<Pattern>();
  compiled->text = text;
  compiled->literal = text.find_first_of("\\^$.|?*+()[]{}") == std::string::npos;
  if (!compiled->literal) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED | PCRE2_ENDANCHORED,
                                   &errorCode, &errorOffset, nullptr);
    if (compiled->code == nullptr) {
      compiled->valid = false;
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(errorCode, message, sizeof message);
      errors_.push_back("The pattern \"" + text + "\" in the query is not a valid regular " +
                        "expression (" + reinterpret_cast<const char*>(message) + " at character " +
                        std::to_string(errorOffset) + "); tests with it match nothing");
    } else {
      pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);  // without JIT it still matches
      compiled->data = pcre2_match_data_create_from_pattern(compiled->code, nullptr);
    }
  }
  return *patterns_.emplace(text, std::move(compiled)).first->second;
}

const PatternSet::Alternatives& PatternSet::alternatives(const std::string& value) {
  auto found = alternatives_.find(value);
  if (found != alternatives_.end()) return *found->second;
  auto parts = std::make_unique<Alternatives>();
  for (const std::string& part : split(value, "|")) parts->parts.push_back(&pattern(part));
  return *alternatives_.emplace(value, std::move(parts)).first->second;
}

void PatternSet::prepare(const std::string& text) {
  pattern(text);
}

void PatternSet::prepareAlternatives(const std::string& value) {
  alternatives(value);
}

bool PatternSet::fullMatch(const std::string& text, std::string_view subject) {
  return pattern(text).matches(subject);
}

bool PatternSet::compareStrings(const std::string& op, const std::string& value,
                                std::string_view text) {
  if (op == "=" || op == "==") {
    for (const Pattern* part : alternatives(value).parts) {
      if (part->matches(text)) return true;
    }
    return false;
  }
  if (op == "<") return toLower(text) < toLower(value);
  if (op == ">") return toLower(text) > toLower(value);
  if (op == "<=") return compareStrings("<", value, text) || compareStrings("=", value, text);
  if (op == ">=") return compareStrings(">", value, text) || compareStrings("=", value, text);
  if (!op.empty() && op[0] == '!' && op.size() > 1) {
    return !compareStrings(op.substr(1), value, text);
  }
  return false;
}

bool PatternSet::equalsPattern(const std::string& text, std::string_view value) {
  if (value == text) return true;
  if (text.find('|') != std::string::npos) {
    for (const std::string& part : split(text, "|")) {
      if (equalsPattern(part, value)) return true;
    }
    return false;
  }
  if (text.find('&') != std::string::npos) {
    for (const std::string& part : split(text, "&")) {
      if (!equalsPattern(part, value)) return false;
    }
    return true;
  }
  if (text.find_first_of(".*?+") != std::string::npos) return fullMatch(text, value);
  return false;
}

bool PatternSet::matchPatternString(const std::string& op, const std::string& text,
                                    std::string_view value) {
  // Texts compare as UTF-8 bytes, which orders them by code point.
  if (op == "=" || op == "==") return equalsPattern(text, value);
  if (op == "<") return value < std::string_view(text);
  if (op == ">") return value > std::string_view(text);
  if (op == "<=") return value <= std::string_view(text);
  if (op == ">=") return value >= std::string_view(text);
  if (op == "!=" || op == "!==" || op == "!<=" || op == "!>=") {
    return !matchPatternString(op.substr(1), text, value);
  }
  return false;
}

}  // namespace lemvara
