// Annotation trees: parse files read back into trees (the worked sentence, several
// sentences, roles, line ends, repeated ids, damaged files), the tree operations, and a
// document's parse trees.
#include "store/tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/document.h"
#include "store/project_manager.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::TempDir;
using testing::writeFile;

// "The big cat sat on the mat." as the tagger stores it.
const std::string kCatSentence =
    "12\t0\t27\tclause\t0\troot\n"
    "9\t0\t11\tNP\t12\tnsubj\n"
    "1\t0\t3\tdet:def:art\t9\tdet\n"
    "2\t4\t7\tadj:pos\t9\tamod\n"
    "3\t8\t11\tnoun:sing\t9\thead\n"
    "4\t12\t15\tverb:ind:past:fin\t12\thead\n"
    "11\t16\t26\tPP\t12\tobl\n"
    "5\t16\t18\tadp\t11\thead\n"
    "10\t19\t26\tNP\t11\tPrepComp\n"
    "6\t19\t22\tdet:def:art\t10\tdet\n"
    "7\t23\t26\tnoun:sing\t10\thead\n"
    "8\t26\t27\tpunct\t12\tpunct\n";

// "It rained." as a second sentence of the same file.
const std::string kRainSentence =
    "16\t28\t38\tclause\t0\troot\n"
    "13\t28\t30\tpron:nom:sing:3:prs\t16\texpl\n"
    "14\t31\t37\tverb:ind:past:fin\t16\thead\n"
    "15\t37\t38\tpunct\t16\tpunct\n";

// Collects child ids in stored order, so one comparison checks both membership and order.
std::vector<std::int64_t> childIds(const Tree& node) {
  std::vector<std::int64_t> ids;
  for (const auto& child : node.children) ids.push_back(child->id);
  return ids;
}

// Each readText call overwrites the same UDParse.dat in the temporary directory and parses it with
// readParseTrees.
class ParseFileTest : public ::testing::Test {
 protected:
  std::vector<std::unique_ptr<Tree>> readText(const std::string& text) {
    return readParseTrees(writeFile(dir, "UDParse.dat", text));
  }
  TempDir dir;
};

