// The tagger with a universal-tag perceptron beside its joint one: it learns its training
// sentences, the universal-tag perceptron decides each word's universal tag, every word gets
// a class that training saw (universal tag, treebank tag and features that belong
// together), and its bytes round-trip while a tagger without one is stored as before and a
// damaged universal-tag part is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/encoding.h"
#include "nlp/engine/conllu.h"
#include "nlp/engine/tagger.h"
#include "nlp/engine_fixtures.h"
#include "support/temp_dir.h"

namespace lemvara::engine {
namespace {

using fixtures::bytesOf;
using fixtures::fixture;
using fixtures::words;

// The bytes of a tagger with a universal-tag perceptron appended by hand, whose only
// weight is on the bias feature and for class `favoured`.
std::string withUposModel(const std::string& tagger, std::uint8_t mark, int classes,
                          std::uint32_t favoured) {
  ByteWriter out;
  out.bytes() = tagger;
  out.u8(mark);
  PerceptronModel(classes, {{FeatureKey(1).key(), {{favoured, 1.0f}}}}).save(out);
  return out.bytes();
}

struct Variant {
  const char* name;
  int secondPassFolds;
};

void PrintTo(const Variant& v, std::ostream* os) {
  *os << v.name;
}

class UposTagger : public ::testing::TestWithParam<Variant> {
 protected:
  Tagger trained(bool upos) const {
    TaggerOptions options;
    options.epochs = 10;
    options.foldEpochs = 5;
    options.secondPassFolds = GetParam().secondPassFolds;
    options.uposModel = upos;
    Tagger tagger;
    tagger.train(gold_, nullptr, options, {});
    return tagger;
  }
  std::vector<Sentence> gold_ = fixture();
};

TEST_P(UposTagger, LearnsItsSentencesAndGivesOnlyClassesTrainingSaw) {
  Tagger tagger = trained(true);
  std::set<std::string> seen;
  for (const Sentence& s : gold_) {
    for (const Word& w : s.words) seen.insert(w.upos + "\t" + w.xpos + "\t" + w.feats);
  }
  std::size_t right = 0, total = 0;
  for (const Sentence& g : gold_) {
    Sentence s = g;
    for (Word& w : s.words) w.upos = w.xpos = w.feats = "";
    tagger.tag(s);
    for (std::size_t i = 0; i < s.words.size(); ++i) {
      right += s.words[i].upos == g.words[i].upos;
      ++total;
    }
  }
  EXPECT_GE(right * 100, total * 95) << right << " of " << total;
  // New words, and known ones in new places: the chosen universal tag always comes with a
  // treebank tag and features it had in training.
  for (Sentence s :
       {words({"Zorblax", "cannot", "frimble", "the", "owner", "'s", "dogs", "."}),
        words({"walked", "home", "They", "xyzzies", "quickly", "!"}), words({"Cats"})}) {
    tagger.tag(s);
    for (const Word& w : s.words) {
      EXPECT_TRUE(seen.count(w.upos + "\t" + w.xpos + "\t" + w.feats))
          << w.form << ": " << w.upos << " " << w.xpos << " " << w.feats;
    }
  }
}

TEST_P(UposTagger, BytesRoundTripAndDamageIsRefused) {
  Tagger with = trained(true), without = trained(false);
  std::string withBytes = bytesOf(with), withoutBytes = bytesOf(without);
  ASSERT_GT(withBytes.size(), withoutBytes.size());

  for (const std::string* bytes : {&withBytes, &withoutBytes}) {
    const Tagger& original = bytes == &withBytes ? with : without;
    Tagger loaded;
    ByteReader in(*bytes);
    ASSERT_TRUE(loaded.load(in));
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(bytesOf(loaded), *bytes);
    for (Sentence s : {words({"Zorblax", "walked", "the", "dogs", "home", "."}), gold_[0]}) {
      Sentence a = s, b = s;
      original.tag(a);
      loaded.tag(b);
      for (std::size_t i = 0; i < a.words.size(); ++i) {
        EXPECT_EQ(b.words[i].upos, a.words[i].upos);
        EXPECT_EQ(b.words[i].xpos, a.words[i].xpos);
        EXPECT_EQ(b.words[i].feats, a.words[i].feats);
      }
    }
  }

  // The universal-tag part follows the joint tagger's bytes: a mark, then a perceptron with
  // one class per universal tag of the training data. Anything else there is refused.
  std::set<std::string> tags;
  for (const Sentence& s : gold_) {
    for (const Word& w : s.words) tags.insert(w.upos);
  }
  int n = static_cast<int>(tags.size());
  auto appended = [&](std::uint8_t mark, int classes) {
    return withUposModel(withoutBytes, mark, classes, 0);
  };
  {
    Tagger accepted;
    std::string bytes = appended(1, n);
    ByteReader in(bytes);
    EXPECT_TRUE(accepted.load(in) && in.atEnd());
  }
  for (const std::string& bad :
       {appended(2, n), appended(1, n + 1), withoutBytes + std::string(1, '\1'),
        withBytes.substr(0, withBytes.size() - 3), withoutBytes + std::string(1, '\0')}) {
    Tagger refused;
    ByteReader in(bad);
    EXPECT_FALSE(refused.load(in) && in.atEnd()) << bad.size() - withoutBytes.size();
  }
}

// The universal tag comes from the universal-tag perceptron, and the treebank tag and
// features from the best joint class of that tag.
TEST_P(UposTagger, UniversalTagPerceptronDecidesTheTag) {
  std::string bytes = bytesOf(trained(false));
  std::vector<std::string> order;  // universal tags as training first met them
  std::set<std::string> seen;
  for (const Sentence& s : gold_) {
    for (const Word& w : s.words) {
      if (std::find(order.begin(), order.end(), w.upos) == order.end()) order.push_back(w.upos);
      seen.insert(w.upos + "\t" + w.xpos + "\t" + w.feats);
    }
  }
  for (const std::string& tag : {std::string("AUX"), std::string("NOUN"), std::string("PUNCT")}) {
    auto at = std::find(order.begin(), order.end(), tag);
    ASSERT_NE(at, order.end()) << tag;
    std::string forced = withUposModel(bytes, 1, static_cast<int>(order.size()),
                                       static_cast<std::uint32_t>(at - order.begin()));
    Tagger tagger;
    ByteReader in(forced);
    ASSERT_TRUE(tagger.load(in) && in.atEnd()) << tag;
    for (Sentence s : {gold_[0], words({"Zorblax", "walked", "the", "dogs", "home", "."})}) {
      tagger.tag(s);
      for (const Word& w : s.words) {
        EXPECT_EQ(w.upos, tag) << w.form;
        EXPECT_TRUE(seen.count(w.upos + "\t" + w.xpos + "\t" + w.feats)) << w.form << " " << w.xpos;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, UposTagger,
                         ::testing::Values(Variant{"OnePass", 0}, Variant{"TwoPasses", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lemvara::engine
