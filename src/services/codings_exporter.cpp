#include "services/codings_exporter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/encoding.h"
#include "core/xml.h"
#include "core/zip_archive.h"
#include "scheme/network.h"
#include "services/extended_project.h"
#include "store/codings.h"
#include "store/document.h"

namespace lemvara {

namespace {

// The start tag of a segment: identifier, features, then comment, fields, role and
// parent when the segment has them. Attribute values are in single quotes.
std::string startTag(const Segment& segment, const std::vector<std::string>& features) {
  std::string joined;
  for (const std::string& feature : features) {
    if (!joined.empty()) joined += ';';
    joined += feature;
  }
  std::string tag =
      "<segment id='" + std::to_string(segment.sid) + "' features='" + txt2xml(joined) + "'";
  if (segment.comment) tag += " comment='" + txt2xml(*segment.comment) + "'";
  for (const auto& [name, value] : segment.fields()) {
    tag += " " + name + "='" + txt2xml(value) + "'";
  }
  if (segment.role) tag += " role='" + txt2xml(*segment.role) + "'";
  if (segment.parent) tag += " parent='" + std::to_string(*segment.parent) + "'";
  return tag + ">";
}

struct Event {
  std::int64_t offset;
  const Segment* segment;  // nullptr for an end
};

}  // namespace

CodingsExporter::CodingsExporter(ExtendedProject& project) : project_(project) {}

CodingsExporter::~CodingsExporter() = default;

std::string CodingsExporter::entryName(const std::string& shortName) {
  std::size_t slash = shortName.rfind('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = shortName.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return shortName + ".xml";
  return shortName.substr(0, dot) + ".xml";
}

bool CodingsExporter::openScheme(const std::string& layer) {
  if (scheme_ && schemeLayer_ == layer) return true;
  scheme_ = project_.getNetwork(layer);
  if (!scheme_) {
    error_ = "cannot open the scheme of layer " + layer + ": " + project_.lastError();
    return false;
  }
  schemeLayer_ = layer;
  return true;
}

bool CodingsExporter::exportAllFiles(const std::string& layer, const std::string& archivePath,
                                     const std::string& format) {
  if (format != "xml") {
    error_ = "unknown export format: " + format;
    return false;
  }
  if (!openScheme(layer)) return false;
  // The archive is built in memory and written whole at the end, so a failing document
  // leaves any earlier archive at the path untouched.
  ZipWriter archive;
  for (Document& document : project_.getAllDocuments()) {
    std::optional<std::string> xml = codings2XML(document, layer);
    if (!xml) return false;
    archive.add(entryName(document.shortName()), std::move(*xml), ZipWriter::Method::kStored);
  }
  archive.save(archivePath);
  return true;
}

std::optional<std::string> CodingsExporter::codings2XML(Document& document,
                                                        const std::string& layer) {
  if (!openScheme(layer)) return std::nullopt;
  std::unique_ptr<Codings> codings = document.getCodings(layer, nullptr, true);
  if (!codings) {
    error_ = document.error().value_or("cannot open the codings of " + document.shortName());
    return std::nullopt;
  }
  if (codings->error()) {
    error_ = *codings->error();
    return std::nullopt;
  }
  std::shared_ptr<const std::u32string> text = document.getText32();
  if (!text) {
    error_ = document.error().value_or("cannot read the text of " + document.shortName());
    return std::nullopt;
  }

  const auto length = static_cast<std::int64_t>(text->size());

  // A start and an end event per segment in store order; a stable sort by offset keeps
  // containers opening before what they contain and a segment's start before its end.
  // A span the text cannot hold (stored before such spans were refused) would put its
  // tags out of order: one that ends before it starts is left out, one that runs past
  // the text is closed at its end. Each is noted in the file's header and the log.
  std::vector<Segment*> segments = codings->getSegments();
  std::vector<Event> events;
  std::vector<std::string> notes;
  events.reserve(segments.size() * 2);
  for (const Segment* segment : segments) {
    const std::string span = "segment " + std::to_string(segment->sid) + " (" +
                             std::to_string(segment->start) + " to " +
                             std::to_string(segment->end) + ")";
    if (segment->end < segment->start) {
      notes.push_back(span + " was left out: it ends before it starts");
      continue;
    }
    std::int64_t start = segment->start;
    std::int64_t end = segment->end;
    if (end > length) {
      start = std::min(start, length);
      end = length;
      notes.push_back(span + " runs past the end of the text (" + std::to_string(length) +
                      " characters) and was closed there");
    }
    events.push_back({start, segment});
    events.push_back({end, nullptr});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.offset < b.offset; });
  std::string header;
  for (const std::string& note : notes) {
    project_.log("EXPORT: " + document.shortName() + " layer " + layer + ": " + note);
    header += "\n    <!-- " + txt2xml(note) + " -->";
  }
  auto slice = [&](std::int64_t from, std::int64_t to) {
    from = std::clamp<std::int64_t>(from, 0, length);
    to = std::clamp<std::int64_t>(to, from, length);
    return txt2xml(toUtf8(std::u32string_view(*text).substr(from, to - from)));
  };

  std::string body;
  std::int64_t position = 0;
  for (const Event& event : events) {
    if (event.offset > position) body += slice(position, event.offset);
    if (event.segment) {
      std::vector<std::string> features = event.segment->features;
      scheme_->sortFeatureNames(features);
      body += startTag(*event.segment, features);
    } else {
      body += "</segment>";
    }
    position = std::max(position, event.offset);
  }
  body += slice(position, length);

  return "<?xml version='1.0' encoding='utf-8'?>\n<document>\n  <header>\n    <textfile>" +
         txt2xml(document.shortName()) + "</textfile>\n    <lang>" + document.language() +
         "</lang>" + header +
         "\n  </header>\n    <body>\n" + body + "    </body>\n</document>";
}

}  // namespace lemvara
