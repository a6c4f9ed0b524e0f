// Reads arbitrary bytes as an archive of a few document-like classes (nested and shared objects,
// strings, counts, lists, versioned fields). Only archive and file exceptions may come out; no
// object may be left alive afterwards; and whatever reads completely must write back and read
// again to the same bytes.
//
// Seed inputs: TW_ARCHIVE_FUZZ_SEEDS=<folder> fuzz_archive writes the seed archives there and
// exits.

#include "platform/archive.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

int g_live = 0;

class FzCounted : public CObject {
 public:
  FzCounted() { ++g_live; }
  ~FzCounted() override { --g_live; }
  FzCounted(const FzCounted&) = delete;
  FzCounted& operator=(const FzCounted&) = delete;
};

// Owns its children, borrows its link.
class FzNode : public FzCounted {
  TW_DECLARE_SERIAL(FzNode)
 public:
  int32_t id = 0;
  CString name;
  uint8_t flag = 0;
  std::vector<CObject*> children;
  FzNode* link = nullptr;

  ~FzNode() override {
    for (CObject* c : children) delete c;
  }
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << id << name << flag;
      ar.WriteObjectList(children);
      ar << link;
    } else {
      ar >> id >> name >> flag;
      ar.ReadOwnedList<CObject>(children);
      link = ar.ReadObjectAs<FzNode>();
    }
  }
};
TW_IMPLEMENT_SERIAL(FzNode, CObject, 1)

// A node with a sized byte block, a string array and a number.
class FzBlob : public FzNode {
  TW_DECLARE_SERIAL(FzBlob)
 public:
  std::vector<uint8_t> bytes;
  std::vector<CString> strings;
  double gain = 0;

  void Serialize(CArchive& ar) override {
    FzNode::Serialize(ar);
    if (ar.IsStoring()) {
      ar << static_cast<int32_t>(bytes.size());
      ar.Write(bytes.data(), bytes.size());
      ar.WriteCount(static_cast<uint32_t>(strings.size()));
      for (const CString& s : strings) ar << s;
      ar << gain;
    } else {
      const int32_t size = ar.Read<int32_t>();
      if (size < 0)
        throw CArchiveException(CArchiveException::genericException, {}, "negative size");
      bytes = ar.ReadBytes(static_cast<size_t>(size));
      strings.resize(ar.ReadCount());
      for (CString& s : strings) s = ar.ReadString();
      ar >> gain;
    }
  }
};
TW_IMPLEMENT_SERIAL(FzBlob, FzNode, 1)

// Fields depend on the stored schema.
class FzVersioned : public FzCounted {
  TW_DECLARE_SERIAL(FzVersioned)
 public:
  int16_t a = 0;
  int64_t b = 0;
  CObject* inner = nullptr;  // owned

  ~FzVersioned() override { delete inner; }
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << a << b << inner;
    } else {
      const uint32_t schema = ar.GetObjectSchema();
      ar >> a;
      if (schema >= 2) ar >> b;
      if (schema >= 4) inner = ar.ReadOwnedAs<CObject>();
    }
  }
};
TW_IMPLEMENT_SERIAL(FzVersioned, CObject, VERSIONABLE_SCHEMA | 5)

// A chain of decorators, each owning the next.
class FzChain : public FzCounted {
  TW_DECLARE_SERIAL(FzChain)
 public:
  uint32_t tag = 0;
  FzChain* next = nullptr;

  ~FzChain() override {
    // Iteratively, so that a long chain does not recurse here either.
    while (FzChain* n = next) {
      next = n->next;
      n->next = nullptr;
      delete n;
    }
  }
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << tag << next;
    } else {
      ar >> tag;
      next = ar.ReadOwnedAs<FzChain>();
    }
  }
};
TW_IMPLEMENT_SERIAL(FzChain, CObject, 2)

class FzLoadOnly : public FzCounted {
  TW_DECLARE_SERIAL(FzLoadOnly)
 public:
  uint64_t x = 0;
  void Serialize(CArchive& ar) override {
    ar.RequireLoading();
    ar >> x;
  }
};
TW_IMPLEMENT_SERIAL(FzLoadOnly, CObject, 1)

constinit const CRuntimeClass kFzAbstract = {"FzAbstract", 1, nullptr, &FzNode::kRuntimeClass};
[[maybe_unused]] const bool kFzAbstractRegistered = CRuntimeClass::Register(&kFzAbstract);

// A document: version, title, owned top-level objects, one borrowed reference.
struct Document {
  int32_t version = 0;
  CString title;
  std::vector<std::unique_ptr<CObject>> objects;
  CObject* borrowed = nullptr;
  std::vector<std::unique_ptr<CObject>> orphans;
};

