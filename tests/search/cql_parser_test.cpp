/*
 * Tests the CQL parser against a QueryTestProject, whose layers and schemes the queries name.
 * rewriteQuery and scanQuery are tested on their own as static steps: one normalises spacing,
 * curly quotes and containment spellings outside quoted values, the other splits text into tokens.
 * parseString returns a Query tree, or null with lastError set. The fixture's helpers wrap it to
 * expect success or failure, narrow the result to a simple query or its single segment, and print
 * it back with toCQLString. Later tests cover feature expansion and simplification, logged
 * messages, nesting limits and the short toLemvaraString forms.
 */
#include "search/cql_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "query_test_project.h"
#include "scheme/network.h"

namespace lemvara {
namespace {

using testing::QueryTestProject;

class CQLParserTest : public ::testing::Test {
 protected:
  std::shared_ptr<Query> parse(const std::string& text) {
    // On a null result this records a failure showing the query and lastError, and still returns
    // the null so callers can assert on it.
    std::shared_ptr<Query> query = parser.parseString(text);
    EXPECT_TRUE(query) << text << ": " << parser.lastError();
    return query;
  }
  std::shared_ptr<SearchQuery> parseSimple(const std::string& text) {
    // The cast gives null for a joined QueryComplex, which fails this check.
    auto query = std::dynamic_pointer_cast<SearchQuery>(parse(text));
    EXPECT_TRUE(query) << text << " is not a simple query";
    return query;
  }
  std::shared_ptr<SegmentSpecification> parseSegment(const std::string& text) {
    auto query = parseSimple(text);
    // Returns null unless there is exactly one element; the cast also gives null when that element
    // is a token rather than a segment.
    if (!query || query->elements.size() != 1) return nullptr;
    return std::dynamic_pointer_cast<SegmentSpecification>(query->elements[0]);
  }
  // The printed form of a query that must parse.
  std::string printed(const std::string& text) {
    std::shared_ptr<Query> query = parse(text);
    // A failed parse prints as <failed>, which never equals an expected query string.
    return query ? query->toCQLString() : "<failed>";
  }
  // The error of a query that must fail.
  std::string errorOf(const std::string& text) {
    std::shared_ptr<Query> query = parser.parseString(text);
    // lastError is read right after the failed call, so it belongs to this query.
    EXPECT_FALSE(query) << text << " parsed as " << (query ? query->toCQLString() : "");
    return parser.lastError();
  }

