// Reading a scheme file into a Network. The file is parsed whole into plain records
// first and the network is built only from a complete parse, so a malformed file never
// leaves a partial network behind.
#include <exception>

#include "core/files.h"
#include "core/text.h"
#include "core/xml.h"
#include "scheme/network.h"

namespace lemvara {

namespace {

struct FeatureRecord {
  std::string name;
  std::string gloss;
  bool active = false;
  std::vector<Constraint> realisations;
};

struct SystemRecord {
  std::string name;
  std::string op;
  std::vector<std::string> entryNames;
  std::vector<FeatureRecord> features;
};

// An element's own text: its first text child, decoded a second time, trimmed.
std::string textOf(pugi::xml_node node) {
  return trim(nodeText(node).value_or(""));
}

std::string childText(pugi::xml_node node, std::string_view tag) {
  return textOf(getElement(node, tag));
}

FeatureRecord readFeature(pugi::xml_node node) {
  FeatureRecord record;
  record.name = childText(node, "NAME");
  record.active = childText(node, "STATE") == "active";
  record.gloss = childText(node, "GLOSS");
  for (pugi::xml_node r : getElements(getElement(node, "REALISATIONS"), "REALISATION"))
    record.realisations.push_back(Constraint::make(childText(r, "OP"), childText(r, "ARGS")));
  return record;
}

// Text form: the element's own text is one feature name. Element form: an OP, then the
// NAME of every FEATURE child, then the text of every nested EC child.
void readEntryCondition(pugi::xml_node ec, SystemRecord& system) {
  std::string own = textOf(ec);
  if (!own.empty()) {
    system.op = "simple";
    system.entryNames = {own};
    return;
  }
  system.op = childText(ec, "OP");
  for (pugi::xml_node f : getElements(ec, "FEATURE"))
    system.entryNames.push_back(childText(f, "NAME"));
  for (pugi::xml_node nested : getElements(ec, "EC")) system.entryNames.push_back(textOf(nested));
}

}  // namespace

bool Network::read(std::string_view path) {
  file_ = std::string(path);
  pugi::xml_document doc;
  try {
    doc = openXMLDocument(path);
  } catch (const std::exception& e) {
    return fail("Cannot read scheme " + file_ + ": " + e.what());
  }
  return readDocument(doc);
}

bool Network::readText(std::string_view text, std::string_view path) {
  file_ = std::string(path);
  pugi::xml_document doc;
  try {
    doc = parseXML(text);
  } catch (const std::exception& e) {
    return fail("Cannot read scheme " + file_ + ": " + e.what());
  }
  return readDocument(doc);
}

std::unique_ptr<Network> Network::loadText(std::string_view text, std::string_view path,
                                           std::string& error) {
  auto network = std::make_unique<Network>();
  if (!network->readText(text, path)) {
    error = network->lastError_;
    return nullptr;
  }
  return network;
}

std::optional<std::string> featureNameProblem(std::string_view name) {
  if (name.empty()) return std::string("a feature name cannot be empty");
  for (char c : name) {
    // Tabs and line ends would break the replies that list features line by line, and
    // a codings store keeps its feature names joined by ";": a name holding one would
    // be read back as two, and every later feature of every segment as the wrong one.
    if (c == ';') {
      return "the feature name \"" + std::string(name) +
             "\" holds \";\", which the codings files use to separate feature names";
    }
    if (static_cast<unsigned char>(c) < ' ') {
      return "the feature name \"" + std::string(name) + "\" holds a tab, line break or other "
             "control character";
    }
  }
  return std::nullopt;
}

std::optional<std::string> Network::storableNamesProblem() const {
  for (const Feature* feature : features_) {
    if (auto problem = featureNameProblem(feature->name)) return problem;
  }
  return std::nullopt;
}

bool Network::readDocument(const pugi::xml_document& doc) {
  std::string where = "scheme " + file_;
  pugi::xml_node top = doc.document_element();
  pugi::xml_node rootFeature = getElement(getElement(top, "ROOT"), "FEATURE");
  if (!rootFeature) return fail("The " + where + " has no ROOT feature");
  FeatureRecord rootRecord = readFeature(rootFeature);

  std::vector<SystemRecord> records;
  for (pugi::xml_node s : getElements(getElement(top, "SYSTEMS"), "SYSTEM")) {
    SystemRecord record;
    record.name = childText(s, "NAME");
    readEntryCondition(getElement(s, "EC"), record);
    for (pugi::xml_node f : getElements(getElement(s, "FEATURES"), "FEATURE"))
      record.features.push_back(readFeature(f));
    records.push_back(std::move(record));
  }

  auto build = [&](System* system, FeatureRecord& r) {
    return addFeature(system, std::move(r.name), std::move(r.gloss), std::move(r.realisations),
                      r.active) != nullptr;
  };
  if (!build(nullptr, rootRecord)) return fail("The " + where + ": " + lastError_);
  std::vector<System*> built;
  for (SystemRecord& record : records) {
    System* system = addSystem(record.name, LogExpr{}, true);
    if (system == nullptr) return fail("The " + where + ": " + lastError_);
    built.push_back(system);
    for (FeatureRecord& f : record.features)
      if (!build(system, f)) return fail("The " + where + ": " + lastError_);
  }

  // Entry conditions name features anywhere in the file, so they are bound last.
  for (std::size_t i = 0; i < built.size(); ++i) {
    std::vector<Feature*> args;
    for (const std::string& name : records[i].entryNames) {
      Feature* entry = getFeature(name);
      if (entry == nullptr)
        return fail("The " + where + ": system '" + records[i].name +
                    "' is entered by the unknown feature '" + name + "'");
      args.push_back(entry);
    }
    built[i]->entrycond = LogExpr::make(records[i].op, args);
    for (Feature* entry : args) addExtender(entry, built[i]);
  }
  return true;
}

}  // namespace lemvara
