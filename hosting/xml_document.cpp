/*
 * Reads XML text into a tree of nodes and writes such a tree back as text. XmlDocument::load makes
 * an XmlReader, whose parse calls itself for nested elements, misc for instructions, comments and
 * CDATA, and attributes for the inside of a tag; they hand positions in the text to one another,
 * npos meaning that the read ended without a result. A node owns its children and attributes,
 * while parent and document are plain links set on appending. XmlOptions steer both directions,
 * receive the reader's error, and carry the depth the writer counts as it descends.
 */
#include "hosting/xml_document.h"

#include <algorithm>

namespace {

bool is_space(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

// Characters other than A to Z stay as they are. startsWithNoCase and findMarker fold the text
// this way but not the marker, so markers must be given in lower case.
char16_t lower_ascii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

CStringView trimmed(CStringView s) {
  size_t a = 0, b = s.size();
  while (a < b && is_space(s[a])) ++a;
  while (b > a && is_space(s[b - 1])) --b;
  return s.substr(a, b - a);
}

XmlEntity entity(char16_t c, const char16_t* text) {
  XmlEntity e{c, {}, 0};
  while (text[e.length]) {
    e.text[e.length] = text[e.length];
    ++e.length;
  }
  return e;
}

CString tabs(int32_t n) { return CString(static_cast<size_t>(std::max(n, 0)), u'\t'); }

}  // namespace

// ---------------------------------------------------------------------------- entities

const XmlEntityTable& XmlEntityTable::standard() {
  static const XmlEntityTable table({entity(u'&', u"&amp;"), entity(u'"', u"&quot;"),
                                     entity(u'\'', u"&apos;"), entity(u'<', u"&lt;"),
                                     entity(u'>', u"&gt;")});
  return table;
}

// One pass whose output is not looked at again: with the standard table "&amp;lt;" matches the 5
// characters of "&amp;" at index 0, goes on at 5 and gives "&lt;", not "<". An ampersand that
// starts no entry of the table is copied as it is.
CString XmlEntityTable::decode(CStringView s) const {
  CString out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const XmlEntity* found = nullptr;
    if (s[i] == u'&') {
      for (const XmlEntity& e : entries_) {
        // An entry without text is passed over: it would match at any ampersand and i would not
        // advance. compare clips at the end of s, so a cut-off entity simply differs.
        if (e.length > 0 && s.compare(i, static_cast<size_t>(e.length),
                                      CStringView(e.text, static_cast<size_t>(e.length))) == 0) {
          found = &e;
          break;
        }
      }
    }
    if (found) {
      out += found->character;
      i += static_cast<size_t>(found->length);
    } else {
      out += s[i++];
    }
  }
  return out;
}

// The ampersand of an existing entity is encoded as well: "&lt;" becomes "&amp;lt;", which decode
// turns back into "&lt;".
CString XmlEntityTable::encode(CStringView s) const {
  auto entityOf = [this](char16_t c) -> const XmlEntity* {
    for (const XmlEntity& e : entries_)
      if (e.character == c) return &e;
    return nullptr;
  };
  if (std::none_of(s.begin(), s.end(), [&](char16_t c) { return entityOf(c) != nullptr; }))
    return CString(s);
  CString out;
  for (char16_t c : s) {
    if (const XmlEntity* e = entityOf(c)) {
      out.append(e->text, static_cast<size_t>(e->length));
    } else {
      out += c;
    }
  }
  return out;
}

CString xml_decode_entities(CStringView s) { return XmlEntityTable::standard().decode(s); }
CString xml_encode_entities(CStringView s) { return XmlEntityTable::standard().encode(s); }
bool xml_is_blank(CStringView s) { return trimmed(s).empty(); }

const XmlOptions& xml_default_options() {
  static const XmlOptions options;
  return options;
}

// ---------------------------------------------------------------------------- the reader

// One read over one text. Positions are indices into the text; npos is "null".
class XmlReader {
 public:
  static constexpr size_t npos = XmlNode::npos;

  XmlReader(CStringView text, XmlOptions& options) : t_(text), o_(options) {}

