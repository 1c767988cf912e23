// The perceptron's stored weights: scores add up every known feature's weights (kept as
// whole rows when a feature has weights for many classes), the lookup cache gives the same
// scores, and the compact file form reads back the same model for few and many classes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "nlp/engine/byte_io.h"
#include "nlp/engine/perceptron.h"

namespace lemvara::engine {
namespace {

using Weights = std::vector<std::pair<std::uint64_t, std::vector<std::pair<std::uint32_t, float>>>>;

std::uint64_t key(int n) {
  return FeatureKey(7)(static_cast<std::uint64_t>(n)).key();
}

// Feature 1 has weights for every class (a dense row), feature 2 for two classes, feature 3
// for one; feature 4 is unknown to the model.
Weights sampleWeights(int classes) {
  Weights weights;
  std::vector<std::pair<std::uint32_t, float>> all;
  for (int c = 0; c < classes; ++c) all.emplace_back(c, 0.25f * static_cast<float>(c % 7) - 0.6f);
  weights.emplace_back(key(1), all);
  weights.emplace_back(key(2), std::vector<std::pair<std::uint32_t, float>>{
                                   {0, 2.0f}, {static_cast<std::uint32_t>(classes - 1), -1.5f}});
  weights.emplace_back(key(3), std::vector<std::pair<std::uint32_t, float>>{{1, 4.0f}});
  return weights;
}

std::vector<float> expectedScores(const Weights& weights, const std::vector<int>& features,
                                  int classes) {
  std::vector<float> scores(classes, 0.0f);
  for (int f : features) {
    for (const auto& [k, list] : weights) {
      if (k != key(f)) continue;
      for (const auto& [cls, w] : list) scores[cls] += w;
    }
  }
  return scores;
}

std::vector<float> scoresOf(const PerceptronModel& model, const std::vector<int>& features,
                            PerceptronModel::Cache* cache = nullptr) {
  std::vector<std::uint64_t> keys;
  for (int f : features) keys.push_back(key(f));
  std::vector<float> scores(model.classes(), 0.0f);
  if (cache)
    model.score(keys.data(), keys.size(), scores.data(), *cache);
  else
    model.score(keys.data(), keys.size(), scores.data());
  return scores;
}

void expectNear(const std::vector<float>& a, const std::vector<float>& b, float tolerance) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t c = 0; c < a.size(); ++c) EXPECT_NEAR(a[c], b[c], tolerance) << "class " << c;
}

TEST(EnginePerceptron, ScoresAddEveryKnownFeatureWithAndWithoutTheCache) {
  for (int classes : {20, 101, 300}) {
    SCOPED_TRACE(classes);
    Weights weights = sampleWeights(classes);
    PerceptronModel model(classes, weights);
    PerceptronModel::Cache cache;
    const std::vector<std::vector<int>> asks = {{1, 2, 3, 4}, {4}, {2, 2, 1}, {3, 1, 4, 2}};
    for (const auto& features : asks) {
      std::vector<float> expected = expectedScores(weights, features, classes);
      expectNear(scoresOf(model, features), expected, 1e-5f);
      // Asked twice: the second time every feature comes from the cache.
      expectNear(scoresOf(model, features, &cache), expected, 1e-5f);
      expectNear(scoresOf(model, features, &cache), expected, 1e-5f);
    }
  }
}

TEST(EnginePerceptron, FileFormReadsBackTheSameScoresAndRefusesTruncation) {
  for (int classes : {20, 256, 300}) {
    SCOPED_TRACE(classes);
    Weights weights = sampleWeights(classes);
    PerceptronModel model(classes, weights);
    ByteWriter out;
    model.save(out);
    ByteReader in(out.bytes());
    PerceptronModel loaded;
    ASSERT_TRUE(loaded.load(in));
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(loaded.classes(), classes);
    EXPECT_EQ(loaded.weightCount(), model.weightCount());
    // Weights are kept to 1/32767 of the largest one.
    expectNear(scoresOf(loaded, {1, 2, 3, 4}), scoresOf(model, {1, 2, 3, 4}), 4.0f / 32767 * 3);

    ByteReader cut(std::string_view(out.bytes()).substr(0, out.bytes().size() - 3));
    PerceptronModel broken;
    EXPECT_FALSE(broken.load(cut) && cut.ok());
  }
}

}  // namespace
}  // namespace lemvara::engine
