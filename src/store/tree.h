// The annotation tree: one constituency node per line of a document's parse file
// ("UDParse.dat"), a sentence being one top node. Every automatic converter works on
// these trees, and tree-shaped layers take their segments from them.
//
// Ownership: a node owns its children (unique_ptr, in text order) and points back to its
// parent with a plain pointer (nullptr for a top node). A node never moves in memory once
// made, so pointers to nodes stay valid while the node is owned somewhere; moving a node
// to another parent is `detach` from the old parent followed by `addChild` on the new one.
// A list of top nodes (one per sentence) owns the whole document's trees.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/segment_producer.h"

namespace lemvara {

struct Tree {
  std::int64_t id = 0;     // segment id, unique over all trees of a document
  std::int64_t start = 0;  // character offsets of the span, end exclusive
  std::int64_t end = 0;
  std::string pos;                              // lower-cased word class or phrase category
  Tree* parent = nullptr;                       // not owned; nullptr for a top node
  std::optional<std::string> role;              // function in the parent; none for no role
  std::vector<std::unique_ptr<Tree>> children;  // owned, in text order
  std::vector<std::string> features;            // filled by the converters
  std::optional<std::string> token;             // cache of the node's text
  std::optional<std::string> lemma;             // a word's lemma; none for phrases

  Tree() = default;
  Tree(std::int64_t id, std::int64_t start, std::int64_t end, std::string pos,
       std::optional<std::string> role = std::nullopt);
  // Nodes are held through unique_ptr and never copied or moved: children point at them.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // Appends the node to the children, makes this node its parent, and returns it.
  Tree* addChild(std::unique_ptr<Tree> child);
  // Takes a child out of the children (its parent becomes nullptr) and hands it over;
  // nullptr when `child` is not one of this node's children.
  std::unique_ptr<Tree> detach(Tree* child);
  // Orders the children by start, keeping the order of children that start together.
  void sortChildren();

  // The segment records of the subtree in pre-order (a node, then each child's subtree
  // in order): sid = id, parent = the parent's id or 0, role "" for none, the features,
  // and with `lemma` the lemma ("" for none).
  std::vector<SegmentItem> getSegments(bool lemma) const;
  void appendSegments(bool lemma, std::vector<SegmentItem>& out) const;

  // The first child whose role equals `role` (case-sensitive), or nullptr.
  Tree* getConstituent(std::string_view role) const;
  // The last child, or nullptr for a node without children.
  Tree* lastConstituent() const;
  // A node with children takes the smallest child start and the largest child end; a
  // node without children keeps its span.
  void fixExtents();
  // The largest id in the subtree.
  std::int64_t getMaxSegID() const;
};

// The segment records of the trees, one after the other (getSegments of each).
std::vector<SegmentItem> treesToSegments(const std::vector<std::unique_ptr<Tree>>& trees,
                                         bool lemma);

// Reads a parse file back into trees. Each non-blank line (trailing white space dropped,
// so "\r\n" line ends are read too) is one node of six tab-separated fields: id, start,
// end, category (lower-cased into pos), parent id, role ("null" for none). Nodes are
// indexed by id; a later line with the same id replaces the earlier node, which is
// dropped. Then, in file order, a node whose parent id is neither empty nor 0 becomes the
// last child of the node with that id; every other node is a top node. The result is the
// top nodes sorted by id, one per sentence.
//
// Throws std::runtime_error, naming the file and the line, when the file cannot be read
// or a line is damaged: a field count other than six, an id, start, end or parent id
// that is not a decimal number, a parent id that names no node, or a parent link that
// would close a cycle. Nothing is returned half-read.
std::vector<std::unique_ptr<Tree>> readParseTrees(const std::string& path);

}  // namespace lemvara
