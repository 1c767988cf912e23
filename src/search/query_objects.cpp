/*
 * Implements how query objects print, copy and walk themselves: test trees (leaves and and/or/&!
 * combinations), token and segment elements, sequence queries and logically joined queries.
 * toCQLString recurses through every child, while toLemvaraString reads only an element's
 * top-level leaf tests. ComplexProperty::classifyComponents sorts a combination's direct
 * components into equality feature tests and the rest, recursing into nested combinations. Cloning
 * a combination deep-copies its components and sorts them again, but an element's clone copies
 * only the element, so its test tree stays shared.
 */
#include "search/query_objects.h"

#include "core/text.h"
#include "scheme/network.h"

namespace lemvara {

// ---------------------------------------------------------------- tests

PropertySpecifier::PropertySpecifier(std::string attrib_, std::string op_, std::string val_)
    : attrib(std::move(attrib_)), op(std::move(op_)), val(std::move(val_)) {
  // Both spellings become "feature", so isFeatureTest and classifyComponents treat them as one
  // attribute; tag values are lower-cased once here.
  if (attrib == "features") attrib = "feature";
  if (attrib == "tag") val = toLower(val);
}

std::string PropertySpecifier::toCQLString(bool) const {
  return attrib + op + "\"" + val + "\"";
}

std::shared_ptr<QueryProperty> PropertySpecifier::clone() const {
  // Copy-constructs the leaf, so the copy carries the same attrib, op, val and bitmap member.
  return std::make_shared<PropertySpecifier>(*this);
}

ComplexProperty::ComplexProperty(std::string op_,
                                 std::vector<std::shared_ptr<QueryProperty>> components_)
    : op(std::move(op_)), components(std::move(components_)) {}

std::string ComplexProperty::symbolOf(const std::string& op) {
  if (op == "and") return "&";
  if (op == "or") return "|";
  // Any op other than "and" or "or", such as "&!", is printed as written.
  return op;
}

std::optional<std::string> ComplexProperty::opOfSymbol(const std::string& symbol) {
  if (symbol == "&") return "and";
  if (symbol == "|") return "or";
  // "&!" is both its own symbol and its own op name, so opOfSymbol(symbolOf(op)) gives back each
  // of the three ops.
  if (symbol == "&!") return "&!";
  return std::nullopt;
}

std::string ComplexProperty::toCQLString(bool nested) const {
  std::vector<std::string> parts;
  // Children print with nested=true, so an inner combination gets parentheses: and over a and an
  // or of b, c prints a & (b | c).
  for (const auto& component : components) parts.push_back(component->toCQLString(true));
  std::string text = join(parts, " " + symbolOf(op) + " ");
  return nested ? "(" + text + ")" : text;
}

std::vector<std::string> ComplexProperty::getAllAttributes() const {
  std::vector<std::string> names;
  for (const auto& component : components) {
    // Each child returns a fresh vector, so its names can be moved out.
    for (std::string& name : component->getAllAttributes()) names.push_back(std::move(name));
  }
  return names;
}

std::vector<PropertySpecifier*> ComplexProperty::getAllAVs() {
  std::vector<PropertySpecifier*> leaves;
  for (const auto& component : components) {
    // The pointers refer to leaves owned by the components' shared_ptrs and stay valid only while
    // those live.
    for (PropertySpecifier* leaf : component->getAllAVs()) leaves.push_back(leaf);
  }
  return leaves;
}

std::shared_ptr<QueryProperty> ComplexProperty::clone() const {
  std::vector<std::shared_ptr<QueryProperty>> copies;
  for (const auto& component : components) copies.push_back(component->clone());
  // The new combination gets the copied components before classifyComponents runs, so featProps
  // and otherProps point into the copy and not into the source.
  auto copy = std::make_shared<ComplexProperty>(op, std::move(copies));
  copy->bitmap = bitmap;
  copy->classifyComponents();
  return copy;
}

void ComplexProperty::classifyComponents() {
  featProps.clear();
  otherProps.clear();
  for (const auto& component : components) {
    // A nested combination is sorted in its own turn and always lands in otherProps, never in
    // featProps.
    if (auto complex = std::dynamic_pointer_cast<ComplexProperty>(component)) {
      complex->classifyComponents();
      otherProps.push_back(component);
      continue;
    }
    // Any node that is not a combination is taken to be a leaf.
    auto leaf = std::static_pointer_cast<PropertySpecifier>(component);
    // Example: in an "or" of feature="NP" and feature!="VP", only the first goes to featProps;
    // under "&!" every leaf goes to otherProps.
    if (op != "&!" && leaf->isFeatureTest() && (leaf->op == "=" || leaf->op == "==")) {
      featProps.push_back(leaf);
    } else {
      otherProps.push_back(component);
    }
  }
}

// ---------------------------------------------------------------- elements

std::vector<std::string> QueryElement::getAllAttributes() const {
  return attributes ? attributes->getAllAttributes() : std::vector<std::string>{};
}

std::vector<PropertySpecifier*> QueryElement::getAllAVs() const {
  return attributes ? attributes->getAllAVs() : std::vector<PropertySpecifier*>{};
}

// Leaves inside nested combinations are skipped: a & (b | c) yields only a.
std::vector<PropertySpecifier*> QueryElement::topLevelAVs() const {
  std::vector<PropertySpecifier*> leaves;
  if (!attributes) return leaves;
  if (auto complex = std::dynamic_pointer_cast<ComplexProperty>(attributes)) {
    for (const auto& component : complex->components) {
      if (auto leaf = std::dynamic_pointer_cast<PropertySpecifier>(component)) {
        leaves.push_back(leaf.get());
      }
    }
  } else {
    leaves.push_back(static_cast<PropertySpecifier*>(attributes.get()));
  }
  return leaves;
}

std::string QueryElement::countsSuffix() const {
  // Example: minhits 0, maxhits 9999 gives "{0,9999}".
  if (minhits == 1 && maxhits == 1) return "";
  return "{" + std::to_string(minhits) + "," + std::to_string(maxhits) + "}";
}

std::string TokenSpecification::toCQLString() const {
  // With no tests this prints "[]".
  return "[" + (attributes ? attributes->toCQLString() : std::string()) + "]" + countsSuffix();
}

std::string TokenSpecification::toLemvaraString() const {
  std::optional<std::string> word, lemma, tag;
  for (const PropertySpecifier* leaf : topLevelAVs()) {
    std::optional<std::string>* slot = leaf->attrib == "word"    ? &word
                                       : leaf->attrib == "lemma" ? &lemma
                                       : leaf->attrib == "tag"   ? &tag
                                                                 : nullptr;
    // Only the first test of each attribute counts. A value "walk.*" becomes "walk*".
    if (slot && !*slot) *slot = replaceAll(leaf->val, ".*", "*");
  }
  // Word outranks lemma, so word "dog", lemma "dog" and tag "nn" give "dog@nn". With none of the
  // three, the query form is used.
  if (word && tag) return *word + "@" + *tag;
  if (word) return *word;
  if (lemma && tag) return *lemma + "%" + *tag;
  if (lemma) return *lemma;
  if (tag) return "@" + *tag;
  return toCQLString();
}

std::shared_ptr<QueryElement> TokenSpecification::clone() const {
  return std::make_shared<TokenSpecification>(*this);
}

std::string coverageName(Coverage coverage) {
  switch (coverage) {
    case Coverage::kAll:
      return "all";
    case Coverage::kStart:
      return "start";
    case Coverage::kEnd:
      return "end";
  }
  // Reached only for a value outside the three enumerators.
  return "all";
}

std::string SegmentSpecification::toCQLString() const {
  std::string text = "<";
  // Example for layer NP with no tests: kAll gives "<NP/>", kStart "<NP>", kEnd "</NP>".
  if (coverage == Coverage::kEnd) text += "/";
  text += layer.name;
  if (attributes) text += " " + attributes->toCQLString();
  if (coverage == Coverage::kAll) text += "/";
  return text + ">" + countsSuffix();
}

std::string SegmentSpecification::toLemvaraString() const {
  std::vector<std::string> features = getFeatures();
  std::string joiner = "&";
  if (auto complex = std::dynamic_pointer_cast<ComplexProperty>(attributes)) {
    // The joiner follows the top combination's op: feature tests NP and VP under "or" print
    // "NP|VP". A single leaf keeps "&".
    joiner = ComplexProperty::symbolOf(complex->op);
  }
  // With no feature tests, getFeature falls back to the scheme root's name, or "" without a root.
  std::string text = layer.name + ":" + (features.empty() ? getFeature() : join(features, joiner));
  const std::vector<PropertySpecifier*> leaves = topLevelAVs();
  // Only the first role test and the first comment test are printed.
  for (const PropertySpecifier* leaf : leaves) {
    if (leaf->attrib == "role") {
      text += " in_role " + leaf->val;
      break;
    }
  }
  for (const PropertySpecifier* leaf : leaves) {
    if (leaf->attrib == "comment") {
      text += " has_comment \"" + leaf->val + "\"";
      break;
    }
  }
  return text;
}

std::shared_ptr<QueryElement> SegmentSpecification::clone() const {
  return std::make_shared<SegmentSpecification>(*this);
}

std::vector<std::string> SegmentSpecification::getFeatures() const {
  std::vector<std::string> values;
  for (const PropertySpecifier* leaf : topLevelAVs()) {
    if (leaf->isFeatureTest()) values.push_back(leaf->val);
  }
  return values;
}

std::string SegmentSpecification::getFeature() const {
  std::vector<std::string> values = getFeatures();
  if (!values.empty()) return values.front();
  return scheme && scheme->root() ? scheme->root()->name : std::string();
}

DecodeNeeds SegmentSpecification::decodeNeeds() const {
  DecodeNeeds needs;
  needs.features = hasFeatureAttrib;
  needs.roles = hasRoleAttrib;
  needs.comments = hasCommentAttrib;
  needs.fields = hasFieldAttrib;
  return needs;
}

// ---------------------------------------------------------------- queries

void SearchQuery::addElement(std::shared_ptr<QueryElement> element) {
  // The order is read before the push, so each element's order equals its index in elements;
  // getSearchTable looks elements up by that order.
  element->order = static_cast<int>(elements.size());
  elements.push_back(std::move(element));
}

std::string SearchQuery::toCQLString() const {
  std::vector<std::string> parts;
  for (const auto& element : elements) parts.push_back(element->toCQLString());
  std::string text = join(parts, " ");
  for (const QueryRestriction& restriction : restrictions) {
    // Example: a token followed by a "within" restriction prints as [word="a"] within <s/>.
    text += " " + restriction.relation + " " + restriction.query->toCQLString();
  }
  return text;
}

std::string SearchQuery::toLemvaraString() const {
  std::string text;
  if (elements.empty()) {
    text = "INVALID QUERY";
  } else if (elements.size() == 1 && elements.front()->isSegment()) {
    text = elements.front()->toLemvaraString();
  } else {
    std::vector<std::string> parts;
    for (const auto& element : elements) parts.push_back(element->toLemvaraString());
    text = "\"" + join(parts, " ") + "\"";
  }
  for (const QueryRestriction& restriction : restrictions) {
    text += " " + restriction.relation + " " + restriction.query->toLemvaraString();
  }
  return text;
}

namespace {

bool isOperatorChar(char c) {
  return c == '=' || c == '<' || c == '>' || c == '!' || c == '|' || c == '&';
}

// The parts joined by the operator without spaces, except where an operator character
// on either side would run into it and be read back as one longer operator (as in
// <a/>|<b/>): there the operator stands between spaces.
std::string joinByOperator(const std::vector<std::string>& parts, const std::string& op) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      // Example with "|": "<a/>" and "<b/>" give "<a/> | <b/>" because '>' is an operator
      // character, while "[a]" and "[b]" give "[a]|[b]".
      const bool glued = (!text.empty() && isOperatorChar(text.back())) ||
                         (!parts[i].empty() && isOperatorChar(parts[i].front()));
      text += glued ? " " + op + " " : op;
    }
    text += parts[i];
  }
  return text;
}

}  // namespace

std::string QueryComplex::toCQLString() const {
  std::vector<std::string> parts;
  for (const auto& component : components) parts.push_back(component->toCQLString());
  return "(" + joinByOperator(parts, op) + ")";
}

std::string QueryComplex::toLemvaraString() const {
  std::vector<std::string> parts;
  for (const auto& component : components) parts.push_back(component->toLemvaraString());
  // Unlike toCQLString, the short form always joins with the bare op, without the spacing check.
  return "(" + join(parts, op) + ")";
}

}  // namespace lemvara
