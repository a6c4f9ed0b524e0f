// The XML document model: reading (quotes and escapes, entities, comments, sections, processing
// instructions, the four errors and the nesting bound), lookups, copies and writing back.

#include <gtest/gtest.h>

#include "hosting/xml_document.h"

namespace {

std::string u8(CStringView s) { return text::to_utf8(s); }

// Loads with the given options (the document's own when null); answers the document.
std::unique_ptr<XmlDocument> load(CStringView text, XmlOptions* options = nullptr,
                                  size_t* end = nullptr) {
  auto d = std::make_unique<XmlDocument>();
  const size_t r = d->load(text, options);
  if (end) *end = r;
  return d;
}

TEST(XmlReader, ReadsElementsAttributesTextAndWhatSurroundsTheRoot) {
  const CString text =
      u"<?xml version=\"1.0\"?>\n<!-- about -->\n<plugin id=\"7\" name='Echo' bare=x>\n"
      u"  <pin id=\"1\"/>\n  <group><pin id=\"2\">  two  </pin></group>\n"
      u"  <![CDATA[raw <stuff>]]>\n</plugin>\n<!-- after -->";
  size_t end = 0;
  auto d = load(text, nullptr, &end);
  ASSERT_NE(end, XmlNode::npos) << u8(d->options.errorText);
  EXPECT_EQ(end, text.size());
  // Document level: the instruction, the comment before the root, the root, the comment after.
  ASSERT_EQ(d->children.size(), 4u);
  EXPECT_EQ(d->children[0]->kind, XML_PROCESSING_INSTRUCTION);
  EXPECT_EQ(d->children[0]->name, u"");  // "<?xml ..." has an empty name
  ASSERT_NE(d->children[0]->getAttributeValue(u"version"), nullptr);
  EXPECT_EQ(*d->children[0]->getAttributeValue(u"version"), u"1.0");
  EXPECT_EQ(d->children[1]->name, u"#COMMENT");
  EXPECT_EQ(d->children[1]->value, u" about ");
  EXPECT_EQ(d->children[3]->value, u" after ");
  XmlNode* root = d->root();
  ASSERT_EQ(root, d->children[2].get());
  EXPECT_EQ(root->name, u"plugin");
  EXPECT_EQ(*root->getAttributeValue(u"id"), u"7");
  EXPECT_EQ(*root->getAttributeValue(u"name"), u"Echo");
  EXPECT_EQ(*root->getAttributeValue(u"bare"), u"x");
  EXPECT_EQ(root->getAttributeValue(u"missing"), nullptr);
  // Children in order; the section inside the element is a child of it.
  ASSERT_EQ(root->children.size(), 3u);
  EXPECT_EQ(root->children[2]->name, u"#CDATA");
  EXPECT_EQ(root->children[2]->value, u"raw <stuff>");
  EXPECT_EQ(root->getChildrenNamed(u"pin").size(), 1u);
  XmlNode* deep = root->findDescendant(u"pin");
  EXPECT_EQ(*deep->getAttributeValue(u"id"), u"1");  // each child before its own descendants
  EXPECT_EQ(root->getChildAttributeValue(u"group", u"id"), nullptr);
  EXPECT_EQ(root->findChild(u"group")->findChild(u"pin")->value, u"two");  // text trimmed
}

TEST(XmlReader, ABackslashKeepsAQuoteInsideAValueAndTheEscapeOptionDropsIt) {
  const CString text = u"<a v='it\\'s' w=\"say \\\"hi\\\"\">x\\<y</a>";
  auto plain = load(text);
  ASSERT_NE(plain->root(), nullptr);
  EXPECT_EQ(u8(*plain->root()->getAttributeValue(u"v")), "it\\'s");
  EXPECT_EQ(u8(*plain->root()->getAttributeValue(u"w")), "say \\\"hi\\\"");
  // The element's text does not end at an escaped '<'.
  EXPECT_EQ(u8(plain->root()->value), "x\\<y");

  XmlOptions escaped;
  escaped.escape = u'\\';
  auto dropped = load(text, &escaped);
  ASSERT_NE(dropped->root(), nullptr);
  EXPECT_EQ(u8(*dropped->root()->getAttributeValue(u"v")), "it's");
  EXPECT_EQ(u8(*dropped->root()->getAttributeValue(u"w")), "say \"hi\"");
  EXPECT_EQ(u8(dropped->root()->value), "x<y");
}

TEST(XmlReader, EntitiesReadAsTheirCharactersAndAreWrittenBack) {
  const CString text =
      u"<a v=\"1 &lt; 2 &amp;&amp; &quot;x&quot;\">&lt;&amp;&gt;&apos;&unknown;</a>";
  auto on = load(text);
  ASSERT_NE(on->root(), nullptr);
  EXPECT_EQ(u8(*on->root()->getAttributeValue(u"v")), "1 < 2 && \"x\"");
  EXPECT_EQ(u8(on->root()->value), "<&>'&unknown;");

  XmlOptions off;
  off.entities = false;
  auto raw = load(text, &off);
  EXPECT_EQ(u8(raw->root()->value), "&lt;&amp;&gt;&apos;&unknown;");

  XmlOptions write;
  write.trim = false;  // no indentation
  EXPECT_EQ(u8(xml_write(*on->root(), &write)),
            "<a v=\"1 &lt; 2 &amp;&amp; &quot;x&quot;\" >&lt;&amp;&gt;&apos;&amp;unknown;</a>");
  // Without options nothing is encoded.
  EXPECT_EQ(u8(xml_write(*on->root(), nullptr)), "<a v=\"1 < 2 && \"x\"\" ><&>'&unknown;</a>");
  EXPECT_EQ(xml_encode_entities(u"plain"), u"plain");
  EXPECT_EQ(xml_decode_entities(xml_encode_entities(u"<&\"'>")), u"<&\"'>");
}

TEST(XmlReader, WhatIsNotThereMakesNoNode) {
  // A comment, section or instruction without its end is not one: the reader goes on as if
  // an element began there, and such text ends in an attribute error.
  struct Case {
    const char16_t* text;
    bool loads;
    size_t children;  // of the document
    int32_t error;
  } cases[] = {
      {u"no markup at all", false, 0, 0},
      {u"", false, 0, 0},
      {u"<!-- never closed", false, 0, XML_ERROR_ATTRIBUTE},
      {u"<a/><!-- never closed", true, 1, 0},  // the rest after the root is left alone
      {u"<![CDATA[ never closed", false, 0, XML_ERROR_ATTRIBUTE},
      {u"<? never closed", false, 0, XML_ERROR_ATTRIBUTE},
      {u"<?p", false, 0, 0},                   // the name is never read past the text
      {u"<a><b>open at the end", true, 1, 0},  // an unclosed element simply ends
  };
  for (const Case& c : cases) {
    size_t end = 0;
    auto d = load(c.text, nullptr, &end);
    EXPECT_EQ(end != XmlNode::npos, c.loads) << u8(c.text);
    EXPECT_EQ(d->children.size(), c.children) << u8(c.text);
    for (const auto& child : d->children) EXPECT_NE(child->name, u"#COMMENT") << u8(c.text);
    EXPECT_EQ(d->options.errorCode, c.error) << u8(c.text) << ": " << u8(d->options.errorText);
  }
}

// Instructions before a comment that is never closed are read once: the element is read from the
// unclosed comment on (reading them again as elements, one level deeper each time, made the time
// and memory grow with the square of the text).
TEST(XmlReader, InstructionsBeforeAnUnclosedCommentAreReadOnce) {
  CString text = u"<r>";
  for (int i = 0; i < 50; ++i) text += u"<?xml-i a=\"1\"?>";
  text += u"<!-- never closed <e/>";
  auto d = load(text);
  ASSERT_NE(d->root(), nullptr);
  size_t instructions = 0;
  for (const auto& child : d->children) instructions += child->kind == XML_PROCESSING_INSTRUCTION;
  EXPECT_EQ(instructions, 50u);
  // No element was made of an instruction.
  std::vector<const XmlNode*> todo{d->root()};
  while (!todo.empty()) {
    const XmlNode* n = todo.back();
    todo.pop_back();
    EXPECT_NE(n->name.substr(0, 1), u"?") << u8(n->name);
    for (const auto& c : n->children) todo.push_back(c.get());
  }
}

TEST(XmlReader, RecordsTheFirstErrorWithItsCodeAndMessage) {
  struct Case {
    const char16_t* text;
    int32_t code;
    const char* message;
  } cases[] = {
      {u"<a/ b>", 1, "Element must be closed."},
      {u"<a>text</a", 2, "it must be closed with </a>"},
      {u"<a><b></c></a>", 3, "'<b> ... </c>' is not wel-formed."},
      {u"<a x=\"1\" broken", 4, "<a> attribute has error "},
  };
  for (const Case& c : cases) {
    size_t end = 0;
    auto d = load(c.text, nullptr, &end);
    EXPECT_EQ(end, XmlNode::npos) << u8(c.text);
    EXPECT_TRUE(d->options.error) << u8(c.text);
    EXPECT_EQ(d->options.errorCode, c.code) << u8(c.text);
    EXPECT_EQ(u8(d->options.errorText), c.message) << u8(c.text);
    EXPECT_EQ(d->root(), nullptr) << u8(c.text);
  }
  // Only the first error is kept.
  XmlOptions o;
  XmlNode node;
  EXPECT_EQ(node.parse(u"<a/ >", 0, o), XmlNode::npos);
  EXPECT_EQ(node.parse(u"<a></b>", 0, o), XmlNode::npos);
  EXPECT_EQ(o.errorCode, 1);
  // A tolerant read skips the stray closing tag.
  XmlOptions tolerant;
  tolerant.tolerant = true;
  auto d = load(u"<a><b>in b</c></b></a>", &tolerant);
  ASSERT_NE(d->root(), nullptr);
  EXPECT_EQ(d->root()->findChild(u"b")->value, u"in b");
}

TEST(XmlReader, RefusesElementsNestedDeeperThanTheBound) {
  auto nested = [](int n) {
    CString t;
    for (int i = 0; i < n; ++i) t += u"<e>";
    for (int i = 0; i < n; ++i) t += u"</e>";
    return t;
  };
  auto fine = load(nested(XmlNode::kMaxDepth));
  EXPECT_NE(fine->root(), nullptr);
  auto deep = load(nested(XmlNode::kMaxDepth + 1));
  EXPECT_EQ(deep->root(), nullptr);
  EXPECT_EQ(deep->options.errorCode, XML_ERROR_NESTED_TOO_DEEPLY);
}

TEST(XmlWriter, EmptyElementsRoundTripAndIndentationFollowsTheDepth) {
  auto d = load(u"<a x=\"1\"/>");
  ASSERT_NE(d->root(), nullptr);
  EXPECT_TRUE(d->root()->value.empty());
  EXPECT_TRUE(d->root()->children.empty());
  EXPECT_EQ(u8(xml_write(*d->root(), nullptr)), "<a x=\"1\" />");

  XmlNode parent(u"a");
  parent.addChild(u"b");
  XmlOptions indent;  // trim on: indentation
  EXPECT_EQ(u8(xml_write(parent, &indent)), "\r\n<a>\r\n\t<b/>\r\n</a>");
  EXPECT_EQ(indent.depth, 0);
  // A value after children sits on its own line one level in.
  parent.value.assign(1, u'v');
  parent.children[0]->addChild(u"c");
  EXPECT_EQ(u8(xml_write(parent, &indent)),
            "\r\n<a>\r\n\t<b>\r\n\t\t<c/>\r\n\t</b>\r\n\tv\r\n</a>");
  // A whole document: instruction (named from the fifth character on), comment, section, root.
  auto doc = load(u"<?xml a=\"1\"?><!--c--><r><![CDATA[d]]></r>");
  XmlOptions flat;
  flat.trim = false;
  EXPECT_EQ(u8(xml_write(*doc, &flat)), "<? a=\"1\" ?><!--c--><r><![CDATA[d]]></r>");
  doc->removeChild(doc->children[0].get());
  // What is written reads back the same.
  auto again = load(xml_write(*doc, &flat));
  EXPECT_EQ(u8(xml_write(*again, &flat)), u8(xml_write(*doc, &flat)));
}

TEST(XmlNode, CopiesEditsAndTexts) {
  auto d = load(u"<a k=\"v\"><b>one</b><b>two</b></a>");
  XmlNode copy;
  copy.assign(*d->root());
  ASSERT_EQ(copy.children.size(), 2u);
  EXPECT_EQ(copy.children[1]->value, u"two");
  EXPECT_EQ(*copy.getAttributeValue(u"k"), u"v");
  EXPECT_NE(copy.children[0].get(), d->root()->children[0].get());
  EXPECT_TRUE(copy.removeChild(copy.children[0].get()));
  EXPECT_FALSE(copy.removeChild(d->root()));
  EXPECT_TRUE(copy.removeAttribute(copy.findAttribute(u"k")));
  EXPECT_EQ(copy.findAttribute(u"k"), nullptr);
  EXPECT_EQ(copy.getChildText(u"b"), u"two");
  XmlNode* added = copy.addChildCopy(*d->root());
  EXPECT_EQ(added->parent, &copy);
  EXPECT_EQ(added->children.size(), 2u);
  copy.clear();
  EXPECT_TRUE(copy.children.empty());
  EXPECT_TRUE(xml_is_blank(u" \t\r\n"));
  EXPECT_FALSE(xml_is_blank(u" x "));
}

}  // namespace
