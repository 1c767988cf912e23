/*
 * Collects the documents a request could not count in full, in three lists of one-line entries:
 * left out, counted without tokens, and counted in part. note() renders the lists as blocks, in
 * that order, after one empty line. Entries are flattened to a single line so that each document
 * takes exactly one line of the note.
 */
#include "analysis/skipped_documents.h"

#include "core/text.h"

namespace lemvara {

namespace {

// The entry on one line: line breaks and tabs become blanks.
std::string oneLine(const std::string& text) {
  // For example, "a\nb\tc" becomes "a b c".
  return replaceAll(join(splitLines(text), " "), "\t", " ");
}

std::string entry(const std::string& document, const std::string& reason) {
  // An empty reason becomes "unknown reason", so that every entry has text after the colon.
  return oneLine(document + ": " + (reason.empty() ? "unknown reason" : reason));
}

// "<n> document(s) <singular or plural phrase>:" and one line per entry.
std::string block(const std::vector<std::string>& entries, const char* one, const char* many) {
  // For example, one entry gives "1 document could not be counted and was left out:" followed by
  // the entry.
  std::string text =
      std::to_string(entries.size()) +
      (entries.size() == 1 ? std::string(" document ") + one : std::string(" documents ") + many) +
      ":\n";
  for (const std::string& line : entries) text += line + "\n";
  return text;
}

}  // namespace

void SkippedDocuments::leaveOut(const std::string& document, const std::string& reason) {
  leftOut_.push_back(entry(document, reason));
}

void SkippedDocuments::leaveOut(const std::vector<std::string>& entries) {
  // Entries that are already formed are only flattened, with no "unknown reason" filling.
  for (const std::string& line : entries) leftOut_.push_back(oneLine(line));
}

void SkippedDocuments::countWithoutTokens(const std::string& document, const std::string& reason) {
  withoutTokens_.push_back(entry(document, reason));
}

void SkippedDocuments::countInPart(const std::string& document, const std::string& reason) {
  inPart_.push_back(entry(document, reason));
}

void SkippedDocuments::clear() {
  leftOut_.clear();
  withoutTokens_.clear();
  inPart_.clear();
}

std::string SkippedDocuments::note() const {
  if (empty()) return "";
  // The leading line feed, after a result that ends in one, makes the empty line that separates
  // the result from the note.
  std::string text = "\n";
  if (!leftOut_.empty()) {
    text += block(leftOut_, "could not be counted and was left out",
                  "could not be counted and were left out");
  }
  if (!withoutTokens_.empty()) {
    text += block(withoutTokens_, "could not be tagged and counts as having no tokens",
                  "could not be tagged and count as having no tokens");
  }
  if (!inPart_.empty()) {
    // The phrase is the same for one document and for several.
    text += block(inPart_, "had more units than one count takes; only the first were counted",
                  "had more units than one count takes; only the first were counted");
  }
  return text;
}

}  // namespace lemvara