  size_t parse(XmlNode& node, size_t pos, int32_t depth);
  // Processing instructions, comments and CDATA sections. npos: an end marker is missing, and
  // `stopped` receives where the unfinished one starts (what came before it stays read);
  // `section` is set when a comment or section inside an element ended the call.
  size_t misc(XmlNode& node, size_t pos, bool& section, size_t& stopped);

 private:
  bool startsWithNoCase(size_t pos, CStringView marker) const {
    if (pos > t_.size() || t_.size() - pos < marker.size()) return false;
    for (size_t i = 0; i < marker.size(); ++i)
      if (lower_ascii(t_[pos + i]) != marker[i]) return false;
    return true;
  }
  size_t skipSpace(size_t pos) const {
    while (pos < t_.size() && is_space(t_[pos])) ++pos;
    return pos;
  }
  // The first place from `pos` where the marker starts (escape characters passed over in the
  // comparison); `end` receives the position after it. npos when there is none. `noneFrom` is
  // the marker's own record of where no more of it starts: a text with many openers and no end
  // marker is searched once, not once per opener.
  size_t findMarker(size_t pos, CStringView marker, size_t& end, size_t& noneFrom) const;
  // The next '<' from `pos`, a backslash making the character after it literal; the end of the
  // text when there is none.
  size_t findTextEnd(size_t pos) const {
    while (pos < t_.size() && t_[pos] != u'<') pos += t_[pos] == u'\\' ? 2 : 1;
    return std::min(pos, t_.size());
  }
  // A value as it is stored: trimmed, its escape characters dropped (the character after each
  // kept), entities decoded, as the options say.
  CString valueOf(CStringView raw) const;
  size_t attributes(XmlNode& node, size_t pos, size_t until);
  size_t processingInstruction(XmlNode& node, size_t pos);
  size_t section(XmlNode& node, size_t pos, CStringView open, CStringView close, int32_t kind,
                 const char16_t* name, size_t& noneFrom);
  // Keeps the first error: once o_.error is set, later calls leave code, position and text alone.
  void fail(int32_t code, size_t pos, CString text) {
    if (o_.error) return;
    o_.error = true;
    o_.errorCode = code;
    o_.errorPosition = pos;
    o_.errorText = std::move(text);
  }
  // False for the root, whose parent is the document, and for a node without a parent; misc then
  // reads on through several comments instead of returning after the first.
  static bool insideElement(const XmlNode& node) {
    return node.parent && node.parent->kind != XML_DOCUMENT;
  }

  CStringView t_;
  XmlOptions& o_;
  // Where no "?>", "-->" or "]]>" starts any more (npos: not known yet).
  size_t noInstructionEnd_ = npos;
  size_t noCommentEnd_ = npos;
  size_t noSectionEnd_ = npos;
};

// With a backslash as escape, "-\->" matches "-->": k counts marker characters while j runs over
// the text and stops at i + 4, which is why the end is handed back apart from the start.
size_t XmlReader::findMarker(size_t pos, CStringView marker, size_t& end, size_t& noneFrom) const {
  const char16_t esc = o_.escape;
  // Whether a marker starts at a place does not depend on where the search began.
  const size_t limit = std::min(noneFrom, t_.size());
  for (size_t i = pos; i < limit; ++i) {
    if (esc && t_[i] == esc) continue;
    size_t j = i, k = 0;
    while (k < marker.size() && j < t_.size()) {
      if (esc && t_[j] == esc) {
        ++j;
        continue;
      }
      if (lower_ascii(t_[j]) != marker[k]) break;
      ++j;
      ++k;
    }
    if (k == marker.size()) {
      end = j;
      return i;
    }
  }
  // A failed search from 100 records 100: a later one from 300 ends at once, and one from 50 looks
  // at 50 to 99. This holds because each kind of marker has its own record.
  noneFrom = std::min(noneFrom, pos);
  return npos;
}

