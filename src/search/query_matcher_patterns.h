// The value comparisons of query tests: regular expressions (PCRE2 in UTF mode, each
// compiled once per query and matched against the whole text), the token comparison
// (compareStrings) and the pattern test on segment texts, roles, comments, fields and
// document names (matchPatternString).
//
// A pattern that is not a valid regular expression matches nothing; its message is
// recorded once in errors(), and the matcher refuses a query with such a pattern.
//
// Caseless comparisons serve texts that were lower-cased before comparison (token words,
// a document's whole text): the value then matches in any letter case.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lemvara {

class PatternSet {
 public:
  PatternSet();
  ~PatternSet();
  PatternSet(const PatternSet&) = delete;
  PatternSet& operator=(const PatternSet&) = delete;

  // True when the text holds regular-expression syntax (any of \ ^ $ . | ? * + ( ) [ ]
  // { }); a text without it is compared as plain text.
  static bool hasPatternSyntax(std::string_view text);

  // True when the pattern, as a regular expression, matches the whole text. A pattern
  // without regular-expression syntax is compared as plain text.
  bool fullMatch(const std::string& pattern, std::string_view text, bool caseless = false);

  // The token comparison: "=" and "==" pass when any "|"-separated part of the value, as
  // a regular expression, matches the whole text; "<" and ">" compare the lower-cased
  // texts in code-point order; "<=" and ">=" are "<" or "=", ">" or "="; an operator
  // beginning with "!" is the opposite of the operator without it; any other fails.
  // `caseless` is for a lower-cased text: "=" then ignores the letter case of the value.
  bool compareStrings(const std::string& op, const std::string& value, std::string_view text,
                      bool caseless = false);

  // The pattern test of segment values. "=": equal texts; else, for a pattern with "|",
  // any part passes "="; else, with "&", every part does; else, when it has
  // regular-expression syntax (hasPatternSyntax), the pattern as a regular expression
  // matches the whole value. "<", ">", "<=", ">=": plain code-point comparison,
  // case-sensitive. "==" is "="; "!=", "!==", "!<=" and "!>=" are the opposites of "=",
  // "==", "<=" and ">=". Anything else fails.
  bool matchPatternString(const std::string& op, const std::string& pattern,
                          std::string_view value);

  // Compiles a pattern ahead of matching so that its error, if any, is known at once.
  void prepare(const std::string& pattern, bool caseless = false);
  // Prepares every "|"-separated part of a token test value.
  void prepareAlternatives(const std::string& value, bool caseless = false);
  // Prepares the parts of a segment test value that matchPatternString reads as
  // regular expressions.
  void prepareSegmentValue(const std::string& value);

  // One message per invalid pattern, in the order met.
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  struct Pattern;
  struct Alternatives;

  const Pattern& pattern(const std::string& text, bool caseless);
  const Alternatives& alternatives(const std::string& value, bool caseless);
  bool equalsPattern(const std::string& pattern, std::string_view value);

  // Keyed by the text, and by the text after a "\x01" when caseless.
  std::unordered_map<std::string, std::unique_ptr<Pattern>> patterns_;
  std::unordered_map<std::string, std::unique_ptr<Alternatives>> alternatives_;
  std::vector<std::string> errors_;
};

}  // namespace lemvara
