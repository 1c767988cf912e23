// The coding comparison report: a student's codings of one document and layer, in the
// current project, checked segment by segment against a teacher's codings of the same
// document in another project. Segments are trimmed of punctuation and blanks, aligned
// by position, and matched pairs compared feature by feature; the result is an HTML page
// with the teacher's verdict and comments per segment and a summary table.
#pragma once
#include <string>
#include <vector>

namespace lemvara {

class ProjectManager;

// The teacher's comment lines that apply to a student: "if-coded-as <feature>: text"
// lines are kept (as text) when the student's features hold the feature, and
// "if-not-identified text" lines only when no student features are given; other lines
// are always kept. The kept lines joined with line feeds; "" for no comment.
std::string getRelevantComment(const std::string& comment,
                               const std::vector<std::string>& studentFeatures);

// The report comparing the layer's codings of subcorpus/fname in `current` (the
// student's) with those in `other` (the teacher's). Returns the page, starting with
// "<html", or one of the "Sorry..." messages when the two cannot be compared. Loading may
// create a missing store file of a manual layer; nothing else is written.
std::string compareCodings(ProjectManager& current, ProjectManager& other,
                           const std::string& subcorpus, const std::string& fname,
                           const std::string& layerName);

}  // namespace lemvara
