/*
 * Turns a query string into a tree of Query objects. parseString checks that the text is whole
 * UTF-8, rewriteQuery normalises alternative spellings outside quoted values, and scanQuery cuts
 * the text into tokens. A Run then parses the tokens by recursive descent: query lists joined by
 * one logical operator, queries made of elements with an optional containment restriction, and
 * elements written as quoted words, "[...]" tokens or "<...>" segments. Segment elements are tied
 * to a project layer and its scheme, and their feature values are expanded and simplified against
 * that scheme. The Run keeps only the first error and reads layers and schemes once per parse.
 */
#include "search/cql_parser.h"

// PCRE2 needs this defined before its header to select the 8-bit API.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "core/encoding.h"
#include "core/text.h"
#include "scheme/network.h"
#include "store/project_manager.h"

namespace lemvara {

namespace {

// ASCII whitespace only; any other space character stays inside a token.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// A run of these characters forms one token, such as "!=", "&!" or "<=".
bool isOperatorChar(char c) {
  return c == '=' || c == '<' || c == '>' || c == '!' || c == '|' || c == '&';
}
// Each of these is a one-character token on its own.
bool isPunctuation(char c) {
  return std::string_view("[](){},/").find(c) != std::string_view::npos;
}

// "&!" is and-not.
bool isLogicalOperator(const std::string& token) {
  return token == "&" || token == "|" || token == "&!";
}
// Any other operator token is rejected in parseProperty.
bool isCompareOperator(const std::string& token) {
  static const char* const kOperators[] = {
      "=", "<", ">", "<=", ">=", "!=", "!<=", "!>=", "==", "!=="};
  return std::find(std::begin(kOperators), std::end(kOperators), token) != std::end(kOperators);
}
bool isContainmentWord(const std::string& token) {
  return token == "within" || token == "not_within" || token == "containing" ||
         token == "not_containing" || token == "matching" || token == "not_matching";
}
// An empty token is not counted as digits.
bool isDigits(const std::string& token) {
  return !token.empty() &&
         std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The names of `names` that the pattern matches whole, in their order. An invalid
// pattern matches none.
std::vector<std::string> matchingNames(const std::string& pattern,
                                       const std::vector<std::string>& names) {
  std::vector<std::string> found;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  // Anchoring at both ends makes the pattern match whole names: "fin.*" matches "finite" but not
  // "infinite".
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_ANCHORED | PCRE2_ENDANCHORED, &errorCode,
                                   &errorOffset, nullptr);
  if (!code) return found;
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
  for (const std::string& name : names) {
    // pcre2_match returns a negative value both for no match and for a matching error, so either
    // skips the name.
    if (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, match,
                    nullptr) >= 0) {
      found.push_back(name);
    }
  }
  pcre2_match_data_free(match);
  pcre2_code_free(code);
  return found;
}

// asLeaf and asComplex return null when the property is of the other kind.
std::shared_ptr<PropertySpecifier> asLeaf(const std::shared_ptr<QueryProperty>& property) {
  return std::dynamic_pointer_cast<PropertySpecifier>(property);
}
std::shared_ptr<ComplexProperty> asComplex(const std::shared_ptr<QueryProperty>& property) {
  return std::dynamic_pointer_cast<ComplexProperty>(property);
}

// Expands feature values against a scheme's feature names: exact names stay, values
// joined by "|", "&!" or "&" become combinations, patterns become their matching names.
class FeatureExpander {
 public:
  explicit FeatureExpander(std::vector<std::string> names) : names_(std::move(names)) {}

  // The expanded test, or nullptr when some feature value cannot be resolved.
  std::shared_ptr<QueryProperty> expand(const std::shared_ptr<QueryProperty>& property) const {
    // A combination is expanded one component at a time.
    if (auto complex = asComplex(property)) return expandCombination(*complex);
    auto leaf = asLeaf(property);
    // Tests on attributes other than features pass through unchanged.
    if (!leaf->isFeatureTest()) return property;
    return expandValue(leaf->op, leaf->val);
  }

