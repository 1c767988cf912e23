// Operations on a whole project or one of its documents that the background commands
// need: packing a project folder into a zip archive, finding a document's sentence
// bounds, and widening those bounds so that no segment of a layer crosses one. The
// annotation editor lays a text out sentence by sentence with the widened bounds.
//
// Sentence file: "sentence.dat" in the document's annotation folder holds one 8-byte
// record per sentence, in text order, with no header: start and end as little-endian
// unsigned 32-bit character offsets. The tagger writes the same file; whichever writes
// first, the other reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nlp/bound.h"

namespace lemvara {

class Codings;
class ExtendedProject;

// The name of the sentence file in a document's annotation folder.
inline constexpr const char* kSentenceFile = "sentence.dat";

// Packs the project folder into "<folder name>.zip" in the destination folder and
// returns that file name. The project folder is the archive's single top-level folder,
// with an entry for every sub-folder and every file below it, deflated. Symbolic links
// are left out, so nothing outside the project folder is packed, and so is the project's
// lock file (kProjectLockFile). The archive is written
// beside its final name and renamed into place, so an older archive of that name stays
// whole until the new one is complete. Throws ZipError, FileError or
// std::filesystem::filesystem_error.
std::string makeProjectArchive(std::string_view projectFolder, std::string_view destinationFolder);

// The records of a sentence file. nullopt, with the reason in `error`, when the file
// cannot be read or its size is not a whole number of 8-byte records.
std::optional<std::vector<Bound>> readSentenceFile(std::string_view path, std::string& error);

// Writes the bounds as a sentence file, replacing any file there in one step (through
// "<path>.tmp.<pid>.<count>"). Throws FileError, or std::out_of_range for an offset that 32 bits
// cannot hold (nothing is written then).
void writeSentenceFile(std::string_view path, const std::vector<Bound>& bounds);

// The document's sentence bounds, in text order: the segments of the project's first
// layer whose segment type is "sentence" (its store is made when missing); else the
// records of the document's sentence file; else the tokeniser's sentences of the text in
// the document's language, which are then written to the sentence file. nullopt, with
// the reason in `error`, when a name is refused, the layer's store or the text cannot be
// opened, or the sentence file is damaged or cannot be written.
std::optional<std::vector<Bound>> getSentenceBoundaries(std::string_view subcorpus,
                                                        std::string_view file,
                                                        ExtendedProject& project,
                                                        std::string& error);

// Widens and merges the bounds so that no segment of the store lies across two of them:
// the segments are taken in store order (the store is fully decoded first when it is
// not), a bound grows to take in a segment that starts before it, bounds that a segment
// runs across merge into one, and a segment outside every remaining bound becomes a bound
// of its own. Bounds never shrink. The store must have no error().
std::vector<Bound> fixSegmentBounds(const std::vector<Bound>& bounds, Codings& codings);

}  // namespace lemvara
