#include "nlp/parse_tree_writer.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/files.h"
#include "core/text.h"

namespace lemvara {

namespace {

using Node = ParseTreeWriter::Node;

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

// Children keep their previous order where their starts are equal.
void sortByStart(std::vector<Node*>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const Node* a, const Node* b) { return a->start < b->start; });
}

Node* firstChildWithRole(const Node* node, std::string_view role) {
  for (Node* child : node->children) {
    if (child->role == role) return child;
  }
  return nullptr;
}

// Takes the child out of the node's children; false when it is not among them.
bool removeChild(Node* node, const Node* child) {
  auto it = std::find(node->children.begin(), node->children.end(), child);
  if (it == node->children.end()) return false;
  node->children.erase(it);
  return true;
}

void appendChild(Node* node, Node* child) {
  child->parent = node;
  node->children.push_back(child);
}

// The passes that reshape the tree bottom-up: every child is processed first and replaced
// by the node that comes back, then the node itself.
template <class Fix>
Node* fixBottomUp(Node* node, const Fix& fix) {
  for (std::size_t i = 0; i < node->children.size(); ++i) {
    node->children[i] = fixBottomUp(node->children[i], fix);
  }
  return fix(node);
}

// The span of a node's subtree as far as its first and last child show it.
std::size_t subtreeStart(const Node* node) {
  if (node->children.empty()) return node->start;
  return std::min(node->start, subtreeStart(node->children.front()));
}

std::size_t subtreeEnd(const Node* node) {
  if (node->children.empty()) return node->end;
  return std::max(node->end, subtreeEnd(node->children.back()));
}

// The modifiers of a copula's predicate that stay with the predicate.
bool staysWithPredicate(std::string_view role) {
  return isOneOf(role, {"det", "nmod", "nmod:poss", "acl", "acl:relcl", "amod", "compound", "poss",
                        "predet", "nummod"});
}

// Childless nodes in these roles are wrapped in a nominal group.
bool isNominalRole(std::string_view role) {
  return isOneOf(role, {"nsubj", "nsubjpass", "pobj", "dobj", "iobj", "dative"});
}

}  // namespace

std::string getSynCat(const engine::Word& word) {
  const std::string& lemma = word.lemma;
  if (isOneOf(lemma, {"all", "some", "many", "most", "few", "both"})) return "quantdet:plur";
  if (isOneOf(lemma, {"either", "neither"})) return "quantdet:sing";
  if (word.upos == "AUX" && isOneOf(lemma, {"can", "can't", "should", "shouldn't", "will", "won't",
                                            "may", "might", "shall", "shan't", "mightn't"})) {
    return "md";
  }
  std::string base = toLower(word.upos);
  if (base == "aux") base = "verb";
  if (base == "pron" && lemma == "there") return "ex";
  if (word.feats.empty() || word.feats == "_") return base;
  for (const std::string& item : split(word.feats, "|")) {
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    base += ":";
    base += toLower(eq == std::string::npos ? item : item.substr(eq + 1));
  }
  return base;
}

std::string getPhraseCategory(const std::string& synCat) {
  if (startsWith(synCat, "noun")) return "NP";
  if (startsWith(synCat, "adj")) return "ADJP";
  if (synCat == "adp") return "PP";
  if (synCat == "adv") return "ADVP";
  if (startsWith(synCat, "verb") || startsWith(synCat, "md")) return "clause";
  return "UNKN";
}

ParseTreeWriter::ParseTreeWriter(std::unordered_set<std::string> intensifiers)
    : intensifiers_(std::move(intensifiers)) {}

void ParseTreeWriter::reset() {
  offset_ = 0;
}

ParseTreeWriter::Node* ParseTreeWriter::newNode() {
  return &arena_.emplace_back();
}

std::string ParseTreeWriter::sentenceLines(const engine::Sentence& sentence) {
  arena_.clear();
  nextId_ = offset_ + static_cast<int>(sentence.words.size()) + 1;
  std::string out;
  if (Node* top = makeDepTree(sentence)) {
    top = fixDependencies(top);
    top = dep2constit(top);
    writeNode(*top, out);
  }
  offset_ = nextId_ - 1;
  arena_.clear();
  return out;
}

