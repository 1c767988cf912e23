/*
 * Serves requests against the project folder by reading the disk afresh on each call: the file
 * list, file ids, metadata and layers are never cached. Ids are turned into names through
 * getProjectFiles and detailsOf, names are refused by checkNames before any path is built, and
 * failures are recorded by fail in lastError_. The request handlers changeFileAspect, addFile,
 * addFolderToCorpus, getLayerData and getSingleLayerData clear lastError_ first and turn it into
 * an "Error: " reply. The handlers that change the corpus check every id, name and value before
 * they write or delete anything.
 */
#include "store/project_manager.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/encoding.h"
#include "core/files.h"
#include "core/text.h"
#include "scheme/editable_network.h"
#include "scheme/network.h"
#include "scheme/system.h"

namespace lemvara {

namespace {

// An empty name does not count as hidden.
bool isHidden(std::string_view name) {
  return !name.empty() && name.front() == '.';
}

// ".txt" in any letter case, after at least one character.
bool hasTextExtension(std::string_view name) {
  // Four characters or fewer cannot hold a name before ".txt", so ".txt" alone is refused. For
  // "a.TXT" the last four characters ".TXT" are lowered to ".txt" and accepted.
  if (name.size() <= 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".txt";
}

// A name as it may stand inside a message: control characters become "?", so a message
// stays one line of the reply.
std::string shown(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    // The cast matters because char may be signed: UTF-8 bytes from 0x80 up would otherwise
    // compare as negative and be replaced, though they are kept.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

std::string textName(const FileDetails& details) {
  return shown(details.subcorpus) + "/" + shown(details.file);
}

// The subcorpus and file name of a listed path ".../Corpus/<subcorpus>/<file>"; neither
// name holds a "/".
FileDetails detailsOf(const std::string& path) {
  // For "/p/Corpus/sub/a.txt" the last "/" is at 13, so fileStart is 14; searching back from 12
  // finds the "/" at 9, so subStart is 10 and the subcorpus is the 3 characters "sub". This needs
  // two "/" in the path, which getProjectFiles always gives.
  const std::size_t fileStart = path.rfind('/') + 1;
  const std::size_t subStart = path.rfind('/', fileStart - 2) + 1;
  return FileDetails{path.substr(subStart, fileStart - 1 - subStart), path.substr(fileStart)};
}

// A decimal file id as requests carry it: digits only.
std::optional<std::size_t> parseFileId(std::string_view text) {
  // The digit test refuses signs, spaces and "0x". from_chars still fails on a value too large for
  // size_t, such as a thirty-digit id, which then gives nullopt.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::size_t value = 0;
  const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || at != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string notAFileId(std::string_view text) {
  return "'" + shown(text) + "' is not a file id: a file id is a decimal number.";
}

std::string noSuchFileId(std::size_t fid, std::size_t count) {
  return "There is no file of id " + std::to_string(fid) + ": the project's file list holds " +
         std::to_string(count) + " texts.";
}

// The corpus texts of one folder that a folder import copies: regular files (not links)
// whose names end in ".txt", are not hidden and are single path components, sorted.
std::vector<fs::path> textsIn(const fs::path& folder) {
  // directory_iterator throws filesystem_error when the folder cannot be read.
  std::vector<fs::path> texts;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // symlink_status does not follow links, so a link to a text outside the folder is skipped.
    if (!fs::is_regular_file(entry.symlink_status())) continue;
    const std::string name = pathText(entry.path().filename());
    if (isHidden(name) || !hasTextExtension(name) || !isSafeName(name)) continue;
    texts.push_back(entry.path());
  }
  // Sorting fixes the order in which texts are compared and copied.
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The value of the key's last appearance among the arguments, or nullptr.
const std::string* argument(const FormArgs& args, std::string_view key) {
  // Later keys win: for "action=a" followed by "action=b" the result points at "b". The pointer
  // refers into args and is valid only while args lives.
  const std::string* value = nullptr;
  for (const auto& [k, v] : args) {
    if (k == key) value = &v;
  }
  return value;
}

std::string errorReply(const std::string& message) {
  return "Error: " + message;
}

}  // namespace

ProjectManager::ProjectManager(std::string projectFile, std::string applicationFolder,
                               std::string dataFolder, std::string logFolder)
    : projectFile_(std::move(projectFile)),
      dataFolder_(std::move(dataFolder)),
      logFolder_(std::move(logFolder)) {
  // A project file given without a folder, such as "p.lv3", gives the project folder ".", so
  // schemes are looked for in "./Schemes".
  fs::path folder = toPath(projectFile_).parent_path();
  projectFolder_ = folder.empty() ? std::string(".") : pathText(folder);
  folders_.schemeFolder = projectFolder_ + "/Schemes";
  folders_.applicationFolder = std::move(applicationFolder);
  annotationsFolder_ = projectFolder_ + "/Annotations";
}

// Returns false so that callers can write "return fail(...)".
bool ProjectManager::fail(std::string message) {
  lastError_ = std::move(message);
  return false;
}

bool ProjectManager::checkName(std::string_view kind, std::string_view name) {
  if (isSafeName(name)) return true;
  return fail("The " + std::string(kind) + " name '" + shown(name) +
              "' cannot be used: it must be a single file name, not empty and without /, \\, "
              ".. or control characters.");
}

bool ProjectManager::checkNames(std::string_view subcorpus, std::string_view file) {
  // The && stops at the first refusal, so when both names are bad only the subcorpus message is
  // kept.
  return checkName("subcorpus", subcorpus) && checkName("file", file);
}

// ---- Corpus files and ids

std::vector<std::string> ProjectManager::getProjectFiles() const {
  const fs::path corpus = toPath(projectFolder_ + "/Corpus");
  std::vector<std::string> files;
  std::error_code ec;
  // A missing Corpus folder gives an empty list instead of an exception. The iterators below take
  // no error_code and throw on a folder they cannot read.
  if (!fs::is_directory(corpus, ec)) return files;
  for (const auto& sub : fs::directory_iterator(corpus)) {
    // directory_entry::is_directory follows symbolic links, so a linked subcorpus folder is
    // listed.
    if (!sub.is_directory()) continue;
    const std::string subcorpus = pathText(sub.path().filename());
    if (isHidden(subcorpus)) continue;
    for (const auto& entry : fs::directory_iterator(sub.path())) {
      if (!entry.is_regular_file()) continue;
      const std::string name = pathText(entry.path().filename());
      if (isHidden(name) || !hasTextExtension(name)) continue;
      // The path is built from projectFolder_ rather than from the iterator's path, so every entry
      // uses "/" and sorts the same way on every platform.
      files.push_back(projectFolder_ + "/Corpus/" + subcorpus + "/" + name);
    }
  }
  // std::string compares bytes as unsigned, which for UTF-8 is code-point order.
  std::sort(files.begin(), files.end());
  return files;
}

std::optional<FileDetails> ProjectManager::getFileDetails(std::size_t fid) {
  // Ids are positions in a listing made at this moment: adding "a/b.txt" moves every later text up
  // by one id.
  const std::vector<std::string> files = getProjectFiles();
  if (fid >= files.size()) {
    fail(noSuchFileId(fid, files.size()));
    return std::nullopt;
  }
  // This branch is reached only when fid is below the list size.
  return detailsOf(files[fid]);
}

std::optional<FileDetails> ProjectManager::getFileDetails(std::string_view fid) {
  const std::optional<std::size_t> value = parseFileId(fid);
  if (!value) {
    fail(notAFileId(fid));
    return std::nullopt;
  }
  // The numeric overload keeps the message for an id past the end.
  return getFileDetails(*value);
}

std::string ProjectManager::getTextPath(std::string_view subcorpus, std::string_view file) const {
  // No name check is made here; a name holding ".." would reach outside the corpus.
  return projectFolder_ + "/Corpus/" + std::string(subcorpus) + "/" + std::string(file);
}

std::string ProjectManager::getAnnotationFolder(std::string_view subcorpus,
                                                std::string_view file) const {
  return annotationsFolder_ + "/" + std::string(subcorpus) + "/" + std::string(file);
}

// ---- Metadata and text

std::optional<std::string> ProjectManager::readMetadata(std::string_view subcorpus,
                                                        std::string_view file) const {
  const std::string path = getAnnotationFolder(subcorpus, file) + "/Metadata.idx";
  // isFile decides whether the text counts as incorporated.
  if (!isFile(path)) return std::nullopt;
  // Read leniently: one bad byte must not make the whole file list unreadable.
  return decodeLenient(readBytes(path), "utf-8");
}

std::optional<std::string> ProjectManager::getMetadata(std::string_view subcorpus,
                                                       std::string_view file) {
  if (!checkNames(subcorpus, file)) return std::nullopt;
  std::optional<std::string> text = readMetadata(subcorpus, file);
  if (!text) {
    // A refused name keeps the message from checkNames instead.
    fail("The text " + textName({std::string(subcorpus), std::string(file)}) +
         " has no metadata: it is not incorporated.");
  }
  return text;
}

bool ProjectManager::writeMetadata(std::string_view subcorpus, std::string_view file,
                                   const Metadata& metadata) {
  if (!checkNames(subcorpus, file)) return false;
  // Every value is checked before the folder test and before the write, so a bad value never
  // leaves a half-written Metadata.idx.
  for (const std::string* value :
       {&metadata.language, &metadata.encoding, &metadata.fontFace, &metadata.fontSize}) {
    if (!isValidMetadataValue(*value)) {
      return fail("The metadata value '" + shown(*value) +
                  "' cannot be stored: it must not hold tabs or line breaks.");
    }
  }
  const std::string folder = getAnnotationFolder(subcorpus, file);
  if (!isFolder(folder)) {
    return fail("The text " + textName({std::string(subcorpus), std::string(file)}) +
                " is not incorporated: it has no annotation folder.");
  }
  // The file written here is the one that readMetadata and Metadata::parse read back.
  write(folder + "/Metadata.idx", metadata.text());
  return true;
}

bool ProjectManager::writeMetadata(std::string_view subcorpus, std::string_view file,
                                   std::string_view language, std::string_view encoding,
                                   std::string_view fontFace, std::string_view fontSize) {
  // The four views are copied into one Metadata, so the checks above apply unchanged.
  return writeMetadata(subcorpus, file,
                       Metadata{std::string(language), std::string(encoding), std::string(fontFace),
                                std::string(fontSize)});
}

std::string ProjectManager::getDocumentLanguage(std::string_view subcorpus, std::string_view file) {
  // Any std::exception raised while reading or decoding becomes "english". A refused name also
  // gives "english", but with its message left in lastError_.
  try {
    if (!checkNames(subcorpus, file)) return "english";
    std::optional<std::string> text = readMetadata(subcorpus, file);
    if (!text) return "english";
    // "English" and "ENGLISH" both give "english".
    std::string language = toLower(Metadata::parse(*text).language);
    return language.empty() ? "english" : language;
  } catch (const std::exception&) {
    return "english";
  }
}

std::optional<std::string> ProjectManager::getDocumentText(std::string_view subcorpus,
                                                           std::string_view file) {
  if (!checkNames(subcorpus, file)) return std::nullopt;
  const FileDetails details{std::string(subcorpus), std::string(file)};
  const std::string path = getTextPath(subcorpus, file);
  if (!isFile(path)) {
    fail("The text " + textName(details) + " does not exist in the corpus.");
    return std::nullopt;
  }
  std::string encoding = "utf-8";
  if (std::optional<std::string> metadata = readMetadata(subcorpus, file)) {
    std::string named = Metadata::parse(*metadata).encoding;
    // An empty encoding field falls back to "utf-8" instead of being passed to read2.
    if (!named.empty()) encoding = std::move(named);
  }
  // A nullopt from read2 means the bytes cannot be decoded, and the message names the encoding
  // that was tried.
  std::optional<std::string> text = read2(path, encoding);
  if (!text) {
    fail("The text " + textName(details) + " cannot be read in its encoding '" + shown(encoding) +
         "'.");
  }
  return text;
}

std::string ProjectManager::getProjectFileInfo() {
  std::string reply;
  for (const std::string& path : getProjectFiles()) {
    const FileDetails details = detailsOf(path);
    // A file without Metadata.idx still gets its line: "sub\ta.txt\t\n".
    reply += details.subcorpus + "\t" + details.file + "\t";
    if (std::optional<std::string> metadata = readMetadata(details.subcorpus, details.file)) {
      // One line per listed file keeps the reply's line numbers equal to the file ids.
      std::string text = std::move(*metadata);
      std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
      reply += text;
    }
    reply += "\n";
  }
  return reply;
}

// ---- Changing the corpus

std::optional<std::vector<FileDetails>> ProjectManager::resolveFileIds(std::string_view ids) {
  const std::vector<std::string> files = getProjectFiles();
  std::vector<FileDetails> resolved;
  // Empty pieces are skipped, so "3&&5&" resolves ids 3 and 5. A repeated id is resolved again, so
  // "2&2" gives the same text twice. One bad id fails the whole request.
  for (const std::string& id : split(ids, "&")) {
    if (id.empty()) continue;
    const std::optional<std::size_t> fid = parseFileId(id);
    if (!fid) {
      fail(notAFileId(id));
      return std::nullopt;
    }
    // Every id is tested against the same listing, so the targets all agree with the ids the
    // client was shown.
    if (*fid >= files.size()) {
      fail(noSuchFileId(*fid, files.size()));
      return std::nullopt;
    }
    resolved.push_back(detailsOf(files[*fid]));
  }
  return resolved;
}

std::string ProjectManager::changeFileAspect(const FormArgs& args) {
  // Clearing first means an "Error: " reply carries only this request's message.
  lastError_.clear();
  const std::string* action = argument(args, "action");
  const std::string* files = argument(args, "files");
  if (!action) return errorReply("missing argument: action");
  if (!files) return errorReply("missing argument: files");

  // The file list is taken once; every id and name is checked before anything changes.
  std::optional<std::vector<FileDetails>> targets = resolveFileIds(*files);
  if (!targets) return errorReply(lastError_);
  for (const FileDetails& target : *targets) {
    if (!checkNames(target.subcorpus, target.file)) return errorReply(lastError_);
  }

  // An action starting with "file" that is none of the three below collects no changes and replies
  // "success".
  if (startsWith(*action, "file")) {
    // Which field changes, and to what.
    std::vector<std::pair<std::string Metadata::*, std::string>> changes;
    // A pointer to a Metadata member picks the field, so one update loop serves every action.
    auto take = [&](std::string_view key, std::string Metadata::*field, bool lower) {
      const std::string* value = argument(args, key);
      if (!value) return fail("missing argument: " + std::string(key));
      changes.emplace_back(field, lower ? toLower(*value) : *value);
      return true;
    };
    bool ok = true;
    if (*action == "filelanguage") {
      ok = take("language", &Metadata::language, true);
    } else if (*action == "fileencoding") {
      ok = take("encoding", &Metadata::encoding, true);
    } else if (*action == "filefont") {
      // The && stops at a missing fontface, so only that argument is reported then.
      ok = take("fontface", &Metadata::fontFace, true) &&
           take("fontsize", &Metadata::fontSize, false);
    }
    if (!ok) return errorReply(lastError_);
    if (changes.empty()) return "success";
    for (const auto& change : changes) {
      if (!isValidMetadataValue(change.second)) {
        return errorReply("The metadata value '" + shown(change.second) +
                          "' cannot be stored: it must not hold tabs or line breaks.");
      }
    }

    // Every metadata file is read and changed in memory first, so a target that is not
    // incorporated fails before any file is written.
    std::vector<Metadata> updated;
    for (const FileDetails& target : *targets) {
      std::optional<std::string> text = getMetadata(target.subcorpus, target.file);
      if (!text) return errorReply(lastError_);
      Metadata metadata = Metadata::parse(*text);
      // Applies each pointer to a member, such as &Metadata::encoding, to this text's Metadata.
      for (const auto& [field, value] : changes) metadata.*field = value;
      updated.push_back(std::move(metadata));
    }
    for (std::size_t i = 0; i < targets->size(); ++i) {
      if (!writeMetadata((*targets)[i].subcorpus, (*targets)[i].file, updated[i])) {
        return errorReply(lastError_);
      }
    }
    return "success";
  }

  // The operation is chosen once as a pointer to a member function and called for each target.
  // Unknown actions reply "success" without touching anything.
  FileChange (ProjectManager::*operation)(std::string_view, std::string_view) = nullptr;
  if (*action == "incorp") {
    operation = &ProjectManager::incorporateFile;
  } else if (*action == "unincorp") {
    operation = &ProjectManager::unincorporateFile;
  } else if (*action == "delete") {
    operation = &ProjectManager::deleteFile;
  } else {
    return "success";
  }
  for (const FileDetails& target : *targets) {
    // Targets are handled in order and the loop stops at the first kFailed; changes made to
    // earlier targets stay in place.
    if ((this->*operation)(target.subcorpus, target.file) == FileChange::kFailed) {
      return errorReply(lastError_);
    }
  }
  return "success";
}

FileChange ProjectManager::incorporateFile(std::string_view subcorpus, std::string_view file) {
  if (!checkNames(subcorpus, file)) return FileChange::kFailed;
  if (!isFile(getTextPath(subcorpus, file))) {
    fail("There is no text " + textName({std::string(subcorpus), std::string(file)}) +
         " in the corpus to incorporate.");
    return FileChange::kFailed;
  }
  const std::string folder = getAnnotationFolder(subcorpus, file);
  // An existing folder is left untouched, metadata included.
  if (isFolder(folder)) return FileChange::kNothing;
  // Also creates Annotations/<subcorpus> when this is the first text of that subcorpus.
  fs::create_directories(toPath(folder));
  // Metadata{}.text() writes the default fields "english", "utf-8", "Arial" and "14".
  write(folder + "/Metadata.idx", Metadata{}.text());
  return FileChange::kDone;
}

FileChange ProjectManager::unincorporateFile(std::string_view subcorpus, std::string_view file) {
  if (!checkNames(subcorpus, file)) return FileChange::kFailed;
  const fs::path folder = toPath(getAnnotationFolder(subcorpus, file));
  std::error_code ec;
  // symlink_status makes a link at the folder's place count even when its target is gone.
  if (!fs::exists(fs::symlink_status(folder, ec))) return FileChange::kNothing;
  // remove_all deletes a symbolic link itself and not what it points to.
  fs::remove_all(folder);
  return FileChange::kDone;
}

FileChange ProjectManager::deleteFile(std::string_view subcorpus, std::string_view file) {
  // The annotations go first, so a refused name deletes nothing.
  const FileChange annotations = unincorporateFile(subcorpus, file);
  if (annotations == FileChange::kFailed) return FileChange::kFailed;
  // fs::remove returns false, without throwing, when there is no file.
  const bool removed = fs::remove(toPath(getTextPath(subcorpus, file)));
  // Both missing gives kNothing; an annotation folder left by a deleted text still gives kDone.
  return removed || annotations == FileChange::kDone ? FileChange::kDone : FileChange::kNothing;
}

std::vector<Document> ProjectManager::getAllDocuments(SegmentProducerSource* producers) {
  // Annotations/<subcorpus>/<file>/Metadata.idx, ordered by that path's text.
  std::vector<std::pair<std::string, FileDetails>> found;
  std::error_code ec;
  // The error_code forms make a missing or unreadable Annotations folder give no documents instead
  // of throwing.
  for (const auto& sub : fs::directory_iterator(toPath(annotationsFolder_), ec)) {
    if (!sub.is_directory()) continue;
    for (const auto& text : fs::directory_iterator(sub.path(), ec)) {
      const std::string metadata = pathText(text.path()) + "/Metadata.idx";
      // A folder without Metadata.idx is not counted as incorporated and gets no Document.
      if (!isFile(metadata)) continue;
      found.emplace_back(metadata, FileDetails{pathText(sub.path().filename()),
                                               pathText(text.path().filename())});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Document> documents;
  documents.reserve(found.size());
  for (auto& [path, details] : found) {
    documents.emplace_back(std::move(details.subcorpus), std::move(details.file), *this, producers);
  }
  return documents;
}

std::string ProjectManager::addFile(std::string_view subcorpus, std::string_view file,
                                    std::string_view text, std::string_view language) {
  lastError_.clear();
  // Every check comes before the first write, so a refused request leaves the disk unchanged.
  if (!checkNames(subcorpus, file)) return errorReply(lastError_);
  if (!isValidMetadataValue(language)) {
    return errorReply("The language '" + shown(language) +
                      "' cannot be stored: it must not hold tabs or line breaks.");
  }
  // A text already in the corpus is never replaced: its codings, token, parse and
  // sentence files hold offsets into its characters, and would point at the wrong ones
  // in another text. The user deletes the old text (and with it its codings) first.
  const std::string name = shown(subcorpus) + "/" + shown(file);
  // A file of that name with any extension blocks the add, since the path is taken as given.
  if (exists(getTextPath(subcorpus, file))) {
    return errorReply("A text named '" + name + "' is already in the corpus (Corpus/" + name +
                      "); it was not replaced, and its codings are kept. Add the new text "
                      "under another name, or delete the old text first (its codings go "
                      "with it).");
  }
  // Annotations left without their text would be taken as codings of the new text, so they block
  // it too.
  if (exists(getAnnotationFolder(subcorpus, file))) {
    return errorReply("The annotations of an earlier text named '" + name +
                      "' are still in the project (Annotations/" + name +
                      "); they would not fit a new text of that name. Add the new text under "
                      "another name, or take the old text out of the annotated corpus first.");
  }
  fs::create_directories(toPath(projectFolder_ + "/Corpus/" + std::string(subcorpus)));
  writeBytes(getTextPath(subcorpus, file), text);
  // The annotation folder must exist before writeMetadata, which refuses a text without one.
  fs::create_directories(toPath(getAnnotationFolder(subcorpus, file)));
  Metadata metadata;
  metadata.language = std::string(language);
  // The language was checked above and the names already passed, so the write here can only fail
  // in the file system.
  if (!writeMetadata(subcorpus, file, metadata)) return errorReply(lastError_);
  return "Success";
}

std::string ProjectManager::addFolderToCorpus(std::string_view folder) {
  lastError_.clear();
  // "/data/novels/" normalises to a path with an empty file name, so the parent "/data/novels" is
  // used and the subcorpus is named "novels".
  fs::path source = toPath(folder).lexically_normal();
  if (!source.has_filename() && source.has_parent_path()) source = source.parent_path();
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    return errorReply("The folder '" + shown(folder) + "' does not exist or is not a folder.");
  }

  // What goes where: each subcorpus name with the texts it receives.
  std::vector<std::pair<std::string, std::vector<fs::path>>> imports;
  // When the folder holds texts directly, its sub-folders are not looked at.
  if (std::vector<fs::path> texts = textsIn(source); !texts.empty()) {
    imports.emplace_back(pathText(source.filename()), std::move(texts));
  } else {
    std::vector<fs::path> subfolders;
    for (const auto& entry : fs::directory_iterator(source)) {
      // symlink_status skips linked folders, keeping the import inside the given folder.
      if (!fs::is_directory(entry.symlink_status())) continue;
      if (isHidden(pathText(entry.path().filename()))) continue;
      subfolders.push_back(entry.path());
    }
    // When sub-folders exist but none holds a text, nothing is imported and the reply is still
    // "Success".
    if (subfolders.empty()) return "Error: no text files in specified folder.";
    std::sort(subfolders.begin(), subfolders.end());
    for (const fs::path& subfolder : subfolders) {
      std::vector<fs::path> texts = textsIn(subfolder);
      if (!texts.empty()) imports.emplace_back(pathText(subfolder.filename()), std::move(texts));
    }
  }
  for (const auto& [subcorpus, texts] : imports) {
    // Every subcorpus name is checked before anything is copied, so one bad folder name stops the
    // whole import.
    if (!checkName("subcorpus", subcorpus)) return errorReply(lastError_);
  }

  // A copy may replace a text of the same name, but not an annotated one whose text
  // differs: its codings hold offsets into the old characters. Nothing is copied then.
  std::vector<std::string> annotated;
  for (const auto& [subcorpus, texts] : imports) {
    for (const fs::path& text : texts) {
      const std::string file = pathText(text.filename());
      const std::string target = getTextPath(subcorpus, file);
      // Only a text that is both in the corpus and annotated is compared, byte for byte; an
      // identical copy is let through.
      if (!isFile(target) || !exists(getAnnotationFolder(subcorpus, file))) continue;
      if (readBytes(target) != readBytes(pathText(text))) annotated.push_back(subcorpus + "/" + file);
    }
  }
  if (!annotated.empty()) {
    return errorReply("Nothing was copied: these annotated texts of the corpus differ from the "
                      "texts of the same name in the folder, and replacing them would leave "
                      "their codings pointing at the wrong characters: " +
                      join(annotated, ", ") +
                      ". Rename the new texts, or delete the old ones first (their codings go "
                      "with them).");
  }
  for (const auto& [subcorpus, texts] : imports) {
    // Copies overwrite texts of the same name and are not incorporated here.
    fs::create_directories(toPath(projectFolder_ + "/Corpus/" + subcorpus));
    for (const fs::path& text : texts) {
      writeBytes(getTextPath(subcorpus, pathText(text.filename())), readBytes(pathText(text)));
    }
  }
  return "Success";
}

// ---- Layers and schemes

std::vector<LayerSpec> ProjectManager::getLayers() const {
  // The project file is read on each call, so edits to it show at once.
  return readProjectFile(projectFile_, folders_).layers;
}

std::optional<LayerSpec> ProjectManager::getLayer(std::string_view name) const {
  for (LayerSpec& layer : getLayers()) {
    // Moving out of an element of the temporary vector is fine because that vector is dropped
    // after the loop.
    if (layer.name == name) return std::move(layer);
  }
  return std::nullopt;
}

bool ProjectManager::layerLine(const LayerSpec& layer, bool withSystems, std::string& line) {
  std::unique_ptr<Network> network = getNetwork(layer.name);
  // The reason from getNetwork is already in lastError_.
  if (!network) return false;
  // The line is assigned only on success; on failure it is left unchanged.
  line = layer.getLayerDescription() + "\t" + join(network->allFeatureNamesSorted(), ";");
  if (withSystems) {
    std::vector<std::string> systems;
    for (const System* system : network->systems()) systems.push_back(system->name);
    // System names are sorted here because the network's own order is not used.
    std::sort(systems.begin(), systems.end());
    line += "\t" + join(systems, ";");
  }
  line += "\n";
  return true;
}

std::string ProjectManager::getLayerData() {
  lastError_.clear();
  std::string reply;
  for (const LayerSpec& layer : getLayers()) {
    std::string line;
    // The first scheme that cannot be read ends the whole reply, so no partial list is returned.
    if (!layerLine(layer, true, line)) return errorReply(lastError_);
    reply += line;
  }
  return reply;
}

std::string ProjectManager::getSingleLayerData(std::string_view name) {
  lastError_.clear();
  // A name with "/" gets the refusal message rather than "no layer of name".
  if (!checkName("layer", name)) return errorReply(lastError_);
  std::optional<LayerSpec> layer = getLayer(name);
  if (!layer) return "Error: no layer of name: " + std::string(name);
  std::string line;
  if (!layerLine(*layer, false, line)) return errorReply(lastError_);
  return line;
}

namespace {

// A missing scheme file becomes the dummy scheme rooted in "feature", and stays.
void ensureScheme(const std::string& path) {
  // An existing file is kept as it is, valid or not.
  if (isFile(path)) return;
  const fs::path folder = toPath(path).parent_path();
  // The scheme folder is created on demand for a project that has none.
  if (!folder.empty()) fs::create_directories(folder);
  createDummyScheme(path, "feature");
}

}  // namespace

std::unique_ptr<Network> ProjectManager::getNetworkFromFile(std::string_view path, bool extended) {
  const std::string file(path);
  ensureScheme(file);
  std::string error;
  std::unique_ptr<Network> network;
  if (extended) {
    // EditableNetwork::load's result is held as a Network pointer, so callers can use either kind
    // the same way.
    network = EditableNetwork::load(file, error);
  } else {
    network = Network::load(file, error);
  }
  // The loader's error text becomes lastError_.
  if (!network) fail(error);
  return network;
}

std::unique_ptr<Network> ProjectManager::getNetwork(std::string_view layer, bool extended) {
  if (!checkName("layer", layer)) return nullptr;
  // The layer name becomes part of the file name, so it is checked before the path is built.
  return getNetworkFromFile(folders_.schemeFolder + "/" + std::string(layer) + ".xml", extended);
}

std::unique_ptr<EditableNetwork> ProjectManager::getEditableNetwork(std::string_view layer) {
  if (!checkName("layer", layer)) return nullptr;
  const std::string path = folders_.schemeFolder + "/" + std::string(layer) + ".xml";
  ensureScheme(path);
  std::string error;
  // Same steps as getNetworkFromFile, but keeps the EditableNetwork type for callers that edit the
  // scheme.
  std::unique_ptr<EditableNetwork> network = EditableNetwork::load(path, error);
  if (!network) fail(error);
  return network;
}

}  // namespace lemvara
