/*
 * Exercises CArchive in both directions over in-memory files, checking exact bytes as well as
 * values read back. Small serializable classes supply the object graphs: TNode has owning and
 * borrowed pointers, TLeaf adds fields, TVersioned depends on the schema, and the rest provoke
 * particular errors. Most tests build bytes with write(), or by hand with tags and raw fields,
 * then load them and compare objects, remaining bytes or the exception cause. Classes and objects
 * share one index sequence starting at 1, so expected tags depend on the exact order of writing.
 * The static live counters are shared by all tests, so a test must destroy its objects before
 * another one checks for zero.
 */
#include "platform/archive.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <functional>

namespace {

// A node that owns its children and borrows one link.
class TNode : public CObject {
  TW_DECLARE_SERIAL(TNode)
 public:
  // Counts TLeaf objects too, since their construction runs this constructor. After a read, a
  // value above the expected one means a leak and a value below it means a double delete.
  static inline int live = 0;
  int32_t value = 0;
  CString name;
  std::vector<CObject*> children;  // owned
  TNode* link = nullptr;           // borrowed

  TNode() { ++live; }
  // Deletes the children recursively but leaves link alone. A pointer may therefore appear only
  // once among all owning lists, and a cycle is allowed through link but not through children.
  ~TNode() override {
    for (CObject* c : children) delete c;
    --live;
  }
  // Both branches must use the same field order, because the stream carries no field names.
  // Children come before link, so a link to one's own child is written as a back reference. A link
  // to an object not yet written puts the whole object in the stream at that point, without an
  // owner.
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << value << name;
      ar.WriteObjectList(children);
      ar << link;
    } else {
      ar >> value >> name;
      ar.ReadOwnedList<CObject>(children);
      link = ar.ReadObjectAs<TNode>();
    }
  }
};
TW_IMPLEMENT_SERIAL(TNode, CObject, 1)

// Derived class with more fields, including an 8-bit string and a count.
class TLeaf : public TNode {
  TW_DECLARE_SERIAL(TLeaf)
 public:
  double weight = 0;
  CString label;  // stored as 8-bit text
  std::vector<int16_t> numbers;
  // The base part must come first in both directions, so that a TLeaf record begins with the
  // fields of a TNode.
  void Serialize(CArchive& ar) override {
    TNode::Serialize(ar);
    if (ar.IsStoring()) {
      ar << weight;
      ar.WriteString8(text::to_cp1252(label));
      ar.WriteCount(static_cast<uint32_t>(numbers.size()));
      for (int16_t n : numbers) ar << n;
    } else {
      // The same operator reads 8-bit and 16-bit strings: the wide form announces itself with a
      // mark, and without the mark the text is widened from code page 1252.
      ar >> weight >> label;
      // ReadCount fails when the count exceeds the bytes left, so a damaged count does not reach
      // resize as a huge size.
      numbers.resize(ar.ReadCount());
      for (int16_t& n : numbers) ar >> n;
    }
  }
};
TW_IMPLEMENT_SERIAL(TLeaf, TNode, 1)

// Versionable: fields depend on the stored schema.
class TVersioned : public CObject {
  TW_DECLARE_SERIAL(TVersioned)
 public:
  static inline int live = 0;
  uint32_t seenSchema = 0;
  int32_t a = 0, b = 0;
  TVersioned() { ++live; }
  ~TVersioned() override { --live; }
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << a << b;
    } else {
      // The schema has to be fetched inside Serialize; once the object has been read, the archive
      // answers 0xFFFFFFFF instead.
      seenSchema = ar.GetObjectSchema();
      ar >> a;
      // A schema 1 record holds only a. Reading b regardless would consume the bytes of whatever
      // follows, so b keeps its default 0.
      if (seenSchema >= 2) ar >> b;
    }
  }
};
// The flag lets records with a schema other than 3 load, leaving Serialize to sort out the
// differences. Without it a mismatch is badSchema, as for TNode.
TW_IMPLEMENT_SERIAL(TVersioned, CObject, VERSIONABLE_SCHEMA | 3)

class TOther : public CObject {
  // Adds no fields, so its tag alone is a complete record.
  TW_DECLARE_SERIAL(TOther)
};
TW_IMPLEMENT_SERIAL(TOther, CObject, 1)

class TLoadOnly : public CObject {
  TW_DECLARE_SERIAL(TLoadOnly)
 public:
  int32_t x = 0;
  void Serialize(CArchive& ar) override {
    // On a storing archive this raises writeOnly, which DirectionErrors relies on.
    ar.RequireLoading();
    ar >> x;
  }
};
TW_IMPLEMENT_SERIAL(TLoadOnly, CObject, 1)