  // Declared before parser, so the project already exists when parser is built from it.
  QueryTestProject fixture;
  CQLParser parser{fixture.project()};
};

// ---- rewriting and scanning

TEST(CQLRewriteTest, NormalisesSpacingQuotesAndContainmentSpellings) {
  // A trailing ! negates: containing! becomes not_containing. in, in! and coextensive_with map to
  // within, not_within and matching. Text inside straight or curly quotes stays as written, even
  // with an escaped quote or no closing quote, while words between quoted parts are still
  // rewritten. Adjacent tags get a separating space, and in the case inside in neither word
  // changes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  [word=\"a\"]\t ", "[word=\"a\"]"},
      {"<a/><b/>", "<a/> <b/>"},
      {"\u201Cthe\u201D", "\"the\""},
      {"A containing! B", "A not_containing B"},
      {"A within! B", "A not_within B"},
      {"A in B", "A within B"},
      {"A in! B", "A not_within B"},
      {"A matching! B", "A not_matching B"},
      {"A coextensive_with! B", "A not_matching B"},
      {"A coextensive_with B", "A matching B"},
      {"A not_coextensive_with B", "A not_matching B"},
      {"inside in", "inside in"},
      // Quoted values are searched for as written; the text around them is rewritten.
      {"[word=\"out in front\"]", "[word=\"out in front\"]"},
      {"<a text=\"in in! within! ><\"/> in <b/>", "<a text=\"in in! within! ><\"/> within <b/>"},
      {"\"a \\\" in b\" in \"c in d\"", "\"a \\\" in b\" within \"c in d\""},
      {"\u201Cup in arms\u201D in <b/>", "\"up in arms\" within <b/>"},
      {"<a/> in \"open in", "<a/> within \"open in"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(CQLParser::rewriteQuery(text), expected) << text;
  }
}

TEST(CQLScanTest, SplitsIntoTokens) {
  using Tokens = std::vector<std::string>;
  // Two-character operators (!=, <=, >=, &!) stay single tokens. Tags split into <, name, / and >,
  // and braces, commas and numbers are separate tokens. Empty input succeeds with no tokens.
  const std::vector<std::pair<std::string, Tokens>> cases = {
      {"[word=\"a\"]", {"[", "word", "=", "\"a\"", "]"}},
      {"[tag!=\"n.*\"]*", {"[", "tag", "!=", "\"n.*\"", "]", "*"}},
      {"[lemma<=\"b\"&!tag>=\"c\"]",
       {"[", "lemma", "<=", "\"b\"", "&!", "tag", ">=", "\"c\"", "]"}},
      {"<clause/>{2,3}", {"<", "clause", "/", ">", "{", "2", ",", "3", "}"}},
      {"</clause>+", {"<", "/", "clause", ">", "+"}},
      // Text glued to a closing quote stays in the quoted token; operators do not.
      {"\"the\"x \"a\"=", {"\"the\"x", "\"a\"", "="}},
      // An escaped quote does not close the quoted token, and the backslash is kept.
      {"\"a\\\"b\" c", {"\"a\\\"b\"", "c"}},
      {"\"a b\"(c)", {"\"a b\"", "(", "c", ")"}},
      {"a|b", {"a", "|", "b"}},
      {"", {}},
  };
  for (const auto& [text, expected] : cases) {
    Tokens tokens;
    std::string error;
    EXPECT_TRUE(CQLParser::scanQuery(text, tokens, error)) << text;
    EXPECT_EQ(tokens, expected) << text;
  }
}

// ---- errors

TEST_F(CQLParserTest, EveryErrorText) {
  // Each case reaches one error path and pins its exact wording. For the query ending in the byte
  // \xff, the error text is the query itself, and leftover tokens after an unmatched parenthesis
  // are joined with /.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[word=\"abc]", "Query string ended without closing of quote!"},
      {"[word=\"a\"] \xff", "[word=\"a\"] \xff"},
      {"[word=\"a\"] foo bar", "Invalid tokens at end of query: 'foo bar'"},
      {"[word=\"a\"] & [word=\"b\"] | [word=\"c\"]", "Mixed logical operators: & and |"},
      {"([word=\"a\"] foo bar", "Open Parenthesis not matched: foo/bar"},
      {"[word=\"a\"", "'[' not terminated by ']'."},
      {"[word=\"a\" \"b\"]", "'[' not terminated by ']'."},
      {"[pos=\"n\"]", "Unknown token attribute: 'pos'"},
      {"[word=\"a\" & role=\"n\"]", "Unknown token attribute: 'role'"},
      {"<clause", "'<' not terminated by '>'"},
      {"<clause feature=\"finite\"/", "'<' not terminated by '>'"},
      {"<clause feature=\"finite\" x>", "'<' not terminated by '>'"},
      {"<nothing/>", "ERROR in parsing segment spec: unknown feature or layer name: nothing"},
      {"[(word=\"a\" & tag=\"b\"]", "'(' not matched by ')'."},
      {"[word=\"a\"]{x}", "Misformed repetition counter: expected number after '{'."},
      {"[word=\"a\"]{}", "Misformed repetition counter: expected number after '{'."},
      {"[word=\"a\"]{2 3}", "Misformed repetition counter, expected ',' or '}'."},
      {"[word=>\"a\"]", "Illegal Compare operator: '=>'"},
      {"[word \"a\"]", "Illegal Compare operator: '\"a\"'"},
      {"<clause feature=\"zzz\"/>", "Invalid feature specification of segment"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(errorOf(text), expected) << text;
  // Illegal compare operators are also written to the project log.
  EXPECT_NE(fixture.log().find("ILLEGAL COMPARE OP: => "), std::string::npos);
}

TEST_F(CQLParserTest, MalformedQueriesThatWouldOtherwiseGoWrongFailClearly) {
  // A brace maximum that is not a number.
  EXPECT_EQ(errorOf("[word=\"a\"]{1,x}"),
            "Misformed repetition counter: expected a number or '}' after ',', found 'x'.");
  // The count 99999999999 is rejected as too large instead of being converted.
  EXPECT_EQ(errorOf("[word=\"a\"]{99999999999}"),
            "Misformed repetition counter: '99999999999' is too large.");
  // An unquoted value would lose its first and last letters.
  EXPECT_EQ(errorOf("[word=abc]"), "Value of 'word=' must be in double quotes: 'abc'");
  // Text after a quoted word's closing quote would be read as part of the word.
  EXPECT_EQ(errorOf("\"[\"1"), "The quoted word \"[\"1 must end with its closing double quote");
  EXPECT_EQ(errorOf("\"the\"x [word=\"a\"]"),
            "The quoted word \"the\"x must end with its closing double quote");
  // Joined queries select documents and have no hits to contain.
  EXPECT_EQ(errorOf("<clause/> within (<group/> | <Note/>)"),
            "Queries joined by a logical operator cannot follow 'within'");
  // A parenthesised query takes no containment word.
  EXPECT_EQ(errorOf("(<clause/>) within <group/>"),
            "Invalid tokens at end of query: 'within < group / >'");
}

// ---- structure

TEST_F(CQLParserTest, EmptyQueryHasNoElements) {
  // Blank input gives a simple query with no elements and no restrictions, not an error.
  for (const std::string text : {"", "   "}) {
    auto query = parseSimple(text);
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->elements.empty());
    EXPECT_TRUE(query->restrictions.empty());
  }
}

TEST_F(CQLParserTest, TokenElementsWithRepetitions) {
  auto query =
      parseSimple("\"the\" [tag=\"N.*\"]* [lema=\"be\" | tag=\"v\"]{2,} [word=\"x\"]+ []{,3}");
  ASSERT_TRUE(query);
  ASSERT_EQ(query->elements.size(), 5u);
  const std::vector<std::pair<int, int>> counts = {{1, 1}, {0, 9999}, {2, 9999}, {1, 9999}, {0, 3}};
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const auto& element = query->elements[i];
    EXPECT_TRUE(element->isToken());
    EXPECT_EQ(element->order, static_cast<int>(i));
    EXPECT_EQ(element->minhits, counts[i].first) << i;
    EXPECT_EQ(element->maxhits, counts[i].second) << i;
  }
  // The tag value is lower-cased; "lema" reads as lemma; a quoted word is a word test.
  EXPECT_EQ(query->toCQLString(),
            "[word=\"the\"] [tag=\"n.*\"]{0,9999} [lemma=\"be\" | tag=\"v\"]{2,9999} "
            "[word=\"x\"]{1,9999} []{0,3}");
  // [] has no attribute test at all, so attributes is null.
  EXPECT_EQ(query->elements[4]->attributes, nullptr);
}

TEST_F(CQLParserTest, QuotedValuesKeepTheWordIn) {
  // The word value and the comment value both contain "in". Only the unquoted in between them
  // becomes the within restriction.
  auto query = parseSimple("\"out in front\" in <clause comment=\"in doubt\"/>");
  ASSERT_TRUE(query);
  ASSERT_EQ(query->elements.size(), 1u);
  auto word = std::dynamic_pointer_cast<PropertySpecifier>(query->elements[0]->attributes);
  ASSERT_TRUE(word);
  EXPECT_EQ(word->attrib, "word");
  EXPECT_EQ(word->val, "out in front");
  ASSERT_EQ(query->restrictions.size(), 1u);
  EXPECT_EQ(query->restrictions[0].relation, "within");
  EXPECT_EQ(query->restrictions[0].query->toCQLString(), "<clause comment=\"in doubt\"/>");
}

TEST_F(CQLParserTest, NestingDepthIsBounded) {
  // The expected message is built from kMaxNesting, so the test follows the constant.
  const std::string tooDeep = "The query is nested too deeply: at most " +
                              std::to_string(CQLParser::kMaxNesting) +
                              " levels of parentheses and containment words are allowed";
  auto repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const int most = CQLParser::kMaxNesting;
  // Around queries, around tests, and as a chain of containment words; 20,000 levels
  // (a 40 KB query) end in the same error as one level too many.
  for (int levels : {most + 1, 20000}) {
    EXPECT_EQ(errorOf(repeat("(", levels) + "\"a\"" + repeat(")", levels)), tooDeep) << levels;
    EXPECT_EQ(errorOf("[" + repeat("(", levels) + "word=\"a\"" + repeat(")", levels) + "]"),
              tooDeep)
        << levels;
    // Each containment word in a chain counts as one level of nesting, as a parenthesis does.
    EXPECT_EQ(errorOf(repeat("<clause/> within ", levels) + "<group/>"), tooDeep) << levels;
    EXPECT_EQ(errorOf(repeat("(<clause/> within ", levels) + "<group/>" + repeat(")", levels)),
              tooDeep)
        << levels;
  }
  // The deepest nesting allowed parses.
  EXPECT_EQ(printed(repeat("(", most) + "\"a\"" + repeat(")", most)), "[word=\"a\"]");
  EXPECT_EQ(printed("[" + repeat("(", most) + "word=\"a\"" + repeat(")", most) + "]"),
            "[word=\"a\"]");
  auto chain = parseSimple(repeat("<clause/> within ", most) + "<group/>");
  ASSERT_TRUE(chain);
  int depth = 0;
  // Walks the right-nested chain through the first restriction at each level, counting one per
  // containment word. The count must reach exactly kMaxNesting.
  for (const SearchQuery* q = chain.get(); !q->restrictions.empty();
       q = q->restrictions[0].query.get()) {
    ++depth;
  }
  EXPECT_EQ(depth, most);
}

TEST_F(CQLParserTest, SegmentCoverageAndCounts) {
  struct Case {
    std::string text;
    Coverage coverage;
    int minhits, maxhits;
  };
  const std::vector<Case> cases = {
      {"<clause/>", Coverage::kAll, 1, 1},   {"<clause/>*", Coverage::kAll, 0, 9999},
      {"<clause>", Coverage::kStart, 1, 1},  {"</clause>", Coverage::kEnd, 1, 1},
      {"<clause>*", Coverage::kStart, 0, 1}, {"</clause>{0,5}", Coverage::kEnd, 0, 1},
  };
  for (const Case& c : cases) {
    auto element = parseSegment(c.text);
    ASSERT_TRUE(element) << c.text;
    EXPECT_EQ(element->coverage, c.coverage) << c.text;
    EXPECT_EQ(element->minhits, c.minhits) << c.text;
    EXPECT_EQ(element->maxhits, c.maxhits) << c.text;
    EXPECT_EQ(element->layer.name, "clause");
    // Each segment element carries its layer's scheme; the clause scheme's root is clause.
    ASSERT_TRUE(element->scheme);
    EXPECT_EQ(element->scheme->root()->name, "clause");
  }
}

TEST_F(CQLParserTest, ContainmentChainsNestToTheRight) {
  // Worked: the second containment word attaches to <group/>, so the top query has one restriction
  // whose query is <group/> within <Note/>. in is read as within.
  auto query = parseSimple("<clause/> within <group/> in <Note/>");
  ASSERT_TRUE(query);
  ASSERT_EQ(query->restrictions.size(), 1u);
  EXPECT_EQ(query->restrictions[0].relation, "within");
  const auto& middle = query->restrictions[0].query;
  ASSERT_EQ(middle->elements.size(), 1u);
  EXPECT_EQ(middle->elements[0]->toCQLString(), "<group/>");
  ASSERT_EQ(middle->restrictions.size(), 1u);
  EXPECT_EQ(middle->restrictions[0].relation, "within");
  EXPECT_EQ(middle->restrictions[0].query->toCQLString(), "<Note/>");
  EXPECT_TRUE(middle->restrictions[0].query->restrictions.empty());
}

TEST_F(CQLParserTest, ContainmentWordsAndTheirSpellings) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"within", "within"},
      {"in", "within"},
      {"within!", "not_within"},
      {"in!", "not_within"},
      {"containing", "containing"},
      {"containing!", "not_containing"},
      {"matching!", "not_matching"},
      {"coextensive_with", "matching"},
      {"not_matching", "not_matching"},
  };
  for (const auto& [word, relation] : cases) {
    auto query = parseSimple("<clause/> " + word + " <group/>");
    ASSERT_TRUE(query) << word;
    ASSERT_EQ(query->restrictions.size(), 1u) << word;
    EXPECT_EQ(query->restrictions[0].relation, relation) << word;
  }
}