 private:
  std::shared_ptr<QueryProperty> expandValue(const std::string& op,
                                             const std::string& value) const {
    // An exact name wins before any splitting, so a name that itself contains "|" or "." stays
    // whole.
    if (std::find(names_.begin(), names_.end(), value) != names_.end()) {
      return std::make_shared<PropertySpecifier>("feature", op, value);
    }
    // "|" is tried first, so "a|b&c" becomes or(a, and(b,c)). "&!" is tried before "&", so "a&!b"
    // is not split into "a" and "!b".
    for (const char* separator : {"|", "&!", "&"}) {
      if (value.find(separator) == std::string::npos) continue;
      std::vector<std::shared_ptr<QueryProperty>> parts;
      for (const std::string& part : split(value, separator)) {
        auto expanded = expandValue(op, part);
        // A single unresolvable part fails the whole value.
        if (!expanded) return nullptr;
        parts.push_back(std::move(expanded));
      }
      return std::make_shared<ComplexProperty>(*ComplexProperty::opOfSymbol(separator),
                                               std::move(parts));
    }
    // A value containing a regex metacharacter is treated as a pattern over the scheme's names.
    if (value.find_first_of(".*?+") != std::string::npos) {
      std::vector<std::string> found = matchingNames(value, names_);
      if (found.empty()) return nullptr;
      // One matching name gives a plain test; several give an "or" of tests.
      if (found.size() == 1) return std::make_shared<PropertySpecifier>("feature", op, found[0]);
      std::vector<std::shared_ptr<QueryProperty>> alternatives;
      for (const std::string& name : found) {
        alternatives.push_back(std::make_shared<PropertySpecifier>("feature", op, name));
      }
      return std::make_shared<ComplexProperty>("or", std::move(alternatives));
    }
    // A value that is not a name, a combination or a matching pattern cannot be resolved.
    return nullptr;
  }

  std::shared_ptr<QueryProperty> expandCombination(const ComplexProperty& complex) const {
    std::vector<std::shared_ptr<QueryProperty>> kept;
    for (const auto& component : complex.components) {
      auto expanded = expand(component);
      if (expanded) {
        kept.push_back(std::move(expanded));
      } else if (complex.op != "or") {
        return nullptr;
      }
    }
    // If every component was dropped there is no test; a single survivor replaces the combination.
    if (kept.empty()) return nullptr;
    if (kept.size() == 1) return kept.front();
    return std::make_shared<ComplexProperty>(complex.op, std::move(kept));
  }

  std::vector<std::string> names_;
};

// Lifts the components of nested combinations with the parent's op into the parent.
// An and-not nested in first place is lifted too ((a &! b) &! c is a &! b &! c); one in
// any other place keeps its parentheses, since a &! (b &! c) lets through what has b and c.
void mergeNested(ComplexProperty& complex) {
  std::vector<std::shared_ptr<QueryProperty>> merged;
  for (std::size_t i = 0; i < complex.components.size(); ++i) {
    const auto& component = complex.components[i];
    auto nested = asComplex(component);
    if (!nested) {
      merged.push_back(component);
      continue;
    }
    // Nested levels are flattened first, so and(a, and(b, and(c,d))) ends as and(a,b,c,d).
    mergeNested(*nested);
    // A component is lifted only when its op equals the parent's. For "&!" it must also stand in
    // first place.
    const bool lift = nested->op == complex.op && (complex.op != "&!" || i == 0);
    if (lift) {
      merged.insert(merged.end(), nested->components.begin(), nested->components.end());
    } else {
      merged.push_back(component);
    }
  }
  complex.components = std::move(merged);
}

// Removes feature tests that others imply (under "and") or that imply others (under
// "or") from the top-level combination of a segment element; see simplifyFeatures.
std::shared_ptr<QueryProperty> simplifyCombination(const std::shared_ptr<ComplexProperty>& complex,
                                                   const Network& scheme) {
  std::vector<std::shared_ptr<QueryProperty>> remaining;
  std::vector<Feature*> features;
  // Non-"=" feature tests, other attributes and nested combinations go to remaining unchanged.
  // They end up before the kept features.
  for (const auto& component : complex->components) {
    auto leaf = asLeaf(component);
    if (leaf && leaf->isFeatureTest() && leaf->op == "=") {
      // A feature name the scheme does not know is dropped.
      if (Feature* feature = scheme.getFeature(leaf->val)) features.push_back(feature);
    } else {
      remaining.push_back(component);
    }
  }
  const Feature* root = scheme.root();
  const bool isAnd = complex->op == "and";
  // Walk from the last to the first; a feature is weighed against the ones before it
  // that are still pending and the ones after it that were kept.
  std::vector<bool> kept(features.size(), false);
  for (std::size_t i = features.size(); i-- > 0;) {
    Feature* feature = features[i];
    // The root holds for every segment. Under "and" it adds nothing and is skipped. Under "or" it
    // makes the whole combination true, so that combination collapses to the root test alone.
    if (feature == root) {
      if (isAnd) continue;
      return std::make_shared<PropertySpecifier>("feature", "=", root->name);
    }
    bool redundant = false;
    for (std::size_t j = 0; j < features.size() && !redundant; ++j) {
      // Later features that were dropped are skipped, so no feature is removed on account of one
      // that is itself gone.
      if (j == i || (j > i && !kept[j])) continue;
      // Under "and" a feature on another's path adds nothing; under "or" a feature with
      // another on its path is already covered by that one.
      redundant = isAnd ? features[j]->subsumesFeat(*feature) : feature->subsumesFeat(*features[j]);
    }
    kept[i] = !redundant;
  }
  // Kept features are appended in their original order.
  for (std::size_t i = 0; i < features.size(); ++i) {
    if (kept[i])
      remaining.push_back(std::make_shared<PropertySpecifier>("feature", "=", features[i]->name));
  }
  if (remaining.empty()) return nullptr;
  if (remaining.size() == 1) return remaining.front();
  return std::make_shared<ComplexProperty>(complex->op, std::move(remaining));
}

}  // namespace