// A registered class (derived from TNode) that cannot be created.
constinit const CRuntimeClass kAbstractClass = {"TAbstract", 1, nullptr, &TNode::kRuntimeClass};
// Registered by hand because the class has no factory: the third field is null. Its base is TNode
// so that a read asking for a TNode passes the kind check and fails only because nothing can be
// created.
[[maybe_unused]] const bool kAbstractRegistered = CRuntimeClass::Register(&kAbstractClass);

using Bytes = std::vector<uint8_t>;

// The inner scope ends the archive's life before Detach takes the bytes, so the result does not
// depend on when the archive passes its data to the file.
Bytes write(const std::function<void(CArchive&)>& body) {
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    body(ar);
  }
  return file.Detach();
}

// Answers none when body finishes. Only CArchiveException is caught, so any other exception
// reaches the test framework as a failure.
CArchiveException::Cause failure_of(const Bytes& bytes,
                                    const std::function<void(CArchive&)>& body) {
  MemoryFile file(bytes.data(), bytes.size());
  CArchive ar(file, CArchive::load);
  try {
    body(ar);
  } catch (const CArchiveException& e) {
    return e.m_cause;
  }
  return CArchiveException::none;
}

// Reads one owned TNode at the top and deletes it; answers the failure cause.
CArchiveException::Cause read_node_failure(const Bytes& bytes) {
  // When the read throws, the delete is never reached, so freeing partly read objects is entirely
  // the archive's task.
  return failure_of(bytes, [](CArchive& ar) { delete ar.ReadOwnedAs<TNode>(); });
}

// Matches at any offset, so it proves that the bytes occur, not where they stand.
bool contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(Archive, WireFormatOfValuesAndObjects) {
  TNode root;
  root.value = 0x01020304;
  root.name = u"ab";
  // Owned by root from the next statement on; root lives on the stack and deletes it at the end of
  // the test.
  auto* child = new TNode;
  root.children = {child, nullptr};
  child->link = &root;  // back reference to object 2
  const Bytes bytes = write([&](CArchive& ar) {
    ar << int16_t(-2) << 1.5f;
    ar.WriteObject(&root);
    ar.WriteObject(child);  // back reference to object 3
    ar.WriteObject(nullptr);
  });
  // Numbers are little-endian, so -2 (0xFFFE) becomes FE FF. A new object of a known class is
  // 0x8000 plus the class index: class 1 gives 0x8001, stored as 01 80. A back reference is the
  // plain object index, and 0 is null.
  const Bytes expected = {
      0xFE, 0xFF, 0x00, 0x00, 0xC0, 0x3F,  // int16 -2, float 1.5
      0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00, 'T',  'N',
      'o',  'd',  'e',                                 // new class (index 1), schema 1
      0x04, 0x03, 0x02, 0x01,                          // root (index 2): value
      0xFF, 0xFE, 0xFF, 0x02, 'a',  0x00, 'b',  0x00,  // name "ab"
      0x02, 0x00,                                      // 2 children
      0x01, 0x80,                                      // new object of class 1 (index 3)
      0x00, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0xFF, 0x00,  //   value 0, name ""
      0x00, 0x00,                                      //   no children
      0x02, 0x00,                                      //   link: back reference to 2
      0x00, 0x00,                                      // null child
      0x00, 0x00,                                      // root's link: null
      0x03, 0x00,                                      // back reference to 3
      0x00, 0x00,                                      // null
  };
  EXPECT_EQ(bytes, expected);

  MemoryFile file(bytes.data(), bytes.size());
  CArchive ar(file, CArchive::load);
  EXPECT_EQ(ar.Read<int16_t>(), -2);
  EXPECT_EQ(ar.Read<float>(), 1.5f);
  std::unique_ptr<TNode> copy(ar.ReadOwnedAs<TNode>());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->value, 0x01020304);
  EXPECT_EQ(copy->name, u"ab");
  ASSERT_EQ(copy->children.size(), 2u);
  EXPECT_EQ(copy->children[1], nullptr);
  auto* copyChild = dynamic_cast<TNode*>(copy->children[0]);
  ASSERT_TRUE(copyChild);
  // The child's link is read while root is still in the middle of its own Serialize, so the
  // archive must enter an object in its table before reading the object's fields.
  EXPECT_EQ(copyChild->link, copy.get());
  // This pointer is borrowed: the node already belongs to copy and must not be deleted here.
  EXPECT_EQ(ar.ReadObjectAs<TNode>(), copyChild);
  EXPECT_EQ(ar.ReadObject(nullptr), nullptr);
  EXPECT_EQ(ar.BytesRemaining(), 0u);
}

