// Scheme files shared by the scheme tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace lemvara::testing {

// A clause scheme in exactly the layout the writer produces, so that reading and
// writing it again must give the same bytes. It has a gloss with escaped characters,
// realisations, an inactive feature, an "and" and an "or" entry condition:
//
//   clause -> MOOD: declarative, interrogative, imperative (inactive)
//             declarative & finite -> TENSE: past, present
//             interrogative -> INTERROG-TYPE: polar, wh
//             polar | wh -> POLARITY: positive, negative
//          -> FINITENESS: finite, non-finite
inline constexpr std::string_view kClauseScheme =
    R"(<?xml version='1.0' encoding='utf-8'?>
<NETWORK VERSION='1.1'>
  <ROOT>
    <FEATURE>
      <NAME>clause</NAME>
      <STATE>active</STATE>
      <GLOSS>a ranking clause</GLOSS>
      <REALISATIONS>
        <REALISATION>
          <OP>Require_Field</OP>
          <ARGS>lemma string</ARGS>
        </REALISATION>
      </REALISATIONS>
    </FEATURE>
  </ROOT>
  <SYSTEMS>
    <SYSTEM>
      <NAME>MOOD</NAME>
      <EC>clause</EC>
      <FEATURES>
        <FEATURE>
          <NAME>declarative</NAME>
          <STATE>active</STATE>
        </FEATURE>
        <FEATURE>
          <NAME>interrogative</NAME>
          <STATE>active</STATE>
          <GLOSS>asks 50&#37; &lt;q&gt; &amp; more</GLOSS>
        </FEATURE>
        <FEATURE>
          <NAME>imperative</NAME>
          <STATE>inactive</STATE>
          <REALISATIONS>
            <REALISATION>
              <OP>Insert</OP>
              <ARGS>Predicator interrogative</ARGS>
            </REALISATION>
          </REALISATIONS>
        </FEATURE>
      </FEATURES>
    </SYSTEM>

    <SYSTEM>
      <NAME>TENSE</NAME>
      <EC>
        <OP>and</OP>
          <FEATURE>
            <NAME>declarative</NAME>
            <STATE>active</STATE>
          </FEATURE>
          <FEATURE>
            <NAME>finite</NAME>
            <STATE>active</STATE>
          </FEATURE>
      </EC>
      <FEATURES>
        <FEATURE>
          <NAME>past</NAME>
          <STATE>active</STATE>
        </FEATURE>
        <FEATURE>
          <NAME>present</NAME>
          <STATE>active</STATE>
        </FEATURE>
      </FEATURES>
    </SYSTEM>

    <SYSTEM>
      <NAME>INTERROG-TYPE</NAME>
      <EC>interrogative</EC>
      <FEATURES>
        <FEATURE>
          <NAME>polar</NAME>
          <STATE>active</STATE>
        </FEATURE>
        <FEATURE>
          <NAME>wh</NAME>
          <STATE>active</STATE>
        </FEATURE>
      </FEATURES>
    </SYSTEM>

    <SYSTEM>
      <NAME>POLARITY</NAME>
      <EC>
        <OP>or</OP>
          <FEATURE>
            <NAME>polar</NAME>
            <STATE>active</STATE>
          </FEATURE>
          <FEATURE>
            <NAME>wh</NAME>
            <STATE>active</STATE>
          </FEATURE>
      </EC>
      <FEATURES>
        <FEATURE>
          <NAME>positive</NAME>
          <STATE>active</STATE>
        </FEATURE>
        <FEATURE>
          <NAME>negative</NAME>
          <STATE>active</STATE>
        </FEATURE>
      </FEATURES>
    </SYSTEM>

    <SYSTEM>
      <NAME>FINITENESS</NAME>
      <EC>clause</EC>
      <FEATURES>
        <FEATURE>
          <NAME>finite</NAME>
          <STATE>active</STATE>
        </FEATURE>
        <FEATURE>
          <NAME>non-finite</NAME>
          <STATE>active</STATE>
        </FEATURE>
      </FEATURES>
    </SYSTEM>

  </SYSTEMS></NETWORK>)";

// A scheme of a root and one system, in the writer's layout.
inline constexpr std::string_view kSmallScheme =
    R"(<?xml version='1.0' encoding='utf-8'?>
<NETWORK VERSION='1.1'>
  <ROOT>
    <FEATURE>
      <NAME>word</NAME>
      <STATE>active</STATE>
    </FEATURE>
  </ROOT>
  <SYSTEMS>
    <SYSTEM>
      <NAME>WORD-CLASS</NAME>
      <EC>word</EC>
      <FEATURES>
        <FEATURE>
          <NAME>noun</NAME>
          <STATE>active</STATE>
        </FEATURE>
        <FEATURE>
          <NAME>verb</NAME>
          <STATE>inactive</STATE>
        </FEATURE>
      </FEATURES>
    </SYSTEM>

  </SYSTEMS></NETWORK>)";

// Writes the text as <dir>/Schemes/<name>.xml and returns its path.
inline std::string writeScheme(const TempDir& dir, std::string_view text,
                               std::string_view name = "mood") {
  return writeFile(dir, "Schemes/" + std::string(name) + ".xml", text);
}

}  // namespace lemvara::testing
