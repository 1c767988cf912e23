// A small project on disk for the query parser tests: six layers with their schemes.
//
//   clause      (manual)  clause -> FINITENESS: finite, final, nonfinite
//                         finite -> MOOD: declarative, interrogative
//   group       (manual)  group -> TYPE: nominal, verbal; nominal -> ROLE: participant
//   Note, NOTE  (manual)  dummy schemes rooted in note
//   words       (token segmented, automatic "udtagger")
//   mood        (automatic "sfl-mood")
#pragma once

#include <string>

#include "store/layer_spec.h"
#include "store/project_manager.h"
#include "support/temp_dir.h"

namespace lemvara::testing {

// Builds one <layer> entry: every layer is a plain segment layer whose scheme file is named after
// the layer. These names match the files the constructor writes under Schemes.
inline std::string queryLayer(const std::string& name, const std::string& segmentation,
                              const std::string& autocode) {
  return "  <layer version='3'>\n    <name>" + name +
         "</name>\n    <segtype>segment</segtype>\n    <segmentation>" + segmentation +
         "</segmentation>\n    <autocode>" + autocode +
         "</autocode>\n    <special>None</special>\n    <scheme>" + name +
         ".xml</scheme>\n  </layer>\n";
}

// FINITENESS has the entry condition "clause" and MOOD has "finite", so the MOOD features sit one
// level below "finite".
inline constexpr const char* kQueryClauseScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>clause</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>FINITENESS</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>finite</NAME></FEATURE>
      <FEATURE><NAME>final</NAME></FEATURE>
      <FEATURE><NAME>nonfinite</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>MOOD</NAME><EC>finite</EC><FEATURES>
      <FEATURE><NAME>declarative</NAME></FEATURE>
      <FEATURE><NAME>interrogative</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

// ROLE has the entry condition "nominal", so "participant" is reachable only through a nominal
// group.
inline constexpr const char* kQueryGroupScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>group</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>TYPE</NAME><EC>group</EC><FEATURES>
      <FEATURE><NAME>nominal</NAME></FEATURE>
      <FEATURE><NAME>verbal</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>ROLE</NAME><EC>nominal</EC><FEATURES>
      <FEATURE><NAME>participant</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

// The members are initialised in declaration order: the temporary directory, then the project file
// written into it, then the ProjectManager that opens that file. Reordering the fields would use
// the directory or the path before they exist.
class QueryTestProject {
 public:
  // The project file is written in the initialiser list, but the scheme files and log/.keep are
  // written only in the body, after project_ has been constructed. "Note" and "NOTE" are separate
  // layers whose names differ only in case.
  QueryTestProject()
      : projectFile_(writeFile(
            dir_, "proj/proj.lv3",
            "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <lvversion>5.0</lvversion>\n" +
                queryLayer("clause", "None", "None") + queryLayer("group", "None", "None") +
                queryLayer("Note", "None", "None") + queryLayer("NOTE", "None", "None") +
                queryLayer("words", "token", "udtagger") + queryLayer("mood", "None", "sfl-mood") +
                "</project>")),
        project_(projectFile_, dir_ / "app", dir_ / "data", dir_ / "log") {
    writeFile(dir_, "proj/Schemes/clause.xml", kQueryClauseScheme);
    writeFile(dir_, "proj/Schemes/group.xml", kQueryGroupScheme);
    writeFile(dir_, "proj/Schemes/Note.xml", dummySchemeText("note"));
    writeFile(dir_, "proj/Schemes/NOTE.xml", dummySchemeText("note"));
    writeFile(dir_, "proj/Schemes/words.xml", dummySchemeText("word"));
    writeFile(dir_, "proj/Schemes/mood.xml", dummySchemeText("moodclause"));
    writeFile(dir_, "log/.keep", "");
  }

  // The reference stays valid only as long as this object, which also owns the temporary
  // directory.
  ProjectManager& project() { return project_; }
  // The project's LOG.txt.
  std::string log() const { return fileBytes(dir_ / "log/LOG.txt"); }

 private:
  TempDir dir_;
  std::string projectFile_;
  ProjectManager project_;
};

}  // namespace lemvara::testing
