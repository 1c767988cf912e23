// The parse file reader ("UDParse.dat") on arbitrary bytes, and what every annotator then
// does with the trees: extents fixed, children sorted, segment records made.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "store/tree.h"

using namespace lemvara;

namespace {

void walk(Tree& node, int depth) {
  if (depth > 100000) fuzz::fail("a tree deeper than its file has lines");
  node.getMaxSegID();
  node.lastConstituent();
  node.getConstituent("Subj");
  for (const auto& child : node.children) {
    if (child->parent != &node) fuzz::fail("a child that does not point back to its parent");
    walk(*child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::scratchPath("Annotations/sub/a.txt/UDParse.dat");
  fuzz::putFile(path, fuzz::asText(data, size));
  std::vector<std::unique_ptr<Tree>> trees;
  try {
    trees = readParseTrees(path);
  } catch (const std::runtime_error&) {
    return 0;  // a damaged line, named in the message
  }
  for (const auto& tree : trees) {
    if (tree->parent != nullptr) fuzz::fail("a top node with a parent");
    walk(*tree, 0);
  }
  treesToSegments(trees, true);
  for (const auto& tree : trees) {
    tree->fixExtents();
    tree->sortChildren();
  }
  treesToSegments(trees, false);
  return 0;
}