TEST_F(ParseFileTest, WorkedSentenceBecomesOneClauseTree) {
  // Each line holds id, start, end, category, parent id and role. Parent 0 marks the top node, so
  // node 12 becomes the only tree and every other line hangs below it.
  auto trees = readText(kCatSentence);
  ASSERT_EQ(trees.size(), 1u);
  const Tree& clause = *trees[0];
  EXPECT_EQ(clause.id, 12);
  EXPECT_EQ(clause.pos, "clause");
  EXPECT_EQ(clause.start, 0);
  EXPECT_EQ(clause.end, 27);
  EXPECT_EQ(clause.role, "root");
  EXPECT_EQ(clause.parent, nullptr);
  ASSERT_EQ(childIds(clause), (std::vector<std::int64_t>{9, 4, 11, 8}));

  const Tree& subject = *clause.children[0];
  EXPECT_EQ(subject.pos, "np");  // categories are lower-cased
  EXPECT_EQ(subject.role, "nsubj");
  EXPECT_EQ(subject.parent, &clause);
  EXPECT_EQ(childIds(subject), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(subject.children[0]->pos, "det:def:art");
  EXPECT_EQ(subject.children[2]->role, "head");

  const Tree& pp = *clause.children[2];
  EXPECT_EQ(pp.pos, "pp");
  EXPECT_EQ(pp.role, "obl");
  ASSERT_EQ(childIds(pp), (std::vector<std::int64_t>{5, 10}));
  const Tree& complement = *pp.children[1];
  EXPECT_EQ(complement.pos, "np");
  // Roles keep their case ("PrepComp"), unlike categories, which are lower-cased.
  EXPECT_EQ(complement.role, "PrepComp");
  EXPECT_EQ(complement.parent, &pp);
  EXPECT_EQ(complement.start, 19);
  EXPECT_EQ(complement.end, 26);
  EXPECT_EQ(childIds(complement), (std::vector<std::int64_t>{6, 7}));
  EXPECT_EQ(complement.children[1]->parent, &complement);

  // Nodes 4 and 8 are leaves. The parse file carries no features, lemmas or tokens, so these stay
  // empty after reading.
  for (const Tree* word : {clause.children[1].get(), clause.children[3].get()}) {
    EXPECT_TRUE(word->children.empty());
    EXPECT_TRUE(word->features.empty());
    EXPECT_FALSE(word->lemma);
    EXPECT_FALSE(word->token);
  }
}

TEST_F(ParseFileTest, SentencesAreTopNodesInIdOrder) {
  // The later sentence first in the file: the result still follows the ids.
  auto trees = readText(kRainSentence + kCatSentence);
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_EQ(trees[0]->id, 12);
  EXPECT_EQ(trees[1]->id, 16);
  EXPECT_EQ(childIds(*trees[1]), (std::vector<std::int64_t>{13, 14, 15}));
  // treesToSegments flattens both trees: 12 nodes from the cat sentence plus 4 from the rain
  // sentence.
  EXPECT_EQ(treesToSegments(trees, false).size(), 16u);
}

TEST_F(ParseFileTest, LineFormsThatAreRead) {
  // Role "null" is no role; an empty parent id makes a top node; "\r\n", trailing blanks
  // and blank lines are accepted; a child may come before its parent.
  auto trees = readText(
      "2\t0\t3\tdet\t1\tnull \r\n"
      "\r\n"
      "1\t0\t7\tNP\t0\tnull\r\n"
      "3\t4\t7\tnoun\t1\thead\r\n"
      "5\t8\t9\tpunct\t\tpunct\r\n");
  ASSERT_EQ(trees.size(), 2u);
  const Tree& np = *trees[0];
  EXPECT_EQ(np.id, 1);
  // "null" with a trailing blank still counts as no role.
  EXPECT_FALSE(np.role);
  EXPECT_EQ(childIds(np), (std::vector<std::int64_t>{2, 3}));
  EXPECT_FALSE(np.children[0]->role);
  EXPECT_EQ(np.children[1]->role, "head");  // no carriage return left in the role
  // The line with an empty parent field becomes a second top node, placed after node 1 by id.
  EXPECT_EQ(trees[1]->id, 5);
  EXPECT_EQ(trees[1]->role, "punct");
}

TEST_F(ParseFileTest, LaterLineWithTheSameIdReplacesTheEarlier) {
  auto trees = readText(
      "1\t0\t5\tNP\t0\troot\n"
      "2\t0\t2\tdet\t1\tdet\n"
      "1\t0\t9\tclause\t0\troot\n"
      "3\t3\t9\tnoun\t1\thead\n");
  // Node 2 was read before the second line with id 1, yet it ends up under the replacing node, and
  // its parent pointer points at that node.
  ASSERT_EQ(trees.size(), 1u);
  EXPECT_EQ(trees[0]->pos, "clause");
  EXPECT_EQ(trees[0]->end, 9);
  EXPECT_EQ(childIds(*trees[0]), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(trees[0]->children[0]->parent, trees[0].get());
}

// Each case checks that the error names the file path, "line N:" and a fragment of the reason. Six
// tab-separated fields are required, and numbers must be unsigned digits that fit.
TEST_F(ParseFileTest, DamagedFilesAreRefusedWithTheLine) {
  struct Case {
    const char* what;
    std::string text;
    std::string line;     // the line named in the message
    std::string message;  // a part of the message
  };
  const std::string good = "1\t0\t7\tnp\t0\troot\n";
  const std::vector<Case> cases = {
      {"five fields", good + "2\t0\t3\tdet\t1\n", "line 2", "found 5"},
      {"seven fields", good + "2\t0\t3\tdet\t1\tdet\textra\n", "line 2", "found 7"},
      {"one field", "garbage\n", "line 1", "found 1"},
      {"id not a number", "x\t0\t7\tnp\t0\troot\n", "line 1", "id \"x\""},
      {"signed start", "1\t-1\t7\tnp\t0\troot\n", "line 1", "start \"-1\""},
      {"end with letters", "1\t0\t7a\tnp\t0\troot\n", "line 1", "end \"7a\""},
      {"number too large", "99999999999999999999\t0\t7\tnp\t0\troot\n", "line 1", "id"},
      {"parent not a number", good + "2\t0\t3\tdet\tone\tdet\n", "line 2", "parent id \"one\""},
      {"parent names no node", good + "2\t0\t3\tdet\t7\tdet\n", "line 2",
       "parent id 7 names no node"},
      {"own parent", good + "2\t0\t3\tdet\t2\tdet\n", "line 2", "own ancestor"},
      {"two-node cycle", good + "2\t0\t3\tnp\t3\tx\n3\t0\t3\tnp\t2\tx\n", "line 3", "own ancestor"},
      {"cycle below a chain",
       "4\t0\t3\tnp\t2\tx\n2\t0\t3\tnp\t3\tx\n" + good + "3\t0\t3\tnp\t4\tx\n", "line 4",
       "parent id 4"},
  };
  for (const Case& c : cases) {
    // Every case writes to the same path, so each one replaces the previous case's file.
    const std::string path = writeFile(dir, "UDParse.dat", c.text);
    try {
      readParseTrees(path);
      // ADD_FAILURE records the failure and lets the loop go on, so one lenient case does not hide
      // the others.
      ADD_FAILURE() << c.what << ": read without complaint";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path), std::string::npos) << c.what << ": " << message;
      EXPECT_NE(message.find(c.line + ":"), std::string::npos) << c.what << ": " << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
  }
}

TEST_F(ParseFileTest, MissingFileIsAnErrorNamingIt) {
  try {
    readParseTrees(dir / "none.dat");
    ADD_FAILURE() << "a missing file was read";
  } catch (const std::runtime_error& e) {
    // The message must contain the missing path so a failure can be traced to its file.
    EXPECT_NE(std::string(e.what()).find(dir / "none.dat"), std::string::npos) << e.what();
  }
}

TEST_F(ParseFileTest, EmptyFileHasNoTrees) {
  // An empty file yields no trees and no exception.
  EXPECT_TRUE(readText("").empty());
}

// getSegments walks pre-order, emitting each node and then its children left to right: 12, then 9
// with 1, 2, 3, then 4, then 11 with 5 and 10 with 6, 7, then 8. The top node's parent is 0.
TEST_F(ParseFileTest, SegmentsArePreOrderRecordsWithParentIds) {
  auto trees = readText(kCatSentence);
  trees[0]->features = {"clause", "declarative"};
  trees[0]->children[1]->lemma = "sit";

  const std::vector<SegmentItem> plain = trees[0]->getSegments(false);
  std::vector<std::int64_t> ids, parents;
  for (const SegmentItem& item : plain) {
    ids.push_back(item.sid);
    parents.push_back(item.parent);
    // With false, every lemma stays empty, even that of node 4, which was given "sit".
    EXPECT_EQ(item.lemma, "") << item.sid;
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{12, 9, 1, 2, 3, 4, 11, 5, 10, 6, 7, 8}));
  EXPECT_EQ(parents, (std::vector<std::int64_t>{0, 12, 9, 9, 9, 12, 12, 11, 11, 10, 10, 12}));
  EXPECT_EQ(plain[0].start, 0);
  EXPECT_EQ(plain[0].end, 27);
  EXPECT_EQ(plain[0].role, "root");
  EXPECT_EQ(plain[0].features, (std::vector<std::string>{"clause", "declarative"}));
  // Index 8 in the pre-order list is node 10, the prepositional complement starting at 19.
  EXPECT_EQ(plain[8].role, "PrepComp");
  EXPECT_EQ(plain[8].start, 19);

  // A reset role becomes "" in the segment, and with true only node 4 (index 5) has a lemma.
  trees[0]->role.reset();
  const std::vector<SegmentItem> withLemma = trees[0]->getSegments(true);
  EXPECT_EQ(withLemma[0].role, "");
  EXPECT_EQ(withLemma[0].lemma, "");  // a phrase has none
  EXPECT_EQ(withLemma[5].sid, 4);
  EXPECT_EQ(withLemma[5].lemma, "sit");
}

