// The documents that a statistics request or a keyword word list could not count in full
// (a text in a language without a model, a damaged token file, a layer store that cannot
// be made), and the note that names them after the result.
//
// The note follows the result after one empty line. No row of a statistics table or
// keyword word list is empty (every row has a name or a tab), so a reader splits the
// reply at its first empty line: before it the result, exactly as without the note (an
// empty word list gives a reply that starts with the empty line); after it the note,
// lines of text to be shown as they are:
//
//   <n> document(s) could not be counted and were left out:
//   <subcorpus>/<file>: <reason>
//   <n> document(s) could not be tagged and count as having no tokens:
//   <subcorpus>/<file>: <reason>
//   <n> document(s) had more units than one count takes; only the first were counted:
//   <subcorpus>/<file>: <reason>
//
// Each heading comes only with at least one document. A reply that skipped nothing has
// neither the empty line nor a note, so its text is unchanged.
#pragma once

#include <string>
#include <vector>

namespace lemvara {

class SkippedDocuments {
 public:
  // A document that contributes nothing: no units, no words, no tokens. `document` is
  // "<subcorpus>/<file>"; the reason is kept on one line.
  void leaveOut(const std::string& document, const std::string& reason);
  // Entries already in the form "<subcorpus>/<file>: <reason>" (the search manager's
  // skipped documents).
  void leaveOut(const std::vector<std::string>& entries);
  // A document whose units count but whose words and tokens count as none.
  void countWithoutTokens(const std::string& document, const std::string& reason);
  // A document whose units were counted only in part: the unit query matched more than
  // a count takes.
  void countInPart(const std::string& document, const std::string& reason);

  void clear();
  bool empty() const { return leftOut_.empty() && withoutTokens_.empty() && inPart_.empty(); }
  // "<subcorpus>/<file>: <reason>" per document, in the order they were noted.
  const std::vector<std::string>& leftOut() const { return leftOut_; }
  const std::vector<std::string>& withoutTokens() const { return withoutTokens_; }
  const std::vector<std::string>& inPart() const { return inPart_; }

  // "" when nothing was skipped; otherwise the empty line and the note, each line ended
  // by a line feed. Appended to a result that ends in a line feed (or is empty).
  std::string note() const;

 private:
  std::vector<std::string> leftOut_;
  std::vector<std::string> withoutTokens_;
  std::vector<std::string> inPart_;
};

}  // namespace lemvara
