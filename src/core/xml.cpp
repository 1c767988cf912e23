/*
 * Parses XML bytes with pugixml and reads the resulting documents. Both entry points go through
 * parseBytes, which turns a parser failure into an XmlError naming the source and the byte offset.
 * The lookup helpers look only at direct children and skip any node that is not an element.
 * getValue and nodeText pass each value through xml2txt after the parser has done its own entity
 * decoding.
 */
#include "core/xml.h"

#include "core/files.h"
#include "core/text.h"

namespace lemvara {

namespace {

// Entities and character references are resolved by the parser. Text made only of white
// space is kept when it is an element's only content (a blank comment stays blank) and
// dropped between child elements, so an indented element with children has no text.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

pugi::xml_document parseBytes(std::string_view bytes, std::string_view source) {
  // load_buffer copies the bytes into the document, so the buffer, such as the temporary result of
  // readBytes, need not outlive it.
  pugi::xml_document doc;
  pugi::xml_parse_result result =
      doc.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
  if (!result) {
    throw XmlError(std::string(source) + ": " + result.description() + " at offset " +
                   std::to_string(result.offset));
  }
  return doc;
}

}  // namespace

pugi::xml_document openXMLDocument(std::string_view path) {
  return parseBytes(readBytes(path), path);
}

pugi::xml_document parseXML(std::string_view text) {
  return parseBytes(text, "XML text");
}

pugi::xml_node getElement(pugi::xml_node node, std::string_view tag) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element && tag == child.name()) return child;
  }
  return {};
}

std::vector<pugi::xml_node> getElements(pugi::xml_node node, std::string_view tag) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element && tag == child.name()) out.push_back(child);
  }
  return out;
}

std::vector<pugi::xml_node> getChildren(pugi::xml_node node) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element) out.push_back(child);
  }
  return out;
}

std::string getValue(pugi::xml_node element, std::string_view attribute) {
  pugi::xml_attribute attr = element.attribute(std::string(attribute).c_str());
  if (!attr) return {};
  return xml2txt(attr.value());
}

std::optional<std::string> nodeText(pugi::xml_node node) {
  // A CDATA child is node_cdata, not node_pcdata, so an element holding only CDATA also gives
  // nullopt.
  if (!node || !node.first_child()) return std::string();
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata) return xml2txt(child.value());
  }
  return std::nullopt;
}

std::string txt2xml(std::string_view text) {
  // "&" is replaced first so the "&" of entities added later is not escaped again: "<" gives
  // "&lt;", not "&amp;lt;".
  std::string out = replaceAll(text, "&", "&amp;");
  out = replaceAll(out, "<", "&lt;");
  out = replaceAll(out, ">", "&gt;");
  out = replaceAll(out, "\"", "&quot;");
  out = replaceAll(out, "'", "&apos;");
  return replaceAll(out, "%", "&#37;");
}

std::string xml2txt(std::string_view text) {
  std::string out = replaceAll(text, "&lt;", "<");
  out = replaceAll(out, "&gt;", ">");
  out = replaceAll(out, "&quot;", "\"");
  out = replaceAll(out, "&apos;", "'");
  // "&amp;" is undone last so one call decodes one level: "&amp;lt;" gives "&lt;", not "<".
  return replaceAll(out, "&amp;", "&");
}

}  // namespace lemvara
