// A running server (the real build/lemvara) with one new project, Demo (id 0), in a
// temporary folder, and the requests the end-to-end tests of project data make on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "core/text.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace lemvara::testing {

// A layer scheme with clauses that are declarative or interrogative.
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

inline std::string form(const std::string& text) {
  return percentEncode(text, "");
}

class DemoProjectE2e : public ::testing::Test {
 protected:
  DemoProjectE2e() {
    EXPECT_EQ(post("addnewproject", "name=Demo&folder=" + form(files.path())), "Success");
  }

  std::string post(const std::string& command, const std::string& body) {
    return server.post(command, "user=Standalone&" + body).text;
  }
  // Runs a ticket to its end; the final "checkTicket" answer.
  std::string run(const std::string& command, const std::string& body) {
    const std::string started = post(command, body);
    EXPECT_EQ(started.rfind("STARTED\t", 0), 0u) << started;
    const std::string ticket = started.substr(std::min(started.size(), std::size_t{8}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string answer;
    do {
      answer = post("checkTicket", "ticket=" + ticket);
      if (answer != "PROCESSING\t" + ticket) return answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "ticket " << ticket << " still processing";
    return answer;
  }
  // Adds a text to the corpus with the server's own command.
  void addText(const std::string& subcorp, const std::string& file, const std::string& text,
               const std::string& language = "english") {
    ASSERT_EQ(post("sendData", "projectid=0&aspect=addFile&subcorp=" + subcorp + "&fname=" + file +
                                   "&text=" + form(text) + "&lang=" + language),
              "Success");
  }

  TempDir files;
  ServerProcess server;
};

}  // namespace lemvara::testing