bool ParseTreeWriter::saveParsing(const std::vector<engine::Sentence>& sentences,
                                  const std::string& destfile, std::string& error) {
  reset();
  std::string lines;
  for (const engine::Sentence& sentence : sentences) lines += sentenceLines(sentence);
  try {
    replaceFile(destfile, lines, destfile + ".tmp");
  } catch (const FileError& e) {
    error = e.what();
    return false;
  }
  return true;
}

ParseTreeWriter::Node* ParseTreeWriter::makeDepTree(const engine::Sentence& sentence) {
  const std::vector<engine::Word>& words = sentence.words;
  if (words.empty()) return nullptr;
  std::vector<Node*> nodes;
  std::unordered_map<int, std::size_t> indexOfId;
  for (const engine::Word& word : words) {
    Node* node = newNode();
    node->id = word.id + offset_;
    node->text = word.lemma;
    node->start = word.start;
    node->end = word.end;
    node->category = getSynCat(word);
    node->role = word.deprel;
    indexOfId.emplace(word.id, nodes.size());
    nodes.push_back(node);
  }

  // The head of each word as an index into the nodes; the root's dependant is the top.
  // A parse is a tree with one root, but a sentence that is not (a second root, a head
  // outside the sentence, a cycle) must not lose words: such words hang from the top.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t top = kNone;
  for (std::size_t i = 0; i < words.size() && top == kNone; ++i) {
    if (words[i].head == 0) top = i;
  }
  if (top == kNone) top = 0;
  std::vector<std::size_t> head(words.size(), top);
  for (std::size_t i = 0; i < words.size(); ++i) {
    auto it = indexOfId.find(words[i].head);
    if (it != indexOfId.end()) head[i] = it->second;
  }
  head[top] = kNone;
  enum : char { kUnseen, kOnPath, kReachesTop };
  std::vector<char> state(words.size(), kUnseen);
  state[top] = kReachesTop;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::vector<std::size_t> path;
    std::size_t j = i;
    while (state[j] == kUnseen) {
      state[j] = kOnPath;
      path.push_back(j);
      j = head[j];
    }
    if (state[j] == kOnPath) head[j] = top;  // the walk came round: break the cycle there
    for (std::size_t k : path) state[k] = kReachesTop;
  }

  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i != top) appendChild(nodes[head[i]], nodes[i]);
  }
  return nodes[top];
}

ParseTreeWriter::Node* ParseTreeWriter::fixDependencies(Node* top) {
  if (top->children.empty()) return top;
  top = fixBottomUp(top, [this](Node* n) { return fixCCs(n); });
  top = fixBottomUp(top, [this](Node* n) { return fixPrepHeads(n); });
  top = fixBottomUp(top, [this](Node* n) { return fixCopulas(n); });
  fixDiscontinousAttachments(top);
  return top;
}

// A coordination hangs from its first conjunct, with the coordinator below the second
// conjunct; the coordinator becomes the head, the conjuncts its "conj1" and "conj2".
ParseTreeWriter::Node* ParseTreeWriter::fixCCs(Node* node) {
  Node* conj = firstChildWithRole(node, "conj");
  if (conj == nullptr) return node;
  Node* cc = firstChildWithRole(conj, "cc");
  if (cc == nullptr) return node;
  cc->role = node->role;
  cc->parent = node->parent;
  removeChild(node, conj);
  removeChild(conj, cc);
  node->role = "conj1";
  appendChild(cc, node);
  conj->role = "conj2";
  appendChild(cc, conj);
  // Dependants of the second conjunct before the coordinator belong to the coordination.
  std::size_t before = 0;
  while (before < conj->children.size() && conj->children[before]->start < cc->start) {
    appendChild(cc, conj->children[before]);
    ++before;
  }
  conj->children.erase(conj->children.begin(), conj->children.begin() + before);
  // So do dependants of the first conjunct after it.
  std::vector<Node*> stays;
  for (Node* child : node->children) {
    if (child->start > cc->start) {
      appendChild(cc, child);
    } else {
      stays.push_back(child);
    }
  }
  node->children = std::move(stays);
  sortByStart(cc->children);
  return cc;
}

