/*
 * Finds number and person agreement errors in parse trees, each returned as a SegmentItem with a
 * span and one feature label. Each tree is walked twice. The determiner check compares a "Thing"
 * leaf's number with the listed determiner of its parent. The subject check takes each "Subj"
 * node's first verb among its parent's children and intersects person bitmasks. Records of one
 * tree come out determiner errors first, and the list version concatenates them tree by tree.
 */
#include "annotators/agreement_errors.h"

#include <algorithm>
#include <array>
#include <string>

#include "annotators/tree_text.h"
#include "core/encoding.h"
#include "core/text.h"

namespace lemvara {

namespace {

// The two lists share no word, so a determiner is judged singular or plural, never both.
constexpr std::array<std::string_view, 10> kSingularDeterminers = {
    "this", "a", "an", "another", "that", "each", "every", "either", "neither", "one"};
constexpr std::array<std::string_view, 10> kPluralDeterminers = {
    "these", "those", "all", "many", "most", "few", "no", "several", "both", "other"};

// Persons as the check names them; "1pp" is only ever allowed, never a Subject's person.
enum Person : unsigned { k1ps = 1, k3ps = 2, k1pp = 4, k2pp = 8, k3pp = 16 };

using tree_text::hasFeature;
using tree_text::isOneOf;
using tree_text::lowerText;

// The word class of a pos label: the text before its first ":".
std::string_view wordClass(std::string_view pos) {
  return pos.substr(0, pos.find(':'));
}

bool isPluralHead(const Tree& head) {
  // The feature or the "nns" tag marks a plural head whatever the word class.
  if (hasFeature(head, "plural-noun") || head.pos == "nns") return true;
  if (wordClass(head.pos) != "noun") return false;
  const std::vector<std::string> parts = split(head.pos, ":");
  // Otherwise "plur" must be a label after the word class: "noun:plur" is plural, "noun" is not.
  return std::find(parts.begin() + 1, parts.end(), "plur") != parts.end();
}

SegmentItem record(std::int64_t start, std::int64_t end, std::string feature) {
  SegmentItem item;
  item.start = start;
  item.end = end;
  item.features = {std::move(feature)};
  return item;
}

void checkDeterminers(const Tree& node, std::u32string_view text, std::vector<SegmentItem>& out) {
  if (node.children.empty()) {
    // Only leaves with a parent are checked, since the determiner is sought among the parent's
    // constituents.
    if (node.role != "Thing" || node.parent == nullptr) return;
    const Tree* det = node.parent->getConstituent("Det");
    if (det == nullptr) return;
    const std::string word = lowerText(*det, text);
    const bool singularDet = isOneOf(word, kSingularDeterminers);
    const bool pluralDet = isOneOf(word, kPluralDeterminers);
    // Determiners on neither list, such as "the", give no record.
    if (!singularDet && !pluralDet) return;
    const bool pluralHead = isPluralHead(node);
    // Records span from the determiner's start to the head's end; "these dog" yields
    // plur-det-sing-head over both words.
    if (singularDet && pluralHead)
      out.push_back(record(det->start, node.end, "sing-det-plur-head"));
    if (pluralDet && !pluralHead) out.push_back(record(det->start, node.end, "plur-det-sing-head"));
    return;
  }
  // Inner nodes are only walked through; no check runs on them.
  for (const std::unique_ptr<Tree>& child : node.children) checkDeterminers(*child, text, out);
}

unsigned subjectPerson(const Tree& subject, std::u32string_view text) {
  const std::string word = lowerText(subject, text);
  if (word == "i" || word == "me") return k1ps;
  if (word == "we" || word == "us") return k3pp;
  if (word == "you") return k2pp;
  // Subjects other than the listed pronouns are third person, singular only with the
  // "singular-group" feature.
  return hasFeature(subject, "singular-group") ? k3ps : k3pp;
}

unsigned allowedPersons(const Tree& verb, std::u32string_view text) {
  const std::string word = lowerText(verb, text);
  if (word == "am") return k1ps;
  if (word == "was") return k1ps | k3ps;
  if (word == "were" || word == "are") return k2pp | k3pp;
  if (hasFeature(verb, "3ps-verb") || verb.pos == "vbz") return k3ps;
  // The other present forms ("walk", "have") go with every person but the third singular;
  // past forms, participles and infinitives show no person and agree with any Subject.
  if (hasFeature(verb, "present-verb") || verb.pos == "vbp") return k1ps | k1pp | k2pp | k3pp;
  return k1ps | k3ps | k1pp | k2pp | k3pp;
}

// The Subject's finite verb, or nullptr when there is none to check.
const Tree* finiteOf(const Tree& subject) {
  // All the parent's children are scanned in order, including those before the Subject; a modal
  // met before any verb means no check.
  for (const std::unique_ptr<Tree>& sibling : subject.parent->children) {
    if (sibling->pos == "md") return nullptr;
    if (startsWith(sibling->pos, "v")) return sibling.get();
  }
  return nullptr;
}

void checkSubjects(const Tree& node, std::u32string_view text, std::vector<SegmentItem>& out) {
  // Children come first, so inner Subjects are recorded before outer ones.
  for (const std::unique_ptr<Tree>& child : node.children) checkSubjects(*child, text, out);
  if (node.role != "Subj" || node.parent == nullptr) return;
  const Tree* verb = finiteOf(node);
  if (verb == nullptr) return;
  // A third-singular Subject (2) with a "vbp" verb (1|4|8|16) shares no bit, so the verb is
  // recorded.
  if ((subjectPerson(node, text) & allowedPersons(*verb, text)) == 0)
    out.push_back(record(verb->start, verb->end, "subject-finite-agreement"));
}

}  // namespace

std::vector<SegmentItem> findAgreementErrors(const Tree& tree, std::u32string_view text) {
  std::vector<SegmentItem> out;
  checkDeterminers(tree, text, out);
  checkSubjects(tree, text, out);
  return out;
}

std::vector<SegmentItem> findAgreementErrors(const std::vector<std::unique_ptr<Tree>>& trees,
                                             std::u32string_view text) {
  std::vector<SegmentItem> out;
  for (const std::unique_ptr<Tree>& tree : trees) {
    std::vector<SegmentItem> records = findAgreementErrors(*tree, text);
    out.insert(out.end(), std::make_move_iterator(records.begin()),
               std::make_move_iterator(records.end()));
  }
  return out;
}

}  // namespace lemvara
