/*
 * Builds the XML text of a scheme network and saves it to disk through a temporary file.
 * SchemeText is a string builder that writes one indented line per call and escapes element text.
 * networkText drives it: it calls reorderSystems first, because systemNames is read right after,
 * then writes the root feature under ROOT and each system under SYSTEMS. writeNetwork wraps this
 * in a save that turns any std::exception into a false return with a message.
 */
#include "scheme/network_writer.h"

#include <exception>
#include <filesystem>

#include "core/files.h"
#include "core/xml.h"

namespace lemvara {

namespace {

// Appends to one growing buffer. Indents are counted in spaces and nest in steps of two. take
// moves the buffer out, so call it once, after the last write.
class SchemeText {
 public:
  // withRealisations is false for features listed inside a multi-feature entry condition, which
  // get only NAME and STATE. Otherwise GLOSS and REALISATIONS are written only when they are
  // non-empty.
  void feature(const Feature& f, int indent, bool withRealisations) {
    line(indent, "<FEATURE>");
    element(indent + 2, "NAME", f.name);
    line(indent + 2, std::string("<STATE>") + (f.active ? "active" : "inactive") + "</STATE>");
    if (withRealisations) {
      if (!f.gloss.empty()) element(indent + 2, "GLOSS", f.gloss);
      if (!f.realisations.empty()) {
        line(indent + 2, "<REALISATIONS>");
        for (const Constraint& c : f.realisations) {
          line(indent + 4, "<REALISATION>");
          element(indent + 6, "OP", c.op);
          element(indent + 6, "ARGS", c.args);
          line(indent + 4, "</REALISATION>");
        }
        line(indent + 2, "</REALISATIONS>");
      }
    }
    line(indent, "</FEATURE>");
  }

  void system(const System& s, int indent) {
    line(indent, "<SYSTEM>");
    element(indent + 2, "NAME", s.name);
    entryCondition(s.entrycond, indent + 2);
    line(indent + 2, "<FEATURES>");
    // The system's own features are written in full, one nesting step below FEATURES.
    for (const Feature* f : s.features) feature(*f, indent + 4, true);
    line(indent + 2, "</FEATURES>");
    line(indent, "</SYSTEM>");
  }

  // A single-argument condition becomes one EC element holding the feature's name. Any other
  // condition gets an OP element followed by a short FEATURE block per argument;
  // and(finite,declarative), for example, gives OP "and" and two name-and-state blocks.
  void entryCondition(const LogExpr& ec, int indent) {
    if (ec.args.size() == 1) {
      element(indent, "EC", ec.args.front()->name);
      return;
    }
    line(indent, "<EC>");
    element(indent + 2, "OP", ec.op);
    for (const Feature* f : ec.args) feature(*f, indent + 4, false);
    line(indent, "</EC>");
  }

  void raw(std::string_view text) { out_ += text; }
  std::string take() { return std::move(out_); }

 private:
  void line(int indent, std::string_view text) {
    out_.append(static_cast<std::size_t>(indent), ' ');
    out_ += text;
    out_ += '\n';
  }
  void element(int indent, std::string_view tag, std::string_view text) {
    // Only the text is escaped by txt2xml; tags are written as given.
    line(indent, "<" + std::string(tag) + ">" + txt2xml(text) + "</" + std::string(tag) + ">");
  }

  std::string out_;
};

}  // namespace

std::string networkText(Network& network) {
  network.reorderSystems();
  SchemeText text;
  // The fixed header and the ROOT opening are written raw with their own indentation, since line()
  // would indent them again.
  text.raw("<?xml version='1.0' encoding='utf-8'?>\n<NETWORK VERSION='1.1'>\n  <ROOT>\n");
  // A network without a root writes an empty ROOT element.
  if (network.root() != nullptr) text.feature(*network.root(), 4, true);
  text.raw("  </ROOT>\n  <SYSTEMS>");
  for (const std::string& name : network.systemNames()) {
    // Each system already ends with a line feed, so this extra one leaves an empty line before
    // every system and before the closing tags.
    text.raw("\n");
    text.system(*network.getSystem(name), 4);
  }
  text.raw("\n  </SYSTEMS></NETWORK>");
  return text.take();
}

std::string temporarySchemePath(std::string_view path) {
  return pathText(toPath(path).replace_extension(".new"));
}

bool writeNetwork(Network& network, std::string_view path, std::string& error) {
  std::string tmp = temporarySchemePath(path);
  try {
    std::string text = networkText(network);
    // The error_code overload of remove reports a missing file through the code instead of
    // throwing; that code is ignored.
    std::error_code ignored;
    std::filesystem::remove(toPath(tmp), ignored);  // a leftover of an earlier failed save
    replaceFile(path, text, tmp);
    return true;
  } catch (const std::exception& e) {
    // The message names the path and carries the exception text, e.g. "Cannot save scheme
    // a/mood.xml: <what>".
    error = "Cannot save scheme " + std::string(path) + ": " + e.what();
    return false;
  }
}

}  // namespace lemvara