// A preposition heads the nominal group it was a "case" dependant of.
ParseTreeWriter::Node* ParseTreeWriter::fixPrepHeads(Node* node) {
  Node* prep = firstChildWithRole(node, "case");
  if (prep == nullptr) return node;
  removeChild(node, prep);
  prep->role = std::move(node->role);
  prep->parent = node->parent;
  node->role = "PrepComp";
  appendChild(prep, node);
  return prep;
}

// A copula heads the clause; its predicate becomes the "Complem" and keeps only the
// modifiers that belong to a nominal or adjectival group, and listed intensifiers.
ParseTreeWriter::Node* ParseTreeWriter::fixCopulas(Node* node) {
  Node* cop = firstChildWithRole(node, "cop");
  if (cop == nullptr) return node;
  removeChild(node, cop);
  cop->parent = node->parent;
  cop->role = std::move(node->role);
  node->role = "Complem";
  appendChild(cop, node);
  std::vector<Node*> stays;
  for (Node* child : node->children) {
    bool stay;
    if (child->start < cop->start) {
      stay = false;
    } else if (child->role == "advmod" && intensifiers_.count(child->text) != 0) {
      stay = true;
    } else {
      stay = staysWithPredicate(child->role);
    }
    if (stay) {
      stays.push_back(child);
    } else {
      appendChild(cop, child);
    }
  }
  node->children = std::move(stays);
  sortByStart(cop->children);
  return cop;
}

// A dependant whose words lie inside the span of a sibling's subtree moves into that
// sibling, so that phrases do not interleave.
void ParseTreeWriter::fixDiscontinousAttachments(Node* node) {
  const std::vector<Node*> children = node->children;
  for (Node* child : children) {
    fixDiscontinousAttachments(child);
    Node* container = nullptr;
    for (Node* other : node->children) {
      if (other == child) continue;
      if (child->start >= subtreeStart(other) && child->end <= subtreeEnd(other)) {
        container = other;
        break;
      }
    }
    if (container == nullptr || !removeChild(node, child)) continue;
    appendChild(container, child);
    sortByStart(container->children);
  }
}

ParseTreeWriter::Node* ParseTreeWriter::dep2constit(Node* node) {
  if (!node->children.empty()) {
    for (Node*& child : node->children) child = dep2constit(child);
    Node* phrase = newNode();
    phrase->id = nextId_++;
    phrase->category = getPhraseCategory(node->category);
    phrase->parent = node->parent;
    phrase->role = std::move(node->role);
    node->role = "head";
    std::vector<Node*> members = std::move(node->children);
    node->children.clear();
    members.push_back(node);
    sortByStart(members);
    for (Node* member : members) member->parent = phrase;
    // A phrase covers all its members. Members do not always follow each other: a copula
    // over a prepositional predicate ("The cat is on my mat.") leaves the clause of the
    // copula inside the phrase of the preposition, and the phrase must still end where
    // the clause ends.
    phrase->start = members.front()->start;
    phrase->end = 0;
    for (const Node* member : members) phrase->end = std::max(phrase->end, member->end);
    phrase->children = std::move(members);
    return phrase;
  }
  if (isNominalRole(node->role)) {
    Node* group = newNode();
    group->id = nextId_++;
    group->text = node->text;
    group->start = node->start;
    group->end = node->end;
    group->category = "NP";
    group->parent = node->parent;
    group->role = std::move(node->role);
    node->role = "head";
    appendChild(group, node);
    return group;
  }
  return node;
}

void ParseTreeWriter::writeNode(const Node& node, std::string& out) const {
  out += std::to_string(node.id);
  out += '\t';
  out += std::to_string(node.start);
  out += '\t';
  out += std::to_string(node.end);
  out += '\t';
  out += node.category;
  out += '\t';
  out += std::to_string(node.parent != nullptr ? node.parent->id : 0);
  out += '\t';
  out += node.role.empty() ? std::string("null") : node.role;
  out += '\n';
  for (const Node* child : node.children) writeNode(*child, out);
}

}  // namespace lemvara
