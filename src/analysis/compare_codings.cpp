/*
 * Compares a student's coding of one document layer with a teacher's coding of the same document
 * in another project and returns an HTML feedback page. compareCodings checks the layer and finds
 * the teacher's document, loads both sides, trims each segment's bounds, and moves them into
 * whitespace-normalised text when the two texts differ only in spacing. compareSegments pairs the
 * two ordered segment lists into items, and formHTMLComparison renders them. Rendering fills the
 * student side's agree and differ counters, so the summary table is built only after every item is
 * written.
 */
#include "analysis/compare_codings.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/encoding.h"
#include "nlp/char_class.h"
#include "store/codings.h"
#include "store/document.h"
#include "store/project_manager.h"

namespace lemvara {

namespace {

// Green tick and red cross marks put before agreeing and differing feedback.
constexpr const char* kTick = "<font style=' font-size: 22pt; color: green;' >&#10003;</font>";
constexpr const char* kCross = "<font style=' font-size: 22pt; color: red;' >&#10007;</font>";

// Style sheet placed in the page head; the "table2 student", "table2 teacher" and "info" classes
// are the ones the entry builders emit.
constexpr const char* kStyle =
    " body{background: #333;font-family:\"Nova Square\";font-size:16px;font-size:100%;"
    "line-height:1.1em}\n"
    "*,h1,h2,h3,h4,p,span,ul,ol,table{font-family:\"Nova Square\",arial,sans-serif; "
    "color:white;}\n"
    "div.table2{width:75%;padding:20px;overflow:hidden;padding-top:0;clear:both;"
    "padding-bottom:0px}\n"
    "div.table2 table{-webkit-border-radius:8px;-moz-border-radius:8px;border-radius:8px;"
    "-webkit-box-shadow:0 5px 15px rgba(0,0,0,0.5);-o-box-shadow:0 5px 15px rgba(0,0,0,0.5);"
    "-moz-box-shadow:0 5px 15px rgba(0,0,0,0.5);box-shadow:0 5px 15px rgba(0,0,0,0.5);"
    "background: green;border-collapse:separate;border-color:#555 #333 #202020;display:block;"
    "font-size:16px;margin-bottom:10px;margin-left:38px;table-layout:auto}\n"
    "div.table2 table tr{border:0; padding: 6 0}\n"
    "div.table2.teacher table {background-color: blue; margin-bottom: 40px;}\n"
    "div.table2.student table {background-color: green;}\n"
    "div.table2.teacher {margin-left: 100px;}\n"
    "div.table2.student {margin-left: 20px;}\n"
    "div.table2.teacher  td {padding-right: 10px;}\n"
    ".info {background: white;  text-align: left; width: 90%; padding-left: 10px; }\n"
    ".info * { color: black; vertical-align: middle; margin: 2px}\n"
    ".info ul {margin: 0; padding-top: 0}\n";

// Characters stripped from the edges of a segment's comparison bounds in trimSegment.
bool isTrimChar(char32_t c) {
  switch (c) {
    case U' ':
    case U'\t':
    case U'\r':
    case U'.':
    case U',':
    case U'!':
    case U'?':
    case U'-':
    case U';':
    case U'\'':
    case U'\u00B4':
    case U'(':
    case U')':
    case U'\u00BF':
    case U'"':
    case U'{':
    case U'}':
      return true;
    default:
      return false;
  }
}

// Every run of white space made one blank, and the result trimmed.
std::u32string normalise(std::u32string_view text) {
  std::u32string out;
  bool pendingBlank = false;
  for (char32_t c : text) {
    if (isWhite(c)) {
      pendingBlank = true;
      continue;
    }
    if (pendingBlank && !out.empty()) out += U' ';
    pendingBlank = false;
    out += c;
  }
  return out;
}

// Clamps both ends to the text: from into [0, size] and to into [from, size]. For a text of 10
// characters, (-5, 3) gives [0, 3), (8, 30) gives [8, 10), and to below from gives an empty
// string; this lets callers ask for context windows such as start - 20 without checks.
std::u32string slice(const std::u32string& text, std::int64_t from, std::int64_t to) {
  const auto size = static_cast<std::int64_t>(text.size());
  from = std::clamp<std::int64_t>(from, 0, size);
  to = std::clamp<std::int64_t>(to, from, size);
  return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

// A segment with the bounds used to compare it: trimmed of punctuation and blanks, and
// moved into the normalised text when the two sides' texts differ in spacing.
struct TrimmedSegment {
  Segment* segment = nullptr;
  // Comparison bounds; they start as the segment's own and are narrowed or moved, while the
  // segment itself keeps its bounds.
  std::int64_t start1 = 0;
  std::int64_t end1 = 0;
};

// One side of the comparison: the layer's codings of the document in one project.
struct ComparDat {
  std::string sideName;
  // Owns the segments that the TrimmedSegment pointers refer to, so those pointers stay valid only
  // while this side lives.
  std::unique_ptr<Codings> codings;
  std::shared_ptr<const std::u32string> text;
  // Number of segments at load time; the summary percentages use it as their base.
  std::size_t segCount = 0;
  CodingsScheme* scheme = nullptr;
  std::vector<TrimmedSegment> segments;
  // Filled by feedback() while the page is built, one count per paired item.
  int codedCorrectly = 0;
  int codedDifferently = 0;
};

enum class ItemKind { kUnmatched, kAgree, kDiffer };

struct ComparisonItem {
  ItemKind kind = ItemKind::kUnmatched;
  bool teacherSide = false;  // for unmatched items
  TrimmedSegment student;
  TrimmedSegment teacher;
  // Filled only for paired items: features on both sides, on the student side only, and on the
  // teacher side only, all without the root feature.
  std::vector<std::string> common, studentOther, teacherOther;
};

void trimSegment(TrimmedSegment& trimmed, const std::u32string& text) {
  Segment& seg = *trimmed.segment;
  trimmed.start1 = seg.start;
  trimmed.end1 = seg.end;
  const std::u32string covered = slice(text, seg.start, seg.end);
  // A segment made only of trim characters (or empty) keeps its untrimmed bounds rather than
  // shrinking to nothing.
  if (std::all_of(covered.begin(), covered.end(), isTrimChar)) return;
  std::int64_t start = std::max<std::int64_t>(seg.start, 0);
  // For text "Hello, world." and a segment [5, 13) covering ", world.", start skips "," and the
  // blank to 7 and end drops "." to 12, giving [7, 12) "world".
  std::int64_t end = std::min<std::int64_t>(seg.end, static_cast<std::int64_t>(text.size()));
  while (start < end && isTrimChar(text[static_cast<std::size_t>(start)])) ++start;
  while (end > start && isTrimChar(text[static_cast<std::size_t>(end - 1)])) --end;
  trimmed.start1 = start;
  trimmed.end1 = end;
}

// Loads one side; an empty optional message means success.
std::optional<std::string> loadSide(ProjectManager& project, const std::string& subcorpus,
                                    const std::string& fname, const std::string& layer,
                                    ComparDat& side, const std::string& noSegments) {
  Document doc(subcorpus, fname, project);
  side.codings = doc.getCodings(layer, nullptr, true);
  side.text = doc.getText32();
  // Missing codings, a codings error, a missing text and (below) zero segments all give the
  // caller's message, so a side that loads always has at least one segment and a scheme.
  if (!side.codings || side.codings->error() || !side.text) return noSegments;
  for (Segment* seg : side.codings->getSegments()) {
    TrimmedSegment trimmed;
    trimmed.segment = seg;
    side.segments.push_back(trimmed);
  }
  side.segCount = side.segments.size();
  if (side.segCount == 0) return noSegments;
  // The scheme is set only on success; callers return before touching a failed side.
  side.scheme = side.codings->scheme();
  return std::nullopt;
}

// The teacher's document: the same subcorpus and file when the other corpus has it,
// else the first corpus file of that name in any subcorpus.
std::optional<std::pair<std::string, std::string>> findDocument(ProjectManager& project,
                                                                const std::string& subcorpus,
                                                                const std::string& fname) {
  const std::vector<std::string> files = project.getProjectFiles();
  const std::string wanted = project.getTextPath(subcorpus, fname);
  // First an exact path match for the same subcorpus and file; otherwise the first project file,
  // in getProjectFiles order, with that file name, taking its parent folder name as the subcorpus.
  for (const std::string& file : files) {
    if (std::filesystem::path(file) == std::filesystem::path(wanted)) {
      return std::make_pair(subcorpus, fname);
    }
  }
  for (const std::string& file : files) {
    const std::filesystem::path path(file);
    if (path.filename().string() == fname) {
      return std::make_pair(path.parent_path().filename().string(), fname);
    }
  }
  return std::nullopt;
}

void removeRoot(Segment& seg, const CodingsScheme& scheme) {
  const std::string root = scheme.rootName();
  // Edits the segment inside the loaded codings, removing every entry equal to the root name, so
  // the later comparisons and lists ignore the root.
  std::erase(seg.features, root);
}

std::vector<std::string> featureList(const Segment& seg, const CodingsScheme& scheme) {
  // Works on a copy, so the segment is left as it is.
  std::vector<std::string> names = seg.features;
  std::erase(names, scheme.rootName());
  scheme.sortFeatureNames(names);
  return names;
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  // Names are joined with ": ", so {"a", "b"} gives "a: b".
  for (const std::string& name : names) out += (out.empty() ? "" : ": ") + name;
  return out;
}

// Walks both lists at once like a merge, relying on each being ordered by start1; the segment with
// the smaller start is reported unmatched and skipped, and segments with equal starts are paired.
// When ends differ, a look-ahead prefers a better partner: student [0,5), [0,9) against teacher
// [0,9) reports [0,5) unmatched and then pairs [0,9). If neither look-ahead fits, the two are
// paired anyway, and feedback() later flags their differing text.
std::vector<ComparisonItem> compareSegments(ComparDat& student, ComparDat& teacher) {
  std::vector<ComparisonItem> items;
  const auto& s = student.segments;
  const auto& t = teacher.segments;
  std::size_t i = 0, j = 0;
  auto unmatched = [&items](const TrimmedSegment& seg, bool teacherSide) {
    ComparisonItem item;
    item.teacherSide = teacherSide;
    (teacherSide ? item.teacher : item.student) = seg;
    items.push_back(std::move(item));
  };
  while (true) {
    if (i == s.size()) {
      for (; j < t.size(); ++j) unmatched(t[j], true);
      break;
    }
    if (j == t.size()) {
      for (; i < s.size(); ++i) unmatched(s[i], false);
      break;
    }
    const TrimmedSegment& a = s[i];
    const TrimmedSegment& b = t[j];
    if (a.start1 < b.start1) {
      unmatched(a, false);
      ++i;
      continue;
    }
    if (a.start1 > b.start1) {
      unmatched(b, true);
      ++j;
      continue;
    }
    if (a.end1 != b.end1) {
      if (i + 1 < s.size() && s[i + 1].start1 == a.start1 && s[i + 1].end1 == b.end1) {
        unmatched(a, false);
        ++i;
        continue;
      }
      if (j + 1 < t.size() && t[j + 1].start1 == b.start1 && t[j + 1].end1 == a.end1) {
        unmatched(b, true);
        ++j;
        continue;
      }
    }
    // The root is stripped from both segments before their features are split, so it never shows
    // up as a difference.
    removeRoot(*a.segment, *student.scheme);
    removeRoot(*b.segment, *teacher.scheme);
    ComparisonItem item;
    item.student = a;
    item.teacher = b;
    for (const std::string& name : a.segment->features) {
      (b.segment->hasFeature(name) ? item.common : item.studentOther).push_back(name);
    }
    for (const std::string& name : b.segment->features) {
      if (!a.segment->hasFeature(name)) item.teacherOther.push_back(name);
    }
    student.scheme->sortFeatureNames(item.common);
    student.scheme->sortFeatureNames(item.studentOther);
    teacher.scheme->sortFeatureNames(item.teacherOther);
    // Any feature present on one side only makes the item a disagreement; equal feature sets
    // agree.
    const bool differ = !item.studentOther.empty() || !item.teacherOther.empty();
    item.kind = differ ? ItemKind::kDiffer : ItemKind::kAgree;
    items.push_back(std::move(item));
    ++i;
    ++j;
  }
  return items;
}

bool isBlank(const std::u32string& text) {
  // An empty string counts as blank as well.
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return isWhite(c); });
}

std::string getSegmentTextInContext(const Segment& seg, const std::u32string& text) {
  // Uses the segment's own bounds, not the trimmed ones, and shows up to 20 characters on each
  // side, with the segment underlined; a blank segment is shown as " [ ] " so the underline stays
  // visible.
  std::u32string covered = slice(text, seg.start, seg.end);
  if (isBlank(covered)) covered = U" [ ] ";
  const std::u32string whole = U"<i>" + slice(text, seg.start - 20, seg.start) + U"<u>" + covered +
                               U"</u>" + slice(text, seg.end, seg.end + 20) + U"</i>";
  return "..." + toUtf8(normalise(whole)) + "...";
}

// The comparison text of a segment with white space collapsed and only letters, digits
// and underscores kept.
std::u32string reduced(const TrimmedSegment& seg, const std::u32string& text) {
  std::u32string out;
  // Keeps only underscores, digits and letters from the comparison bounds, so " The  cat," becomes
  // "Thecat"; punctuation and spacing differences then do not count as segmentation differences.
  for (char32_t c : normalise(slice(text, seg.start1, seg.end1))) {
    const bool digit = c >= U'0' && c <= U'9';
    if (c == U'_' || digit || isLetter(c) || (c < 0x80 && std::isalnum(static_cast<int>(c)))) {
      out += c;
    }
  }
  return out;
}

bool hasComment(const Segment& seg) {
  return seg.comment && !seg.comment->empty();
}

std::string studentSegment(const Segment& seg, const ComparDat& side) {
  std::string out = "<b>Segment</b>: " + getSegmentTextInContext(seg, *side.text) +
                    "\n   <br><b>Features</b>: " + joinNames(featureList(seg, *side.scheme));
  // The student sees their own comment in full, unfiltered.
  if (hasComment(seg)) out += "\n   <br><b>Comment</b>: " + *seg.comment;
  return out;
}

std::string teacherSegment(const Segment& seg, const ComparDat& side) {
  std::string out = "<b>Segment</b>: " + getSegmentTextInContext(seg, *side.text) +
                    "\n<br><b>Features</b>: " + joinNames(featureList(seg, *side.scheme));
  if (hasComment(seg)) {
    // An empty feature list makes getRelevantComment keep the unconditional lines and the
    // "if-not-identified" lines, which suits a segment the student missed.
    const std::string relevant = getRelevantComment(*seg.comment, {});
    if (!relevant.empty()) out += "\n   <br><b>Comment</b>: " + relevant;
  }
  return out;
}

std::string studentEntry(const std::string& content) {
  return "\n<div class='table2 student'>\n  <table width=80%>\n    <tr><td align=center>Student"
         "<td class='info'><p>" +
         content + "\n  </p></table>\n</div>\n";
}

std::string teacherEntry(const std::string& content) {
  return "\n<div class='table2 teacher'>\n  <table width=80%>\n    <tr><td class='info'><p>" +
         content + "</p><td style='text-align: right;'>Teacher\n  </table>\n</div>\n";
}

std::string feedback(const ComparisonItem& item, ComparDat& student, const ComparDat& teacher,
                     const std::u32string& studentText, const std::u32string& teacherText) {
  std::string out;
  // Compared even when the codings agree, so an item can carry both a segmentation warning and a
  // tick.
  if (reduced(item.student, studentText) != reduced(item.teacher, teacherText)) {
    out += std::string("\n") + kCross + "<b>Segmentation difference</b>: " +
           getSegmentTextInContext(*item.teacher.segment, *teacher.text) + "\n<br>\n ";
  }
  if (item.kind == ItemKind::kDiffer) {
    if (!item.common.empty()) out += "<b>Coded the same</b>: " + joinNames(item.common) + "<br>";
    out += std::string("\n ") + kCross +
           "<b>Coded differently</b>: \n<ul>\n <li><i>You</i>: " + joinNames(item.studentOther) +
           "\n <li><i>Teacher</i>: " + joinNames(item.teacherOther) + "\n</ul>";
    // These increments mean feedback must run exactly once per paired item; formHTMLComparison
    // calls it once in its loop.
    ++student.codedDifferently;
  } else {
    ++student.codedCorrectly;
    out += std::string("\n") + kTick + " Your coding matches the example!";
  }
  const Segment& teacherSeg = *item.teacher.segment;
  if (hasComment(teacherSeg)) {
    // The teacher's conditional notes are chosen by the student's features, without the root and
    // in scheme order.
    const std::string relevant = getRelevantComment(
        *teacherSeg.comment, featureList(*item.student.segment, *student.scheme));
    if (!relevant.empty()) out += "\n   <br><b>Comment</b>: " + relevant;
  }
  return out;
}

std::string percent(int count, std::size_t base) {
  // One decimal in a field of width 4: count 3 over base 8 gives "37.5%". The bases are segCount
  // values, which loadSide never lets be 0.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%4.1f",
                100.0 * static_cast<double>(count) / static_cast<double>(base));
  return std::string(buffer) + "%";
}

