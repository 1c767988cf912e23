/*
 * Finds authorial-responsibility records by walking each Mood tree children first with
 * applytFunctToTree and handing every node to examine, which tries the stance-adjunct check and,
 * when that finds nothing, the first-person clause check. Two static tables drive the checks:
 * stance wordings are compared with a node's trimmed, lower-cased text, and verb classes with the
 * Pred's lemma. Node text comes from getToken, which reads the text passed to setup, so annotate
 * must prepare the annotator before getSegments gives useful records.
 */
#include "annotators/auth_respons_annotator.h"

#include <algorithm>

#include "core/text.h"
#include "store/document.h"

namespace lemvara {

namespace {

// Any pos that begins with "punct" counts, so longer labels with that prefix are punctuation too.
bool isPunctuation(const Tree& word) {
  return startsWith(word.pos, "punct");
}

// Leaves are gathered depth first in child order; a node without children yields only itself.
void collectWords(Tree& node, std::vector<Tree*>& out) {
  if (node.children.empty()) {
    out.push_back(&node);
    return;
  }
  for (const std::unique_ptr<Tree>& child : node.children) collectWords(*child, out);
}

// Descends through first children to the leftmost leaf; a leaf returns itself.
Tree& firstWord(Tree& node) {
  Tree* at = &node;
  while (!at->children.empty()) at = at->children.front().get();
  return *at;
}

// Every record carries exactly one feature name.
SegmentItem record(std::int64_t start, std::int64_t end, std::string_view feature) {
  SegmentItem item;
  item.start = start;
  item.end = end;
  item.features = {std::string(feature)};
  return item;
}

}  // namespace

const std::vector<AuthResponsAnnotator::StanceWording>& AuthResponsAnnotator::stanceWordings() {
  // clang-format off
  static const std::vector<StanceWording> kWordings = {
      {"in my opinion", "belief"},
      {"to me", "belief"},
      {"in my view", "perception"},
      {"as i see it", "perception"},
      {"from my perspective", "perception"},
      {"from my point of view", "perception"},
      {"in my eyes", "perception"},
      {"personally speaking", "verbal"},
      {"speaking personally", "verbal"},
      {"in my terms", "defining"},
      {"in my sense", "defining"},
  };
  // clang-format on
  return kWordings;
}

// Lemmas must be lower case, since they are compared with a lower-cased lemma. The first class
// holding a lemma wins, so a lemma listed twice gets the earlier class's feature.
const std::vector<AuthResponsAnnotator::VerbClass>& AuthResponsAnnotator::verbClasses() {
  // "realize" beside "realise": the tagger's lemmas follow the spelling of the text.
  static const std::vector<VerbClass> kClasses = {
      {{"agree", "concur"}, "agree-other-claim", true},
      {{"disagree", "differ", "doubt"}, "distancing", false},
      {{"argue", "say", "propose", "claim", "posit", "report", "state"}, "verbal", false},
      {{"believe", "think", "suspect", "consider", "feel", "hope", "realise", "realize"},
       "belief",
       false},
  };
  return kClasses;
}

// Keeps the first appearance of each name. "belief" and "verbal" occur in both tables, so six
// names result: belief, perception, verbal, defining, agree-other-claim, distancing.
std::vector<std::string> AuthResponsAnnotator::featureNames() {
  std::vector<std::string> names;
  const auto add = [&names](std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  for (const StanceWording& row : stanceWordings()) add(row.feature);
  for (const VerbClass& row : verbClasses()) add(row.feature);
  return names;
}

AuthResponsAnnotator::AuthResponsAnnotator(ProjectManager& project) : BasicSFLTreeMaker(project) {}

// Because the walk is post-order, records from inner nodes come before those of the nodes
// enclosing them.
std::vector<SegmentItem> AuthResponsAnnotator::getSegments(Tree& tree) {
  std::vector<SegmentItem> out;
  applytFunctToTree([this, &out](Tree& node) { examine(node, out); }, tree);
  return out;
}

std::vector<SegmentItem> AuthResponsAnnotator::annotate(
    std::vector<std::unique_ptr<Tree>>& trees, const std::string& language,
    std::shared_ptr<const std::u32string> text) {
  // The largest id over all trees, not one tree, so that a node made through getNewNode gets an id
  // above every existing one; setup also clears the retired nodes and replaces the text.
  std::int64_t largest = 0;
  for (const std::unique_ptr<Tree>& tree : trees) largest = std::max(largest, tree->getMaxSegID());
  setup(language, std::move(text), largest);
  std::vector<SegmentItem> out;
  for (const std::unique_ptr<Tree>& tree : trees) {
    std::vector<SegmentItem> records = getSegments(*tree);
    out.insert(out.end(), std::make_move_iterator(records.begin()),
               std::make_move_iterator(records.end()));
  }
  return out;
}

std::vector<SegmentItem> AuthResponsAnnotator::annotate(std::vector<std::unique_ptr<Tree>>& trees,
                                                        Document& document) {
  return annotate(trees, document.language(), document.getText32());
}

void AuthResponsAnnotator::examine(Tree& node, std::vector<SegmentItem>& out) {
  // An adjunct clause that is no stance wording ("because I think so") is still a clause.
  if (stanceAdjunct(node, out)) return;
  if (hasFeature(node, "finite-clause")) firstPersonClause(node, out);
}

bool AuthResponsAnnotator::stanceAdjunct(Tree& node, std::vector<SegmentItem>& out) {
  const bool adjunct = node.role == "Adjunct" || (node.role == "Complem" && node.pos == "pp");
  if (!adjunct) return false;
  // The wording itself, without a comma or other mark that the parse put inside the span.
  std::vector<Tree*> words;
  collectWords(node, words);
  auto first =
      std::find_if(words.begin(), words.end(), [](const Tree* w) { return !isPunctuation(*w); });
  auto last =
      std::find_if(words.rbegin(), words.rend(), [](const Tree* w) { return !isPunctuation(*w); });
  // When every word is punctuation there is no wording. Otherwise a non-punctuation word exists,
  // so the reverse search also found one and *last is valid.
  if (first == words.end()) return false;
  // A temporary node with id 0 and no cached token, covering the first to the last non-punctuation
  // word; ", in my view ," becomes the span from "in" to "view".
  Tree span(0, (*first)->start, (*last)->end, "");
  const std::string text = toLower(getTokenStripped(span));
  for (const StanceWording& row : stanceWordings()) {
    if (text == row.wording) {
      out.push_back(record(span.start, span.end, row.feature));
      return true;
    }
  }
  return false;
}

void AuthResponsAnnotator::firstPersonClause(Tree& clause, std::vector<SegmentItem>& out) {
  Tree* subject = getRole(clause, "Subj");
  if (subject == nullptr || toLower(getTokenStripped(*subject)) != "i") return;
  Tree* pred = getRole(clause, "Pred");
  if (pred == nullptr) return;
  // The stored lemma is used when present; otherwise the Pred's own text stands in for it.
  const std::string lemma = toLower(pred->lemma ? *pred->lemma : getTokenStripped(*pred));
  const VerbClass* verbClass = nullptr;
  for (const VerbClass& row : verbClasses()) {
    if (std::find(row.lemmas.begin(), row.lemmas.end(), lemma) != row.lemmas.end()) {
      verbClass = &row;
      break;
    }
  }
  if (verbClass == nullptr) return;
  std::int64_t end = pred->end;
  // The complementiser "that" is part of the marker; a word that only begins with the
  // letters ("Thatcher") is not.
  if (Tree* next = nextConstituent(*pred)) {
    // The constituent after the Pred may be a whole clause, so its leftmost leaf is the word that
    // must be "that".
    Tree& word = firstWord(*next);
    if (toLower(getTokenStripped(word)) == "that") end = word.end;
  }
  // For the agree class, words of the clause before the Subject are inside the record; the other
  // classes start at "I" itself.
  const std::int64_t start = verbClass->fromClauseStart ? clause.start : subject->start;
  out.push_back(record(start, end, verbClass->feature));
}

}  // namespace lemvara