TEST(Archive, AllValueTypesRoundTrip) {
  const Bytes bytes = write([](CArchive& ar) {
    // The casts choose the overload and with it the stored width; a bare literal such as 250 would
    // be written as a four-byte int.
    ar << int8_t(-5) << uint8_t(250) << int16_t(-30000) << uint16_t(60000) << int32_t(-2000000000)
       << uint32_t(4000000000u) << int64_t(-5000000000LL) << uint64_t(0xFEDCBA9876543210ull)
       << -0.25f << 1e300 << u'\u20AC';
  });
  // The sum is 44, which leaves no room for padding or type marks between values.
  EXPECT_EQ(bytes.size(), 1u + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 2);
  MemoryFile file(bytes.data(), bytes.size());
  CArchive ar(file, CArchive::load);
  EXPECT_EQ(ar.Read<int8_t>(), -5);
  EXPECT_EQ(ar.Read<uint8_t>(), 250);
  EXPECT_EQ(ar.Read<int16_t>(), -30000);
  EXPECT_EQ(ar.Read<uint16_t>(), 60000);
  EXPECT_EQ(ar.Read<int32_t>(), -2000000000);
  EXPECT_EQ(ar.Read<uint32_t>(), 4000000000u);
  EXPECT_EQ(ar.Read<int64_t>(), -5000000000LL);
  EXPECT_EQ(ar.Read<uint64_t>(), 0xFEDCBA9876543210ull);
  EXPECT_EQ(ar.Read<float>(), -0.25f);
  EXPECT_EQ(ar.Read<double>(), 1e300);
  EXPECT_EQ(ar.Read<char16_t>(), u'\u20AC');
  int32_t past = 0;
  // All 44 bytes are consumed by now, so even one more value has to throw.
  EXPECT_THROW(ar >> past, CArchiveException);
}

TEST(Archive, StringLengthBoundaries) {
  struct Case {
    uint32_t length;
    Bytes prefix;  // after the 0xFF 0xFFFE mark
  };
  // Lengths count characters. Up to 254 they take one byte; 0xFF then announces 16 bits, and
  // 0xFFFF there announces 32 bits. 0xFFFE cannot be a 16-bit length because FF FE FF is the wide
  // mark, so 0xFFFD is the last short one and 0xFFFE already takes the 32-bit form. For example,
  // 70000 is 0x00011170, stored as 70 11 01 00.
  const Case cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {0xFFFD, {0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    CString s(c.length, u'x');
    // A last character with both bytes nonzero shows that the text is complete to its end and
    // keeps its high bytes. The check on length matters because back() on an empty string is
    // undefined.
    if (c.length) s.back() = u'\u4E2D';
    const Bytes bytes = write([&](CArchive& ar) { ar << s; });
    Bytes prefix = c.prefix;
    prefix.insert(prefix.begin(), {0xFF, 0xFE, 0xFF});
    ASSERT_EQ(bytes.size(), prefix.size() + 2 * c.length);
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), bytes.begin()));
    MemoryFile file(bytes.data(), bytes.size());
    CArchive ar(file, CArchive::load);
    EXPECT_EQ(ar.ReadString(), s);
    EXPECT_EQ(ar.BytesRemaining(), 0u);

    // The 8-bit form has the same prefix without the mark and is widened from code page 1252.
    std::string narrow(c.length, 'y');
    // Byte 0x80 is the euro sign in code page 1252, so plain byte-to-character widening would give
    // U+0080 and fail the comparison.
    if (c.length) narrow.back() = '\x80';
    const Bytes bytes8 = write([&](CArchive& ar) { ar.WriteString8(narrow); });
    ASSERT_EQ(bytes8.size(), c.prefix.size() + c.length);
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes8.begin()));
    MemoryFile file8(bytes8.data(), bytes8.size());
    CArchive ar8(file8, CArchive::load);
    EXPECT_EQ(ar8.ReadString(), text::from_cp1252(narrow));
  }
}

TEST(Archive, EightBitStringsAreCodePage1252) {
  // The spaces end the hex escapes, which otherwise take in every hex digit that follows. 0x80 and
  // 0x9F map to other code points, while 0xE9 keeps its value.
  const Bytes bytes = write([](CArchive& ar) { ar.WriteString8("\x80 \x9F \xE9"); });
  EXPECT_EQ(bytes, (Bytes{0x05, 0x80, ' ', 0x9F, ' ', 0xE9}));
  MemoryFile file(bytes.data(), bytes.size());
  CArchive ar(file, CArchive::load);
  EXPECT_EQ(ar.ReadString(), u"\u20AC \u0178 \u00E9");
}

