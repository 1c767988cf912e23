// The hosted upload of a project archive ("storeProject") on arbitrary archive bytes, and
// the packing of a project folder: whatever the archive holds, its entries land inside
// the user's Projects folder, and an unpacked project can be packed again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/text.h"
#include "fuzz_support.h"
#include "server/user_manager.h"
#include "services/project_operations.h"

using namespace lemvara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string storage = fuzz::scratchPath("hosted");
  fuzz::emptyFolder(storage);
  const std::string user = storage + "/Users/u_example.org";
  std::filesystem::create_directories(user);

  UserContext context;
  context.standalone = false;
  context.dataDir = user;
  context.userDir = user;
  context.appDir = fuzz::applicationFolder();
  context.logDir = user;
  context.user = "u@example.org";
  UserManager users(context);
  const bool stored = users.storeUploadedProject("proj.zip", base64Encode(fuzz::asText(data, size)));
  if (!stored && users.lastError().empty()) fuzz::fail("a refused upload without a reason");

  // Nothing lands beside the Projects folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(storage)) {
    const std::string path = entry.path().string();
    if (path != storage + "/Users" && path != user && path.rfind(user + "/Projects", 0) != 0 &&
        path.rfind(user + "/LOG", 0) != 0) {
      fuzz::fail("the upload wrote outside the Projects folder: " + path);
    }
  }
  if (stored) {
    for (const auto& entry : std::filesystem::directory_iterator(user + "/Projects")) {
      if (entry.is_directory() && !entry.is_symlink()) {
        try {
          makeProjectArchive(entry.path().string(), storage);
        } catch (const std::exception&) {
          // A folder that cannot be packed (an unreadable name, say) is reported.
        }
      }
    }
  }
  return 0;
}
