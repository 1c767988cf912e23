/*
 * Builds and flattens segment trees. Each Tree owns its children through unique_ptr and keeps a
 * raw parent back-pointer, which addChild and detach keep in step with ownership. Flattening is
 * depth-first, parent before children, into SegmentItem records. readParseTrees reads a
 * tab-separated parse file in three passes: addLine parses and indexes lines, checkLinks rejects
 * unknown parents and cycles, and link hands each node to its parent and returns the top nodes
 * sorted by id.
 */
#include "store/tree.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "core/files.h"
#include "core/text.h"

namespace lemvara {

Tree::Tree(std::int64_t id, std::int64_t start, std::int64_t end, std::string pos,
           std::optional<std::string> role)
    : id(id), start(start), end(end), pos(std::move(pos)), role(std::move(role)) {}

// The returned pointer stays valid when children grows later, because the vector moves the
// unique_ptr, not the node it owns.
Tree* Tree::addChild(std::unique_ptr<Tree> child) {
  child->parent = this;
  children.push_back(std::move(child));
  return children.back().get();
}

// Only direct children are searched, and nullptr means the node is not one of them. The caller
// takes ownership, and the node becomes a root.
std::unique_ptr<Tree> Tree::detach(Tree* child) {
  auto it = std::find_if(children.begin(), children.end(),
                         [child](const std::unique_ptr<Tree>& c) { return c.get() == child; });
  if (it == children.end()) return nullptr;
  std::unique_ptr<Tree> taken = std::move(*it);
  children.erase(it);
  taken->parent = nullptr;
  return taken;
}

// The sort is stable, so children with equal start keep their insertion order.
void Tree::sortChildren() {
  std::stable_sort(children.begin(), children.end(),
                   [](const std::unique_ptr<Tree>& a, const std::unique_ptr<Tree>& b) {
                     return a->start < b->start;
                   });
}

std::vector<SegmentItem> Tree::getSegments(bool lemma) const {
  std::vector<SegmentItem> out;
  appendSegments(lemma, out);
  return out;
}

// Absent values flatten to defaults: no parent becomes 0 and no role becomes "". The lemma stays
// empty unless withLemma is set and a lemma is present.
void Tree::appendSegments(bool withLemma, std::vector<SegmentItem>& out) const {
  SegmentItem item;
  item.sid = id;
  item.start = start;
  item.end = end;
  item.parent = parent != nullptr ? parent->id : 0;
  item.role = role.value_or("");
  item.features = features;
  if (withLemma) item.lemma = lemma.value_or("");
  out.push_back(std::move(item));
  for (const std::unique_ptr<Tree>& child : children) child->appendSegments(withLemma, out);
}

// Looks only at direct children and returns the first whose role matches; children without a role
// never match.
Tree* Tree::getConstituent(std::string_view wanted) const {
  for (const std::unique_ptr<Tree>& child : children) {
    if (child->role && *child->role == wanted) return child.get();
  }
  return nullptr;
}

Tree* Tree::lastConstituent() const {
  return children.empty() ? nullptr : children.back().get();
}

// Replaces the node's extents with the span of its direct children, so they can shrink as well as
// grow: children [5,9) and [2,6) give start 2, end 9. Leaves keep their own extents.
void Tree::fixExtents() {
  if (children.empty()) return;
  start = children.front()->start;
  end = children.front()->end;
  for (const std::unique_ptr<Tree>& child : children) {
    start = std::min(start, child->start);
    end = std::max(end, child->end);
  }
}

std::int64_t Tree::getMaxSegID() const {
  std::int64_t most = id;
  for (const std::unique_ptr<Tree>& child : children) most = std::max(most, child->getMaxSegID());
  return most;
}

std::vector<SegmentItem> treesToSegments(const std::vector<std::unique_ptr<Tree>>& trees,
                                         bool lemma) {
  std::vector<SegmentItem> out;
  for (const std::unique_ptr<Tree>& tree : trees) tree->appendSegments(lemma, out);
  return out;
}

namespace {

// One line of the parse file while the trees are put together.
struct ParsedLine {
  std::size_t lineNumber = 0;  // from 1
  std::unique_ptr<Tree> node;
  std::optional<std::int64_t> parentId;  // none for a top node
  bool replaced = false;                 // a later line took its id
};

class ParseFileReader {
 public:
  explicit ParseFileReader(const std::string& path) : path_(path) {}

  // Blank lines are skipped but still counted, so error messages give the real line number in the
  // file.
  std::vector<std::unique_ptr<Tree>> read() {
    std::string text;
    try {
      text = lemvara::read(path_);
    } catch (const std::exception& e) {
      throw std::runtime_error("Cannot read the parse file " + path_ + ": " + e.what());
    }
    std::size_t lineNumber = 0;
    for (const std::string& raw : split(text, "\n")) {
      ++lineNumber;
      std::string line = trimEnd(raw);
      if (line.empty()) continue;
      addLine(lineNumber, line);
    }
    // checkLinks must run first, because link relies on every parent id being in index_ and on no
    // node being its own ancestor.
    checkLinks();
    return link();
  }