// A small tree made by hand: 1 (0..10) with children 2 "Subj" (0..3), 3 "Pred" (4..6)
// and 4 "Subj" (7..10); 3 has the child 9 (4..6).
class TreeOpsTest : public ::testing::Test {
 protected:
  // addChild takes ownership and returns the raw pointer. The four raw pointers stay valid only
  // while some unique_ptr still owns their node.
  TreeOpsTest() : top(std::make_unique<Tree>(1, 0, 10, "clause")) {
    first = top->addChild(std::make_unique<Tree>(2, 0, 3, "np", "Subj"));
    pred = top->addChild(std::make_unique<Tree>(3, 4, 6, "verb", "Pred"));
    second = top->addChild(std::make_unique<Tree>(4, 7, 10, "np", "Subj"));
    deep = pred->addChild(std::make_unique<Tree>(9, 4, 6, "verb", "head"));
  }
  std::unique_ptr<Tree> top;
  Tree* first;
  Tree* pred;
  Tree* second;
  Tree* deep;
};

TEST_F(TreeOpsTest, ConstituentsByRoleAndLast) {
  EXPECT_EQ(top->getConstituent("Subj"), first);  // the first of two
  EXPECT_EQ(top->getConstituent("Pred"), pred);
  EXPECT_EQ(top->getConstituent("subj"), nullptr);            // case-sensitive
  EXPECT_EQ(top->getConstituent("head"), nullptr);            // grandchildren do not count
  top->addChild(std::make_unique<Tree>(5, 10, 11, "punct"));  // no role
  // An empty role string does not match a child that has no role.
  EXPECT_EQ(top->getConstituent(""), nullptr);
  EXPECT_EQ(top->lastConstituent()->id, 5);
  EXPECT_EQ(first->lastConstituent(), nullptr);
}