// ---------------------------------------------------------------- rewriting and scanning

std::string CQLParser::rewriteQuery(std::string_view text) {
  // Curly double quotes become straight ones, so the scanner treats them as quote marks.
  std::string query = trim(text);
  query = replaceAll(query, "\u201C", "\"");
  query = replaceAll(query, "\u201D", "\"");
  // replaceAll applies these entries in order, and the order matters: "coextensive_with!" must
  // come before "coextensive_with", or it would first become "matching!", which has already been
  // passed. "><" is split because the scanner would otherwise join both into one operator token.
  static const std::pair<const char*, const char*> kSpellings[] = {
      {"><", "> <"},
      {"containing!", "not_containing"},
      {"within!", "not_within"},
      {" in ", " within "},
      {" in! ", " not_within "},
      {"matching!", "not_matching"},
      {"coextensive_with!", "not_matching"},
      {"coextensive_with", "matching"},
      {"not_coextensive_with", "not_matching"},
  };
  auto rewrite = [](std::string part) {
    for (const auto& [from, to] : kSpellings) part = replaceAll(part, from, to);
    return part;
  };
  // Quoted values are searched for as written: only the text between them is rewritten.
  // A quoted value ends where the scanner ends it (a backslash takes the next character
  // in); an unclosed one runs to the end.
  std::string rewritten;
  std::size_t from = 0;
  while (from < query.size()) {
    const std::size_t open = query.find('"', from);
    // When no quote is left, substr with npos takes the rest of the text.
    rewritten += rewrite(query.substr(from, open == std::string::npos ? open : open - from));
    if (open == std::string::npos) break;
    std::size_t close = open + 1;
    while (close < query.size() && query[close] != '"') close += query[close] == '\\' ? 2 : 1;
    close = std::min(close + 1, query.size());
    rewritten += query.substr(open, close - open);
    from = close;
  }
  return rewritten;
}