 private:
  [[noreturn]] void damaged(std::size_t lineNumber, const std::string& what) const {
    throw std::runtime_error("The parse file " + path_ + " is damaged at line " +
                             std::to_string(lineNumber) + ": " + what);
  }

  // The first character must be a digit, so signs, spaces and empty fields fail. from_chars
  // reports overflow, and end != last catches trailing text such as "12a".
  std::int64_t number(std::size_t lineNumber, const std::string& field, const char* name) const {
    std::int64_t value = 0;
    const char* first = field.data();
    const char* last = field.data() + field.size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (field.empty() || field[0] < '0' || field[0] > '9' || ec != std::errc() || end != last) {
      damaged(lineNumber, std::string("the ") + name + " \"" + field + "\" is not a number");
    }
    return value;
  }

  void addLine(std::size_t lineNumber, const std::string& line) {
    std::vector<std::string> fields = split(line, "\t");
    if (fields.size() != 6) {
      damaged(lineNumber,
              "expected 6 tab-separated fields (id, start, end, category, parent, "
              "role), found " +
                  std::to_string(fields.size()));
    }
    ParsedLine parsed;
    parsed.lineNumber = lineNumber;
    parsed.node = std::make_unique<Tree>(
        number(lineNumber, fields[0], "id"), number(lineNumber, fields[1], "start"),
        number(lineNumber, fields[2], "end"), toLower(fields[3]),
        fields[5] == "null" ? std::nullopt : std::optional<std::string>(fields[5]));
    if (!fields[4].empty()) {
      std::int64_t parentId = number(lineNumber, fields[4], "parent id");
      if (parentId != 0) parsed.parentId = parentId;
    }
    auto [it, added] = index_.try_emplace(parsed.node->id, lines_.size());
    if (!added) {
      lines_[it->second].replaced = true;
      it->second = lines_.size();
    }
    lines_.push_back(std::move(parsed));
  }

  // Every parent id must name a node, and following parents from any node must reach a
  // top node: a cycle would leave its nodes owned by none of the trees.
  void checkLinks() {
    enum class State { kUnseen, kOnPath, kDone };
    std::vector<State> state(lines_.size(), State::kUnseen);
    std::vector<std::size_t> parentOf(lines_.size(), lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].replaced || !lines_[i].parentId) continue;
      auto it = index_.find(*lines_[i].parentId);
      if (it == index_.end()) {
        damaged(lines_[i].lineNumber,
                "the parent id " + std::to_string(*lines_[i].parentId) + " names no node");
      }
      parentOf[i] = it->second;
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].replaced || state[i] != State::kUnseen) continue;
      std::vector<std::size_t> path;
      std::size_t at = i;
      // Walks up until it reaches a top node or a line already seen. Lines marked kDone are never
      // walked again, so each line is walked once overall.
      while (at != lines_.size() && state[at] == State::kUnseen) {
        state[at] = State::kOnPath;
        path.push_back(at);
        at = parentOf[at];
      }
      // Stopping on a kOnPath line means the walk came back into itself, which is a cycle.
      // Stopping on kDone means an earlier walk already reached a top node. A node naming itself
      // as parent is a cycle of one.
      if (at != lines_.size() && state[at] == State::kOnPath) {
        // The cycle is closed by the last of its lines in file order.
        std::size_t last = at;
        for (std::size_t p = parentOf[at]; p != at; p = parentOf[p]) last = std::max(last, p);
        damaged(lines_[last].lineNumber, "the parent id " + std::to_string(*lines_[last].parentId) +
                                             " would make the node its own ancestor");
      }
      for (std::size_t p : path) state[p] = State::kDone;
    }
  }

  std::vector<std::unique_ptr<Tree>> link() {
    // Parents are found through raw pointers before any node changes owner.
    std::vector<Tree*> byLine(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) byLine[i] = lines_[i].node.get();
    std::vector<std::unique_ptr<Tree>> tops;
    // Children are appended in the file order of their lines, not ordered by start.
    for (ParsedLine& line : lines_) {
      if (line.replaced) continue;
      if (line.parentId) {
        byLine[index_.at(*line.parentId)]->addChild(std::move(line.node));
      } else {
        tops.push_back(std::move(line.node));
      }
    }
    std::stable_sort(tops.begin(), tops.end(),
                     [](const std::unique_ptr<Tree>& a, const std::unique_ptr<Tree>& b) {
                       return a->id < b->id;
                     });
    return tops;
  }

  std::string path_;
  std::vector<ParsedLine> lines_;
  std::unordered_map<std::int64_t, std::size_t> index_;  // id -> its latest line
};

}  // namespace

// Each call makes a fresh reader, since the reader keeps its lines and index as state.
std::vector<std::unique_ptr<Tree>> readParseTrees(const std::string& path) {
  return ParseFileReader(path).read();
}

}  // namespace lemvara
