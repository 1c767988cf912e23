// What keeps a user's codings whole, tried through the real server over HTTP: schemes
// whose feature names a store cannot hold, scheme edits with a store that cannot be
// read, damaged store files, segments the text cannot hold, and texts added under the
// name of an annotated one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/files.h"
#include "e2e/demo_project_e2e.h"

namespace lemvara::testing {
namespace {

const std::string kText = "The cat sat on the mat. Did it purr?";

// Each test starts with two texts in subcorpus S, a.txt and b.txt, and no layer; each test makes
// its own Mood layer when it needs one.
class StoredCodingsE2e : public DemoProjectE2e {
 protected:
  StoredCodingsE2e() {
    addText("S", "a.txt", kText);
    addText("S", "b.txt", "A dog ran.");
  }
  // Posted directly, so replies are bare ("Success" or "Error: ..."), unlike the run helpers
  // below, whose success replies begin with "RESULT ".
  std::string createLayer(const std::string& name, const std::string& scheme) {
    return post("sendData",
                "projectid=0&aspect=createLayer&layername=" + name + "&schemetext=" + form(scheme));
  }
  // The changes are one or more newline-separated change lines with tab-separated fields, always
  // applied to layer Mood of a file in subcorpus S.
  std::string changeCodings(const std::string& file, const std::string& changes) {
    return run("sendData", "projectid=0&aspect=changeCodings&subcorp=S&fname=" + file +
                               "&layer=Mood&changes=" + form(changes));
  }
  // The "&" inside a change such as "renameFeature&declarative&statement" is form-encoded, so it
  // reaches the server within the change value rather than splitting it into fields.
  std::string changeScheme(const std::string& change) {
    return run("sendData", "projectid=0&aspect=changeScheme&layer=Mood&change=" + form(change));
  }
  std::string annotations(const std::string& file) {
    return run("getData", "projectid=0&aspect=annotations&subcorp=S&fname=" + file + "&layer=Mood");
  }
  // Path of the Mood codings store of one file; tests compare its bytes to prove a refused request
  // left it untouched.
  std::string idx(const std::string& file) const {
    return files / ("Demo/Annotations/S/" + file + "/Mood.idx");
  }
  std::string scheme() const { return fileBytes(files / "Demo/Schemes/Mood.xml"); }
};

TEST_F(StoredCodingsE2e, ASchemeWithAFeatureNameHoldingASemicolonMakesNoLayer) {
  std::string bad = kMoodScheme;
  // "interrogative" is 13 characters long, so exactly that feature name becomes "wh;polar".
  bad.replace(bad.find("interrogative"), 13, "wh;polar");
  const std::string reply = createLayer("Mood", bad);
  EXPECT_EQ(reply,
            "Error: Problem in createLayer: The layer 'Mood' was not created: the scheme text "
            "cannot be used: the feature name \"wh;polar\" holds \";\", which the codings files "
            "use to separate feature names. Rename that feature in the scheme file and try "
            "again.");
  // A refused scheme leaves no scheme file and no layer behind.
  EXPECT_FALSE(exists(files / "Demo/Schemes/Mood.xml"));
  EXPECT_EQ(post("getData", "projectid=0&aspect=layerlist"), "");
  // The same scheme without the semicolon makes the layer.
  EXPECT_EQ(createLayer("Mood", kMoodScheme), "Success");
}

TEST_F(StoredCodingsE2e, ASchemeEditWaitsUntilEveryStoreCanBeRead) {
  ASSERT_EQ(createLayer("Mood", kMoodScheme), "Success");
  ASSERT_EQ(changeCodings("a.txt", "addSeg\t1\t0\t23\tclause;declarative\t\t\t\tfalse\ttrue"),
            "RESULT Success");
  ASSERT_EQ(changeCodings("b.txt", "addSeg\t1\t0\t10\tclause;declarative\t\t\t\tfalse\ttrue"),
            "RESULT Success");
  // b's header says its segment block is 5 bytes longer than the file holds.
  const std::string good = fileBytes(idx("b.txt"));
  std::string damaged = good;
  // Only the header byte at offset 8 changes, so the file keeps its length while its header no
  // longer matches it.
  damaged[8] = static_cast<char>(static_cast<unsigned char>(damaged[8]) + 5);
  writeBytes(idx("b.txt"), damaged);
  // a.txt is readable, yet its store must also stay as it is: the rename is applied to every store
  // or to none.
  const std::string schemeBefore = scheme();
  const std::string aBefore = fileBytes(idx("a.txt"));

  // rfind with position 0 tests only whether the reply begins with this text; the details of the
  // damage that follow are left open.
  const std::string refused = changeScheme("renameFeature&declarative&statement");
  EXPECT_EQ(refused.rfind("Error: Error: the scheme of layer Mood was not changed, since the "
                          "codings of S/b.txt cannot be read: The codings file of S/b.txt for "
                          "layer Mood is damaged: ",
                          0),
            0u)
      << refused;
  EXPECT_EQ(scheme(), schemeBefore);
  EXPECT_EQ(fileBytes(idx("a.txt")), aBefore);
  EXPECT_EQ(fileBytes(idx("b.txt")), damaged);

  // A damaged store is never saved over, by coding changes either.
  const std::string failed = changeCodings("b.txt", "delSeg\t1");
  EXPECT_EQ(failed.rfind("Error: ", 0), 0u) << failed;
  EXPECT_EQ(fileBytes(idx("b.txt")), damaged);
  EXPECT_EQ(annotations("b.txt").rfind("Error: Error: The codings file of S/b.txt for layer Mood "
                                       "is damaged: its header gives blocks of",
                                       0),
            0u);

  // Mended, the edit reaches both stores.
  writeBytes(idx("b.txt"), good);
  // The same rename that was refused now succeeds, because nothing else has changed since.
  EXPECT_EQ(changeScheme("renameFeature&declarative&statement"), "RESULT Success");
  EXPECT_NE(annotations("a.txt").find("\n1\t0\t23\tclause;statement\t"), std::string::npos);
  EXPECT_NE(annotations("b.txt").find("\n1\t0\t10\tclause;statement\t"), std::string::npos);
}

TEST_F(StoredCodingsE2e, ARenameOntoADeletedFeaturesNameDoesNotBringItsCodingsBack) {
  ASSERT_EQ(createLayer("Mood", kMoodScheme), "Success");
  ASSERT_EQ(changeCodings("a.txt", "addSeg\t1\t0\t23\tclause;declarative\t\t\t\tfalse\ttrue\n"
                                   "addSeg\t2\t24\t36\tclause;interrogative\t\t\t\tfalse\ttrue"),
            "RESULT Success");
  // Deleting declarative leaves segment 1 coded only as "clause".
  ASSERT_EQ(changeScheme("deleteFeature&declarative"), "RESULT Success");
  // The name declarative is free again, so interrogative can take it; only segment 2, which held
  // interrogative, shows it afterwards.
  ASSERT_EQ(changeScheme("renameFeature&interrogative&declarative"), "RESULT Success");
  const std::string listing = annotations("a.txt");
  EXPECT_NE(listing.find("\n1\t0\t23\tclause\t"), std::string::npos) << listing;
  EXPECT_NE(listing.find("\n2\t24\t36\tclause;declarative\t"), std::string::npos) << listing;
}

TEST_F(StoredCodingsE2e, ASegmentTheTextCannotHoldIsRefused) {
  ASSERT_EQ(createLayer("Mood", kMoodScheme), "Success");
  // kText is 36 characters long and its first sentence takes characters 0 to 23, so this segment
  // ends just before the space at 23.
  ASSERT_EQ(changeCodings("a.txt", "addSeg\t1\t0\t23\tclause\t\t\t\tfalse\ttrue"), "RESULT Success");
  const std::string before = fileBytes(idx("a.txt"));
  struct Case {
    std::string changes;
    std::string answer;
  };
  // The cases are an end before the start, an end one past the text (37 > 36), and a widening of
  // segment 1 to 40; each is counted as change 1 of its request.
  const Case cases[] = {
      {"addSeg\t2\t20\t10\tclause\t\t\t\tfalse\ttrue",
       "Error: Error: change coding failed: addSeg: segment 2 would end (at 10) before it starts "
       "(at 20) (change 1)"},
      {"addSeg\t2\t30\t37\tclause\t\t\t\tfalse\ttrue",
       "Error: Error: change coding failed: addSeg: segment 2 would end at 37, beyond the end of "
       "the text (36 characters) (change 1)"},
      {"changeExtent\t1\t40\tright",
       "Error: Error: change coding failed: changeExtent: segment 1 would end at 40, beyond the "
       "end of the text (36 characters) (change 1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(changeCodings("a.txt", c.changes), c.answer);
    EXPECT_EQ(fileBytes(idx("a.txt")), before) << c.changes;
  }
  // An end equal to the text length (36) is accepted, so only ends beyond it are refused.
  EXPECT_EQ(changeCodings("a.txt", "addSeg\t2\t24\t36\tclause\t\t\t\tfalse\ttrue"),
            "RESULT Success");
}

TEST_F(StoredCodingsE2e, AddingATextUnderAnAnnotatedTextsNameKeepsTheOldTextAndItsCodings) {
  ASSERT_EQ(createLayer("Mood", kMoodScheme), "Success");
  ASSERT_EQ(changeCodings("a.txt", "addSeg\t1\t0\t23\tclause\t\t\t\tfalse\ttrue"), "RESULT Success");
  const std::string codings = fileBytes(idx("a.txt"));
  // The text goes through post and is form-encoded; the refusal names both the corpus path and the
  // two ways out.
  EXPECT_EQ(post("sendData", "projectid=0&aspect=addFile&subcorp=S&fname=a.txt&text=" +
                                 form("Something else entirely.") + "&lang=english"),
            "Error: A text named 'S/a.txt' is already in the corpus (Corpus/S/a.txt); it was not "
            "replaced, and its codings are kept. Add the new text under another name, or delete "
            "the old text first (its codings go with it).");
  EXPECT_EQ(fileBytes(files / "Demo/Corpus/S/a.txt"), kText);
  EXPECT_EQ(fileBytes(idx("a.txt")), codings);
}

}  // namespace
}  // namespace lemvara::testing