CString XmlReader::valueOf(CStringView raw) const {
  // Trimming looks at the raw text, then escapes are dropped, and entities are decoded last. With
  // trim on and a backslash as escape, " a\<b " gives "a<b". An escape character with nothing
  // after it is dropped.
  CStringView s = o_.trim ? trimmed(raw) : raw;
  CString v;
  v.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (o_.escape && s[i] == o_.escape) {
      if (++i >= s.size()) break;
    }
    v += s[i];
  }
  if (o_.entities) v = (o_.table ? *o_.table : XmlEntityTable::standard()).decode(v);
  return v;
}

size_t XmlReader::misc(XmlNode& node, size_t pos, bool& sectionFound, size_t& stopped) {
  sectionFound = false;
  stopped = npos;
  // A pass takes at most one instruction, one comment and one CDATA section, in that order. A
  // comment followed by an instruction needs a second pass; a pass that took nothing ends the
  // loop.
  for (bool consumed = true; consumed;) {
    consumed = false;
    pos = skipSpace(pos);
    if (startsWithNoCase(pos, u"<?")) {
      const size_t r = processingInstruction(node, pos);
      if (r == npos) {
        stopped = pos;
        return npos;
      }
      pos = r;
      consumed = true;
    }
    pos = skipSpace(pos);
    if (startsWithNoCase(pos, u"<!--")) {
      const size_t r = section(node, pos, u"<!--", u"-->", XML_COMMENT, u"#COMMENT", noCommentEnd_);
      if (r == npos) {
        stopped = pos;
        return npos;
      }
      pos = r;
      consumed = true;
      // The node is then a child that parse made for this place. The comment has already gone to
      // its parent, so the position is handed back at once and the caller drops the nameless
      // child.
      if (insideElement(node)) {
        sectionFound = true;
        return pos;
      }
    }
    pos = skipSpace(pos);
    if (startsWithNoCase(pos, u"<![cdata[")) {
      const size_t r =
          section(node, pos, u"<![cdata[", u"]]>", XML_CDATA, u"#CDATA", noSectionEnd_);
      if (r == npos) {
        stopped = pos;
        return npos;
      }
      pos = r;
      consumed = true;
      if (insideElement(node)) {
        sectionFound = true;
        return pos;
      }
    }
  }
  return pos;
}

// The new node goes into the document's own list, however deep the instruction stands. Without a
// document the instruction is passed over and not kept.
size_t XmlReader::processingInstruction(XmlNode& node, size_t pos) {
  size_t after = 0;
  const size_t close = findMarker(pos + 2, u"?>", after, noInstructionEnd_);
  if (close == npos) return npos;
  if (!node.document) return after;
  auto pi = std::make_unique<XmlNode>();
  pi->kind = XML_PROCESSING_INSTRUCTION;
  // The name starts five characters after the '<' (so "<?xml version=..." has an empty one)
  // and never runs past the instruction.
  size_t n = std::min(pos + 5, close);
  const size_t nameStart = n;
  while (n < close && t_[n] != u' ' && t_[n] != u'?' && t_[n] != u'>') ++n;
  pi->name = CString(t_.substr(nameStart, n - nameStart));
  XmlNode* added = node.document->appendChild(std::move(pi));
  attributes(*added, n, close);
  return after;
}

size_t XmlReader::section(XmlNode& node, size_t pos, CStringView open, CStringView close,
                          int32_t kind, const char16_t* name, size_t& noneFrom) {
  size_t after = 0;
  const size_t end = findMarker(pos + open.size(), close, after, noneFrom);
  if (end == npos) return npos;
  auto made = std::make_unique<XmlNode>(name);
  made->kind = kind;
  made->value = CString(t_.substr(pos + open.size(), end - pos - open.size()));
  // The section belongs beside the node being read, not under it, so the parent gets it; with
  // neither parent nor document it is passed over.
  XmlNode* holder = node.parent ? node.parent : static_cast<XmlNode*>(node.document);
  if (holder) holder->appendChild(std::move(made));
  return after;
}

