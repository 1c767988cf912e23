/*
 * Tests StatsManager on the matcher fixture's project. The document's language has no word lists,
 * and the clause scheme is rewritten so that the features in use are active. run parses the unit
 * query and any set queries with CQLParser and passes them to getStatisticalResults. Its
 * tab-separated table, or its "Error: " line, is compared whole. The cases cover a feature
 * description, leaving out the unit's own systems, error answers and a general comparison of two
 * sets.
 */
#include "analysis/stats_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "search/matcher_fixture.h"

namespace lemvara {
namespace {

using testing::MatcherProject;

// The matcher fixture's text in a language without word lists, so that the general
// measures depend on the tokens alone.
class StatsManagerTest : public ::testing::Test {
 protected:
  StatsManagerTest() {
    // With this language, the word-list rows of the general comparison print "-" instead of a
    // number.
    fixture.project().writeMetadata("sub", "a.txt", "xx", "utf-8", "Arial", "14");
    // Features in use are active; the later RANK system stays inactive.
    std::string scheme = testing::clauseScheme(true);
    // Only the first <NAME> element of each name is changed: <STATE>active</STATE> is put right
    // after it.
    for (const char* name : {"finite", "nonfinite", "declarative", "interrogative"}) {
      const std::string plain = std::string("<NAME>") + name + "</NAME>";
      scheme.replace(scheme.find(plain), plain.size(), plain + "<STATE>active</STATE>");
    }
    writeFile(fixture.dir(), "proj/Schemes/clause.xml", scheme);
  }
  std::shared_ptr<Query> parse(const std::string& text) {
    CQLParser parser(fixture.project());
    std::shared_ptr<Query> query = parser.parseString(text);
    // A failed parse is reported with the parser's lastError, and the null query is still
    // returned.
    EXPECT_TRUE(query) << parser.lastError();
    return query;
  }
  std::string run(const std::string& task, const std::string& aspect, const std::string& unit,
                  const std::vector<std::string>& sets = {}, const std::string& counting = "") {
    std::vector<std::shared_ptr<Query>> queries;
    for (const auto& set : sets) queries.push_back(parse(set));
    // The set queries are parsed first and the unit query last. The counting mode defaults to an
    // empty string.
    return manager.getStatisticalResults(task, aspect, counting, parse(unit), queries);
  }

  MatcherProject fixture;
  LexiconManager lexicons{fixture.dir() / "app"};
  // Members are built in the order they are declared, so fixture and lexicons already exist when
  // the manager takes them.
  StatsManager manager{fixture.project(), lexicons};
};

TEST_F(StatsManagerTest, FeatureDescribeOfAllClauses) {
  // 12 tokens, 2 of them punctuation; RANK has no active feature.
  EXPECT_EQ(run("describe", "feature", "<clause/>"),
            "SETNAME\t\ninwords\t10\nintokens\t12\nTOTN\t2\nfinite\t2\nnonfinite\t0\n"
            "declarative\t1\ninterrogative\t1\n");
}

TEST_F(StatsManagerTest, FeatureLeavesOutTheUnitsOwnSystems) {
  // A unit restricted to "finite" drops the finite/nonfinite rows, the unit's own system, and
  // keeps only the declarative and interrogative rows.
  EXPECT_EQ(run("describe", "feature", "<clause feature=\"finite\"/>"),
            "SETNAME\t\ninwords\t10\nintokens\t12\nTOTN\t2\n"
            "declarative\t1\ninterrogative\t1\n");
  // For nominal groups no more delicate or parallel system is left, so the answer is an error
  // instead of a table.
  EXPECT_EQ(run("describe", "feature", "<group feature=\"nominal\"/>"),
            "Error: There are no systems more delicate or parallel to: nominal");
}

TEST_F(StatsManagerTest, ErrorsOfTheEntryEndTheRequestAsErrors) {
  EXPECT_EQ(run("describe", "colour", "<clause/>"), "Error: Unknown Statistics aspect: colour");
  EXPECT_EQ(run("describe", "feature", "[word=\"cat\"]"),
            "Error: The feature statistics need a unit whose first element is a segment of a "
            "layer.");
  EXPECT_EQ(run("sideways", "wordings", "<clause/>"), "Error: Unknown Statistics task: sideways");
}

TEST_F(StatsManagerTest, GeneralCompareOfTwoSetsHasDeviationRows) {
  // declarative clause (0,27) holds "The big cat" and "the mat"; the interrogative
  // clause (28,41) holds "it".
  EXPECT_EQ(run("compare", "general", "<group/>",
                {"<clause feature=\"declarative\"/>", "<clause feature=\"interrogative\"/>"}),
            "SETNAME\tdeclarative\tinterrogative\n"
            "Number of  segments\t2\t1\n"
            "Tokens in segments\t5\t1\n"
            "Words in segments\t5\t1\n"
            "Av. Word Length\t3.00\t2.00\n"
            "Av. Segment Length\t2.50\t1.00\n"
            "Min. Segment Length\t2\t1\n"
            "Max. Segment Length\t3\t1\n"
            "Subjective Positivity\t-\t-\n"
            "Subjective Strength\t-\t-\n"
            "Lexemes per segment\t2.50\t1.00\n"
            "Lexemes % of text\t100.00\t100.00\n"
            "Academic Word Use\t-\t-\n"
            "Academic Rareness\t-\t-\n"
            "1p Reference\t0.00\t0.00\n"
            "2p Reference\t0.00\t0.00\n"
            "3p Reference\t0.00\t0.00\n"
            "Av. Word Length SD\t0.00\t0.00\n"
            "Av. Segment Length SD\t0.71\t0.00\n");
}

}  // namespace
}  // namespace lemvara
