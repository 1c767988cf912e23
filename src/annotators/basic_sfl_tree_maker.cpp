/*
 * Base for the tree converters: per-document state (language, text, next free id, retired nodes)
 * set by setup; language data built once per language and kept in langModels_; word lists read
 * from lexicon files; surgery helpers that keep node extents and cached token text in step with
 * the tree; walks over child snapshots so a visit may restructure; and feature helpers tied to a
 * scheme network whose lookups are cached until the network changes.
 */
#include "annotators/basic_sfl_tree_maker.h"

#include <algorithm>
#include <limits>

#include "annotators/tree_text.h"
#include "core/encoding.h"
#include "core/files.h"
#include "core/text.h"
#include "nlp/char_class.h"
#include "scheme/network.h"
#include "store/project_manager.h"

namespace lemvara {

namespace {

// Splits at runs of blanks and tabs, dropping empty parts.
std::vector<std::string> splitWhite(std::string_view text) {
  // Only blank and tab separate; "a\t b  c" gives {"a", "b", "c"}, while other white space stays
  // inside the parts.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// The children of a node as they are now, so that a visit may move or remove them.
std::vector<Tree*> snapshot(const Tree& node) {
  std::vector<Tree*> out;
  out.reserve(node.children.size());
  for (const std::unique_ptr<Tree>& child : node.children) out.push_back(child.get());
  return out;
}

}  // namespace

// An unknown key yields a reference to a static empty string, so the caller's reference never
// dangles.
const std::string& LangDat::word(const std::string& key) const {
  static const std::string kNone;
  auto it = words.find(key);
  return it == words.end() ? kNone : it->second;
}

// An unknown list key counts as not listed.
bool LangDat::inList(const std::string& key, const std::string& w) const {
  auto it = lists.find(key);
  return it != lists.end() && it->second.count(w) != 0;
}

BasicSFLTreeMaker::BasicSFLTreeMaker(ProjectManager& project) : project_(project) {}

void BasicSFLTreeMaker::setup(const std::string& language,
                              std::shared_ptr<const std::u32string> text,
                              std::int64_t maxSegID) {
  // Nodes retired during the previous document are destroyed here, so no pointer to them may be
  // kept across setup.
  retired_.clear();
  setLang(language);
  text_ = std::move(text);
  // Negative ids are clamped to 0; getNewNode pre-increments, so after setup with 41 the first new
  // id is 42.
  maxSegID_ = std::max<std::int64_t>(maxSegID, 0);
}

void BasicSFLTreeMaker::setLang(const std::string& language) {
  logLine("setLang: " + language + " " + lang_.value_or("false"));
  // Nothing is reloaded when the language is unchanged and its data is present.
  if (lang_ && *lang_ == language && currLangDat_ != nullptr) return;
  lang_ = language;
  auto it = langModels_.find(language);
  if (it == langModels_.end()) {
    auto data = std::make_unique<LangDat>();
    data->lang = language;
    LangDat* raw = data.get();
    // The entry is stored and made current before initLanguage runs, so code in initLanguage that
    // reads currLangDat_ sees the new language, and initLanguage is never run twice for one
    // language.
    it = langModels_.emplace(language, std::move(data)).first;
    currLangDat_ = raw;
    initLanguage(*raw);
  }
  currLangDat_ = it->second.get();
}

void BasicSFLTreeMaker::logLine(const std::string& line) const {
  project_.log(line);
}

// ---- Word lists

std::string BasicSFLTreeMaker::lexiconPath(const std::string& fileName) const {
  // Without a language the English lexicons are used.
  return project_.applicationFolder() + "/Resources/Lexicons/" + lang_.value_or("english") +
         "/ExtendedLexicons/" + fileName;
}

// Each line "word<tab>f1 f2" adds one sense: the given features followed by f1 and f2. With
// features {"noun"}, "bank\tplace money" gives {"noun", "place", "money"}; a line without a tab
// gives just the given features, and a word on several lines or files gathers several senses.
bool BasicSFLTreeMaker::loadDict(const std::vector<std::string>& features,
                                 const std::string& fileName) {
  const std::string path = lexiconPath(fileName);
  logLine("Adding DICT: " + path);
  if (!isFile(path)) {
    logLine("Could not load dict: " + path);
    return false;
  }
  for (const std::string& raw : splitLines(read(path))) {
    const std::string line = trim(raw);
    if (line.empty()) continue;
    std::vector<std::string> fields = split(line, "\t");
    std::vector<std::string> sense = features;
    if (fields.size() > 1) {
      for (std::string& name : splitWhite(fields[1])) sense.push_back(std::move(name));
    }
    lexDict_[fields[0]].push_back(std::move(sense));
  }
  return true;
}

// Keeps only the first field of each line; a missing file gives an empty set.
std::set<std::string> BasicSFLTreeMaker::loadDict2(const std::string& fileName) {
  const std::string path = lexiconPath(fileName);
  std::set<std::string> words;
  if (!isFile(path)) {
    logLine("Could not load dict: " + path);
    return words;
  }
  for (const std::string& raw : splitLines(read(path))) {
    const std::string line = trim(raw);
    if (line.empty()) continue;
    words.insert(split(line, "\t")[0]);
  }
  return words;
}

bool BasicSFLTreeMaker::canHaveLexFeat(const Tree& node, const std::string& feature) {
  // The word is lower-cased, so only lower-case lexicon keys can match; const_cast is needed
  // because getToken caches into the node.
  return canHaveLexFeat(toLower(getToken(const_cast<Tree&>(node))), feature);
}

// True when any one sense of the word holds the feature.
bool BasicSFLTreeMaker::canHaveLexFeat(const std::string& word, const std::string& feature) const {
  auto it = lexDict_.find(word);
  if (it == lexDict_.end()) return false;
  for (const std::vector<std::string>& sense : it->second) {
    if (std::find(sense.begin(), sense.end(), feature) != sense.end()) return true;
  }
  return false;
}

// ---- Tree surgery

std::unique_ptr<Tree> BasicSFLTreeMaker::getNewNode(std::int64_t start, std::int64_t end,
                                                    std::string pos,
                                                    std::optional<std::string> role) {
  return std::make_unique<Tree>(++maxSegID_, start, end, std::move(pos), std::move(role));
}

Tree* BasicSFLTreeMaker::addNode(std::int64_t start, std::int64_t end, std::string pos,
                                 Tree& parent, std::optional<std::string> role) {
  // The child is placed in order, the parent's cached text is dropped, and then the parent and its
  // ancestors widen to cover the new span.
  Tree* node = parent.addChild(getNewNode(start, end, std::move(pos), std::move(role)));
  parent.sortChildren();
  parent.token.reset();
  adjustBorders(parent, start, end);
  return node;
}

Tree* BasicSFLTreeMaker::addNodeAbove(Tree& node, std::string pos) {
  Tree* parent = node.parent;
  if (parent == nullptr) {
    throw std::logic_error("addNodeAbove: the node has no parent");
  }
  // The new node takes the node's span and role, so after the swap it stands where the node stood.
  // A root node throws.
  Tree* above = addNode(node.start, node.end, std::move(pos), *parent, node.role);
  swapParent(node, *above);
  return above;
}

void BasicSFLTreeMaker::swapParent(Tree& node, Tree& newParent) {
  std::unique_ptr<Tree> owned;
  Tree* oldParent = node.parent;
  if (oldParent != nullptr) {
    // The old parent narrows to its remaining children and loses its cached text before the node
    // moves.
    owned = oldParent->detach(&node);
    oldParent->fixExtents();
    oldParent->token.reset();
  } else {
    // A retired node coming back into a tree.
    auto it = std::find_if(retired_.begin(), retired_.end(),
                           [&node](const std::unique_ptr<Tree>& t) { return t.get() == &node; });
    if (it == retired_.end()) throw std::logic_error("swapParent: the node belongs to no tree");
    owned = std::move(*it);
    retired_.erase(it);
  }
  // The node is attached, ordered, and its new ancestors widened to cover it.
  newParent.addChild(std::move(owned));
  newParent.sortChildren();
  newParent.token.reset();
  adjustBorders(newParent, node.start, node.end);
}

// With narrowParent false the parent keeps its old span. The node goes to retired_, so it stays
// alive until the next setup and swapParent can bring it back; a root is left alone.
void BasicSFLTreeMaker::removeNode(Tree& node, bool narrowParent) {
  Tree* parent = node.parent;
  if (parent == nullptr) return;
  std::unique_ptr<Tree> owned = parent->detach(&node);
  if (narrowParent) parent->fixExtents();
  parent->token.reset();
  retire(std::move(owned));
}

void BasicSFLTreeMaker::retire(std::unique_ptr<Tree> node) {
  if (node) retired_.push_back(std::move(node));
}

// Only widens. It stops at the first ancestor that needs no change: parent 10–20 gaining 5–12
// becomes 5–20, and a grandparent at 0–30 ends the climb.
void BasicSFLTreeMaker::adjustBorders(Tree& node, std::int64_t start, std::int64_t end) {
  for (Tree* at = &node; at != nullptr; at = at->parent) {
    const std::int64_t newStart = std::min(at->start, start);
    const std::int64_t newEnd = std::max(at->end, end);
    if (newStart == at->start && newEnd == at->end) return;
    at->start = newStart;
    at->end = newEnd;
    at->token.reset();
  }
}

// ---- Navigation and text

Tree* BasicSFLTreeMaker::nextConstituent(const Tree& node) {
  // nullptr for a root or for the last child; order is that of the parent's children list.
  if (node.parent == nullptr) return nullptr;
  const auto& siblings = node.parent->children;
  for (std::size_t i = 0; i + 1 < siblings.size(); ++i) {
    if (siblings[i].get() == &node) return siblings[i + 1].get();
  }
  return nullptr;
}

const std::string& BasicSFLTreeMaker::getToken(Tree& node) const {
  // Cached until a surgery helper resets it; without text the token is empty.
  if (!node.token) {
    node.token = text_ ? tree_text::nodeText(node, *text_) : std::string();
  }
  return *node.token;
}

std::string BasicSFLTreeMaker::getTokenStripped(Tree& node) const {
  // Leading and trailing white space vanish (a pending blank is written only before a later
  // character) and inner runs become one blank: "  in my\n  view " gives "in my view".
  std::u32string text = toU32(getToken(node));
  std::u32string out;
  bool pendingBlank = false;
  for (char32_t c : text) {
    if (isWhite(c)) {
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(U' ');
    pendingBlank = false;
    out.push_back(c);
  }
  return toUtf8(out);
}

// ---- Traversals

void BasicSFLTreeMaker::applytFunctToTree(const NodeFunction& function, Tree& tree) {
  // Post-order over snapshots, so a visit may move or remove children; nodes added during the walk
  // are not visited.
  for (Tree* child : snapshot(tree)) applytFunctToTree(function, *child);
  function(tree);
}

// Only leaves are visited, in left-to-right order.
void BasicSFLTreeMaker::applytFunctToLeaves(const NodeFunction& function, Tree& tree) {
  if (tree.children.empty()) {
    function(tree);
    return;
  }
  for (Tree* child : snapshot(tree)) applytFunctToLeaves(function, *child);
}

// ---- Features

bool BasicSFLTreeMaker::hasFeature(const Tree& node, std::string_view feature) {
  return tree_text::hasFeature(node, feature);
}

void BasicSFLTreeMaker::removeFeature(Tree& node, std::string_view feature) {
  // Removes every copy of the feature.
  std::erase(node.features, std::string(feature));
}

void BasicSFLTreeMaker::recordParentFeatures(Tree& node) {
  if (node.parent == nullptr || !node.role) return;
  if (currLangDat_ != nullptr) {
    auto it = currLangDat_->functdat.find(*node.role);
    if (it != currLangDat_->functdat.end()) {
      for (const FunctEntry& entry : it->second) {
        // An entry with an empty condition always adds its feature to the parent.
        if (entry.condition.empty() || hasFeature(node, entry.condition)) {
          node.parent->features.push_back(entry.parentFeature);
        }
      }
    }
  }
  if (*node.role == "PreMod" && node.parent->pos == "np") {
    node.parent->features.push_back("premodified-group");
  }
}

void BasicSFLTreeMaker::setNetwork(const Network* network) {
  // The path cache and the warned names belong to one network, so both are cleared only when it
  // changes.
  if (network != network_) {
    pathCache_.clear();
    warnedDefaults_.clear();
  }
  network_ = network;
}

// Each name expands to the names on its simplePath, merged without repeats in order of first
// appearance; an unknown name is cached as an empty path and adds nothing.
std::vector<std::string> BasicSFLTreeMaker::getFeaturesPath(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  if (network_ == nullptr) return out;
  for (const std::string& name : names) {
    auto it = pathCache_.find(name);
    if (it == pathCache_.end()) {
      std::vector<std::string> path;
      if (const Feature* feature = network_->getFeature(name)) {
        for (const Feature* f : feature->simplePath()) path.push_back(f->name);
      }
      it = pathCache_.emplace(name, std::move(path)).first;
    }
    for (const std::string& f : it->second) {
      if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    }
  }
  return out;
}

void BasicSFLTreeMaker::addDefaultFeatures(Tree& node) {
  // Only the first rank the node has, in defaultFeats_ order, gives its defaults.
  for (const auto& [rank, defaults] : defaultFeats_) {
    if (!hasFeature(node, rank)) continue;
    for (const std::string& feature : defaults) applyDefault(node, feature);
    return;
  }
}

// The default is added only when the node holds the system's first entry feature and no other
// feature of that system, so a choice already made is never overridden.
void BasicSFLTreeMaker::applyDefault(Tree& node, const std::string& name) {
  if (hasFeature(node, name)) return;
  const Feature* feature = network_ != nullptr ? network_->getFeature(name) : nullptr;
  if (feature == nullptr) {
    // Once per scheme: the same default is missing for every node of its rank.
    if (warnedDefaults_.insert(name).second) {
      logLine("WARNING: No such feature in applyDefault: " + name);
    }
    return;
  }
  const System* system = feature->system;
  if (system == nullptr) return;
  const std::vector<Feature*>& entry = system->entryFeatures();
  if (entry.empty() || entry.front() == nullptr || !hasFeature(node, entry.front()->name)) return;
  for (const Feature* other : system->features) {
    if (other != feature && hasFeature(node, other->name)) return;
  }
  node.features.push_back(name);
}

// Names unknown to the scheme get the largest place and sort last; stable_sort keeps equal places
// in their given order.
void BasicSFLTreeMaker::sortByScheme(std::vector<std::string>& names) const {
  if (network_ == nullptr) return;
  static constexpr std::size_t kLast = std::numeric_limits<std::size_t>::max();
  // Each name's place is looked up once, not at every comparison.
  std::vector<std::pair<std::size_t, std::string>> placed;
  placed.reserve(names.size());
  for (std::string& name : names) {
    placed.emplace_back(network_->featureNameOrder(name).value_or(kLast), std::move(name));
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(placed[i].second);
}

}  // namespace lemvara