bool CQLParser::scanQuery(std::string_view text, std::vector<std::string>& tokens,
                          std::string& error) {
  // tokens is cleared even when scanning fails.
  tokens.clear();
  // Each character is looked at on its own, so the text must be whole UTF-8.
  if (toUtf8(toU32(text)) != text) {
    error = std::string(text);
    return false;
  }
  std::string pending;
  auto emit = [&] {
    if (!pending.empty()) tokens.push_back(std::move(pending));
    pending.clear();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const bool pendingIsOperator = !pending.empty() && isOperatorChar(pending[0]);
    // An operator run ends at the first character that is not an operator: "lemma!=" gives "lemma"
    // and then "!=".
    if (pendingIsOperator && !isOperatorChar(c)) emit();
    if (isSpace(c)) {
      emit();
      ++i;
    } else if (c == '"') {
      emit();
      pending = "\"";
      ++i;
      bool closed = false;
      while (i < text.size()) {
        const char q = text[i++];
        pending += q;
        if (q == '\\' && i < text.size()) {
          pending += text[i++];
        } else if (q == '"') {
          closed = true;
          break;
        }
      }
      if (!closed) {
        error = "Query string ended without closing of quote!";
        return false;
      }
      continue;
    } else if (isOperatorChar(c)) {
      if (!pending.empty() && !isOperatorChar(pending[0])) emit();
      pending += c;
      ++i;
    } else if (isPunctuation(c)) {
      emit();
      // "<" and ">" are operator characters, not punctuation, so "</np>" scans as "<", "/", "np",
      // ">".
      tokens.emplace_back(1, c);
      ++i;
    } else {
      pending += c;
      ++i;
    }
  }
  emit();
  return true;
}

// ---------------------------------------------------------------- parsing

// One parse: the tokens, the position in them, the first error, and the layers and
// schemes looked up so far.
class CQLParser::Run {
 public:
  Run(ProjectManager& project, std::vector<std::string> tokens)
      : project_(project), tokens_(std::move(tokens)) {}

  // Success needs the whole token list consumed; a null result means error() holds the reason.
  std::shared_ptr<Query> parse() {
    std::shared_ptr<Query> query = parseQueryList();
    if (!query) return nullptr;
    if (pos_ < tokens_.size()) {
      fail("Invalid tokens at end of query: '" + remaining(" ") + "'");
      return nullptr;
    }
    return query;
  }

  const std::string& error() const { return error_; }

 private:
  // ---- helpers

  bool atEnd() const { return pos_ >= tokens_.size(); }
  const std::string& peek() const {
    // At the end, peek returns an empty string, so comparisons with tokens just fail instead of
    // reading past the list.
    static const std::string kNone;
    return atEnd() ? kNone : tokens_[pos_];
  }
  bool failed() const { return hasError_; }
  // Only the first failure is recorded. Callers unwinding from a deep error add no messages of
  // their own.
  void fail(std::string message) {
    if (hasError_) return;
    hasError_ = true;
    error_ = std::move(message);
  }
  // One level of nesting (a parenthesis or a containment word) for as long as it lives.
  // Past the deepest level allowed, ok() is false and the parse has failed.
  class Nesting {
   public:
    // Scoped: the destructor gives the level back on every return path, the early ones included.
    explicit Nesting(Run& run) : run_(run) {
      if (++run_.depth_ > CQLParser::kMaxNesting) {
        run_.fail("The query is nested too deeply: at most " +
                  std::to_string(CQLParser::kMaxNesting) +
                  " levels of parentheses and containment words are allowed");
      }
    }
    ~Nesting() { --run_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    bool ok() const { return run_.depth_ <= CQLParser::kMaxNesting; }

   private:
    Run& run_;
  };

  // pos_ is clamped, so this is safe when every token has been consumed.
  std::string remaining(std::string_view separator) const {
    std::vector<std::string> rest(tokens_.begin() + std::min(pos_, tokens_.size()), tokens_.end());
    return join(rest, separator);
  }

  // ---- queries

  std::shared_ptr<Query> parseQueryList() {
    // Every operator in one list must be the same, so "A & B | C" fails and mixing needs
    // parentheses. A chain of one operator gives a single flat QueryComplex.
    std::shared_ptr<Query> first = parseQuery();
    if (!first) return nullptr;
    std::vector<std::shared_ptr<Query>> queries{first};
    std::string op;
    while (!atEnd() && isLogicalOperator(peek())) {
      if (op.empty()) {
        op = peek();
      } else if (peek() != op) {
        fail("Mixed logical operators: " + op + " and " + peek());
        return nullptr;
      }
      ++pos_;
      std::shared_ptr<Query> next = parseQuery();
      if (!next) return nullptr;
      queries.push_back(std::move(next));
    }
    if (queries.size() == 1) return first;
    auto complex = std::make_shared<QueryComplex>();
    complex->op = op;
    complex->components = std::move(queries);
    return complex;
  }