// fixExtents sets the span to the smallest child start and largest child end. It widens 2..5 to
// 0..10 here, and it also narrows.
TEST_F(TreeOpsTest, FixExtentsCoversTheChildren) {
  top->start = 2;
  top->end = 5;
  top->fixExtents();  // children reach wider
  EXPECT_EQ(top->start, 0);
  EXPECT_EQ(top->end, 10);

  second->start = 8;
  // taken keeps node 2 alive after detaching. Without it, first would dangle when
  // first->fixExtents() runs below.
  std::unique_ptr<Tree> taken = top->detach(first);
  top->fixExtents();  // children narrower than the node: it narrows
  // The remaining children are 3 (4..6) and 4, now 8..10, so the span becomes 4..10.
  EXPECT_EQ(top->start, 4);
  EXPECT_EQ(top->end, 10);

  first->fixExtents();  // without children the span stays
  EXPECT_EQ(first->start, 0);
  EXPECT_EQ(first->end, 3);
}

TEST_F(TreeOpsTest, MaxSegIDLooksThroughTheSubtree) {
  // The maximum covers the whole subtree, including the node itself: 9 comes from the grandchild,
  // and 20 from top once its id is raised.
  EXPECT_EQ(top->getMaxSegID(), 9);
  EXPECT_EQ(first->getMaxSegID(), 2);
  top->id = 20;
  EXPECT_EQ(top->getMaxSegID(), 20);
}

TEST_F(TreeOpsTest, NodesMoveBetweenParents) {
  std::unique_ptr<Tree> moved = top->detach(second);
  ASSERT_EQ(moved.get(), second);
  EXPECT_EQ(second->parent, nullptr);
  EXPECT_EQ(childIds(*top), (std::vector<std::int64_t>{2, 3}));
  // detach only releases a direct child. For any other node it returns null and leaves the node's
  // parent alone.
  EXPECT_EQ(top->detach(deep), nullptr);  // not a child of top
  EXPECT_EQ(deep->parent, pred);

  EXPECT_EQ(pred->addChild(std::move(moved)), second);
  EXPECT_EQ(second->parent, pred);
  pred->children.front()->start = 8;                       // node 9 now starts after node 4
  pred->addChild(std::make_unique<Tree>(7, 7, 8, "adv"));  // starts together with 4
  // sortChildren orders by start: 4 and 7 start at 7, and 9 now starts at 8.
  pred->sortChildren();
  EXPECT_EQ(childIds(*pred), (std::vector<std::int64_t>{4, 7, 9}));
  // Pre-order is now 1, 2, 3, 4, 7, 9, so index 3 is node 4, whose parent after the move is 3.
  EXPECT_EQ(top->getSegments(false)[3].parent, 3);
}

// The corpus text is the cat sentence itself, so the spans in kCatSentence match the document.
class DocumentParseTest : public ::testing::Test {
 protected:
  DocumentParseTest() {
    writeFile(dir, "proj/proj.lv3",
              "<?xml version='1.0' encoding='utf-8'?>\n<project>\n</project>");
    writeFile(dir, "proj/Corpus/sub/a.txt", "The big cat sat on the mat.");
    std::filesystem::create_directories(dir / "log");
    project.incorporateFile("sub", "a.txt");
  }
  void writeParse(const std::string& text) {
    writeFile(dir, "proj/Annotations/sub/a.txt/UDParse.dat", text);
  }

  TempDir dir;
  ProjectManager project{dir / "proj/proj.lv3", dir / "app", dir / "data", dir / "log"};
};

// getParseDat returns the trees in an optional and clears error() on success.
TEST_F(DocumentParseTest, StoredParseIsReadAsTrees) {
  writeParse(kCatSentence + kRainSentence);
  Document doc("sub", "a.txt", project);
  auto trees = doc.getParseDat();
  ASSERT_TRUE(trees) << doc.error().value_or("");
  EXPECT_FALSE(doc.error());
  ASSERT_EQ(trees->size(), 2u);
  EXPECT_EQ((*trees)[0]->id, 12);
  EXPECT_EQ((*trees)[0]->children[2]->children[1]->role, "PrepComp");
  EXPECT_EQ((*trees)[1]->id, 16);
}

TEST_F(DocumentParseTest, NoParseAndDamagedParseAreErrors) {
  Document doc("sub", "a.txt", project);
  // With no UDParse.dat, the error reports that no parser is available.
  EXPECT_FALSE(doc.getParseDat());
  ASSERT_TRUE(doc.error());
  EXPECT_NE(doc.error()->find("No parser available"), std::string::npos) << *doc.error();

  writeParse(kCatSentence + "13\t0\t3\tdet\n");
  EXPECT_FALSE(doc.getParseDat());
  ASSERT_TRUE(doc.error());
  EXPECT_NE(doc.error()->find("UDParse.dat is damaged at line 13"), std::string::npos)
      << *doc.error();

  writeParse(kCatSentence);
  // A good file read after a failure clears the earlier error, so error() reflects only the last
  // call.
  EXPECT_TRUE(doc.getParseDat());
  EXPECT_FALSE(doc.error());
}

}  // namespace
}  // namespace lemvara
