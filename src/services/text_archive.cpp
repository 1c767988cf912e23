/*
 * Imports a base64 zip upload into a corpus folder. saveUploadedArchive decodes the upload into a
 * file while enforcing the size limit; importTextArchive then opens it and calls extract, which
 * checks every entry, sorts the ".txt" entries into three depth groups and unpacks only the first
 * non-empty group. Extraction goes through a hidden staging folder whose texts are renamed into
 * their subcorpora after all are unpacked. The saved archive is deleted only when the reply is
 * "Success".
 */
#include "services/text_archive.h"

#include <exception>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "core/files.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/zip_archive.h"

namespace lemvara {

namespace {

// ".txt" in any letter case, after at least one character.
bool isTextName(std::string_view name) {
  // "a.txt" passes; ".txt" alone does not.
  if (name.size() <= 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) {
    // Only ASCII letters are lowered, which is enough for ".TXT" or ".Txt".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".txt";
}

// Splits on "/" or "\": "x/y/c.txt" gives x, y, c.txt, and a trailing separator gives an empty
// last part.
std::vector<std::string> entryParts(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t stop = name.find_first_of("/\\", start);
    if (stop == std::string_view::npos) {
      parts.emplace_back(name.substr(start));
      return parts;
    }
    parts.emplace_back(name.substr(start, stop - start));
    start = stop + 1;
  }
}

// One text to extract: the entry and where it goes.
struct Placement {
  const ZipEntry* entry;
  std::string subcorpus;
  std::string file;
  std::string shownName;  // the name an "already in corpus" reply gives
};

// "texts.zip" gives "texts", "a.b.zip" gives "a.b", and ".zip", whose only dot is first, stays
// ".zip".
std::string stemOf(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

std::string extract(const std::string& corpus, const std::string& archiveName,
                    const ZipReader& reader) {
  if (reader.entries().empty()) return "Error: zip is empty.";
  // Every entry is checked, text or not, before anything is unpacked.
  for (const ZipEntry& entry : reader.entries()) {
    if (!isSafeEntryName(entry.name)) {
      return "Error: the zip archive holds an entry that would leave the corpus folder: " +
             entry.name;
    }
    if (entry.isSymlink) {
      return "Error: the zip archive holds a symbolic link, which cannot be a corpus text: " +
             entry.name;
    }
  }

  std::vector<Placement> groups[3];  // top level, one folder deep, deeper
  for (const ZipEntry& entry : reader.entries()) {
    if (entry.isFolder) continue;
    std::vector<std::string> parts = entryParts(entry.name);
    // Non-text names are skipped, including names ending in a separator, whose last part is empty.
    if (!isTextName(parts.back())) continue;
    if (parts.size() == 1) {
      // A top-level text goes into a subcorpus named after the archive's stem.
      groups[0].push_back({&entry, stemOf(archiveName), parts.back(), parts.back()});
    } else {
      const std::size_t group = parts.size() == 2 ? 1 : 2;
      // The subcorpus is the folder holding the text: "x/y/c.txt" goes to "y", and the reply names
      // the whole entry.
      groups[group].push_back({&entry, parts[parts.size() - 2], parts.back(), entry.name});
    }
  }
  std::vector<Placement>* chosen = nullptr;
  for (auto& group : groups) {
    if (!group.empty()) {
      chosen = &group;
      break;
    }
  }
  // An archive with no texts at all still succeeds, and the caller then deletes it.
  if (chosen == nullptr) return "Success";

  std::set<std::string> targets;
  for (const Placement& text : *chosen) {
    // Names are checked for every text before any is unpacked.
    if (!isSafeName(text.subcorpus) || !isSafeName(text.file)) {
      return "Error: the zip archive entry " + text.entry->name + " cannot be a corpus text";
    }
    const std::string target = corpus + "/" + text.subcorpus + "/" + text.file;
    // Two entries bound for one text would leave only the later one.
    if (exists(target) || !targets.insert(target).second) {
      return "Error: file already in corpus: " + text.shownName;
    }
  }
  // Every text is unpacked, in chunks, into a hidden folder of this import first (hidden
  // names are no corpus texts), and moved into its subcorpus only once all of them came
  // whole: an archive that fails on its last text leaves the corpus as it was.
  const std::string staging = uniqueTemporaryPath(corpus + "/.unpacking");
  // The destructor removes the staging folder however extract ends, including when extractTo,
  // create_directories or rename throws.
  struct Staging {
    std::string folder;
    ~Staging() {
      std::error_code ec;
      fs::remove_all(toPath(folder), ec);
    }
  } cleanup{staging};
  fs::create_directory(toPath(staging));
  for (std::size_t i = 0; i < chosen->size(); ++i) {
    // Staged texts are named by their index, so texts with one file name in different subcorpora
    // cannot collide there.
    reader.extractTo(*(*chosen)[i].entry, staging + "/" + std::to_string(i));
  }
  for (std::size_t i = 0; i < chosen->size(); ++i) {
    const Placement& text = (*chosen)[i];
    const std::string folder = corpus + "/" + text.subcorpus;
    fs::create_directories(toPath(folder));
    fs::rename(toPath(staging + "/" + std::to_string(i)), toPath(folder + "/" + text.file));
  }
  return "Success";
}

}  // namespace

UploadSaved saveUploadedArchive(std::string_view data, const std::string& path,
                                std::string& error) {
  // The limit is in bytes of decoded data.
  const std::size_t limit = settings::maxUploadBytes();
  // A local exception type carries the stop out of the decoder callback; the inner catch lets it
  // pass to the outer one.
  struct TooLarge {};
  try {
    // The writer works through path + ".upload" and only commit puts the archive at `path`.
    FileWriter writer(path, path + ".upload");
    try {
      base64DecodeTo(data, [&](std::string_view bytes) {
        // Checked before each write, so the file never exceeds the limit: with a limit of 100, 90
        // written and a 20-byte piece, the upload stops.
        if (writer.written() + bytes.size() > limit) throw TooLarge();
        writer.write(bytes);
      });
    } catch (const std::invalid_argument& e) {
      error = e.what();
      return UploadSaved::kNotBase64;
    }
    writer.commit();
  } catch (const TooLarge&) {
    error = "the archive " + pathText(toPath(path).filename()) +
            " is larger than the upload limit of " + std::to_string(limit) +
            " bytes (LEMVARA_MAX_UPLOAD_BYTES)";
    return UploadSaved::kTooLarge;
  } catch (const std::exception& e) {
    error = e.what();
    return UploadSaved::kNotSaved;
  }
  return UploadSaved::kSaved;
}

std::string importTextArchive(std::string_view corpusFolder, std::string_view name,
                              std::string_view data) {
  const std::string fullName(name);
  // Only the base name is kept: "C:\x\t.zip" gives "t.zip".
  const std::size_t slash = fullName.find_last_of("/\\");
  const std::string archiveName =
      slash == std::string::npos ? fullName : fullName.substr(slash + 1);
  if (!isSafeName(archiveName)) {
    return "Failed saving file on server: '" + archiveName + "' is not a file name";
  }
  const std::string corpus(corpusFolder);
  const std::string archivePath = corpus + "/" + archiveName;
  std::error_code ec;
  fs::create_directories(toPath(corpus), ec);
  std::string why;
  switch (saveUploadedArchive(data, archivePath, why)) {
    case UploadSaved::kSaved:
      break;
    case UploadSaved::kNotBase64:
      return "Failed decoding file on server: " + why;
    case UploadSaved::kTooLarge:
      return "Error: " + why;
    case UploadSaved::kNotSaved:
      return "Failed saving file on server: " + why;
  }

  std::string result;
  try {
    // Exceptions from opening the archive and from extracting both become the processing error.
    result = extract(corpus, archiveName, ZipReader::open(archivePath));
  } catch (const std::exception& e) {
    return std::string("Error: some problem processing the zip archive: ") + e.what();
  }
  // On failure the saved archive stays in the corpus folder.
  if (result != "Success") return result;

  fs::remove(toPath(archivePath), ec);
  // A group-one text such as "__MACOSX/._a.txt" is unpacked into Corpus/__MACOSX; this removes
  // that folder.
  fs::remove_all(toPath(corpus + "/__MACOSX"), ec);
  return result;
}

}  // namespace lemvara
