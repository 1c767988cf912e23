// The import of a text archive into a corpus ("storeTextArchive") on arbitrary archive
// bytes: whatever the archive holds, every text lands inside the corpus folder and the
// reply is one of the import's own.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/text.h"
#include "fuzz_support.h"
#include "services/text_archive.h"

using namespace lemvara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string project = fuzz::scratchPath("textproj");
  fuzz::emptyFolder(project);
  const std::string corpus = project + "/Corpus";
  std::filesystem::create_directories(corpus + "/existing");
  fuzz::putFile(corpus + "/existing/a.txt", "already here");

  const std::string reply =
      importTextArchive(corpus, "texts.zip", base64Encode(fuzz::asText(data, size)));
  if (reply != "Success" && !startsWith(reply, "Error") && !startsWith(reply, "Failed ")) {
    fuzz::fail("an import reply of no known kind: " + reply);
  }
  // Nothing is written beside the corpus folder.
  for (const auto& entry : std::filesystem::directory_iterator(project)) {
    if (entry.path().filename() != "Corpus") {
      fuzz::fail("the import wrote outside the corpus: " + entry.path().string());
    }
  }
  return 0;
}