std::string countRow(const std::string& label, std::size_t count) {
  return "\n\n<tr><td class='info'><p>" + label + "<td class='info'><p>" + std::to_string(count) +
         "<td class='info'>";
}

std::string percentRow(const std::string& label, int count, std::size_t base) {
  return "\n\n<tr><td class='info'><p>" + label + "<td  class='info'><p>" + std::to_string(count) +
         "<td  class='info'><p>" + percent(count, base);
}

std::string formHTMLComparison(const std::vector<ComparisonItem>& items, ComparDat& student,
                               const ComparDat& teacher, const std::u32string& studentText,
                               const std::u32string& teacherText, const std::string& subcorpus,
                               const std::string& fname, const std::string& layer) {
  std::string page =
      "<html>\n  <head>\n    <meta http-equiv='content-type' content='text/html; "
      "charset=UTF-8'/>\n <style>\n" +
      std::string(kStyle) + "  </style>\n </head>\n  <body><h1>Comparison with Tutor's coding</h1>";
  page += "\n   <p><b>File:</b>: " + subcorpus + "/" + fname + "\n";
  page += "\n   <p><b>Layer:</b>: " + layer + "\n";
  int teacherUnmatched = 0, studentUnmatched = 0;
  // Teacher-only items show a cross on the student side, student-only items a cross on the teacher
  // side, and paired items the student's segment against the feedback.
  for (const ComparisonItem& item : items) {
    if (item.kind == ItemKind::kUnmatched && item.teacherSide) {
      ++teacherUnmatched;
      page += studentEntry(std::string(kCross) + " Student did not identify this segment");
      page += teacherEntry(teacherSegment(*item.teacher.segment, teacher));
    } else if (item.kind == ItemKind::kUnmatched) {
      ++studentUnmatched;
      page += studentEntry(studentSegment(*item.student.segment, student));
      page += teacherEntry(std::string(kCross) + " Teacher did not identify this segment");
    } else {
      page += studentEntry(studentSegment(*item.student.segment, student));
      page += teacherEntry(feedback(item, student, teacher, studentText, teacherText));
    }
  }
  page += "\n\n<h2>Summary</h2>\n<div class='table2 teacher'>\n  <table border width=80%>";
  page += countRow("Segments identified by teacher:", teacher.segCount);
  page += countRow("Segments identified by student:", student.segCount);
  // Matched and coded-differently counts are taken over the teacher's segments, and student-only
  // segments over the student's.
  page += percentRow("Student segments that match teacher's:", student.codedCorrectly,
                     teacher.segCount);
  page +=
      percentRow("Teacher segments not identified by student:", teacherUnmatched, teacher.segCount);
  page +=
      percentRow("Student segments not identified by teacher:", studentUnmatched, student.segCount);
  page +=
      percentRow("Correctly identified segments but coded differently:", student.codedDifferently,
                 teacher.segCount);
  page += "\n</table></div>\n</body></html>";
  return page;
}

