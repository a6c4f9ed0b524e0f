#pragma once
// A small document model for XML held as UTF-16 text: a tree of XmlNode objects with attributes,
// a lenient reader that builds the tree from a text, lookups by name, copying, and a writer that
// turns a tree back into text. Descriptions of version-3 external modules have an XML form read
// through it (hosting/module_info3.h).
//
// The reader has no document type or namespace handling and knows exactly the five entities of
// its table. It records the first error (code, message, position) in the options and stops;
// everything it reads is bounds-checked, and elements nested deeper than kMaxDepth are refused,
// so hostile text gives an error, never a crash.
//
// Any thread; a document and its nodes are used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text.h"

class XmlDocument;
class XmlNode;

// One entity of a table: the character, the entity text (up to 11 units, zero-padded) and its
// length.
struct XmlEntity {
  char16_t character;
  char16_t text[11];
  int32_t length;
};

static_assert(sizeof(XmlEntity) == 28, "an entry of 28 bytes");

class XmlEntityTable {
 public:
  XmlEntityTable() = default;
  explicit XmlEntityTable(std::vector<XmlEntity> entries) : entries_(std::move(entries)) {}
  // "&amp;", "&quot;", "&apos;", "&lt;", "&gt;".
  static const XmlEntityTable& standard();

  const std::vector<XmlEntity>& entries() const { return entries_; }
  // Each entity text where it starts becomes its character.
  CString decode(CStringView s) const;
  // Each character of the table becomes its entity text (the text itself when none is there).
  CString encode(CStringView s) const;

 private:
  std::vector<XmlEntity> entries_;
};

// One record serves reading and writing.
struct XmlOptions {
  // Reading: white space around attribute values and text is trimmed. Writing: indentation.
  bool trim = true;
  // Reading: entity references are decoded. Writing: special characters are encoded.
  bool entities = true;
  // Written around attribute values.
  char16_t quote = u'"';
  const XmlEntityTable* table = &XmlEntityTable::standard();
  // Reading: makes the next character literal and is dropped from values (0: none).
  char16_t escape = 0;
  // Reading: a closing tag of another element is skipped instead of being an error.
  bool tolerant = false;

  // The first error of a read: its code (1 to 5), its message and its position in the text.
  bool error = false;
  size_t errorPosition = 0;
  int32_t errorCode = 0;
  CString errorText;

  // The writer's indentation depth.
  int32_t depth = 0;
};

// Errors the reader records.
enum XmlError : int32_t {
  XML_ERROR_NOT_CLOSED = 1,         // "/" in a start tag without ">"
  XML_ERROR_CLOSE_TAG = 2,          // a closing tag whose name runs to the end of the text
  XML_ERROR_NOT_WELL_FORMED = 3,    // a closing tag of another element
  XML_ERROR_ATTRIBUTE = 4,          // an attribute name running to the end of the text
  XML_ERROR_NESTED_TOO_DEEPLY = 5,  // more than XmlNode::kMaxDepth elements inside each other
};

// The options reading and writing use when a caller gives none: trim and entities on, quote '"',
// the standard table, no escape character.
const XmlOptions& xml_default_options();

class XmlAttribute {
 public:
  XmlAttribute(CString name, CString value, XmlNode* element = nullptr)
      : name(std::move(name)), value(std::move(value)), element(element) {}
  // name="value" and one space; the value entity-encoded when the options say so (null
  // options: not encoded, quote '"').
  CString toText(const XmlOptions* options) const;

  CString name;
  CString value;
  XmlNode* element;
};

enum XmlNodeKind : int32_t {
  XML_ELEMENT = 0,
  XML_PROCESSING_INSTRUCTION = 1,
  XML_COMMENT = 2,
  XML_CDATA = 3,
  XML_DOCUMENT = 4,
};

class XmlNode {
 public:
  // Elements nested deeper than this are refused (XML_ERROR_NESTED_TOO_DEEPLY).
  static constexpr int32_t kMaxDepth = 256;
  static constexpr size_t npos = static_cast<size_t>(-1);

  explicit XmlNode(CString name = {}, CString value = {});
  virtual ~XmlNode();
  XmlNode(const XmlNode&) = delete;
  XmlNode& operator=(const XmlNode&) = delete;

  // ---- Building and editing ----
  // A new child element, appended; answers it.
  XmlNode* addChild(CString name, CString value = {});
  // A copy of the node's tree, appended; answers it.
  XmlNode* addChildCopy(const XmlNode& node);
  // Adopts the node as the last child (its parent and document become this node's).
  XmlNode* appendChild(std::unique_ptr<XmlNode> node);
  XmlAttribute* appendAttribute(std::unique_ptr<XmlAttribute> attribute);
  XmlAttribute* addAttribute(CString name, CString value);
  // Delete the first matching entry; false when there is none.
  bool removeChild(const XmlNode* node);
  bool removeAttribute(const XmlAttribute* attribute);
  // Deletes every child and attribute.
  void clear();
  // Name, value, kind, parent, document and the attributes.
  void copyFrom(const XmlNode& node);
  // The same and every descendant.
  void copyTree(const XmlNode& node);
  // Clears, then copies the tree.
  void assign(const XmlNode& node);

  // ---- Lookups (names compared exactly, case included) ----
  XmlAttribute* findAttribute(CStringView name) const;
  // The value, or null when there is no such attribute.
  const CString* getAttributeValue(CStringView name) const;
  XmlNode* findChild(CStringView name) const;
  const CString* getChildValue(CStringView name) const;
  XmlAttribute* findChildAttribute(CStringView child, CStringView attribute) const;
  const CString* getChildAttributeValue(CStringView child, CStringView attribute) const;
  // Depth first, children in order, each before its own descendants.
  XmlNode* findDescendant(CStringView name) const;
  std::vector<XmlNode*> getChildren() const;
  std::vector<XmlNode*> getChildrenNamed(CStringView name) const;
  // An element: its children's texts (default options) and its own value (encoded when the
  // document's options say so); a CDATA section its value; a document its children's texts;
  // comments and processing instructions nothing.
  CString getText() const;
  CString getChildText(CStringView name) const;

  // ---- Reading ----
  // Parses one element (with what it holds) from `pos`; answers the position after it, or npos
  // on failure (an error is then recorded unless the text simply has no element). `depth`
  // counts the elements this one lies in.
  size_t parse(CStringView text, size_t pos, XmlOptions& options, int32_t depth = 0);

  CString name;
  CString value;
  XmlNode* parent = nullptr;
  std::vector<std::unique_ptr<XmlNode>> children;
  std::vector<std::unique_ptr<XmlAttribute>> attributes;
  int32_t kind = XML_ELEMENT;
  XmlDocument* document = nullptr;

 private:
  friend class XmlReader;
};

class XmlDocument : public XmlNode {
 public:
  XmlDocument();

  // Reads the text: the root element with what precedes it (processing instructions, comments,
  // CDATA sections) and what follows it. Answers the position after what was read, or npos on
  // failure: the options' error fields tell which (a text without '<' fails without an error).
  // Null options: the document's own.
  size_t load(CStringView text, XmlOptions* options = nullptr);
  // The first element child (the root), or null.
  XmlNode* root() const;

  XmlOptions options;
};

// The node as text (null options: no indentation, no entity encoding). The options' depth is
// raised and lowered around elements with children.
CString xml_write(const XmlNode& node, XmlOptions* options);
// The standard table's decoding and encoding.
CString xml_decode_entities(CStringView s);
CString xml_encode_entities(CStringView s);
// True when the text is empty after trimming white space.
bool xml_is_blank(CStringView s);