// Reads attributes from `pos` until '>' or '/' (until == npos), or until the position `until`.
size_t XmlReader::attributes(XmlNode& node, size_t pos, size_t until) {
  // There are two modes. For an element's tag the scan stops at '>' or '/', and running out of
  // text gives npos; for an instruction, stray ones are stepped over and the bound itself is the
  // answer.
  const bool bounded = until != npos;
  const size_t end = bounded ? until : t_.size();
  for (;;) {
    if (pos >= end) return bounded ? until : npos;
    pos = skipSpace(pos);
    if (pos >= end) return bounded ? until : npos;
    if (!bounded && (t_[pos] == u'>' || t_[pos] == u'/')) return pos;
    size_t n = pos;
    while (n < end && !is_space(t_[n]) && t_[n] != u'=' && t_[n] != u'>' && t_[n] != u'/') ++n;
    if (n == pos && t_[pos] != u'=') {  // no name here: step over the character
      ++pos;
      continue;
    }
    if (n >= end && !bounded) {
      fail(XML_ERROR_ATTRIBUTE, pos, u"<" + node.name + u"> attribute has error ");
      return npos;
    }
    XmlAttribute* attribute = node.addAttribute(CString(t_.substr(pos, n - pos)), CString());
    pos = skipSpace(n);
    if (pos >= end || t_[pos] != u'=') continue;
    pos = skipSpace(pos + 1);
    if (pos >= end) continue;
    size_t start = pos, stop = pos;
    if (t_[pos] == u'"' || t_[pos] == u'\'') {
      const char16_t quote = t_[pos];
      start = stop = pos + 1;
      while (stop < end && t_[stop] != quote) stop += t_[stop] == u'\\' ? 2 : 1;
      // A backslash as the last character carries stop one past the end. A quote that is never
      // closed takes everything up to end.
      stop = std::min(stop, end);
      pos = stop < end ? stop + 1 : end;
    } else {
      while (stop < end && t_[stop] != u' ' && t_[stop] != u'>') ++stop;
      pos = stop;
    }
    attribute->value = valueOf(t_.substr(start, stop - start));
  }
}

// Reads one element from the first '<' at or after pos and returns the position behind it, or
// npos. When node.name is still empty on return, the caller keeps nothing: a comment or CDATA
// section was taken and stored elsewhere, or an end tag was reached that the caller must read
// itself.
size_t XmlReader::parse(XmlNode& node, size_t pos, int32_t depth) {
  node.clear();
  node.name.clear();
  node.value.clear();
  pos = std::min(pos, t_.size());
  pos = t_.find(u'<', pos);
  if (pos == CStringView::npos) return npos;
  if (startsWithNoCase(pos, u"</")) return pos;
  // Each level is a recursive call, so this bound limits the call stack too.
  if (depth >= XmlNode::kMaxDepth) {
    fail(XML_ERROR_NESTED_TOO_DEEPLY, pos, u"Elements are nested too deeply.");
    return npos;
  }
  bool sectionFound = false;
  size_t stopped = npos;
  if (const size_t r = misc(node, pos, sectionFound, stopped); r != npos) {
    if (sectionFound) return r;
    pos = r;
  } else if (stopped != npos) {
    // The instructions before an unfinished one stay read (they are in the document once): the
    // element is read from the unfinished one on, so every position is read once.
    pos = stopped;
  }
  // What follows the instructions and comments must be an element.
  if (pos >= t_.size() || t_[pos] != u'<') {
    pos = t_.find(u'<', std::min(pos, t_.size()));
    if (pos == CStringView::npos) return npos;
    if (startsWithNoCase(pos, u"</")) return pos;
  }
  size_t n = pos + 1;
  while (n < t_.size() && t_[n] != u' ' && t_[n] != u'/' && t_[n] != u'>' && t_[n] != u'\t' &&
         t_[n] != u'\r' && t_[n] != u'\n')
    ++n;
  node.name = CString(t_.substr(pos + 1, n - pos - 1));
  pos = attributes(node, n, npos);
  if (pos == npos) return npos;
  // attributes returned at '>' or '/', so pos is a valid index. An empty element needs its two
  // closing characters side by side: "/ >" is an error.
  if (t_[pos] == u'/') {
    if (pos + 1 < t_.size() && t_[pos + 1] == u'>') return pos + 2;
    fail(XML_ERROR_NOT_CLOSED, pos, u"Element must be closed.");
    return npos;
  }
  ++pos;  // after '>'
  size_t textEnd = findTextEnd(pos);
  node.value = valueOf(t_.substr(pos, textEnd - pos));
  pos = textEnd;
  while (pos < t_.size()) {
    if (t_[pos] != u'<') {
      textEnd = findTextEnd(pos);
      // The first text that is not blank becomes the value: with "one" before a child and "two"
      // after it, "one" stays, while mere white space before the child gives way to "two".
      if (xml_is_blank(node.value)) node.value = valueOf(t_.substr(pos, textEnd - pos));
      pos = textEnd;
      continue;
    }
    if (startsWithNoCase(pos, u"</")) {
      size_t c = skipSpace(pos + 2);
      size_t e = c;
      while (e < t_.size() && t_[e] != u' ' && t_[e] != u'>') ++e;
      if (e >= t_.size()) {
        fail(XML_ERROR_CLOSE_TAG, pos, u"it must be closed with </" + node.name + u">");
        return npos;
      }
      const CStringView closing = t_.substr(c, e - c);
      if (closing == node.name) return e + 1;
      // A tolerant read steps over the stray end tag and leaves the element open for its own; if
      // that never comes, the end of the text closes it.
      if (!o_.tolerant) {
        fail(XML_ERROR_NOT_WELL_FORMED, pos,
             u"'<" + node.name + u"> ... </" + CString(closing) + u">' is not wel-formed.");
        return npos;
      }
      const size_t gt = t_.find(u'>', e);
      pos = gt == CStringView::npos ? t_.size() : gt + 1;
      continue;
    }
    auto child = std::make_unique<XmlNode>();
    // These links must stand before the call: section uses them to find the holder of a comment,
    // processingInstruction to find the document, and misc to tell a child from the root.
    child->parent = &node;
    child->document = node.document;
    child->kind = node.kind;
    const size_t r = parse(*child, pos, depth + 1);
    if (r == npos) return npos;
    if (!child->name.empty()) node.appendChild(std::move(child));
    // A child parse that consumed nothing (a lone "<" at the end) must not loop.
    pos = r > pos ? r : pos + 1;
  }
  return t_.size();
}