  std::shared_ptr<Query> parseQuery() {
    // A parenthesised list is returned as it stands; no wrapper node is made.
    if (peek() == "(") {
      Nesting level(*this);
      if (!level.ok()) return nullptr;
      ++pos_;
      std::shared_ptr<Query> inner = parseQueryList();
      if (!inner) return nullptr;
      if (peek() != ")") {
        fail("Open Parenthesis not matched: " + remaining("/"));
        return nullptr;
      }
      ++pos_;
      return inner;
    }
    auto query = std::make_shared<SearchQuery>();
    // Elements start with a quoted token, "[" or "<"; parsing stops at the first token that starts
    // none of them.
    while (!atEnd() && (peek()[0] == '"' || peek() == "[" || peek() == "<")) {
      std::shared_ptr<QueryElement> element = parseElement();
      if (!element) return nullptr;
      query->addElement(std::move(element));
    }
    // At most one containment word per query. The restricted side is itself parsed by parseQuery,
    // so "A within B within C" gives B the restriction C, and each word costs one nesting level.
    if (!atEnd() && isContainmentWord(peek())) {
      Nesting level(*this);
      if (!level.ok()) return nullptr;
      std::string relation = tokens_[pos_++];
      std::shared_ptr<Query> restricted = parseQuery();
      if (!restricted) return nullptr;
      // A parenthesised single query still passes, since parseQueryList returns a lone query bare.
      auto simple = std::dynamic_pointer_cast<SearchQuery>(restricted);
      if (!simple) {
        // Joined queries select documents; they have no hits to contain or be contained.
        fail("Queries joined by a logical operator cannot follow '" + relation + "'");
        return nullptr;
      }
      query->restrictions.push_back({relation, simple});
    }
    // Simplification runs after all elements and restrictions are in place. Afterwards each
    // element's top combination is classified again.
    simplifyFeatures(*query);
    for (const auto& element : query->elements) {
      if (auto complex = asComplex(element->attributes)) complex->classifyComponents();
    }
    return query;
  }

  // ---- elements

  std::shared_ptr<QueryElement> parseElement() {
    const std::string& token = peek();
    if (token[0] == '"') {
      // Text right after the closing quote stays in the token ("a"b); taken as the word
      // between the first and last characters, it would lose a letter and keep a quote.
      if (token.size() < 2 || token.back() != '"') {
        fail("The quoted word " + token + " must end with its closing double quote");
        return nullptr;
      }
      ++pos_;
      auto element = std::make_shared<TokenSpecification>();
      element->attributes =
          std::make_shared<PropertySpecifier>("word", "=", token.substr(1, token.size() - 2));
      return element;
    }
    if (token == "[") return parseTokenElement();
    return parseSegmentElement();
  }

  std::shared_ptr<QueryElement> parseTokenElement() {
    static const std::string kUnclosed = "'[' not terminated by ']'.";
    ++pos_;
    auto element = std::make_shared<TokenSpecification>();
    // The list ends at "]", or at another closing token, which the check below then rejects.
    if (!parsePropertyList(element->attributes, kUnclosed)) return nullptr;
    if (peek() != "]") {
      fail(kUnclosed);
      return nullptr;
    }
    ++pos_;
    // Attribute names are checked after the closing bracket, against the four that token elements
    // allow.
    for (const std::string& name : element->getAllAttributes()) {
      if (name != "word" && name != "lemma" && name != "tag" && name != "semantics") {
        fail("Unknown token attribute: '" + name + "'");
        return nullptr;
      }
    }
    if (!parseRepetition(*element)) return nullptr;
    return element;
  }

