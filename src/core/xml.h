// A thin layer over pugixml for the system's XML files (schemes, project files).
// Values read through getValue and nodeText get a second decoding with xml2txt, so a
// value stored as "&amp;lt;" reads back as "<".
#pragma once

#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lemvara {

// Thrown when an XML file cannot be read or parsed; the message names the file and place.
class XmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the file; throws XmlError (or FileError for a missing file).
pugi::xml_document openXMLDocument(std::string_view path);
// Parses XML text; throws XmlError.
pugi::xml_document parseXML(std::string_view text);

// First direct child element with exactly that name, or an empty node (tests false).
pugi::xml_node getElement(pugi::xml_node node, std::string_view tag);
// All direct child elements with that name, in document order.
std::vector<pugi::xml_node> getElements(pugi::xml_node node, std::string_view tag);
// All direct child elements in document order.
std::vector<pugi::xml_node> getChildren(pugi::xml_node node);
// The attribute's value through xml2txt; empty when absent.
std::string getValue(pugi::xml_node element, std::string_view attribute);
// Empty text for a missing node or one without children; the first text child through
// xml2txt; nullopt when the node has children but no text child.
std::optional<std::string> nodeText(pugi::xml_node node);

// "&" "<" ">" '"' "'" "%" -> "&amp;" "&lt;" "&gt;" "&quot;" "&apos;" "&#37;", in that order.
std::string txt2xml(std::string_view text);
// "&lt;" "&gt;" "&quot;" "&apos;" then "&amp;" back to characters; "&#37;" is untouched.
std::string xml2txt(std::string_view text);

}  // namespace lemvara
