// A synthetic project for the search benchmarks: documents of tagged text with token
// files and two manual layers coded at a realistic density.
//
// Each document holds `tokensPerDocument` tokens in sentences of ten (det adj noun verb
// adp det noun adv verb "."), one clause segment per sentence (finite or nonfinite;
// finite ones declarative or interrogative) and one group segment per sentence (the
// first det-adj-noun, nominal, or the verb, verbal): 0.2 segments per token, so a
// project of 1,000,000 tokens has 200,000 segments.
#pragma once

#include <string>

namespace lemvara::bench {

class SyntheticProject {
 public:
  // Builds the project in a new temporary folder; aborts when it cannot.
  SyntheticProject(int documents, int tokensPerDocument);
  ~SyntheticProject();
  SyntheticProject(const SyntheticProject&) = delete;
  SyntheticProject& operator=(const SyntheticProject&) = delete;

  const std::string& projectFile() const { return projectFile_; }
  const std::string& folder() const { return folder_; }
  long tokens() const { return tokens_; }
  long segments() const { return segments_; }

 private:
  std::string folder_;
  std::string projectFile_;
  long tokens_ = 0;
  long segments_ = 0;
};

}  // namespace lemvara::bench