TEST(Archive, CountsAndHostileSizes) {
  const Bytes counts = write([](CArchive& ar) {
    ar.WriteCount(0xFFFE);
    ar.WriteCount(0xFFFF);
  });
  // Counts start at 16 bits and use only 0xFFFF as the escape to 32 bits. So 0xFFFE still fits in
  // two bytes, unlike a string length, and 0xFFFF itself takes six.
  EXPECT_EQ(counts, (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));

  // Sizes far beyond the data fail before anything is allocated.
  struct Hostile {
    const char* what;
    Bytes bytes;
    std::function<void(CArchive&)> read;
  };
  // Each size is well formed but larger than what follows: the count claims 0xFFFFFFFF with 3
  // bytes left, the wide string 0xFFFFFFFF characters with 2 bytes left, and the 8-bit string
  // 0x7FFFFFFF with 1 left. Doubling the wide length in 32 bits would wrap, so the check needs a
  // wider type.
  const Hostile hostile[] = {
      {"count",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3},
       [](CArchive& ar) { ar.ReadCount(); }},
      {"wide string",
       {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0},
       [](CArchive& ar) { ar.ReadString(); }},
      {"8-bit string",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},
       [](CArchive& ar) { ar.ReadString(); }},
      {"bytes", {1, 2}, [](CArchive& ar) { ar.ReadBytes(size_t(1) << 40); }},
  };
  for (const Hostile& h : hostile) {
    SCOPED_TRACE(h.what);
    EXPECT_EQ(failure_of(h.bytes, h.read), CArchiveException::endOfFile);
  }
  // Exactly enough is fine.
  const Bytes three = {3, 0, 7, 8, 9};
  MemoryFile file(three.data(), three.size());
  CArchive ar(file, CArchive::load);
  // The count 3 equals the bytes left, so the limit is inclusive.
  EXPECT_EQ(ar.ReadCount(), 3u);
  EXPECT_EQ(ar.ReadBytes(3), (Bytes{7, 8, 9}));
}

TEST(Archive, DirectionErrors) {
  MemoryFile file;
  CArchive storing(file, CArchive::store);
  int32_t x = 0;
  try {
    storing >> x;
    FAIL();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
  }
  TLoadOnly loadOnly;
  try {
    // The exception starts in TLoadOnly::Serialize and has to pass through WriteObject with its
    // cause unchanged.
    storing.WriteObject(&loadOnly);
    FAIL();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
  }
  const Bytes none;
  MemoryFile in(none.data(), 0);
  CArchive loading(in, CArchive::load);
  try {
    loading << int32_t(1);
    FAIL();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
  }
}

