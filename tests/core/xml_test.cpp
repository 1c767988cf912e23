/*
 * Tests the pugixml helpers on one sample scheme. The helpers look up direct child elements by
 * exact name, read attribute values and element text, escape text in both directions, and open
 * files with errors that name the path.
 */
#include "core/xml.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::TempDir;
using testing::writeFile;

// The sample escapes some text twice ("&amp;lt;"). It also holds a comment and CDATA, blank, empty
// and mixed-content elements for the node-text cases.
const char* const kScheme = R"(<?xml version="1.0" encoding="UTF-8"?>
<network name="MOOD">
  <system name="CLAUSE" entry="START">
    <feature name="declarative" comment="&amp;lt;main&amp;gt; &amp;amp; 50&#37;"/>
    <feature name="interrogative"/>
    <!-- not a child element -->
    <gloss>says &amp;quot;hi&amp;quot;</gloss>
  </system>
  <system name="POLARITY"/>
  <parent><child/></parent>
  <cdata><![CDATA[raw]]></cdata>
  <blank>  </blank>
  <empty></empty>
  <mixed><b/>after</mixed>
</network>
)";

TEST(Xml, ElementsChildrenAndValues) {
  pugi::xml_document doc = parseXML(kScheme);
  pugi::xml_node network = getElement(doc, "network");
  ASSERT_TRUE(network);
  EXPECT_FALSE(getElement(network, "feature"));  // only direct children count
  // Names are matched with case, so "Network" finds nothing.
  EXPECT_FALSE(getElement(network, "Network"));

  std::vector<pugi::xml_node> systems = getElements(network, "system");
  ASSERT_EQ(systems.size(), 2u);
  EXPECT_EQ(getValue(systems[0], "name"), "CLAUSE");
  EXPECT_EQ(getValue(systems[1], "name"), "POLARITY");
  EXPECT_EQ(getValue(systems[1], "entry"), "");
  EXPECT_TRUE(getElements(systems[1], "feature").empty());

  std::vector<pugi::xml_node> children = getChildren(systems[0]);
  ASSERT_EQ(children.size(), 3u);  // the comment is not an element
  EXPECT_STREQ(children[2].name(), "gloss");
  // network has seven element children; text and comments are not counted.
  EXPECT_EQ(getChildren(network).size(), 7u);

  // Parsed values get a second decoding: "&amp;lt;" in the file reads back as "<".
  EXPECT_EQ(getValue(children[0], "comment"), "<main> & 50%");
  EXPECT_EQ(nodeText(children[2]), "says \"hi\"");
}

TEST(Xml, NodeTextCases) {
  pugi::xml_document doc = parseXML(kScheme);
  pugi::xml_node network = getElement(doc, "network");
  EXPECT_EQ(nodeText(getElement(network, "parent")), std::nullopt);  // only elements
  EXPECT_EQ(nodeText(getElement(network, "cdata")), std::nullopt);   // only a CDATA section
  EXPECT_EQ(nodeText(getElement(network, "system")), std::nullopt);  // indented children
  EXPECT_EQ(nodeText(getElement(network, "empty")), "");
  // A null node from a failed lookup gives empty text, just as an empty element does.
  EXPECT_EQ(nodeText(getElement(network, "missing")), "");
  // Text made only of white space is kept as it is, not trimmed.
  EXPECT_EQ(nodeText(getElement(network, "blank")), "  ");
  // With mixed content, the text outside the child elements is returned.
  EXPECT_EQ(nodeText(getElement(network, "mixed")), "after");
}

TEST(Xml, EscapingOrder) {
  struct Case {
    const char* text;
    const char* xml;
  } cases[] = {
      {"50%", "50&#37;"},
      {"a&b", "a&amp;b"},
      {"<\"x\" 'y'>", "&lt;&quot;x&quot; &apos;y&apos;&gt;"},
      {"&lt;", "&amp;lt;"},
      {"", ""},
  };
  // txt2xml escapes "&" before the other characters, so the entities it writes are not escaped
  // again, and it writes "%" as &#37;.
  for (const Case& c : cases) EXPECT_EQ(txt2xml(c.text), c.xml) << c.text;
  // "&amp;" goes last, so an escaped escape is undone only once.
  EXPECT_EQ(xml2txt("&amp;lt;"), "&lt;");
  EXPECT_EQ(xml2txt("&lt;a&gt; &quot;&apos; &amp;amp;"), "<a> \"' &amp;");
  // xml2txt leaves the numeric reference &#37; undecoded.
  EXPECT_EQ(xml2txt("50&#37;"), "50&#37;");
  EXPECT_EQ(xml2txt(txt2xml("a<b>&\"'")), "a<b>&\"'");
}

TEST(Xml, OpenDocumentAndErrors) {
  TempDir dir;
  std::string good = writeFile(dir, "Schemes/MOOD.xml", kScheme);
  pugi::xml_document doc = openXMLDocument(good);
  EXPECT_EQ(getValue(getElement(doc, "network"), "name"), "MOOD");

  std::string bad = writeFile(dir, "bad.xml", "<network><system></network>");
  try {
    openXMLDocument(bad);
    FAIL() << "no error for a broken file";
  } catch (const XmlError& e) {
    std::string message = e.what();
    // The error message must name the file and give an offset into it.
    EXPECT_NE(message.find(bad), std::string::npos) << message;
    EXPECT_NE(message.find("offset"), std::string::npos) << message;
  }
  // A missing file raises FileError, not XmlError; a broken string passed to parseXML raises
  // XmlError.
  EXPECT_THROW(openXMLDocument(dir / "missing.xml"), FileError);
  EXPECT_THROW(parseXML("<a>"), XmlError);
}

}  // namespace
}  // namespace lemvara
