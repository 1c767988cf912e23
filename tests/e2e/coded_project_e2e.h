// A running server with one small coded and tagged project, shared by the end-to-end
// tests of search, statistics and keyword data.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "support/server_process.h"

namespace lemvara::testing {

inline const std::string kMoodScheme = R"(<?xml version='1.0' encoding='utf-8'?>
<NETWORK VERSION='1.1'>
  <ROOT><FEATURE><NAME>clause</NAME><STATE>active</STATE></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM>
      <NAME>MOOD</NAME>
      <EC>clause</EC>
      <FEATURES>
        <FEATURE><NAME>declarative</NAME><STATE>active</STATE></FEATURE>
        <FEATURE><NAME>interrogative</NAME><STATE>active</STATE></FEATURE>
      </FEATURES>
    </SYSTEM>
  </SYSTEMS>
</NETWORK>
)";

inline const std::string kText = "The cat sat on the mat. Did it purr?";

inline std::string form(const std::string& text) {
  return percentEncode(text, "");
}

inline std::string tokenRecords(const std::vector<std::vector<std::uint32_t>>& records) {
  std::string bytes;
  for (const auto& record : records) {
    for (std::uint32_t v : record) {
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(v >> shift));
    }
  }
  return bytes;
}

// The project Demo (id 0) with S/text1.txt, its token files, and the layer Mood with a
// declarative clause (1: 0..23) and an interrogative one (2: 24..36); and S/empty.txt,
// before it in the file list, with neither tokens nor codings.
class CodedProjectE2e : public ::testing::Test {
 protected:
  CodedProjectE2e() {
    EXPECT_EQ(post("addnewproject", "name=Demo&folder=" + form(files.path())), "Success");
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
    writeBytes(folder + "UDToken.tok", tokenRecords({{0, 3, 0, 1},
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

  std::string post(const std::string& command, const std::string& body) {
    return server.post(command, "user=Standalone&" + body).text;
  }
  // Runs a ticket to its end; the final "checkTicket" answer.
  std::string run(const std::string& command, const std::string& body) {
    const std::string started = post(command, body);
    EXPECT_EQ(started.rfind("STARTED\t", 0), 0u) << started;
    const std::string ticket = started.substr(std::min(started.size(), std::size_t{8}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string answer;
    do {
      answer = post("checkTicket", "ticket=" + ticket);
      if (answer != "PROCESSING\t" + ticket) return answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "ticket " << ticket << " still processing";
    return answer;
  }
  void addText(const std::string& subcorp, const std::string& file, const std::string& text) {
    ASSERT_EQ(post("sendData", "projectid=0&aspect=addFile&subcorp=" + subcorp + "&fname=" + file +
                                   "&text=" + form(text) + "&lang=english"),
              "Success");
  }

  TempDir files;
  ServerProcess server;
};

}  // namespace lemvara::testing
