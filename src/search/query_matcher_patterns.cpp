/*
 * Compiles and caches the value tests of a query and runs them. pattern() turns each text into a
 * Pattern once: a plain compare when it has no pattern syntax, else a PCRE2 program anchored at
 * both ends. Caseless and case-sensitive uses are cached apart. alternatives() groups the "|"
 * parts of a token value. compareStrings and matchPatternString build the comparison operators on
 * these. The prepare calls fill the cache at setup, so errors() is complete before matching
 * starts, and later lookups reuse the cached entries.
 */
#include "search/query_matcher_patterns.h"

// PCRE2 requires the code unit width before its header is included; 8 selects the UTF-8 API used
// with PCRE2_UTF below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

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
    // A literal is never compiled and keeps valid == true, so it is tested before validity.
    if (literal) return subject == text;
    if (!valid) return false;
    // The match data block is reused by every call, so one Pattern serves one matching thread at a
    // time. A result of 0 (too few capture slots) still counts as a match.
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

bool PatternSet::hasPatternSyntax(std::string_view text) {
  // "|" counts as syntax, so a value with alternatives is never taken as plain text.
  return text.find_first_of("\\^$.|?*+()[]{}") != std::string_view::npos;
}

const PatternSet::Pattern& PatternSet::pattern(const std::string& text, bool caseless) {
  // The prefix keeps the two modes apart: "The" caseless is stored under "\x01The" as the literal
  // "the", and plain "The" stays case-sensitive.
  const std::string key = caseless ? "\x01" + text : text;
  auto found = patterns_.find(key);
  if (found != patterns_.end()) return *found->second;

  auto compiled = std::make_unique<Pattern>();
  compiled->literal = !hasPatternSyntax(text);
  // The subject of a caseless comparison is lower-cased, so a plain value is too.
  compiled->text = caseless && compiled->literal ? toLower(text) : text;
  if (!compiled->literal) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // Anchoring both ends makes the pattern cover the whole subject: "do." matches "dog" but not
    // "dogs".
    const uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED | PCRE2_ENDANCHORED |
                             (caseless ? PCRE2_CASELESS : 0);
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options,
                                   &errorCode, &errorOffset, nullptr);
    if (compiled->code == nullptr) {
      compiled->valid = false;
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(errorCode, message, sizeof message);
      const std::string error = "The pattern \"" + text +
                                "\" in the query is not a valid regular expression (" +
                                reinterpret_cast<const char*>(message) + " at character " +
                                std::to_string(errorOffset) + ")";
      // Said once, whether it was met as caseless or not.
      if (std::find(errors_.begin(), errors_.end(), error) == errors_.end()) {
        errors_.push_back(error);
      }
    } else {
      pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);  // without JIT it still matches
      compiled->data = pcre2_match_data_create_from_pattern(compiled->code, nullptr);
    }
  }
  // Invalid patterns are cached too, so a repeated lookup neither recompiles them nor adds their
  // message again. The unique_ptr keeps the returned reference stable as the map grows.
  return *patterns_.emplace(key, std::move(compiled)).first->second;
}

const PatternSet::Alternatives& PatternSet::alternatives(const std::string& value, bool caseless) {
  const std::string key = caseless ? "\x01" + value : value;
  auto found = alternatives_.find(key);
  if (found != alternatives_.end()) return *found->second;
  auto parts = std::make_unique<Alternatives>();
  for (const std::string& part : split(value, "|")) {
    parts->parts.push_back(&pattern(part, caseless));
  }
  return *alternatives_.emplace(key, std::move(parts)).first->second;
}

void PatternSet::prepare(const std::string& text, bool caseless) {
  pattern(text, caseless);
}

void PatternSet::prepareAlternatives(const std::string& value, bool caseless) {
  alternatives(value, caseless);
}

void PatternSet::prepareSegmentValue(const std::string& value) {
  // Splitting on "|" before "&" gives "&" the tighter grouping: "a&b|c" reads as (a and b) or c,
  // as in equalsPattern.
  if (value.find('|') != std::string::npos) {
    for (const std::string& part : split(value, "|")) prepareSegmentValue(part);
  } else if (value.find('&') != std::string::npos) {
    for (const std::string& part : split(value, "&")) prepareSegmentValue(part);
  } else if (hasPatternSyntax(value)) {
    pattern(value, false);
  }
}

bool PatternSet::fullMatch(const std::string& text, std::string_view subject, bool caseless) {
  return pattern(text, caseless).matches(subject);
}

bool PatternSet::compareStrings(const std::string& op, const std::string& value,
                                std::string_view text, bool caseless) {
  if (op == "=" || op == "==") {
    for (const Pattern* part : alternatives(value, caseless).parts) {
      if (part->matches(text)) return true;
    }
    return false;
  }
  // Ordering always lower-cases both sides, whatever `caseless` says. The `caseless` flag reaches
  // only the "=" half of "<=" and ">=".
  if (op == "<") return toLower(text) < toLower(value);
  if (op == ">") return toLower(text) > toLower(value);
  if (op == "<=") {
    return compareStrings("<", value, text) || compareStrings("=", value, text, caseless);
  }
  if (op == ">=") {
    return compareStrings(">", value, text) || compareStrings("=", value, text, caseless);
  }
  // The "!" is stripped and the rest is evaluated, so "!=" negates "=" and "!<" negates "<". A
  // lone "!" falls through to false.
  if (!op.empty() && op[0] == '!' && op.size() > 1) {
    return !compareStrings(op.substr(1), value, text, caseless);
  }
  return false;
}

bool PatternSet::equalsPattern(const std::string& text, std::string_view value) {
  // Exact equality is tried first, so "a.b" passes for "a.b" itself as well as, through the
  // regular expression, for "axb".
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
  if (hasPatternSyntax(text)) return fullMatch(text, value);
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
  // Only these four negations are accepted here; "!<" and "!>" reach the final false.
  if (op == "!=" || op == "!==" || op == "!<=" || op == "!>=") {
    return !matchPatternString(op.substr(1), text, value);
  }
  return false;
}

}  // namespace lemvara