// ---------------------------------------------------------------------------- nodes

XmlNode::XmlNode(CString n, CString v) : name(std::move(n)), value(std::move(v)) {}

XmlNode::~XmlNode() = default;

XmlNode* XmlNode::addChild(CString n, CString v) {
  return appendChild(std::make_unique<XmlNode>(std::move(n), std::move(v)));
}

// The copy is complete before it is appended, so the source may lie in this same tree or be this
// very node. appendChild then replaces the parent link taken from the source.
XmlNode* XmlNode::addChildCopy(const XmlNode& node) {
  auto copy = std::make_unique<XmlNode>();
  copy->copyTree(node);
  return appendChild(std::move(copy));
}

// Takes ownership. The returned pointer stays good while the list grows, because the list holds
// pointers and the nodes themselves do not move.
XmlNode* XmlNode::appendChild(std::unique_ptr<XmlNode> node) {
  node->parent = this;
  node->document = kind == XML_DOCUMENT ? static_cast<XmlDocument*>(this) : document;
  children.push_back(std::move(node));
  return children.back().get();
}

XmlAttribute* XmlNode::appendAttribute(std::unique_ptr<XmlAttribute> attribute) {
  attribute->element = this;
  attributes.push_back(std::move(attribute));
  return attributes.back().get();
}

XmlAttribute* XmlNode::addAttribute(CString n, CString v) {
  return appendAttribute(std::make_unique<XmlAttribute>(std::move(n), std::move(v)));
}

// Looks for the address among the direct children and destroys the child with all below it; after
// true the given pointer must not be used again.
bool XmlNode::removeChild(const XmlNode* node) {
  auto it = std::find_if(children.begin(), children.end(),
                         [node](const auto& c) { return c.get() == node; });
  if (it == children.end()) return false;
  children.erase(it);
  return true;
}

bool XmlNode::removeAttribute(const XmlAttribute* attribute) {
  auto it = std::find_if(attributes.begin(), attributes.end(),
                         [attribute](const auto& a) { return a.get() == attribute; });
  if (it == attributes.end()) return false;
  attributes.erase(it);
  return true;
}