TEST_F(CQLParserTest, LogicalOperatorsBetweenQueries) {
  // Two queries joined by | become a QueryComplex with op | and both queries as components.
  auto complex = std::dynamic_pointer_cast<QueryComplex>(parse("[word=\"a\"] | [word=\"b\"]"));
  ASSERT_TRUE(complex);
  EXPECT_EQ(complex->op, "|");
  ASSERT_EQ(complex->components.size(), 2u);
  EXPECT_EQ(complex->components[1]->toCQLString(), "[word=\"b\"]");

  // Parentheses group; a single parenthesised query is the query itself.
  auto nested = std::dynamic_pointer_cast<QueryComplex>(
      parse("([word=\"a\"] &! [word=\"b\"]) & (<clause/>)"));
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->op, "&");
  ASSERT_EQ(nested->components.size(), 2u);
  auto inner = std::dynamic_pointer_cast<QueryComplex>(nested->components[0]);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->op, "&!");
  EXPECT_EQ(nested->components[1]->type(), "simple");
}

TEST_F(CQLParserTest, MixedOperatorsInsideAnElementTakeTheFirst) {
  // Inside brackets, mixing & and | is not an error: the first operator wins, all three tests go
  // into one and-combination, and the log records the mix. Between whole queries the same mix
  // fails.
  auto query = parseSimple("[word=\"a\" & word=\"b\" | word=\"c\"]");
  ASSERT_TRUE(query);
  auto complex = std::dynamic_pointer_cast<ComplexProperty>(query->elements[0]->attributes);
  ASSERT_TRUE(complex);
  EXPECT_EQ(complex->op, "and");
  EXPECT_EQ(complex->components.size(), 3u);
  EXPECT_NE(fixture.log().find("MIXED OPERATORS in QUERY: & | "), std::string::npos);
}