// Moves a side's comparison bounds into the normalised text of its side.
void moveIntoNormalised(ComparDat& side) {
  for (TrimmedSegment& seg : side.segments) {
    // The new start is the length of the normalised text before the segment, and the new end adds
    // the length of the segment's own normalised text.
    const std::int64_t start =
        static_cast<std::int64_t>(normalise(slice(*side.text, 0, seg.start1)).size());
    const std::int64_t length =
        static_cast<std::int64_t>(normalise(slice(*side.text, seg.start1, seg.end1)).size());
    seg.start1 = start;
    seg.end1 = start + length;
  }
}

std::string collapseBlanks(const std::string& line) {
  return toUtf8(normalise(toU32(line)));
}

}  // namespace

std::string getRelevantComment(const std::string& comment,
                               const std::vector<std::string>& studentFeatures) {
  // Whether features were given selects the mode: with features, "if-coded-as" lines are matched
  // against them; without, "if-not-identified" lines are kept instead.
  const bool given = !studentFeatures.empty();
  std::vector<std::string> kept;
  std::size_t from = 0;
  while (true) {
    const std::size_t lf = comment.find('\n', from);
    // Splits the comment at each line feed; a comment without one is a single line, and an empty
    // comment yields one empty kept line.
    const std::string line =
        comment.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
    if (line.starts_with("if-coded-as")) {
      if (given) {
        // Runs of white space become single blanks (leading ones too, before the split).
        std::string text;
        bool pending = false;
        for (char32_t c : toU32(line)) {
          if (isWhite(c)) {
            pending = true;
            continue;
          }
          if (pending) text += ' ';
          pending = false;
          text += toUtf8(c);
        }
        if (pending) text += ' ';
        // For "if-coded-as Tense: Use the past" and features {"Tense"}, the text up to the first
        // blank is the marker, "Tense:" between the first two blanks is the name, and the rest is
        // "Use the past"; the colon is removed from the name, or otherwise from the front of the
        // rest.
        const std::size_t first = text.find(' ');
        const std::size_t second =
            first == std::string::npos ? std::string::npos : text.find(' ', first + 1);
        // A line without a second blank has no name-and-text pair and is dropped.
        if (second != std::string::npos) {
          std::string name = text.substr(first + 1, second - first - 1);
          std::string rest = text.substr(second + 1);
          if (name.ends_with(':')) {
            name.pop_back();
          } else if (rest.starts_with(':')) {
            rest.erase(0, 1);
          }
          rest = collapseBlanks(rest);
          const bool coded = std::find(studentFeatures.begin(), studentFeatures.end(), name) !=
                             studentFeatures.end();
          // A matching line with no text after the name adds nothing.
          if (coded && !rest.empty()) kept.push_back(rest);
        }
      }
    } else if (line.starts_with("if-not-identified")) {
      // Drops the 17-character marker and the one character after it; a line no longer than 18
      // characters becomes an empty line.
      if (!given) kept.push_back(line.size() > 18 ? line.substr(18) : "");
    } else {
      // Lines with neither marker are kept in every mode.
      kept.push_back(line);
    }
    if (lf == std::string::npos) break;
    from = lf + 1;
  }
  std::string out;
  // Kept lines are joined with line feeds in their original order.
  for (std::size_t k = 0; k < kept.size(); ++k) out += (k ? "\n" : "") + kept[k];
  return out;
}