void XmlNode::clear() {
  children.clear();
  attributes.clear();
}

// Takes over the source's parent and document links without entering that parent's list, and
// leaves this node's children as they are. It empties the attributes before reading the source's,
// so copying a node onto itself would lose them; copyTree checks for that first.
void XmlNode::copyFrom(const XmlNode& node) {
  name = node.name;
  value = node.value;
  kind = node.kind;
  parent = node.parent;
  document = node.document;
  attributes.clear();
  for (const auto& a : node.attributes) addAttribute(a->name, a->value);
}

void XmlNode::copyTree(const XmlNode& node) {
  if (&node == this) return;
  copyFrom(node);
  children.clear();
  for (const auto& c : node.children) addChildCopy(*c);
}

void XmlNode::assign(const XmlNode& node) {
  if (&node == this) return;
  clear();
  copyTree(node);
}

// Names are compared exactly and the first match counts: addAttribute lets a name occur twice.
XmlAttribute* XmlNode::findAttribute(CStringView n) const {
  for (const auto& a : attributes)
    if (a->name == n) return a.get();
  return nullptr;
}

// Null tells a missing attribute from one with an empty value. The pointer leads into the
// attribute and ends with it.
const CString* XmlNode::getAttributeValue(CStringView n) const {
  XmlAttribute* a = findAttribute(n);
  return a ? &a->value : nullptr;
}

XmlNode* XmlNode::findChild(CStringView n) const {
  for (const auto& c : children)
    if (c->name == n) return c.get();
  return nullptr;
}

const CString* XmlNode::getChildValue(CStringView n) const {
  XmlNode* c = findChild(n);
  return c ? &c->value : nullptr;
}

XmlAttribute* XmlNode::findChildAttribute(CStringView child, CStringView attribute) const {
  XmlNode* c = findChild(child);
  return c ? c->findAttribute(attribute) : nullptr;
}

const CString* XmlNode::getChildAttributeValue(CStringView child, CStringView attribute) const {
  XmlAttribute* a = findChildAttribute(child, attribute);
  return a ? &a->value : nullptr;
}

// Searches depth first: if child a holds an x and is followed by a direct child x, the x inside a
// is found. The node itself is not tested.
XmlNode* XmlNode::findDescendant(CStringView n) const {
  for (const auto& c : children) {
    if (c->name == n) return c.get();
    if (XmlNode* d = c->findDescendant(n)) return d;
  }
  return nullptr;
}

std::vector<XmlNode*> XmlNode::getChildren() const {
  std::vector<XmlNode*> list;
  for (const auto& c : children) list.push_back(c.get());
  return list;
}

std::vector<XmlNode*> XmlNode::getChildrenNamed(CStringView n) const {
  std::vector<XmlNode*> list;
  for (const auto& c : children)
    if (c->name == n) list.push_back(c.get());
  return list;
}

CString XmlNode::getText() const {
  // A copy, because xml_write needs options it can change: write_node counts the depth in them.
  XmlOptions defaults = xml_default_options();
  switch (kind) {
    case XML_ELEMENT: {
      CString out;
      for (const auto& c : children) out += xml_write(*c, &defaults);
      const XmlOptions& own = document ? document->options : xml_default_options();
      // An element has one value with no recorded place among its children, so it follows them
      // all, even when the text stood in front of a child.
      if (!value.empty()) out += own.entities ? xml_encode_entities(value) : value;
      return out;
    }
    case XML_CDATA: return value;
    case XML_DOCUMENT: {
      CString out;
      for (const auto& c : children) out += xml_write(*c, &defaults);
      return out;
    }
    default: return {};
  }
}

CString XmlNode::getChildText(CStringView n) const {
  XmlNode* c = findChild(n);
  return c ? c->getText() : CString();
}

// The reader lives for this one call: it refers to text and options without copying them, and its
// records of missing end markers hold for this text alone.
size_t XmlNode::parse(CStringView text, size_t pos, XmlOptions& options, int32_t depth) {
  XmlReader reader(text, options);
  return reader.parse(*this, pos, depth);
}

