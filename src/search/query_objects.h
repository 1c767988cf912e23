// Query objects: what CQLParser makes of a query text and what the matcher works on.
//
// A query is either a SearchQuery (a sequence of token and segment elements with at most
// one containment restriction) or a QueryComplex (queries joined by one logical operator,
// used to select documents). An element's tests are a tree of QueryProperty nodes:
// PropertySpecifier leaves (attribute, comparison operator, value) and ComplexProperty
// combinations ("and", "or", "&!").
//
// Every object prints itself back in the query notation (toCQLString, whose text parses
// to an equal query) and in the short label form of the statistics (toLemvaraString).
//
// Objects are shared through std::shared_ptr: a copy of an element made by clone() (as
// the matcher does to count down repetitions) shares its tests, layer scheme and the
// per-document state (hits, prepared bitmaps) with the original.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/codings.h"
#include "store/feature_bitmap.h"
#include "store/layer_spec.h"

namespace lemvara {

class Network;
class Document;
class Segment;
class PropertySpecifier;

// The largest repetition count: "*" and "+" repeat up to this many times.
inline constexpr int kMaxRepetition = 9999;

// ---------------------------------------------------------------- tests

// A node of an element's tests.
class QueryProperty {
 public:
  virtual ~QueryProperty() = default;

  // "simpleprop" or "complexprop".
  virtual std::string type() const = 0;
  bool isComplex() const { return type() == "complexprop"; }

  // The test in query notation. `nested` wraps a combination in parentheses; leaves
  // print the same either way.
  virtual std::string toCQLString(bool nested = false) const = 0;
  // The attribute names of all leaves, left to right, with repetitions.
  virtual std::vector<std::string> getAllAttributes() const = 0;
  // All leaves, left to right.
  virtual std::vector<PropertySpecifier*> getAllAVs() = 0;
  // A deep copy (per-document bitmaps included).
  virtual std::shared_ptr<QueryProperty> clone() const = 0;

  // Prepared by the matcher against one codings store: for a feature test the bit of its
  // value; for a combination the union of the bits of its featProps.
  FeatureBitmap bitmap;
};

// One attribute test: attrib op "val".
class PropertySpecifier : public QueryProperty {
 public:
  // The attribute name "features" is stored as "feature"; a "tag" test has its value
  // lower-cased.
  PropertySpecifier(std::string attrib, std::string op, std::string val);

  std::string type() const override { return "simpleprop"; }
  // attrib, op and the value in double quotes, without spaces: role="Subject".
  std::string toCQLString(bool nested = false) const override;
  std::vector<std::string> getAllAttributes() const override { return {attrib}; }
  std::vector<PropertySpecifier*> getAllAVs() override { return {this}; }
  std::shared_ptr<QueryProperty> clone() const override;

  // True for a test of a segment's features.
  bool isFeatureTest() const { return attrib == "feature"; }

  std::string attrib;
  // One of = < > <= >= != !<= !>= == !==.
  std::string op;
  // The value with its quotes removed.
  std::string val;
};

// A logical combination of tests.
class ComplexProperty : public QueryProperty {
 public:
  // `op` is "and", "or" or "&!" (and-not: the first component and none of the others).
  ComplexProperty(std::string op, std::vector<std::shared_ptr<QueryProperty>> components);

  std::string type() const override { return "complexprop"; }
  // The components joined by " & ", " | " or " &! "; nested combinations in parentheses.
  std::string toCQLString(bool nested = false) const override;
  std::vector<std::string> getAllAttributes() const override;
  std::vector<PropertySpecifier*> getAllAVs() override;
  std::shared_ptr<QueryProperty> clone() const override;

  // The symbol written in queries for an op: "&", "|" or "&!".
  static std::string symbolOf(const std::string& op);
  // The op of a written logical operator ("&" -> "and", "|" -> "or", "&!" -> "&!");
  // nullopt for anything else.
  static std::optional<std::string> opOfSymbol(const std::string& symbol);

  // Fills featProps and otherProps from the direct components, and does the same in
  // every nested combination. The parser calls it on every element it builds; call it
  // again after changing components.
  void classifyComponents();

  std::string op;
  std::vector<std::shared_ptr<QueryProperty>> components;
  // The "=" and "==" feature tests among the direct components (none for "&!"): the
  // matcher tests them together as one bitmap.
  std::vector<std::shared_ptr<PropertySpecifier>> featProps;
  // Every other direct component, in order.
  std::vector<std::shared_ptr<QueryProperty>> otherProps;
};

// ---------------------------------------------------------------- elements

// One position of a query's sequence: a token or an annotated segment.
class QueryElement {
 public:
  virtual ~QueryElement() = default;

  // "token" or "segment".
  virtual std::string type() const = 0;
  bool isToken() const { return type() == "token"; }
  bool isSegment() const { return type() == "segment"; }

  virtual std::string toCQLString() const = 0;
  virtual std::string toLemvaraString() const = 0;
  // A copy that shares the tests, scheme and per-document state (see the file comment).
  virtual std::shared_ptr<QueryElement> clone() const = 0;

  // Attribute names of all tests, with repetitions; empty without tests.
  std::vector<std::string> getAllAttributes() const;
  // All simple tests, left to right; empty without tests.
  std::vector<PropertySpecifier*> getAllAVs() const;
  // The top-level simple tests: the attributes itself when it is a leaf, else the
  // direct leaf components of the top combination.
  std::vector<PropertySpecifier*> topLevelAVs() const;

