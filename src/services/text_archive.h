// Importing a zip archive of texts into a project's corpus. The archive arrives in
// base64, is saved in the Corpus folder under its own base name, and its ".txt" entries
// (any letter case) become corpus texts of the first non-empty group:
//   top level     "a.txt"          -> Corpus/<archive name without extension>/a.txt
//   one deep      "sub/b.txt"      -> Corpus/sub/b.txt
//   deeper        "x/y/c.txt"      -> Corpus/y/c.txt (the folder holding the text)
// Texts of the other groups, other files and folder entries are ignored. The texts are
// not incorporated.
//
// The upload is decoded in pieces straight into its file and may hold at most
// LEMVARA_MAX_UPLOAD_BYTES; the archive is read within the unpacking limits (ZipLimits).
// Nothing is extracted when an entry's name holds a ".." part or is absolute, when an
// entry stands for a symbolic link, when a text's subcorpus or file name is not a single
// path component, when a text is already in the corpus, or when an entry cannot be read
// or goes past the limits: every text is unpacked in chunks into a hidden folder of the
// import ("Corpus/.unpacking.<pid>.<count>") before the first is moved into its
// subcorpus. On success the saved archive and any Corpus/__MACOSX folder are deleted; on
// a failure after saving, the archive stays in the Corpus folder, where it is no text.
#pragma once

#include <string>
#include <string_view>

namespace lemvara {

// How saving an uploaded archive ended.
enum class UploadSaved { kSaved, kNotBase64, kTooLarge, kNotSaved };

// Decodes the base64 of an uploaded archive in pieces into the file at `path`, replacing
// it whole (nothing is left at the path unless the whole archive came). An archive of
// more than LEMVARA_MAX_UPLOAD_BYTES stops as soon as it goes past the limit; `error`
// then says so, naming the archive, the limit and the setting. Otherwise `error` holds
// the decoder's or the file's failure.
UploadSaved saveUploadedArchive(std::string_view data, const std::string& path, std::string& error);

// Replies "Success", "Failed decoding file on server: ...", "Failed saving file on
// server: ...", "Error: zip is empty.", "Error: file already in corpus: <name>" (the file
// name for top-level texts, else the entry name), "Error: some problem processing the
// zip archive: ..." (a limit the archive goes past among them), "Error: the archive <name>
// is larger than the upload limit ..." or another "Error: " text for a refused entry.
std::string importTextArchive(std::string_view corpusFolder, std::string_view name,
                              std::string_view data);

}  // namespace lemvara