TEST(Archive, ClassChecks) {
  struct Case {
    const char* what;
    std::function<void(CArchive&)> write;
    CArchiveException::Cause cause;
  };
  // The fields of an empty TNode: value, name, a child count of 0 and a null link. A small count
  // and an object tag are both 16 bits wide, hence the two equal zeros.
  const auto node_fields = [](CArchive& ar) {
    ar << int32_t(0) << u"" << uint16_t(0) << uint16_t(0);
  };
  const Case cases[] = {
      {"known class, same schema",
       [&](CArchive& ar) {
         ar.WriteNewObjectTag("TNode", 1);
         node_fields(ar);
       },
       CArchiveException::none},
      {"schema 2 for a class of schema 1",
       [&](CArchive& ar) {
         ar.WriteNewObjectTag("TNode", 2);
         node_fields(ar);
       },
       CArchiveException::badSchema},
      {"unknown class name",
       [&](CArchive& ar) {
         ar.WriteNewObjectTag("TNobody", 1);
         node_fields(ar);
       },
       CArchiveException::badClass},
      {"class name of 64 characters",
       [&](CArchive& ar) {
         // Spells out a new-class tag by hand: the 0xFFFF mark, schema 1, the name length, then
         // the name without a terminator.
         ar << uint16_t(0xFFFF) << uint16_t(1) << uint16_t(64);
         ar.Write(std::string(64, 'T').data(), 64);
       },
       CArchiveException::badClass},
      {"class that cannot be created", [&](CArchive& ar) { ar.WriteNewObjectTag("TAbstract", 1); },
       CArchiveException::badClass},
      {"wrong class for a typed read", [&](CArchive& ar) { ar.WriteNewObjectTag("TOther", 1); },
       CArchiveException::badClass},
      {"back reference to an object not read yet", [&](CArchive& ar) { ar << uint16_t(5); },
       CArchiveException::badIndex},
      {"new object of a class index never seen", [&](CArchive& ar) { ar << uint16_t(0x8003); },
       CArchiveException::badIndex},
      {"big class tag of index 0",
       [&](CArchive& ar) { ar << uint16_t(0x7FFF) << uint32_t(0x80000000u); },
       CArchiveException::badIndex},
      {"child refers to its class entry as an object",
       [&](CArchive& ar) {
         ar.WriteNewObjectTag("TNode", 1);
         ar << int32_t(0) << u"" << uint16_t(1) << uint16_t(1);  // one child: index 1 is a class
       },
       CArchiveException::badIndex},
      {"child uses the root object as a class",
       [&](CArchive& ar) {
         ar.WriteNewObjectTag("TNode", 1);
         // 0x8002 asks for a new object of class 2, but entry 2 is the root object, as the class
         // took 1.
         ar << int32_t(0) << u"" << uint16_t(1) << uint16_t(0x8002);
       },
       CArchiveException::badIndex},
      {"link to an object of the wrong class",
       [&](CArchive& ar) {
         ar.WriteNewObjectTag("TNode", 1);
         ar << int32_t(0) << u"" << uint16_t(1);
         // The indices run TNode class 1, root 2, TOther class 3, this object 4.
         ar.WriteNewObjectTag("TOther", 1);  // a child of any class is fine; index 4
         ar << uint16_t(4);                  // but the link must be a TNode
       },
       CArchiveException::badClass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_node_failure(write(c.write)), c.cause);
    // Checked after every case, so objects read before the failure must be gone too.
    EXPECT_EQ(TNode::live, 0);
  }
}

TEST(Archive, VersionableClassAcceptsAnySchema) {
  // Schema 7 is newer than the class's own 3 and still loads; the extra b is read because the test
  // in Serialize is "at least 2".
  for (uint16_t schema : {1, 2, 3, 7}) {
    SCOPED_TRACE(schema);
    const Bytes bytes = write([&](CArchive& ar) {
      ar.WriteNewObjectTag("TVersioned", schema);
      ar << int32_t(11);
      if (schema >= 2) ar << int32_t(22);
      // This tag carries no schema, so the reader must remember the one stored with the class
      // entry for the second object to see it.
      ar.WriteNewObjectTag("TVersioned", schema);  // second object: class by index
      ar << int32_t(33);
      if (schema >= 2) ar << int32_t(44);
    });
    MemoryFile file(bytes.data(), bytes.size());
    CArchive ar(file, CArchive::load);
    std::unique_ptr<TVersioned> first(ar.ReadOwnedAs<TVersioned>());
    std::unique_ptr<TVersioned> second(ar.ReadOwnedAs<TVersioned>());
    EXPECT_EQ(first->seenSchema, schema);
    EXPECT_EQ(second->seenSchema, schema);
    EXPECT_EQ(second->a, 33);
    EXPECT_EQ(second->b, schema >= 2 ? 44 : 0);
    EXPECT_EQ(ar.GetObjectSchema(), 0xFFFFFFFFu);
  }
  // The writer stores the low 16 bits of a versionable schema.
  TVersioned v;
  const Bytes bytes = write([&](CArchive& ar) { ar << &v; });
  // The tag begins with FF FF, so bytes 2 and 3 are the schema: 03 00, without the versionable
  // flag.
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[3], 0);
}