void read_document(CArchive& ar, Document& doc) {
  ar >> doc.version;
  doc.title = ar.ReadString();
  for (uint32_t n = ar.ReadCount(); n > 0; --n) doc.objects.emplace_back(ar.ReadOwnedAs<CObject>());
  doc.borrowed = ar.ReadObject(nullptr);
}

void write_document(CArchive& ar, const Document& doc) {
  ar << doc.version << doc.title;
  ar.WriteCount(static_cast<uint32_t>(doc.objects.size()));
  for (const auto& o : doc.objects) ar << o.get();
  ar << doc.borrowed;
}

std::vector<uint8_t> write_bytes(const Document& doc) {
  MemoryFile file;
  CArchive ar(file, CArchive::store);
  write_document(ar, doc);
  return file.Detach();
}

// Reads a document; answers whether it was read completely.
bool load(const uint8_t* data, size_t size, Document& doc) {
  MemoryFile file(data, size);
  CArchive ar(file, CArchive::load);
  bool complete = false;
  try {
    read_document(ar, doc);
    complete = true;
  } catch (const CArchiveException&) {
  } catch (const CFileException&) {}
  doc.orphans = ar.TakeOrphans();
  return complete;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "archive fuzz: %s\n", what);
  std::abort();
}

void round_trip(const Document& doc) {
  std::vector<uint8_t> first;
  try {
    first = write_bytes(doc);
  } catch (const CArchiveException& e) {
    if (e.m_cause == CArchiveException::writeOnly) return;  // a load-only class
    throw;
  }
  Document again;
  if (!load(first.data(), first.size(), again)) fail("a written document does not read back");
  if (write_bytes(again) != first) fail("a document reads back differently");
}

// ---- seeds ----

std::vector<uint8_t> seed_document() {
  Document doc;
  doc.version = 115800;
  doc.title = u"Main \u00E9\u20AC";
  auto* root = new FzNode;
  root->id = 1;
  root->name = u"root";
  auto* blob = new FzBlob;
  blob->bytes = {1, 2, 3, 0xFF};
  blob->strings = {u"a", u"", CString(300, u'x')};
  blob->gain = 0.5;
  blob->link = root;
  auto* sibling = new FzNode;
  sibling->link = blob;
  root->children = {blob, sibling, nullptr};
  root->link = sibling;
  auto* chain = new FzChain;
  chain->tag = 1;
  chain->next = new FzChain;
  chain->next->tag = 2;
  chain->next->next = new FzChain;
  auto* versioned = new FzVersioned;
  versioned->a = -3;
  versioned->b = 1LL << 40;
  versioned->inner = new FzNode;
  doc.objects.emplace_back(root);
  doc.objects.emplace_back(chain);
  doc.objects.emplace_back(versioned);
  doc.borrowed = blob;
  return write_bytes(doc);
}

// Hand-written records: older schemas of the versionable class, 8-bit text, a load-only class
// and an object that only a borrowed link refers to.
std::vector<uint8_t> seed_manual() {
  MemoryFile file;
  CArchive ar(file, CArchive::store);
  ar << int32_t(57);
  ar.WriteString8("Old \x80");
  ar.WriteCount(4);
  ar.WriteNewObjectTag("FzVersioned", 1);
  ar << int16_t(7);
  ar.WriteNewObjectTag("FzVersioned", 1);
  ar << int16_t(8);
  const uint32_t node = ar.WriteNewObjectTag("FzNode", 1);
  ar << int32_t(5);
  ar.WriteString8("n");
  ar << uint8_t(1) << uint16_t(0);
  ar.WriteNewObjectTag("FzNode", 1);  // the link: an object no one owns
  ar << int32_t(6) << u"" << uint8_t(0) << uint16_t(0);
  ar.WriteObjectRef(node);
  ar.WriteNewObjectTag("FzLoadOnly", 1);
  ar << uint64_t(99);
  ar.WriteObjectRef(node);
  return file.Detach();
}

std::vector<uint8_t> seed_deep_chain() {
  Document doc;
  auto* head = new FzChain;
  FzChain* c = head;
  for (uint32_t i = 0; i < 40; ++i) {
    c->tag = i;
    c->next = new FzChain;
    c = c->next;
  }
  doc.objects.emplace_back(head);
  return write_bytes(doc);
}

void write_seeds(const std::string& folder) {
  const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
      {"document", seed_document()},
      {"manual", seed_manual()},
      {"deep_chain", seed_deep_chain()},
  };
  for (const auto& [name, bytes] : seeds) {
    {
      Document doc;
      if (!load(bytes.data(), bytes.size(), doc)) fail("a seed does not read completely");
      round_trip(doc);
    }
    std::ofstream out(folder + "/seed_" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write a seed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("TW_ARCHIVE_FUZZ_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    Document doc;
    if (load(data, size, doc)) round_trip(doc);
  }
  if (g_live != 0) fail("objects left alive after the document was deleted");
  return 0;
}
