// The one-text document and the three-feature scheme that the codings store targets
// (the store reader and the coding changes) build their stores on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "fuzz_support.h"
#include "store/codings.h"

namespace lemvara::fuzz {

inline const std::string kCodingsText = "The cat sat on the mat.  A dog ran.\nIt barked.";

// The text sub/a.txt, its store folder and log in the scratch folder.
inline CodingsDocument codingsDocument() {
  CodingsDocument doc;
  doc.subcorpus = "sub";
  doc.fileName = "a.txt";
  doc.annotationFolder = scratchPath("Annotations/sub/a.txt");
  doc.logFolder = scratchFolder();
  doc.schemeFolder = scratchPath("Schemes");
  doc.loadText = [] { return std::make_shared<const std::u32string>(toU32(kCodingsText)); };
  return doc;
}

// The features root, a, b and c.
inline std::shared_ptr<CodingsScheme> codingsScheme() {
  return std::make_shared<FeatureListScheme>("root", std::vector<std::string>{"a", "b", "c"});
}

}  // namespace lemvara::fuzz
