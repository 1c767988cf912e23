/*
 * Tests the query object model: single property tests (PropertySpecifier), their and/or/and-not
 * combinations (ComplexProperty), segment elements (SegmentSpecification) and whole queries
 * (SearchQuery). The helpers `test` and `combine` build trees of shared pointers. Each case then
 * checks what the tree reports: its CQL and short-form printing, the attributes and leaves it
 * collects, how it classifies feature tests, and whether its clones are deep or shallow. The
 * segment cases share a fixture: an element on the layer "Clause" whose scheme holds the feature
 * "clause".
 */
#include "search/query_objects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scheme/network.h"

namespace lemvara {
namespace {

// Returns a shared pointer so the leaf can go straight into the vector of QueryProperty pointers
// that `combine` takes.
std::shared_ptr<PropertySpecifier> test(const std::string& attrib, const std::string& op,
                                        const std::string& val) {
  return std::make_shared<PropertySpecifier>(attrib, op, val);
}

std::shared_ptr<ComplexProperty> combine(const std::string& op,
                                         std::vector<std::shared_ptr<QueryProperty>> parts) {
  return std::make_shared<ComplexProperty>(op, std::move(parts));
}

// The attribute "features" prints as "feature". A tag value is lower-cased ("NOUN.*" becomes
// "noun.*"), while word and role values keep their case. Passing true to a leaf adds no
// parentheses.
TEST(PropertySpecifierTest, NormalisesAttributeAndTagValue) {
  EXPECT_EQ(test("features", "=", "Finite")->toCQLString(), "feature=\"Finite\"");
  EXPECT_EQ(test("tag", "!=", "NOUN.*")->toCQLString(), "tag!=\"noun.*\"");
  EXPECT_EQ(test("word", "=", "The")->toCQLString(), "word=\"The\"");
  EXPECT_EQ(test("role", "=", "Subject")->toCQLString(true), "role=\"Subject\"");
}

// "or" prints as "|", "and" as "&", and "&!" as itself, between every pair of components. Nested
// combinations are always parenthesised; the outermost one only when toCQLString(true) is passed.
TEST(ComplexPropertyTest, PrintsNestedCombinationsInParentheses) {
  auto inner = combine("or", {test("tag", "=", "n"), test("tag", "=", "v")});
  auto outer = combine("&!", {test("word", "=", "a"), inner,
                              combine("and", {test("lemma", "=", "b"), test("lemma", "=", "c")})});
  EXPECT_EQ(outer->toCQLString(),
            "word=\"a\" &! (tag=\"n\" | tag=\"v\") &! (lemma=\"b\" & lemma=\"c\")");
  EXPECT_EQ(outer->toCQLString(true),
            "(word=\"a\" &! (tag=\"n\" | tag=\"v\") &! (lemma=\"b\" & lemma=\"c\"))");
  // The attributes come depth-first in component order, with duplicates kept.
  EXPECT_EQ(outer->getAllAttributes(),
            (std::vector<std::string>{"word", "tag", "tag", "lemma", "lemma"}));
  std::vector<std::string> values;
  // getAllAVs returns raw leaf pointers in the same depth-first order; they point into `outer`,
  // which must outlive them.
  for (const PropertySpecifier* leaf : outer->getAllAVs()) values.push_back(leaf->val);
  EXPECT_EQ(values, (std::vector<std::string>{"a", "n", "v", "b", "c"}));
}

TEST(ComplexPropertyTest, OperatorSymbols) {
  EXPECT_EQ(ComplexProperty::opOfSymbol("&"), "and");
  EXPECT_EQ(ComplexProperty::opOfSymbol("|"), "or");
  EXPECT_EQ(ComplexProperty::opOfSymbol("&!"), "&!");
  EXPECT_EQ(ComplexProperty::opOfSymbol("!&"), std::nullopt);
  // The loop checks that symbolOf and opOfSymbol undo each other for all three operators.
  for (const std::string op : {"and", "or", "&!"}) {
    EXPECT_EQ(ComplexProperty::opOfSymbol(ComplexProperty::symbolOf(op)), op);
  }
}

TEST(ComplexPropertyTest, ClassifiesFeatureTestsForBitmaps) {
  auto nested = combine("or", {test("feature", "=", "c")});
  // Only feature tests with "=" or "==" go to featProps, in order (a, then d). The "!=" test, the
  // role test and the nested combination make up the 3 otherProps.
  auto complex = combine("and", {test("feature", "=", "a"), test("feature", "!=", "b"),
                                 test("feature", "==", "d"), test("role", "=", "x"), nested});
  complex->classifyComponents();
  std::vector<std::string> feats;
  for (const auto& leaf : complex->featProps) feats.push_back(leaf->val);
  EXPECT_EQ(feats, (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(complex->otherProps.size(), 3u);
  // Nested combinations are classified too.
  EXPECT_EQ(nested->featProps.size(), 1u);

  // And-not tests its components one by one: no shared bitmap.
  auto andNot = combine("&!", {test("feature", "=", "a"), test("feature", "=", "b")});
  // Under "&!", even plain feature equality tests go to otherProps.
  andNot->classifyComponents();
  EXPECT_TRUE(andNot->featProps.empty());
  EXPECT_EQ(andNot->otherProps.size(), 2u);
}

TEST(ComplexPropertyTest, CloneIsDeep) {
  auto original = combine("or", {test("feature", "=", "a"), test("feature", "=", "b")});
  // The copy's featProps already holds both feature tests, although classifyComponents is never
  // called here.
  auto copy = std::static_pointer_cast<ComplexProperty>(original->clone());
  // The cast relies on components[0] being the PropertySpecifier built above.
  static_cast<PropertySpecifier*>(copy->components[0].get())->val = "z";
  EXPECT_EQ(original->toCQLString(), "feature=\"a\" | feature=\"b\"");
  EXPECT_EQ(copy->featProps.size(), 2u);
}

class SegmentElementTest : public ::testing::Test {
 protected:
  SegmentElementTest() {
    // The scheme's feature "clause" is what getFeature falls back to when the element has no
    // feature tests.
    scheme->addFeature(nullptr, "clause");
    element.layer.name = "Clause";
    element.scheme = scheme;
  }
  std::shared_ptr<Network> scheme = std::make_shared<Network>();
  SegmentSpecification element;
};

TEST_F(SegmentElementTest, PrintsCoverageAndCounts) {
  // kAll prints a self-closing tag, kStart an opening tag and kEnd a closing tag. "{min,max}" is
  // appended unless both counts are 1, so 0..9999 shows as "{0,9999}".
  const std::vector<std::tuple<Coverage, int, int, std::string>> cases = {
      {Coverage::kAll, 1, 1, "<Clause/>"},       {Coverage::kStart, 1, 1, "<Clause>"},
      {Coverage::kEnd, 1, 1, "</Clause>"},       {Coverage::kAll, 0, 9999, "<Clause/>{0,9999}"},
      {Coverage::kStart, 2, 2, "<Clause>{2,2}"},
  };
  for (const auto& [coverage, minimum, maximum, expected] : cases) {
    element.coverage = coverage;
    element.minhits = minimum;
    element.maxhits = maximum;
    EXPECT_EQ(element.toCQLString(), expected);
  }
  // Attribute tests print inside the tag, after the layer name.
  element.attributes = test("feature", "=", "finite");
  element.coverage = Coverage::kEnd;
  element.minhits = element.maxhits = 1;
  EXPECT_EQ(element.toCQLString(), "</Clause feature=\"finite\">");
}

TEST_F(SegmentElementTest, FeaturesAndShortForm) {
  EXPECT_TRUE(element.getFeatures().empty());
  EXPECT_EQ(element.getFeature(), "clause");
  EXPECT_EQ(element.toLemvaraString(), "Clause:clause");

  // Only the top-level feature tests count as features; the feature test nested in "or" is left
  // out. getFeature returns the first one, and the role test appears in the short form as "in_role
  // Subj".
  element.attributes = combine(
      "and", {test("feature", "=", "finite"), test("role", "=", "Subj"),
              test("feature", "=", "declarative"), combine("or", {test("feature", "=", "x")})});
  EXPECT_EQ(element.getFeatures(), (std::vector<std::string>{"finite", "declarative"}));
  EXPECT_EQ(element.getFeature(), "finite");
  EXPECT_EQ(element.toLemvaraString(), "Clause:finite&declarative in_role Subj");
}

TEST_F(SegmentElementTest, DecodeNeedsFollowFlags) {
  element.hasRoleAttrib = true;
  element.hasFieldAttrib = true;
  // The needs follow the flags: role and field on, features and comments off.
  DecodeNeeds needs = element.decodeNeeds();
  EXPECT_FALSE(needs.features);
  EXPECT_TRUE(needs.roles);
  EXPECT_FALSE(needs.comments);
  EXPECT_TRUE(needs.fields);
}

TEST_F(SegmentElementTest, CloneSharesTestsAndHits) {
  element.attributes = test("feature", "=", "finite");
  element.minhits = 0;
  element.maxhits = 3;
  // The clone shares the attributes and scheme pointers but holds its own copy of the hit counts,
  // so changing the copy's maxhits leaves the original at 3.
  auto copy = std::static_pointer_cast<SegmentSpecification>(element.clone());
  copy->maxhits = 2;
  EXPECT_EQ(copy->attributes, element.attributes);
  EXPECT_EQ(copy->scheme, element.scheme);
  EXPECT_EQ(copy->layer.name, "Clause");
  EXPECT_EQ(element.maxhits, 3);
}

TEST(SearchQueryTest, AddElementSetsOrder) {
  SearchQuery query;
  // addElement numbers the elements 0, 1, 2 in insertion order. Empty token elements print as
  // "[]", separated by spaces.
  for (int i = 0; i < 3; ++i) query.addElement(std::make_shared<TokenSpecification>());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(query.elements[i]->order, i);
  EXPECT_EQ(query.toCQLString(), "[] [] []");
  EXPECT_EQ(SearchQuery().toLemvaraString(), "INVALID QUERY");
}

}  // namespace
}  // namespace lemvara
