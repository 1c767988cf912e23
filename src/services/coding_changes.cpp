#include "services/coding_changes.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "core/text.h"
#include "store/codings.h"

namespace lemvara {

namespace {

// Reads the fields of one operation, failing with a message on the first bad one.
class Fields {
 public:
  Fields(std::string_view op, const std::vector<std::string>& args, std::string& failure)
      : op_(op), args_(args), failure_(failure) {}

  bool has(std::size_t count) {
    if (args_.size() >= count) return true;
    failure_ = ": " + op_ + " needs " + std::to_string(count) +
               " fields after the operation, got " + std::to_string(args_.size());
    return false;
  }

  const std::string& text(std::size_t i) const { return args_[i]; }

  // A decimal number of digits only.
  std::optional<std::int64_t> number(std::size_t i, std::string_view what) {
    const std::string& field = args_[i];
    std::int64_t value = 0;
    const bool digits = !field.empty() && std::all_of(field.begin(), field.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      const auto [at, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
      if (ec == std::errc() && at == field.data() + field.size()) return value;
    }
    failure_ = ": " + op_ + ": the " + std::string(what) + " '" + field + "' is not a number";
    return std::nullopt;
  }

 private:
  std::string op_;
  const std::vector<std::string>& args_;
  std::string& failure_;
};

std::vector<std::string> featureList(const std::string& joined) {
  std::vector<std::string> names;
  for (std::string& name : split(joined, ";")) {
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// Checks a span against itself and the document text: a segment must not end before it
// starts or beyond the text (the export would nest its elements wrongly, and its text
// would be cut). A text that cannot be read leaves only the first check.
bool checkSpan(const Codings& codings, std::string_view op, std::int64_t sid, std::int64_t start,
               std::int64_t end, std::string& failure) {
  const std::string what = ": " + std::string(op) + ": segment " + std::to_string(sid);
  if (end < start) {
    failure = what + " would end (at " + std::to_string(end) + ") before it starts (at " +
              std::to_string(start) + ")";
    return false;
  }
  const std::optional<std::int64_t> length = codings.textLength();
  if (length && end > *length) {
    failure = what + " would end at " + std::to_string(end) + ", beyond the end of the text (" +
              std::to_string(*length) + " characters)";
    return false;
  }
  return true;
}

ChangeOutcome storeFailed(const Codings& codings, std::string_view op, std::string& failure) {
  failure = ": " + std::string(op) + ": " + codings.lastError();
  return ChangeOutcome::kFailed;
}

ChangeOutcome addSeg(Codings& codings, Fields& fields, std::int64_t sid, std::string& failure) {
  if (!fields.has(9)) return ChangeOutcome::kFailed;
  if (sid < 1 || sid > 65535) {
    failure = ": addSeg: the segment identifier " + std::to_string(sid) + " is outside 1 to 65535";
    return ChangeOutcome::kFailed;
  }
  const std::optional<std::int64_t> start = fields.number(1, "start");
  if (!start) return ChangeOutcome::kFailed;
  const std::optional<std::int64_t> end = fields.number(2, "end");
  if (!end) return ChangeOutcome::kFailed;
  const std::string& role = fields.text(4);
  std::optional<std::int64_t> parent;
  if (!fields.text(5).empty()) {
    parent = fields.number(5, "parent");
    if (!parent) return ChangeOutcome::kFailed;
  }
  const std::string comment = percentDecode(fields.text(6), true);
  std::vector<std::pair<std::string, std::string>> named;
  if (fields.text(7) != "false") {
    for (const std::string& item : split(fields.text(7), "&")) {
      const std::size_t eq = item.find('=');
      if (eq == std::string::npos) {
        failure = ": addSeg: the field item '" + item + "' has no '='";
        return ChangeOutcome::kFailed;
      }
      named.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    }
  }
  const bool active = fields.text(8) == "true";
  if (!checkSpan(codings, "addSeg", sid, *start, *end, failure)) return ChangeOutcome::kFailed;

  if (!codings.addSegment(sid, *start, *end, featureList(fields.text(3)), active, false)) {
    return storeFailed(codings, "addSeg", failure);
  }
  if (!comment.empty() && !codings.changeComment(sid, comment)) {
    return storeFailed(codings, "addSeg", failure);
  }
  for (const auto& [name, value] : named) {
    if (!codings.setField(sid, name, value)) return storeFailed(codings, "addSeg", failure);
  }
  if (!role.empty()) {
    const bool set =
        parent ? codings.changeParent(sid, parent, role) : codings.changeRole(sid, role);
    if (!set) return storeFailed(codings, "addSeg", failure);
  }
  return ChangeOutcome::kApplied;
}

}  // namespace

std::vector<std::vector<std::string>> parseChangeText(std::string_view changes) {
  std::vector<std::vector<std::string>> lines;
  for (const std::string& line : splitLines(changes)) {
    if (trim(line).empty()) continue;
    lines.push_back(split(line, "\t"));
  }
  return lines;
}

ChangeOutcome applyCodingChange(Codings& codings, std::string_view op,
                                const std::vector<std::string>& args, std::string& failure) {
  static const std::vector<std::string_view> kKnown = {
      "addSeg",        "delSeg",     "changeParent",   "changeRole",  "changeField",
      "changeComment", "addFeature", "changeFeatures", "changeExtent"};
  if (std::find(kKnown.begin(), kKnown.end(), op) == kKnown.end()) {
    return ChangeOutcome::kUnknownOperation;
  }
  Fields fields(op, args, failure);
  if (!fields.has(1)) return ChangeOutcome::kFailed;
  const std::optional<std::int64_t> sid = fields.number(0, "segment identifier");
  if (!sid) return ChangeOutcome::kFailed;
  if (op == "addSeg") return addSeg(codings, fields, *sid, failure);

  Segment* segment = codings.getSegment(*sid);
  if (segment == nullptr) {
    failure = ": " + std::string(op) + ": there is no segment " + std::to_string(*sid);
    return ChangeOutcome::kFailed;
  }
  bool done = true;
  if (op == "delSeg") {
    codings.deleteSegment(*sid);
  } else if (op == "changeParent") {
    if (!fields.has(2)) return ChangeOutcome::kFailed;
    std::optional<std::int64_t> parent;
    if (!fields.text(1).empty()) {
      parent = fields.number(1, "parent");
      if (!parent) return ChangeOutcome::kFailed;
    }
    done = codings.changeParent(*sid, parent, segment->role.value_or(""));
  } else if (op == "changeRole") {
    if (!fields.has(2)) return ChangeOutcome::kFailed;
    done = codings.changeRole(*sid, fields.text(1));
  } else if (op == "changeField") {
    if (!fields.has(3)) return ChangeOutcome::kFailed;
    done = codings.setField(*sid, fields.text(1), fields.text(2));
  } else if (op == "changeComment") {
    if (!fields.has(2)) return ChangeOutcome::kFailed;
    done = codings.changeComment(*sid, fields.text(1));
  } else if (op == "addFeature") {
    if (!fields.has(2)) return ChangeOutcome::kFailed;
    done = codings.addFeature(*sid, fields.text(1));
  } else if (op == "changeFeatures") {
    if (!fields.has(2)) return ChangeOutcome::kFailed;
    segment->features = featureList(fields.text(1));
  } else if (op == "changeExtent") {
    if (!fields.has(3)) return ChangeOutcome::kFailed;
    const std::optional<std::int64_t> offset = fields.number(1, "offset");
    if (!offset) return ChangeOutcome::kFailed;
    const bool left = fields.text(2) == "left";
    if (!checkSpan(codings, op, *sid, left ? *offset : segment->start,
                   left ? segment->end : *offset, failure)) {
      return ChangeOutcome::kFailed;
    }
    if (left) {
      segment->start = *offset;
    } else {
      segment->end = *offset;
    }
  }
  if (!done) return storeFailed(codings, op, failure);
  return ChangeOutcome::kApplied;
}

}  // namespace lemvara