  std::shared_ptr<QueryElement> parseSegmentElement() {
    static const std::string kUnclosed = "'<' not terminated by '>'";
    ++pos_;
    bool endElement = false;
    // A "/" after "<" marks an end element; a "/" before ">" marks a whole element. Whole wins
    // when both are given.
    if (peek() == "/") {
      endElement = true;
      ++pos_;
    }
    if (atEnd()) {
      fail(kUnclosed);
      return nullptr;
    }
    const std::string name = tokens_[pos_++];
    std::shared_ptr<QueryProperty> properties;
    if (!parsePropertyList(properties, kUnclosed)) return nullptr;
    bool wholeElement = false;
    if (peek() == "/") {
      wholeElement = true;
      ++pos_;
    }
    if (peek() != ">") {
      fail(kUnclosed);
      return nullptr;
    }
    ++pos_;
    const Coverage coverage =
        wholeElement ? Coverage::kAll : (endElement ? Coverage::kEnd : Coverage::kStart);
    std::shared_ptr<SegmentSpecification> element = buildSegment(name, properties, coverage);
    if (!element) return nullptr;
    if (!parseRepetition(*element)) return nullptr;
    // parseRepetition may have raised maxhits, so start and end elements are capped at one hit
    // again.
    if (coverage != Coverage::kAll) element->maxhits = 1;
    return element;
  }

  // "*", "+", "{n}", "{n,}", "{,m}", "{n,m}" or nothing.
  bool parseRepetition(QueryElement& element) {
    // kMaxRepetition stands in for no upper bound: "*" means 0 to that bound, "+" means 1 to it.
    if (peek() == "*" || peek() == "+") {
      element.minhits = peek() == "*" ? 0 : 1;
      element.maxhits = kMaxRepetition;
      ++pos_;
      return true;
    }
    if (peek() != "{") return true;
    ++pos_;
    int minimum = 0;
    int maximum = kMaxRepetition;
    // "{2}" sets both counts to 2, "{2,}" gives 2 up to the bound, and "{,3}" gives 0 to 3.
    if (isDigits(peek())) {
      if (!readCount(minimum)) return false;
      if (peek() == "}") {
        ++pos_;
        element.minhits = element.maxhits = minimum;
        return true;
      }
      if (peek() != ",") {
        fail("Misformed repetition counter, expected ',' or '}'.");
        return false;
      }
    } else if (peek() != ",") {
      fail("Misformed repetition counter: expected number after '{'.");
      return false;
    }
    ++pos_;  // the ","
    if (isDigits(peek())) {
      if (!readCount(maximum)) return false;
    } else if (peek() != "}") {
      fail("Misformed repetition counter: expected a number or '}' after ',', found '" + peek() +
           "'.");
      return false;
    }
    // The closing brace.
    if (!atEnd()) ++pos_;
    element.minhits = minimum;
    element.maxhits = maximum;
    return true;
  }

