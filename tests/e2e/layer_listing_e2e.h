// The annotations listing ("getData" aspect "annotations") read back into rows, and a
// running server with the project Demo on which the end-to-end tests of the automatic
// layers make layers with the layer form and open their codings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"
#include "e2e/demo_project_e2e.h"

namespace lemvara::testing {

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Span&) const = default;
  auto operator<=>(const Span&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Span& span) {
  return out << span.start << ".." << span.end;
}

// The span of `part` inside the first occurrence of `context` in the text (the whole
// context when `part` is empty). The texts are ASCII, so byte offsets are character offsets.
inline Span inText(const std::string& text, std::string_view context, std::string_view part = {}) {
  const std::size_t at = text.find(context);
  EXPECT_NE(at, std::string::npos) << context;
  if (at == std::string::npos) return {};
  if (part.empty()) return {at, at + context.size()};
  const std::size_t inner = context.find(part);
  EXPECT_NE(inner, std::string::npos) << part << " in " << context;
  return {at + inner, at + inner + part.size()};
}

// One segment line of the annotations listing.
struct Row {
  std::string id;
  Span span;
  std::vector<std::string> features;
  std::string role;
  std::string parent;
  std::string comment;
  std::string fields;
  std::string active;

  bool has(std::string_view feature) const {
    return std::find(features.begin(), features.end(), feature) != features.end();
  }
};

inline std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.id << " " << row.span << " [" << join(row.features, ";")
             << "] role=" << row.role << " parent=" << row.parent;
}

// The annotations listing: the head line (subcorpus, file, layer, role data, language), the
// sentence bounds line, and the segment lines.
struct Listing {
  std::string head;
  std::string bounds;
  std::vector<Row> rows;

  // The rows whose span is exactly `span`, in store order.
  std::vector<const Row*> at(Span span) const {
    std::vector<const Row*> found;
    for (const Row& row : rows) {
      if (row.span == span) found.push_back(&row);
    }
    return found;
  }
  // The one row of the span (a failure when there is not exactly one).
  const Row* only(Span span) const {
    std::vector<const Row*> found = at(span);
    EXPECT_EQ(found.size(), 1u) << "rows at " << span;
    return found.size() == 1 ? found.front() : nullptr;
  }
  // The row of the span whose parent is `parent`.
  const Row* child(const Row& parent, Span span) const {
    for (const Row* row : at(span)) {
      if (row->parent == parent.id) return row;
    }
    ADD_FAILURE() << "no child of " << parent << " at " << span;
    return nullptr;
  }
  // The role of that child ("(none)" when there is no such child).
  std::string roleOf(const Row& parent, Span span) const {
    const Row* row = child(parent, span);
    return row != nullptr ? row->role : "(none)";
  }
  // The rows whose parent is `parent`, in store order.
  std::vector<const Row*> children(const Row& parent) const {
    std::vector<const Row*> found;
    for (const Row& row : rows) {
      if (row.parent == parent.id) found.push_back(&row);
    }
    return found;
  }
  // The children of `parent` with the role `role`.
  std::vector<const Row*> childrenWithRole(const Row& parent, std::string_view role) const {
    std::vector<const Row*> found;
    for (const Row* row : children(parent)) {
      if (row->role == role) found.push_back(row);
    }
    return found;
  }
  std::vector<Span> spansWith(std::string_view feature) const {
    std::vector<Span> spans;
    for (const Row& row : rows) {
      if (row.has(feature)) spans.push_back(row.span);
    }
    return spans;
  }
  std::vector<Span> spans() const {
    std::vector<Span> all;
    for (const Row& row : rows) all.push_back(row.span);
    return all;
  }
};

inline Listing parseListing(const std::string& answer) {
  Listing listing;
  if (!startsWith(answer, "RESULT ")) {
    ADD_FAILURE() << "not a listing: " << answer;
    return listing;
  }
  std::vector<std::string> lines = split(answer.substr(7), "\n");
  EXPECT_GE(lines.size(), 3u) << answer;
  if (lines.size() < 3) return listing;
  EXPECT_EQ(lines.back(), "") << "the listing ends with a line feed";
  listing.head = lines[0];
  listing.bounds = lines[1];
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    const std::vector<std::string> cells = split(lines[i], "\t");
    EXPECT_EQ(cells.size(), 9u) << lines[i];
    if (cells.size() != 9) continue;
    Row row;
    row.id = cells[0];
    row.span = {std::stoul(cells[1]), std::stoul(cells[2])};
    if (!cells[3].empty()) row.features = split(cells[3], ";");
    row.role = cells[4];
    row.parent = cells[5];
    row.comment = cells[6];
    row.fields = cells[7];
    row.active = cells[8];
    listing.rows.push_back(std::move(row));
  }
  return listing;
}

class AutomaticLayersE2e : public DemoProjectE2e {
 protected:
  // Makes a layer through the layer form, as the front end's dialog sends it.
  void createLayer(const std::string& name, const std::string& formKeys) {
    ASSERT_EQ(
        post("sendData", "projectid=0&aspect=createLayer&layername=" + form(name) + "&" + formKeys),
        "Success")
        << name;
  }
  // The final "checkTicket" answer for the annotations listing of a document's layer.
  std::string annotations(const std::string& subcorp, const std::string& file,
                          const std::string& layer) {
    return run("getData", "projectid=0&aspect=annotations&subcorp=" + subcorp +
                              "&fname=" + form(file) + "&layer=" + form(layer));
  }
  // The listing of an English document of subcorpus S; `roles` is whether the layer's
  // store holds role data (the tree-shaped layers).
  Listing listing(const std::string& layer, bool roles, const std::string& file = "e.txt") {
    Listing result = parseListing(annotations("S", file, layer));
    EXPECT_EQ(result.head,
              "S\t" + file + "\t" + layer + "\t" + (roles ? "true" : "false") + "\tenglish");
    return result;
  }
  std::string scheme(const std::string& layer) const {
    return files / ("Demo/Schemes/" + layer + ".xml");
  }
  std::string annotationFolder(const std::string& subcorp, const std::string& file) const {
    return files / ("Demo/Annotations/" + subcorp + "/" + file);
  }
};

}  // namespace lemvara::testing