std::string compareCodings(ProjectManager& current, ProjectManager& other,
                           const std::string& subcorpus, const std::string& fname,
                           const std::string& layerName) {
  // Checks run in this order, and the first failure's message is returned in place of the page:
  // layer, document, teacher side, student side, root feature, text match.
  if (!other.getLayer(layerName)) return "Sorry, no layer of same name in that project.";
  const auto teacherDoc = findDocument(other, subcorpus, fname);
  if (!teacherDoc) return "Sorry, no document with same name in that project.";

  ComparDat teacher;
  teacher.sideName = "Other Project";
  if (auto message = loadSide(other, teacherDoc->first, teacherDoc->second, layerName, teacher,
                              "Sorry: No annotations for file/layer in other project.")) {
    return *message;
  }
  ComparDat student;
  student.sideName = "Current Project";
  if (auto message = loadSide(current, subcorpus, fname, layerName, student,
                              "Sorry: No annotations in the current file for this layer..")) {
    return *message;
  }
  // Both schemes must share the root feature, because removeRoot and the feature split assume the
  // same tree.
  if (student.scheme->rootName() != teacher.scheme->rootName()) {
    return "Sorry: Networks don't start with same feature.";
  }

  // Trimming runs on the original texts before any normalisation, so moveIntoNormalised converts
  // the trimmed bounds.
  for (TrimmedSegment& seg : teacher.segments) trimSegment(seg, *teacher.text);
  for (TrimmedSegment& seg : student.segments) trimSegment(seg, *student.text);

  std::u32string studentText = *student.text;
  std::u32string teacherText = *teacher.text;
  // Equal texts keep the original bounds. Otherwise the texts must agree once spacing is
  // collapsed, and both sides' bounds are then moved into the normalised texts that feedback()
  // compares.
  if (studentText != teacherText) {
    studentText = normalise(studentText);
    teacherText = normalise(teacherText);
    if (studentText != teacherText) return "Sorry, text files are different, can't match.";
    moveIntoNormalised(student);
    moveIntoNormalised(teacher);
  }

  const std::vector<ComparisonItem> items = compareSegments(student, teacher);
  return formHTMLComparison(items, student, teacher, studentText, teacherText, subcorpus, fname,
                            layerName);
}

}  // namespace lemvara