  bool readCount(int& count) {
    const std::string& token = peek();
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), count);
    // The token is all digits, so only a value too big for int fails here.
    if (ec != std::errc() || end != token.data() + token.size()) {
      fail("Misformed repetition counter: '" + token + "' is too large.");
      return false;
    }
    ++pos_;
    return true;
  }

  // ---- properties

  // Reads tests up to (not including) a closing token. `out` stays null when there are
  // none. `unclosed` is the error when the tokens run out first.
  bool parsePropertyList(std::shared_ptr<QueryProperty>& out, const std::string& unclosed) {
    out = nullptr;
    // An empty list leaves out null. The closing token is checked by the caller.
    if (atEnd() || peek() == ")" || peek() == ">" || peek() == "]" || peek() == "/") return true;
    std::vector<std::shared_ptr<QueryProperty>> components;
    std::string op;
    while (true) {
      std::shared_ptr<QueryProperty> property;
      if (!parseProperty(property, unclosed)) return false;
      // An empty "()" yields no property and is skipped.
      if (property) components.push_back(std::move(property));
      if (atEnd() || !isLogicalOperator(peek())) break;
      if (op.empty()) {
        op = peek();
      } else if (peek() != op) {
        // A different operator is only logged. All components are still joined by the first
        // operator, so a="x" & b="y" | c="z" becomes one "&" combination.
        project_.log("MIXED OPERATORS in QUERY:", op, peek());
      }
      ++pos_;
    }
    if (components.empty()) return true;
    if (components.size() == 1) {
      out = components.front();
    } else {
      out = std::make_shared<ComplexProperty>(*ComplexProperty::opOfSymbol(op),
                                              std::move(components));
    }
    return true;
  }

  bool parseProperty(std::shared_ptr<QueryProperty>& out, const std::string& unclosed) {
    if (atEnd()) {
      fail(unclosed);
      return false;
    }
    if (peek() == "(") {
      static const std::string kUnmatched = "'(' not matched by ')'.";
      Nesting level(*this);
      if (!level.ok()) return false;
      ++pos_;
      if (!parsePropertyList(out, kUnmatched)) return false;
      if (peek() != ")") {
        fail(kUnmatched);
        return false;
      }
      ++pos_;
      return true;
    }
    std::string attribute = tokens_[pos_++];
    // "lema" is accepted as another spelling of "lemma".
    if (attribute == "lema") attribute = "lemma";
    if (atEnd()) {
      fail(unclosed);
      return false;
    }
    const std::string op = tokens_[pos_++];
    if (!isCompareOperator(op)) {
      project_.log("ILLEGAL COMPARE OP:", op);
      fail("Illegal Compare operator: '" + op + "'");
      return false;
    }
    if (atEnd()) {
      fail(unclosed);
      return false;
    }
    const std::string& value = peek();
    // Without its quotes the value's first and last characters would be lost.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
      fail("Value of '" + attribute + op + "' must be in double quotes: '" + value + "'");
      return false;
    }
    ++pos_;
    // The quotes are stripped; escapes stay as scanned.
    out = std::make_shared<PropertySpecifier>(attribute, op, value.substr(1, value.size() - 2));
    return true;
  }

  // ---- segment elements

  const std::vector<LayerSpec>& layers() {
    // Layers are fetched from the project at most once per parse.
    if (!layersRead_) {
      layers_ = project_.getLayers();
      layersRead_ = true;
    }
    return layers_;
  }

  // The layer's scheme, read once per parse; nullptr when it cannot be read.
  std::shared_ptr<Network> schemeOf(const std::string& layer) {
    auto found = schemes_.find(layer);
    // A failed lookup is cached as null, so an unreadable scheme is not tried again within the
    // same parse.
    if (found != schemes_.end()) return found->second;
    std::shared_ptr<Network> scheme = project_.getNetwork(layer);
    schemes_[layer] = scheme;
    return scheme;
  }

  std::shared_ptr<SegmentSpecification> buildSegment(const std::string& name,
                                                     std::shared_ptr<QueryProperty> properties,
                                                     Coverage coverage) {
    auto element = std::make_shared<SegmentSpecification>();
    element->coverage = coverage;
    element->attributes = std::move(properties);
    // Resolving the name sets the layer and scheme and may add a feature test, so it runs before
    // the attributes are rewritten.
    if (!resolveName(name, *element)) return nullptr;

    for (PropertySpecifier* leaf : element->getAllAVs()) {
      // "tag" becomes "feature" before expansion, so tag values are expanded against the scheme's
      // feature names.
      if (leaf->attrib == "tag") leaf->attrib = "feature";
    }
    if (coverage != Coverage::kAll) element->maxhits = 1;
    if (element->attributes) {
      element->attributes =
          FeatureExpander(element->scheme->getAllFeatureNames()).expand(element->attributes);
      if (!element->attributes) {
        element->error = "Invalid feature specification of segment";
      } else if (auto complex = asComplex(element->attributes)) {
        mergeNested(*complex);
      }
    }
    for (const PropertySpecifier* leaf : element->getAllAVs()) {
      if (leaf->attrib == "feature") {
        element->hasFeatureAttrib = true;
      } else if (leaf->attrib == "comment") {
        element->hasCommentAttrib = true;
      } else if (leaf->attrib == "role") {
        element->hasRoleAttrib = true;
      } else {
        // Any attribute other than feature, comment or role counts as a field.
        element->hasFieldAttrib = true;
      }
    }
    element->tokenisationNeeded = element->layer.tokenisationNeeded();
    element->taggingNeeded = element->layer.taggingNeeded();
    element->parsingNeeded = element->layer.parsingNeeded();
    // An error recorded on the element, such as a failed expansion, fails the parse.
    if (element->error) {
      fail(*element->error);
      return nullptr;
    }
    return element;
  }

  // Finds the element's layer: by its name exactly, by its name in any case, or as the
  // first layer whose scheme has a feature of that name (which the element then tests).
  bool resolveName(const std::string& name, SegmentSpecification& element) {
    const LayerSpec* layer = nullptr;
    for (const LayerSpec& candidate : layers()) {
      if (candidate.name == name) {
        layer = &candidate;
        break;
      }
    }
    // The case-insensitive match does not stop at the first hit, so the last layer matching in any
    // case is used.
    if (!layer) {
      const std::string lowered = toLower(name);
      for (const LayerSpec& candidate : layers()) {
        if (toLower(candidate.name) == lowered) layer = &candidate;
      }
    }
    if (layer) {
      element.scheme = schemeOf(layer->name);
      if (!element.scheme) {
        fail("Cannot read the scheme of layer " + layer->name + ": " + project_.lastError());
        return false;
      }
      element.layer = *layer;
      return true;
    }
    // Failing that, the name is tried as a feature: "<finite>" with no layer of that name goes to
    // the first layer whose scheme has "finite" and tests feature="finite". Layers whose scheme
    // cannot be read are skipped.
    for (const LayerSpec& candidate : layers()) {
      std::shared_ptr<Network> scheme = schemeOf(candidate.name);
      if (!scheme || !scheme->getFeature(name)) continue;
      element.layer = candidate;
      element.scheme = scheme;
      auto test = std::make_shared<PropertySpecifier>("feature", "=", name);
      auto complex = asComplex(element.attributes);
      if (!element.attributes) {
        element.attributes = test;
      } else if (complex && complex->op == "and") {
        complex->components.push_back(test);
      } else {
        // A single test, or an "or" or "&!" combination: the feature restricts it all.
        element.attributes = std::make_shared<ComplexProperty>(
            "and", std::vector<std::shared_ptr<QueryProperty>>{element.attributes, test});
      }
      return true;
    }
    fail("ERROR in parsing segment spec: unknown feature or layer name: " + name);
    return false;
  }

  // Drops feature tests of each segment element that other tests make redundant.
  void simplifyFeatures(SearchQuery& query) {
    for (const auto& base : query.elements) {
      auto element = std::dynamic_pointer_cast<SegmentSpecification>(base);
      if (!element || !element->attributes) continue;
      project_.log("QUERY before:", element->toCQLString());
      auto complex = asComplex(element->attributes);
      // Only top-level "and" and "or" combinations are simplified; a bare test or an "&!" is left
      // alone.
      if (complex && (complex->op == "and" || complex->op == "or")) {
        element->attributes = simplifyCombination(complex, *element->scheme);
      }
      auto leaf = asLeaf(element->attributes);
      const Feature* root = element->scheme->root();
      // A lone test for the root holds for every segment, so it is removed and the element keeps
      // no attributes.
      if (leaf && leaf->isFeatureTest() && leaf->op == "=" && root && leaf->val == root->name) {
        element->attributes = nullptr;
      }
      if (auto top = asComplex(element->attributes)) top->classifyComponents();
      // The flag is recomputed because simplification may have removed every feature test.
      element->hasFeatureAttrib = false;
      for (const PropertySpecifier* test : element->getAllAVs()) {
        if (test->isFeatureTest()) element->hasFeatureAttrib = true;
      }
      project_.log("QUERY after:", element->toCQLString());
    }
  }

  ProjectManager& project_;
  std::vector<std::string> tokens_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool hasError_ = false;
  std::string error_;
  bool layersRead_ = false;
  std::vector<LayerSpec> layers_;
  std::map<std::string, std::shared_ptr<Network>> schemes_;
};

std::shared_ptr<Query> CQLParser::parseString(std::string_view text) {
  // Cleared first, so lastError_ describes only this call.
  lastError_.clear();
  // The scanner looks at one character at a time: text that is not whole UTF-8 cannot
  // be scanned, and is named as it came.
  if (toUtf8(toU32(text)) != text) {
    lastError_ = std::string(text);
    return nullptr;
  }
  std::vector<std::string> tokens;
  std::string error;
  if (!scanQuery(rewriteQuery(text), tokens, error)) {
    lastError_ = error;
    return nullptr;
  }
  Run run(project_, std::move(tokens));
  std::shared_ptr<Query> query = run.parse();
  // A Run failure passes its first recorded message on.
  if (!query) lastError_ = run.error();
  return query;
}

}  // namespace lemvara
