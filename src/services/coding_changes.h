// The annotation editor's coding changes: one line of a change text is an operation, a
// tab, the segment's decimal identifier and the operation's own tab-separated fields.
//
//   addSeg         start, end, features (";"), role, parent, comment (URL-encoded),
//                  fields ("false" or "name=value" items joined by "&"), active ("true")
//   delSeg         -
//   changeParent   new parent identifier (the segment keeps its role)
//   changeRole     role
//   changeField    field name, value
//   changeComment  comment, as it arrives
//   addFeature     feature name
//   changeFeatures feature names joined by ";" (replace the segment's features)
//   changeExtent   offset, side ("left" moves the start, anything else the end)
//
// The store must be fully decoded. Changes happen in memory only; saving is the caller's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lemvara {

class Codings;

enum class ChangeOutcome {
  kApplied,
  kUnknownOperation,  // nothing changed; the caller logs it and goes on
  kFailed,            // a bad number, an unknown identifier or a missing field
};

// Applies one operation; `args` are the fields after the operation, the identifier first.
// On kFailed, `failure` says why; the store may hold part of the change (an added
// segment without its comment, say), so the caller drops the store.
ChangeOutcome applyCodingChange(Codings& codings, std::string_view op,
                                const std::vector<std::string>& args, std::string& failure);

// A change text as its lines of fields: lines split at line ends, lines that are empty
// or only white space left out, each line split at tabs.
std::vector<std::vector<std::string>> parseChangeText(std::string_view changes);

}  // namespace lemvara