// ---------------------------------------------------------------------------- documents

XmlDocument::XmlDocument() {
  // appendChild goes by kind when it hands children their document, so both fields are set before
  // anything can be added.
  kind = XML_DOCUMENT;
  document = this;
}

size_t XmlDocument::load(CStringView text, XmlOptions* given) {
  XmlOptions& o = given ? *given : options;
  XmlReader reader(text, o);
  auto root = std::make_unique<XmlNode>();
  root->parent = this;
  root->document = this;
  // The root is linked to the document but not yet in its list: instructions and comments in front
  // of it are added during this call, and appending the root afterwards keeps the order of the
  // text.
  const size_t end = reader.parse(*root, 0, 0);
  if (end == npos) return npos;
  appendChild(std::move(root));
  bool section = false;
  size_t stopped = npos;
  // Reads what follows the root. An unfinished section there does not undo the load: the position
  // behind the root is returned instead.
  const size_t after = reader.misc(*children.back(), end, section, stopped);
  return after == npos ? end : after;
}

XmlNode* XmlDocument::root() const {
  for (const auto& c : children)
    if (c->kind == XML_ELEMENT) return c.get();
  return nullptr;
}

// ---------------------------------------------------------------------------- writing

CString XmlAttribute::toText(const XmlOptions* o) const {
  const char16_t quote = o ? o->quote : u'"';
  CString out = name;
  out += u'=';
  out += quote;
  out +=
      o && o->entities ? (o->table ? *o->table : XmlEntityTable::standard()).encode(value) : value;
  out += quote;
  // The space parts one attribute from the next and follows the last one too, so an empty element
  // a with x set to 1 is written as <a x="1" />.
  out += u' ';
  return out;
}

namespace {

void write_node(CString& out, const XmlNode& node, XmlOptions* o) {
  // The trim option works both ways: reading drops the white space that indenting adds around a
  // value here.
  const bool indent = o && o->trim;
  const bool encode = o && o->entities;
  auto encoded = [&](const CString& s) {
    return encode ? (o->table ? *o->table : XmlEntityTable::standard()).encode(s) : s;
  };
  if (indent) out += u"\r\n" + tabs(o->depth);
  switch (node.kind) {
    case XML_DOCUMENT:
      for (const auto& c : node.children) write_node(out, *c, o);
      return;
    case XML_PROCESSING_INSTRUCTION:
      out += u"<?" + node.name;
      if (!node.attributes.empty()) out += u' ';
      for (const auto& a : node.attributes) out += a->toText(o);
      out += u"?>";
      return;
    // Comments and CDATA sections are written without encoding, just as section stored them
    // without decoding.
    case XML_COMMENT: out += u"<!--" + node.value + u"-->"; return;
    case XML_CDATA: out += u"<![CDATA[" + node.value + u"]]>"; return;
    default: break;
  }
  out += u'<' + node.name;
  if (!node.attributes.empty()) out += u' ';
  for (const auto& a : node.attributes) out += a->toText(o);
  const bool hasChildren = !node.children.empty();
  if (!hasChildren && node.value.empty()) {
    out += u"/>";
    return;
  }
  out += u'>';
  // From depth 0, an a holding an empty b gives a line with <a>, a line with one tab and <b/>, and
  // a line with </a>. An element without children keeps its value on the line of its tags.
  if (indent && hasChildren) ++o->depth;
  for (const auto& c : node.children) write_node(out, *c, o);
  if (!node.value.empty()) {
    if (indent && hasChildren) out += u"\r\n" + tabs(o->depth);
    out += encoded(node.value);
  }
  if (indent && hasChildren) out += u"\r\n" + tabs(o->depth - 1);
  out += u"</" + node.name + u'>';
  if (indent && hasChildren) --o->depth;
}

}  // namespace

// Null options mean no indenting and no encoding. With indenting the text begins with a line
// break, since a node writes its break in front of itself. options->depth is the starting level
// and has the same value again afterwards.
CString xml_write(const XmlNode& node, XmlOptions* options) {
  CString out;
  write_node(out, node, options);
  return out;
}
