// A running server with one small coded and tagged project, shared by the end-to-end
// tests of search, statistics and keyword data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/files.h"
#include "e2e/demo_project_e2e.h"
#include "support/record_file.h"

namespace lemvara::testing {

inline const std::string kText = "The cat sat on the mat. Did it purr?";

// The project Demo (id 0) with S/text1.txt, its token files, and the layer Mood with a
// declarative clause (1: 0..23) and an interrogative one (2: 24..36); and S/empty.txt,
// before it in the file list, with neither tokens nor codings.
class CodedProjectE2e : public DemoProjectE2e {
 protected:
  CodedProjectE2e() {
    addText("S", "empty.txt", "Nothing here.");
    addText("S", "text1.txt", kText);
    EXPECT_EQ(post("sendData",
                   "projectid=0&aspect=createLayer&layername=Mood&schemetext=" + form(kMoodScheme)),
              "Success");
    EXPECT_EQ(run("sendData",
                  "projectid=0&aspect=changeCodings&subcorp=S&fname=text1.txt&layer=Mood&changes=" +
                      form("addSeg\t1\t0\t23\tdeclarative;clause\t\t\t\tfalse\ttrue\n"
                           "addSeg\t2\t24\t36\tinterrogative;clause\t\t\t\tfalse\ttrue\n")),
              "RESULT Success");
    // Token data as the tagger stores it.
    const std::string folder = files / "Demo/Annotations/S/text1.txt/";
    writeBytes(folder + "UDToken.tok", recordBytes({{0, 3, 0, 1},
                                                    {4, 7, 1, 2},
                                                    {8, 11, 2, 3},
                                                    {12, 14, 3, 4},
                                                    {15, 18, 0, 1},
                                                    {19, 22, 1, 5},
                                                    {22, 23, 4, 0},
                                                    {24, 27, 5, 6},
                                                    {28, 30, 6, 7},
                                                    {31, 35, 7, 8},
                                                    {35, 36, 4, 0}}));
    writeBytes(folder + "UDToken.tok.tags",
               "det;def;art\nnoun;sing\nverb;past\nadp\npunct\naux;past\npron;3p\nverb;inf");
    writeBytes(folder + "UDToken.tok.lemmas", "-\nthe\ncat\nsit\non\nmat\ndo\nit\npurr");
  }
};

}  // namespace lemvara::testing
