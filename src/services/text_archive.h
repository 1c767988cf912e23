// Importing a zip archive of texts into a project's corpus. The archive arrives in
// base64, is saved in the Corpus folder under its own base name, and its ".txt" entries
// (any letter case) become corpus texts of the first non-empty group:
//   top level     "a.txt"          -> Corpus/<archive name without extension>/a.txt
//   one deep      "sub/b.txt"      -> Corpus/sub/b.txt
//   deeper        "x/y/c.txt"      -> Corpus/y/c.txt (the folder holding the text)
// Texts of the other groups, other files and folder entries are ignored. The texts are
// not incorporated.
//
// Nothing is extracted when an entry's name holds a ".." part or is absolute, when a
// text's subcorpus or file name is not a single path component, when a text is already
// in the corpus, or when an entry cannot be read: every text is read before the first is
// written. On success the saved archive and any Corpus/__MACOSX folder are deleted; on a
// failure after saving, the archive stays in the Corpus folder, where it is no text.
#pragma once

#include <string>
#include <string_view>

namespace lemvara {

// Replies "Success", "Failed decoding file on server: ...", "Failed saving file on
// server: ...", "Error: zip is empty.", "Error: file already in corpus: <name>" (the file
// name for top-level texts, else the entry name), "Error: some problem processing the
// zip archive: ..." or another "Error: " text for a refused entry.
std::string importTextArchive(std::string_view corpusFolder, std::string_view name,
                              std::string_view data);

}  // namespace lemvara