TEST(Archive, RegistryKeepsTheFirstClassOfAName) {
  // Shares TNode's name but would create TOther objects, so letting it replace the first entry
  // would break the reads of other tests.
  static constinit const CRuntimeClass impostor = {"TNode", 1, &TOther::CreateObject,
                                                   &CObject::kRuntimeClass};
  EXPECT_FALSE(CRuntimeClass::Register(&impostor));
  EXPECT_EQ(CRuntimeClass::FromName("TNode"), TW_RUNTIME_CLASS(TNode));
  EXPECT_EQ(CRuntimeClass::FromName("TNobody"), nullptr);
  TLeaf leaf;
  EXPECT_TRUE(leaf.IsKindOf(TW_RUNTIME_CLASS(TNode)));
  EXPECT_TRUE(leaf.IsKindOf(TW_RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(leaf.IsKindOf(TW_RUNTIME_CLASS(TOther)));
}

TEST(Archive, ClassRegisteredAtRunTimeIsFound) {
  // Static because the registry keeps this address, as the lookup below shows, and outlives the
  // test. The name must stay one that nothing else registers, since the first lookup expects null.
  static constinit const CRuntimeClass late = {"TLateClass", 4, &TOther::CreateObject,
                                               &CObject::kRuntimeClass};
  EXPECT_EQ(CRuntimeClass::FromName("TLateClass"), nullptr);
  EXPECT_TRUE(CRuntimeClass::Register(&late));
  EXPECT_EQ(CRuntimeClass::FromName("TLateClass"), &late);
  EXPECT_FALSE(CRuntimeClass::Register(&late));
  // The classes of the program are still there beside it, and an archive naming it reads.
  EXPECT_EQ(CRuntimeClass::FromName("TNode"), TW_RUNTIME_CLASS(TNode));
  const Bytes bytes = write([](CArchive& ar) { ar.WriteNewObjectTag("TLateClass", 4); });
  MemoryFile file(bytes.data(), bytes.size());
  CArchive ar(file, CArchive::load);
  std::unique_ptr<CObject> read(ar.ReadOwnedObject(nullptr));
  // The factory decides the object's real type, so a record naming TLateClass yields a TOther.
  EXPECT_TRUE(read && read->IsKindOf(TW_RUNTIME_CLASS(TOther)));
}

// A library's classes cost nothing at load: its registry is built on first use, and only then
// reports a name that two of its classes share (the class linked first keeps it).
TEST(Archive, LibraryRegistryIsBuiltOnFirstUse) {
  testing::internal::CaptureStderr();
  void* library = ::dlopen(TW_CLASS_PROBE, RTLD_NOW | RTLD_LOCAL);
  // Capture ends before the assertion, so that a failed load can still report its reason.
  const std::string atLoad = testing::internal::GetCapturedStderr();
  ASSERT_NE(library, nullptr) << ::dlerror();
  EXPECT_EQ(atLoad, "");
  using Find = uint32_t (*)(const char*);
  const auto find = reinterpret_cast<Find>(::dlsym(library, "tw_probe_class_schema"));
  ASSERT_NE(find, nullptr);
  // A second capture surrounds only the first lookup, which ties the message to building the
  // registry rather than to loading.
  testing::internal::CaptureStderr();
  EXPECT_EQ(find("TProbeTwice"), 1u);
  const std::string atFirstUse = testing::internal::GetCapturedStderr();
  EXPECT_NE(atFirstUse.find("registered twice: TProbeTwice"), std::string::npos) << atFirstUse;
  EXPECT_EQ(find("TProbeOnce"), 3u);
  // 0 is the probe's answer for a name it does not find, so the classes it does find need a
  // nonzero schema.
  EXPECT_EQ(find("TProbeThrice"), 0u);
  // The library's registry is its own: the program's classes are not in it, nor its in ours.
  EXPECT_EQ(find("TNode"), 0u);
  EXPECT_EQ(CRuntimeClass::FromName("TProbeOnce"), nullptr);
  ::dlclose(library);
}

TEST(Archive, CycleResolves) {
  auto* a = new TNode;
  auto* b = new TNode;
  a->children = {b};
  a->link = b;
  b->link = a;
  const Bytes bytes = write([&](CArchive& ar) { ar << a; });
  // Also deletes b, which a owns; the links are not followed.
  delete a;
  MemoryFile file(bytes.data(), bytes.size());
  CArchive ar(file, CArchive::load);
  std::unique_ptr<TNode> ra(ar.ReadOwnedAs<TNode>());
  ASSERT_EQ(ra->children.size(), 1u);
  auto* rb = dynamic_cast<TNode*>(ra->children[0]);
  ASSERT_TRUE(rb);
  EXPECT_EQ(ra->link, rb);
  EXPECT_EQ(rb->link, ra.get());
  // The first node went to the caller and the second into its children list, so the archive has
  // nothing left without an owner.
  EXPECT_TRUE(ar.TakeOrphans().empty());
}

TEST(Archive, BigTagsPastIndex7FFE) {
  // Enough children to carry the indices past 0x7FFE (32766), the last one a 16-bit tag can hold.
  constexpr int kChildren = 33000;
  TNode root;
  for (int i = 0; i < kChildren; ++i) {
    auto* n = new TNode;
    n->value = i;
    root.children.push_back(n);
  }
  auto* leaf1 = new TLeaf;
  auto* leaf2 = new TLeaf;
  leaf2->weight = 2.5;
  leaf2->link = static_cast<TNode*>(root.children[32800]);  // object index past 0x7FFF
  root.children.push_back(leaf1);
  root.children.push_back(leaf2);
  root.link = static_cast<TNode*>(root.children[kChildren - 1]);
  const Bytes bytes = write([&](CArchive& ar) { ar << &root; });

  // Indices: TNode class 1, root 2, children 3..33002, TLeaf class 33003, leaf1 33004.
  const uint32_t leafClass = 33003, child32800 = 3 + 32800;
  auto big = [](uint32_t v) {
    return Bytes{0xFF, 0x7F, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  EXPECT_TRUE(contains(bytes, big(0x80000000u | leafClass)));  // leaf2: class by big tag
  EXPECT_TRUE(contains(bytes, big(child32800)));               // leaf2's link: big back reference

  MemoryFile file(bytes.data(), bytes.size());
  CArchive ar(file, CArchive::load);
  std::unique_ptr<TNode> copy(ar.ReadOwnedAs<TNode>());
  ASSERT_EQ(copy->children.size(), size_t(kChildren + 2));
  EXPECT_EQ(static_cast<TNode*>(copy->children[kChildren - 1])->value, kChildren - 1);
  EXPECT_EQ(copy->link, copy->children[kChildren - 1]);
  auto* copyLeaf2 = dynamic_cast<TLeaf*>(copy->children[kChildren + 1]);
  ASSERT_TRUE(copyLeaf2);
  EXPECT_EQ(copyLeaf2->weight, 2.5);
  EXPECT_EQ(copyLeaf2->link, copy->children[32800]);
  // Originals and copies are both alive: each graph has the root, 33000 nodes and 2 leaves, so
  // 66006 in all.
  EXPECT_EQ(TNode::live, 2 * (kChildren + 3));
}

// A small archive with several classes, strings of both forms, counts and back references.
Bytes small_fixture() {
  TNode root;
  root.value = 7;
  root.name = u"Main \u00E9";
  auto* leaf = new TLeaf;
  leaf->name = u"leaf";
  leaf->label = u"\u20AC5";
  leaf->weight = 0.5;
  leaf->numbers = {1, -2, 3};
  auto* inner = new TNode;
  inner->link = leaf;
  leaf->link = &root;
  root.children = {leaf, inner};
  root.link = inner;
  TVersioned versioned;
  versioned.a = 5;
  versioned.b = 6;
  const Bytes bytes = write([&](CArchive& ar) {
    ar << int32_t(115800);
    ar << &root;
    ar << &versioned;
    ar << u"end";
  });
  return bytes;
}

// Must return void because the ASSERT macros return from it. The unique_ptrs free what has already
// been handed over when a later read throws.
void read_small_fixture(CArchive& ar) {
  EXPECT_EQ(ar.Read<int32_t>(), 115800);
  std::unique_ptr<TNode> root(ar.ReadOwnedAs<TNode>());
  std::unique_ptr<TVersioned> versioned(ar.ReadOwnedAs<TVersioned>());
  EXPECT_EQ(ar.ReadString(), u"end");
  ASSERT_EQ(root->children.size(), 2u);
  auto* leaf = dynamic_cast<TLeaf*>(root->children[0]);
  ASSERT_TRUE(leaf);
  EXPECT_EQ(leaf->label, u"\u20AC5");
  EXPECT_EQ(leaf->numbers, (std::vector<int16_t>{1, -2, 3}));
  EXPECT_EQ(leaf->link, root.get());
  EXPECT_EQ(root->link, root->children[1]);
  EXPECT_EQ(static_cast<TNode*>(root->children[1])->link, leaf);
  EXPECT_EQ(versioned->b, 6);
}

TEST(Archive, EveryCutOfASmallArchiveIsEndOfFile) {
  const Bytes bytes = small_fixture();
  {
    MemoryFile file(bytes.data(), bytes.size());
    CArchive ar(file, CArchive::load);
    read_small_fixture(ar);
    EXPECT_EQ(ar.BytesRemaining(), 0u);
  }
  // Stops short of the full size, so at least the last byte is missing and every round has to
  // throw.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    MemoryFile file(bytes.data(), cut);
    CArchive ar(file, CArchive::load);
    try {
      read_small_fixture(ar);
      ADD_FAILURE() << "read past the end";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile) << e.what();
    }
    // ar is still in scope here, so a failed read must itself delete what it created, not leave
    // that to the archive's destructor.
    EXPECT_EQ(TNode::live, 0);
    EXPECT_EQ(TVersioned::live, 0);
  }
}

TEST(Archive, FailedReadDeletesWhatNoOneOwns) {
  // A root whose first child borrows a new node, which the root then owns as its second child,
  // and whose third child is of an unknown class: everything created is deleted, once.
  const Bytes bytes = write([](CArchive& ar) {
    ar.WriteNewObjectTag("TNode", 1);  // class 1, root 2
    ar << int32_t(0) << u"root" << uint16_t(3);
    ar.WriteNewObjectTag("TNode", 1);  // first child 3
    ar << int32_t(1) << u"" << uint16_t(0);
    const uint32_t loose = ar.WriteNewObjectTag("TNode", 1);  // its link: a new node 4, no owner
    ar << int32_t(2) << u"" << uint16_t(0) << uint16_t(0);
    // Ownership of node 4 passes from the archive to the root's list here. If both kept it, the
    // failure below would delete it twice.
    ar.WriteObjectRef(loose);            // second child: node 4, owned by the root from now on
    ar.WriteNewObjectTag("TNobody", 1);  // third child: unknown class
  });
  EXPECT_EQ(read_node_failure(bytes), CArchiveException::badClass);
  EXPECT_EQ(TNode::live, 0);
}

TEST(Archive, OwnershipViolationsAreBadIndex) {
  TNode root;
  auto* child = new TNode;
  root.children = {child, child};  // the same child twice in an owning list
  const Bytes twice = write([&](CArchive& ar) { ar << &root; });
  // Drops the duplicate before root is destroyed, as ~TNode would otherwise delete child twice.
  root.children = {child};
  EXPECT_EQ(read_node_failure(twice), CArchiveException::badIndex);
  EXPECT_EQ(TNode::live, 2);  // root and child of this test only

  // A child that owns its parent.
  const Bytes loop = write([](CArchive& ar) {
    ar.WriteNewObjectTag("TNode", 1);  // root 2
    ar << int32_t(0) << u"" << uint16_t(1);
    ar.WriteNewObjectTag("TNode", 1);  // child 3
    ar << int32_t(0) << u"" << uint16_t(1);
    // Accepting this reference would make the two destructors call each other without end. The
    // data stops here, so the expected badIndex must come from the reference itself and not from a
    // later field.
    ar.WriteObjectRef(2);
  });
  EXPECT_EQ(read_node_failure(loop), CArchiveException::badIndex);
  EXPECT_EQ(TNode::live, 2);
}

TEST(Archive, OrphansAreHandedOver) {
  // The root's link is a node that no list owns.
  TNode root;
  TNode lonely;
  lonely.value = 9;
  root.link = &lonely;
  const Bytes bytes = write([&](CArchive& ar) { ar << &root; });
  MemoryFile file(bytes.data(), bytes.size());
  CArchive ar(file, CArchive::load);
  std::unique_ptr<TNode> copy(ar.ReadOwnedAs<TNode>());
  ASSERT_TRUE(copy->link);
  EXPECT_EQ(copy->link->value, 9);
  // From here orphans keeps the linked node alive, and copy->link is valid only as long as it
  // does. ~TNode does not look at link, so the order of destruction does not matter.
  auto orphans = ar.TakeOrphans();
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(orphans[0].get(), copy->link);
  EXPECT_TRUE(ar.TakeOrphans().empty());
}

TEST(Archive, DeepNestingIsRefused) {
  auto nested = [](int depth) {
    return write([depth](CArchive& ar) {
      for (int i = 0; i < depth; ++i) {
        ar.WriteNewObjectTag("TNode", 1);
        // Each node but the last announces one child. Links follow children, so all of them come
        // after the innermost node: depth 3 gives counts 1, 1, 0 and then three null links.
        ar << int32_t(i) << u"" << uint16_t(i + 1 < depth ? 1 : 0);
      }
      for (int i = 0; i < depth; ++i) ar << uint16_t(0);  // the links, innermost first
    });
  };
  // The limit is inclusive: exactly kMaxObjectDepth levels still load, and one more is refused.
  EXPECT_EQ(read_node_failure(nested(int(CArchive::kMaxObjectDepth))), CArchiveException::none);
  const Bytes tooDeep = nested(int(CArchive::kMaxObjectDepth) + 1);
  MemoryFile file(tooDeep.data(), tooDeep.size());
  CArchive ar(file, CArchive::load);
  try {
    ar.ReadOwnedAs<TNode>();
    FAIL();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::genericException);
    // The cause is a general one, so the text is what distinguishes this refusal from other
    // failures.
    EXPECT_NE(std::string(e.what()).find("nested"), std::string::npos) << e.what();
  }
  EXPECT_EQ(TNode::live, 0);
}

}  // namespace