// ---- names of segment elements

TEST_F(CQLParserTest, ResolvesLayerNames) {
  // An exact match wins, so Note and NOTE map to themselves. Otherwise the match ignores case and
  // takes the last matching layer, so note gives NOTE and CLAUSE gives clause.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<clause/>", "clause"}, {"<CLAUSE/>", "clause"},  // no layer named CLAUSE exactly
      {"<Note/>", "Note"},                               // exact name first
      {"<NOTE/>", "NOTE"},     {"<note/>", "NOTE"},      // ignoring case: the last such layer
  };
  for (const auto& [text, layer] : cases) {
    auto element = parseSegment(text);
    ASSERT_TRUE(element) << text;
    EXPECT_EQ(element->layer.name, layer) << text;
    EXPECT_EQ(element->attributes, nullptr) << text;
  }
}

TEST_F(CQLParserTest, FeatureNameStandsForItsLayer) {
  // A feature name in place of a layer resolves to the layer whose scheme holds it, and adds a
  // feature test for it. Tests joined by & simply get the feature appended; | or &! combinations
  // are parenthesised first, so the feature restricts the whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<participant/>", "<group feature=\"participant\"/>"},
      {"<finite>", "<clause feature=\"finite\">"},
      {"<participant role=\"Subj\"/>", "<group role=\"Subj\" & feature=\"participant\"/>"},
      {"<participant role=\"A\" & role=\"B\"/>",
       "<group role=\"A\" & role=\"B\" & feature=\"participant\"/>"},
      // Whatever the written combination, the feature restricts the element as a whole.
      {"<participant role=\"A\" | role=\"B\"/>",
       "<group (role=\"A\" | role=\"B\") & feature=\"participant\"/>"},
      {"<participant role=\"A\" &! role=\"B\"/>",
       "<group (role=\"A\" &! role=\"B\") & feature=\"participant\"/>"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(printed(text), expected) << text;
  auto element = parseSegment("<participant/>");
  ASSERT_TRUE(element);
  EXPECT_EQ(element->layer.name, "group");
  EXPECT_TRUE(element->hasFeatureAttrib);
}

// ---- feature expansion and simplification

TEST_F(CQLParserTest, ExpandsAndSimplifiesFeatureTests) {
  // tag= and features= on a segment are read as feature=, and the value is lower-cased. Patterns
  // must match whole names: fin.l gives only final, and a != pattern expands to one != test per
  // name, joined by |. In an "and", finite&declarative keeps declarative, so finite lies on
  // declarative's path in this project's scheme, and repeats go. In an "or", declarative|finite
  // keeps finite, and a root alternative removes the whole test.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<clause feature=\"finite\"/>", "<clause feature=\"finite\"/>"},
      {"<clause tag=\"FINITE\"/>", "<clause feature=\"finite\"/>"},
      {"<clause features=\"finite\"/>", "<clause feature=\"finite\"/>"},
      // Patterns match whole names, in scheme order.
      {"<clause feature=\"fin.*\"/>", "<clause feature=\"finite\" | feature=\"final\"/>"},
      {"<clause feature=\"fin.l\"/>", "<clause feature=\"final\"/>"},
      {"<clause feature!=\"fin.*\"/>", "<clause feature!=\"finite\" | feature!=\"final\"/>"},
      {"<clause feature=\"finite|nonfinite\"/>",
       "<clause feature=\"finite\" | feature=\"nonfinite\"/>"},
      {"<clause feature=\"finite&!declarative\"/>",
       "<clause feature=\"finite\" &! feature=\"declarative\"/>"},
      // A failing alternative drops out of an "or".
      {"<clause feature=\"finite\" | feature=\"zzz\"/>", "<clause feature=\"finite\"/>"},
      // "and": the root and features on another's path go.
      {"<clause feature=\"finite\" & feature=\"clause\"/>", "<clause feature=\"finite\"/>"},
      {"<clause feature=\"finite&declarative\"/>", "<clause feature=\"declarative\"/>"},
      {"<clause feature=\"declarative\" & role=\"Subj\" & feature=\"finite\"/>",
       "<clause role=\"Subj\" & feature=\"declarative\"/>"},
      {"<clause feature=\"final\" & feature=\"finite\" & feature=\"final\"/>",
       "<clause feature=\"final\" & feature=\"finite\"/>"},
      // "or": features with another on their path go; the root takes all.
      {"<clause feature=\"declarative\" | feature=\"finite\"/>", "<clause feature=\"finite\"/>"},
      {"<clause feature=\"finite\" | feature=\"clause\"/>", "<clause/>"},
      {"<clause feature=\"clause\"/>", "<clause/>"},
      {"<clause feature=\"clause\" & role=\"Subj\"/>", "<clause role=\"Subj\"/>"},
      // Nested combinations of the same op merge.
      {"<clause feature=\"finite\" | (feature=\"final\" | feature=\"nonfinite\")/>",
       "<clause feature=\"finite\" | feature=\"final\" | feature=\"nonfinite\"/>"},
      {"<clause (feature=\"finite\" &! feature=\"declarative\") &! role=\"x\"/>",
       "<clause feature=\"finite\" &! feature=\"declarative\" &! role=\"x\"/>"},
      // An and-not in second place keeps its meaning (and its parentheses).
      {"<clause feature=\"finite\" &! (feature=\"declarative\" &! role=\"x\")/>",
       "<clause feature=\"finite\" &! (feature=\"declarative\" &! role=\"x\")/>"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(printed(text), expected) << text;
}

TEST_F(CQLParserTest, UnresolvableFeatureValuesFail) {
  // A pattern matching nothing, an unresolvable part of an "and" or "and-not", or an invalid
  // regular expression all fail with the same message; only an "or" drops a failing part.
  // (finite|final) splits into "(finite" and "final)", which resolve to nothing.
  for (const std::string text :
       {"<clause feature=\"q.*\"/>", "<clause feature=\"fin.*|xyz\"/>",
        "<clause feature=\"finite\" & feature=\"zzz\"/>",
        "<clause feature=\"finite\" &! feature=\"zzz\"/>", "<clause feature=\"fin(.*\"/>",
        // The value is split at "|" before its parts are read as patterns.
        "<clause feature=\"(finite|final)\"/>"}) {
    EXPECT_EQ(errorOf(text), "Invalid feature specification of segment") << text;
  }
}

TEST_F(CQLParserTest, SimplificationIsLogged) {
  // The query is logged before and after simplification, each form followed by a space.
  parse("<clause feature=\"finite\" & feature=\"clause\"/>");
  const std::string log = fixture.log();
  EXPECT_NE(log.find("QUERY before: <clause feature=\"finite\" & feature=\"clause\"/> "),
            std::string::npos);
  EXPECT_NE(log.find("QUERY after: <clause feature=\"finite\"/> "), std::string::npos);
}

TEST_F(CQLParserTest, AttributeFlagsAndLayerNeeds) {
  // Each kind of attribute sets its own flag, and lemma counts as a field attribute. A clause
  // segment needs none of tokenisation, tagging or parsing.
  auto element =
      parseSegment("<clause feature=\"finite\" & role=\"Subj\" & comment=\"x\" & lemma=\"y\"/>");
  ASSERT_TRUE(element);
  EXPECT_TRUE(element->hasFeatureAttrib);
  EXPECT_TRUE(element->hasRoleAttrib);
  EXPECT_TRUE(element->hasCommentAttrib);
  EXPECT_TRUE(element->hasFieldAttrib);
  EXPECT_FALSE(element->tokenisationNeeded || element->taggingNeeded || element->parsingNeeded);

  auto roleOnly = parseSegment("<clause role=\"Subj\"/>");
  ASSERT_TRUE(roleOnly);
  EXPECT_FALSE(roleOnly->hasFeatureAttrib || roleOnly->hasCommentAttrib ||
               roleOnly->hasFieldAttrib);
  // A root test simplified away leaves no feature test to decode.
  auto rootOnly = parseSegment("<clause feature=\"clause\"/>");
  ASSERT_TRUE(rootOnly);
  EXPECT_FALSE(rootOnly->hasFeatureAttrib);

  // Only the layer differs between these two, and it decides the needs: words needs tokenisation
  // and tagging, mood needs parsing.
  auto words = parseSegment("<words/>");
  ASSERT_TRUE(words);
  EXPECT_TRUE(words->tokenisationNeeded);
  EXPECT_TRUE(words->taggingNeeded);
  EXPECT_FALSE(words->parsingNeeded);
  auto mood = parseSegment("<mood/>");
  ASSERT_TRUE(mood);
  EXPECT_TRUE(mood->parsingNeeded);
  EXPECT_FALSE(mood->tokenisationNeeded);
}

TEST_F(CQLParserTest, CombinationsKnowTheirFeatureTests) {
  // Only the positive feature test goes into featProps; the negated feature test and the role test
  // both go into otherProps.
  auto element = parseSegment("<clause feature=\"finite\" | feature!=\"final\" | role=\"S\"/>");
  ASSERT_TRUE(element);
  auto complex = std::dynamic_pointer_cast<ComplexProperty>(element->attributes);
  ASSERT_TRUE(complex);
  ASSERT_EQ(complex->featProps.size(), 1u);
  EXPECT_EQ(complex->featProps[0]->val, "finite");
  EXPECT_EQ(complex->otherProps.size(), 2u);
}

// ---- printed forms

TEST_F(CQLParserTest, PrintedFormsRoundTrip) {
  // Repetitions print as {min,max}, containment words in their canonical spelling, a feature name
  // as its layer plus a feature test, and joined queries inside parentheses.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"the\" [tag=\"n.*\"]*", "[word=\"the\"] [tag=\"n.*\"]{0,9999}"},
      {"[word=\"a\"]{2}", "[word=\"a\"]{2,2}"},
      {"[word=\"a\" & (tag=\"n\" | tag=\"v\")]{1,3}",
       "[word=\"a\" & (tag=\"n\" | tag=\"v\")]{1,3}"},
      {"[word==\"a\" & lemma!==\"b\" & tag!<=\"c\" & tag!>=\"d\" & word<\"e\" & word>\"f\"]",
       "[word==\"a\" & lemma!==\"b\" & tag!<=\"c\" & tag!>=\"d\" & word<\"e\" & word>\"f\"]"},
      {"<clause feature=\"fin.*\"/> in <group/>",
       "<clause feature=\"finite\" | feature=\"final\"/> within <group/>"},
      {"</clause> [word=\"x\"] <clause>", "</clause> [word=\"x\"] <clause>"},
      {"[word=\"a\"] | [word=\"b\"]", "([word=\"a\"]|[word=\"b\"])"},
      {"<clause/> & <group/>", "(<clause/> & <group/>)"},
      {"([word=\"a\"] | [word=\"b\"]) & [lemma=\"c\"]",
       "(([word=\"a\"]|[word=\"b\"])&[lemma=\"c\"])"},
      {"<participant/> containing! [word=\"x\\\"y\"]",
       "<group feature=\"participant\"/> not_containing [word=\"x\\\"y\"]"},
      {"<clause/> within <group/> within <Note/>", "<clause/> within <group/> within <Note/>"},
      {"<clause comment=\"a b\" & text=\"c\"/>", "<clause comment=\"a b\" & text=\"c\"/>"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string first = printed(text);
    EXPECT_EQ(first, expected) << text;
    // Printing the printed form again must give the same text, so each expected form is also
    // accepted by the parser.
    EXPECT_EQ(printed(first), first) << text;
  }
}

TEST_F(CQLParserTest, ShortForms) {
  // A word alone stays quoted. Word plus tag joins with @ and lemma plus tag with %, and a
  // trailing .* in a tag becomes *. A segment prints as layer:features, or layer:layer with no
  // feature test, and role and comment tests become in_role and has_comment. A token with no short
  // form keeps its bracket form inside quotes, and a sequence of segments is quoted as a whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"the\"", "\"the\""},
      {"[word=\"the\" & tag=\"det\"]", "\"the@det\""},
      {"[lemma=\"be\" & tag=\"v.*\"]", "\"be%v*\""},
      {"[lemma=\"be\"]", "\"be\""},
      {"[tag=\"n.*\"]", "\"@n*\""},
      {"[]", "\"[]\""},
      {"[semantics=\"x\"]", "\"[semantics=\"x\"]\""},
      {"\"a\" [tag=\"n\"]", "\"a @n\""},
      {"<clause feature=\"finite\"/>", "clause:finite"},
      {"<clause/>", "clause:clause"},
      {"<clause feature=\"fin.*\"/>", "clause:finite|final"},
      {"<clause role=\"Subj\" & comment=\"odd\"/>",
       "clause:clause in_role Subj has_comment \"odd\""},
      {"<clause/> <group/>", "\"clause:clause group:group\""},
      {"<clause/> within <group feature=\"nominal\"/>", "clause:clause within group:nominal"},
      {"within <clause/>", "INVALID QUERY within clause:clause"},
      {"[word=\"a\"] | <clause/>", "(\"a\"|clause:clause)"},
  };
  for (const auto& [text, expected] : cases) {
    std::shared_ptr<Query> query = parse(text);
    ASSERT_TRUE(query) << text;
    EXPECT_EQ(query->toLemvaraString(), expected) << text;
  }
}

}  // namespace
}  // namespace lemvara