  // The tests; nullptr when the element matches any token or segment.
  std::shared_ptr<QueryProperty> attributes;
  // Repetition counts: the element matches minhits to maxhits times in a row.
  int minhits = 1;
  int maxhits = 1;
  // Index of the element in its query.
  int order = 0;

 protected:
  // "" when both counts are 1, else "{min,max}".
  std::string countsSuffix() const;
};

// One token position. Its tests use the attributes word, lemma, tag and semantics.
class TokenSpecification : public QueryElement {
 public:
  std::string type() const override { return "token"; }
  // "[" tests "]" and the counts suffix.
  std::string toCQLString() const override;
  // word@tag, word, lemma%tag, lemma or @tag from the top-level tests (".*" written as
  // "*"); "[]" for a token without such tests.
  std::string toLemvaraString() const override;
  std::shared_ptr<QueryElement> clone() const override;
};

// Which part of a segment an element stands for.
enum class Coverage {
  kAll,    // the whole segment: written <name .../>
  kStart,  // the point where a segment starts: <name ...>
  kEnd,    // the point where a segment ends: </name ...>
};

// "all", "start" or "end".
std::string coverageName(Coverage coverage);

// One segment of a layer, or its start or end.
class SegmentSpecification : public QueryElement {
 public:
  SegmentSpecification() : layer(LayerFolders{}) {}

  std::string type() const override { return "segment"; }
  // "<", "/" for an end, the layer name, " " and the tests when there are any, "/" for a
  // whole segment, ">" and the counts suffix.
  std::string toCQLString() const override;
  // The layer name, ":", the feature values joined by "+" (the root's name when there
  // are none); then " in_role " + role and ' has_comment "' + comment + '"' when tested.
  std::string toLemvaraString() const override;
  std::shared_ptr<QueryElement> clone() const override;

  // The values of the top-level feature tests, in order.
  std::vector<std::string> getFeatures() const;
  // The first of getFeatures(), or the scheme root's name when there is none.
  std::string getFeature() const;
  // The store blocks that partial decoding must read for these tests.
  DecodeNeeds decodeNeeds() const;

  // The layer and its scheme, resolved by the parser.
  LayerSpec layer;
  std::shared_ptr<Network> scheme;
  Coverage coverage = Coverage::kAll;
  // Set while building when the tests cannot be resolved against the scheme.
  std::optional<std::string> error;
  bool hasFeatureAttrib = false;
  bool hasRoleAttrib = false;
  bool hasCommentAttrib = false;
  bool hasFieldAttrib = false;
  // Copied from the layer.
  bool tokenisationNeeded = false;
  bool taggingNeeded = false;
  bool parsingNeeded = false;

  // Per-document state, filled by the matcher: the store of the current document and
  // its segments that satisfy the tests, in store order (pointers into `codings`).
  std::shared_ptr<Codings> codings;
  std::vector<Segment*> hits;
};

// ---------------------------------------------------------------- queries

class SearchQuery;

// A parsed query: a SearchQuery or a QueryComplex.
class Query {
 public:
  virtual ~Query() = default;

  // "simple" or "complex".
  virtual std::string type() const = 0;
  bool isComplex() const { return type() == "complex"; }

  virtual std::string toCQLString() const = 0;
  virtual std::string toLemvaraString() const = 0;

  // The message of the last failure while setting up or matching.
  std::optional<std::string> lastError;
};

// A containment restriction of a SearchQuery: its hits must (or must not) lie within,
// contain or coincide with the hits of `query`.
struct QueryRestriction {
  // "within", "not_within", "containing", "not_containing", "matching", "not_matching".
  std::string relation;
  std::shared_ptr<SearchQuery> query;
};

// A sequence of elements with its restrictions (the parser makes at most one).
class SearchQuery : public Query {
 public:
  std::string type() const override { return "simple"; }
  // The elements' forms joined by spaces, then " relation " and the restricted query's
  // form for each restriction.
  std::string toCQLString() const override;
  // See toCQLString; elements in short form ("INVALID QUERY" with none).
  std::string toLemvaraString() const override;

  // Appends an element and sets its order to its index.
  void addElement(std::shared_ptr<QueryElement> element);

  std::vector<std::shared_ptr<QueryElement>> elements;
  std::vector<QueryRestriction> restrictions;

  // ---- Filled by setup and matching (not by the parser)
  bool docLayerQuery = false;
  bool isSimpleDocQuery = false;
  std::shared_ptr<SearchQuery> container;
  std::shared_ptr<SearchQuery> not_container;
  int minQueryLen = 0;
  bool segSearch = false;
  bool tokenisationNeeded = false;
  bool taggingNeeded = false;
  bool parsingNeeded = false;
  // The document being matched.
  Document* document = nullptr;
  std::optional<std::string> error;
};

// Queries joined by one logical operator; selects documents.
class QueryComplex : public Query {
 public:
  std::string type() const override { return "complex"; }
  // "(" and the components' forms joined by the operator without spaces, ")".
  std::string toCQLString() const override;
  std::string toLemvaraString() const override;

  // As written: "&", "|" or "&!".
  std::string op;
  // The joined queries, in order (a parenthesised component may itself be complex).
  std::vector<std::shared_ptr<Query>> components;
};

}  // namespace lemvara
