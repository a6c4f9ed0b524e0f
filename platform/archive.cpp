/*
 * Loads and stores object graphs and keeps the class table that turns stored names into factories.
 * Loading goes through ReadObjectImpl, which decodes a tag, enters a new object in m_loadMap and
 * runs its Serialize, which may call back for nested objects. Storing mirrors this in WriteObject,
 * whose indices are handed out in the same order in which the loader fills its map. The load map
 * and the objects in it point at each other, so the destructors on both sides clear the other's
 * link. Errors are thrown through Fail.
 */
#include "platform/archive.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/linked_rows.h"

namespace {

constexpr uint16_t kNullTag = 0x0000;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000u;
constexpr uint32_t kMaxIndex = 0x7FFFFFFEu;

// The registry's table: (name hash, class) sorted by hash, built on first use from the entries
// of tw_runtime_classes, so that a lookup compares the names of equal hashes only.
struct ClassSlot {
  uint64_t hash;
  const CRuntimeClass* cls;
};

struct ClassRegistry {
  std::mutex mutex;
  bool built = false;
  std::vector<ClassSlot> slots;
};

ClassRegistry& class_registry() {
  static ClassRegistry registry;
  return registry;
}

bool same_name(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
bool same_name(const char* a, std::string_view b) { return a == b; }

// The slot of `name` among those of its hash, or slots.end(). Only names of that hash are read.
template <class Name>
std::vector<ClassSlot>::iterator find_slot(std::vector<ClassSlot>& slots, uint64_t hash,
                                           Name name) {
  // lower_bound lands on the first slot of the hash, and the loop leaves as soon as the hash
  // changes, so two names sharing a hash are told apart by their text.
  auto it = std::lower_bound(slots.begin(), slots.end(), hash,
                             [](const ClassSlot& s, uint64_t h) { return s.hash < h; });
  for (; it != slots.end() && it->hash == hash; ++it)
    if (same_name(it->cls->m_className, name)) return it;
  return slots.end();
}

}  // namespace

TW_LINKED_ROWS(tw_detail::RuntimeClassEntry, tw_runtime_classes, linked_classes)

namespace {

// Adds a class to the table after the classes of its hash (so a name keeps its first class);
// false, with a report, when the name is taken.
bool insert_slot(ClassRegistry& r, uint64_t hash, const CRuntimeClass* cls) {
  if (find_slot(r.slots, hash, cls->m_className) != r.slots.end()) {
    std::fprintf(stderr, "archive class name registered twice: %s (the first class keeps it)\n",
                 cls->m_className);
    return false;
  }
  const auto at = std::upper_bound(r.slots.begin(), r.slots.end(), hash,
                                   [](uint64_t h, const ClassSlot& s) { return h < s.hash; });
  r.slots.insert(at, {hash, cls});
  return true;
}

// Fills the table from the section, once, under the registry's lock. Two entries of one name are
// reported here (when the table is first needed, not at load); the one the linker placed first
// keeps the name. Inserting one by one sorts the few dozen entries well enough.
void build_table(ClassRegistry& r) {
  if (r.built) return;
  r.built = true;
  const std::span<const tw_detail::RuntimeClassEntry> entries = linked_classes();
  r.slots.reserve(entries.size() + 8);
  for (const tw_detail::RuntimeClassEntry& e : entries) insert_slot(r, e.nameHash, e.cls);
}

// Class names from the data, fit for a message.
std::string printable(std::string_view s) {
  std::string out;
  for (const char c : s) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  return out;
}

const char* cause_text(CArchiveException::Cause cause) {
  switch (cause) {
    case CArchiveException::none: return "no error";
    case CArchiveException::genericException: return "archive error";
    case CArchiveException::readOnly: return "writing to an archive opened for loading";
    case CArchiveException::endOfFile: return "unexpected end of archive";
    case CArchiveException::writeOnly: return "reading from an archive opened for storing";
    case CArchiveException::badIndex: return "bad object index in archive";
    case CArchiveException::badClass: return "bad class in archive";
    case CArchiveException::badSchema: return "class schema in archive does not match";
  }
  return "archive error";
}

const char* class_name(const CRuntimeClass* cls) {
  return cls && cls->m_className ? cls->m_className : "?";
}

}  // namespace

// ---- run-time classes ----

CObject* CRuntimeClass::CreateObject() const { return m_createObject ? m_createObject() : nullptr; }

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_baseClass)
    if (c == base) return true;
  return false;
}

bool CRuntimeClass::Register(const CRuntimeClass* cls) {
  if (!cls || !cls->m_className) return false;
  const uint64_t hash = tw_detail::class_name_hash(cls->m_className);
  ClassRegistry& r = class_registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Linked classes go in first, so a class registered at run time cannot take the name of one of
  // them.
  build_table(r);
  return insert_slot(r, hash, cls);
}

const CRuntimeClass* CRuntimeClass::FromName(std::string_view name) {
  const uint64_t hash = tw_detail::class_name_hash(name);
  ClassRegistry& r = class_registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  build_table(r);
  const auto it = find_slot(r.slots, hash, name);
  return it == r.slots.end() ? nullptr : it->cls;
}

// ---- CObject ----

constinit const CRuntimeClass CObject::kRuntimeClass = {"CObject", 0xFFFFu, nullptr, nullptr};

CObject::~CObject() {
  // Clears this object's entry in the load map, so a later back reference to it fails with
  // badIndex instead of reaching freed memory.
  if (m_loadArchive) m_loadArchive->Forget(m_loadIndex);
}

void CObject::Serialize(CArchive&) {}

bool CObject::IsKindOf(const CRuntimeClass* cls) const {
  return GetRuntimeClass()->IsDerivedFrom(cls);
}

// ---- CArchiveException ----

CArchiveException::CArchiveException(Cause cause, std::string_view path, std::string_view detail)
    : ArchiveFileError(ComposeMessage(path, cause_text(cause), detail)),
      m_cause(cause),
      m_fileName(text::from_utf8(path)) {}

// ---- CArchive ----

CArchive::CArchive(ByteFile& file, Mode mode)
    : m_file(file), m_mode(mode), m_path(file.GetFilePath()) {
  // Fills index 0, which stands for null, so that the first class or object read gets index 1, as
  // it did when stored.
  if (mode == load) m_loadMap.push_back({nullptr, nullptr, 0, true, false});
}

CArchive::~CArchive() {
  // Objects outlive the archive: they must not report their deletion to it any more.
  for (LoadEntry& e : m_loadMap)
    if (e.object) e.object->m_loadArchive = nullptr;
}

void CArchive::Fail(CArchiveException::Cause cause, std::string_view detail) const {
  throw CArchiveException(cause, m_path, detail);
}

void CArchive::RequireLoading() const {
  if (m_mode != load) Fail(CArchiveException::writeOnly);
}

void CArchive::RequireStoring() const {
  if (m_mode != store) Fail(CArchiveException::readOnly);
}

void CArchive::EncodeLittleEndian(const void* from, void* to, size_t size) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, from, size);
  } else {
    const auto* f = static_cast<const uint8_t*>(from);
    auto* t = static_cast<uint8_t*>(to);
    for (size_t i = 0; i < size; ++i) t[i] = f[size - 1 - i];
  }
}

CArchive& CArchive::operator>>(char16_t& v) {
  uint16_t u = 0;
  *this >> u;
  v = static_cast<char16_t>(u);
  return *this;
}

void CArchive::Read(void* buffer, size_t count) {
  RequireLoading();
  if (count == 0) return;
  if (m_file.Read(buffer, count) != count) Fail(CArchiveException::endOfFile);
}

std::vector<uint8_t> CArchive::ReadBytes(size_t count) {
  CheckAvailable(count);
  std::vector<uint8_t> bytes(count);
  Read(bytes.data(), count);
  return bytes;
}

void CArchive::Write(const void* buffer, size_t count) {
  RequireStoring();
  if (count) m_file.Write(buffer, count);
}

uint64_t CArchive::BytesRemaining() const { return m_file.BytesRemaining(); }

void CArchive::CheckAvailable(uint64_t count) const {
  RequireLoading();
  if (count > BytesRemaining()) Fail(CArchiveException::endOfFile);
}

// ---- counts and strings ----

uint32_t CArchive::ReadCount() {
  uint16_t w = 0;
  *this >> w;
  uint32_t count = w;
  // 0xFFFF is the escape value: 70000 is stored as 0xFFFF and then 70000 in 32 bits, while 65534
  // still fits the short form.
  if (w == 0xFFFF) *this >> count;
  CheckAvailable(count);
  return count;
}

void CArchive::WriteCount(uint32_t count) {
  if (count < 0xFFFF) {
    *this << static_cast<uint16_t>(count);
  } else {
    *this << static_cast<uint16_t>(0xFFFF) << count;
  }
}

uint32_t CArchive::ReadStringLength(bool& wide) {
  wide = false;
  uint8_t b = 0;
  *this >> b;
  // The bytes FF FE FF 05 give a wide string of 5 units, while a single 05 gives 5 bytes of 8-bit
  // text.
  if (b < 0xFF) return b;
  uint16_t w = 0;
  *this >> w;
  if (w == 0xFFFE) {  // the UTF-16 mark; the length starts over
    wide = true;
    *this >> b;
    if (b < 0xFF) return b;
    *this >> w;
  }
  if (w < 0xFFFE) return w;
  uint32_t d = 0;
  *this >> d;
  return d;
}

CString CArchive::ReadString() {
  bool wide = false;
  const uint32_t length = ReadStringLength(wide);
  if (!wide) {
    CheckAvailable(length);
    std::string bytes(length, '\0');
    Read(bytes.data(), length);
    return text::from_cp1252(bytes);
  }
  // Widened before doubling: a length of 0x80000000 would wrap to 0 in 32 bits and pass the check.
  CheckAvailable(uint64_t(length) * 2);
  CString s(length, u'\0');
  Read(s.data(), size_t(length) * 2);
  if constexpr (std::endian::native != std::endian::little)
    for (char16_t& c : s) c = static_cast<char16_t>((c >> 8) | (c << 8));
  return s;
}

void CArchive::WriteStringLength(uint32_t length, bool wide) {
  if (wide) *this << uint8_t(0xFF) << uint16_t(0xFFFE);
  // A length of 200 takes one byte and 300 takes FF 2C 01. 65534 already needs the 32-bit form,
  // because 0xFFFE in the 16-bit place would be read as the wide mark.
  if (length < 0xFF) {
    *this << static_cast<uint8_t>(length);
  } else if (length < 0xFFFE) {
    *this << uint8_t(0xFF) << static_cast<uint16_t>(length);
  } else {
    *this << uint8_t(0xFF) << uint16_t(0xFFFF) << length;
  }
}

void CArchive::WriteString(CStringView s) {
  if (s.size() > 0xFFFFFFFEu) Fail(CArchiveException::genericException, "string too long");
  WriteStringLength(static_cast<uint32_t>(s.size()), true);
  if constexpr (std::endian::native == std::endian::little) {
    Write(s.data(), s.size() * 2);
  } else {
    for (const char16_t c : s) *this << c;
  }
}

void CArchive::WriteString8(std::string_view bytes) {
  if (bytes.size() > 0xFFFFFFFEu) Fail(CArchiveException::genericException, "string too long");
  WriteStringLength(static_cast<uint32_t>(bytes.size()), false);
  Write(bytes.data(), bytes.size());
}

// ---- reading objects ----

CObject* CArchive::ReadObject(const CRuntimeClass* expected) {
  return ReadObjectImpl(expected, nullptr, false);
}

CObject* CArchive::ReadOwnedObject(const CRuntimeClass* expected) {
  return ReadObjectImpl(expected, nullptr, true);
}

// Decodes one tag and either looks the object up or creates and reads it. accept, when given,
// checks the C++ type by dynamic_cast on top of the check by run-time class, so the typed readers
// do not turn a mismatch into a null result. owned records that the caller becomes the object's
// one owner.
CObject* CArchive::ReadObjectImpl(const CRuntimeClass* expected, bool (*accept)(const CObject*),
                                  bool owned) {
  RequireLoading();
  // Everything entered from here on belongs to this read, class records included, and Abandon cuts
  // the map back to this size on failure.
  const size_t mapBase = m_loadMap.size();

  uint16_t tag = 0;
  *this >> tag;
  // A plain tag is the index itself; 0x8003 becomes class index 3, and the big tag takes its index
  // and class bit from the next 32 bits.
  uint32_t index = tag;
  bool newClass = false, classRef = false;
  if (tag == kNewClassTag) {
    newClass = true;
  } else if (tag == kBigObjectTag) {
    uint32_t big = 0;
    *this >> big;
    classRef = (big & kBigClassTag) != 0;
    index = big & ~kBigClassTag;
  } else if (tag & kClassTag) {
    classRef = true;
    index = tag & ~kClassTag;
  }

  if (!newClass && !classRef) {  // null or back reference
    if (index == 0) return nullptr;
    if (index >= m_loadMap.size() || m_loadMap[index].cls)
      Fail(CArchiveException::badIndex, text::format("no object with index %u", index));
    CObject* object = m_loadMap[index].object;
    if (!object)
      Fail(CArchiveException::badIndex, text::format("object %u no longer exists", index));
    if ((expected && !object->IsKindOf(expected)) || (accept && !accept(object)))
      Fail(CArchiveException::badClass,
           text::format("object of class %s where %s is expected",
                        class_name(object->GetRuntimeClass()), class_name(expected)));
    if (owned) Claim(object);
    return object;
  }

  try {
    const CRuntimeClass* cls = nullptr;
    uint16_t schema = 0;
    if (newClass) {
      uint16_t nameLength = 0;
      *this >> schema >> nameLength;
      if (nameLength == 0 || nameLength > kMaxClassNameLength)
        Fail(CArchiveException::badClass,
             text::format("class name of %u characters", unsigned(nameLength)));
      CheckAvailable(nameLength);
      std::string name(nameLength, '\0');
      Read(name.data(), nameLength);
      cls = CRuntimeClass::FromName(name);
      if (!cls) Fail(CArchiveException::badClass, "unknown class " + printable(name));
      // The flag is masked off because the record holds only 16 bits of schema. A versionable
      // class is let through with any stored schema, which its Serialize can get from
      // GetObjectSchema.
      if ((cls->m_schema & ~VERSIONABLE_SCHEMA) != schema && !(cls->m_schema & VERSIONABLE_SCHEMA))
        Fail(CArchiveException::badSchema,
             text::format("class %s has schema %u, the archive %u", name.c_str(),
                          unsigned(cls->m_schema), unsigned(schema)));
      // The class takes its index before its object does. In a fresh archive the first class is 1
      // and its object 2; if that object brings in no others, a second one of the class has tag
      // 0x8001 and index 3.
      m_loadMap.push_back({nullptr, cls, schema, true, false});
    } else {
      if (index == 0 || index >= m_loadMap.size() || !m_loadMap[index].cls)
        Fail(CArchiveException::badIndex, text::format("no class with index %u", index));
      cls = m_loadMap[index].cls;
      schema = m_loadMap[index].schema;
    }
    if (expected && !cls->IsDerivedFrom(expected))
      Fail(CArchiveException::badClass, text::format("object of class %s where %s is expected",
                                                     class_name(cls), class_name(expected)));
    // m_depth counts the Serialize calls now running, so a new object is refused while 256 of them
    // are open.
    if (m_depth >= kMaxObjectDepth)
      Fail(CArchiveException::genericException,
           text::format("objects nested more than %u deep", unsigned(kMaxObjectDepth)));
    if (m_loadMap.size() > kMaxIndex) Fail(CArchiveException::badIndex, "too many objects");

    // Held by the unique_ptr until the map has it: if push_back throws, the object is freed here,
    // and after release Abandon frees it. Linking it to the archive only after push_back keeps its
    // destructor from calling Forget for an entry that was never made.
    std::unique_ptr<CObject> created(cls->CreateObject());
    if (!created)
      Fail(CArchiveException::badClass,
           text::format("class %s cannot be created", class_name(cls)));
    CObject* object = created.get();
    const auto objectIndex = static_cast<uint32_t>(m_loadMap.size());
    // Entered before its fields are read, so that references back to it resolve.
    m_loadMap.push_back({object, nullptr, 0, false, true});
    object->m_loadArchive = this;
    object->m_loadIndex = objectIndex;
    created.release();
    if (accept && !accept(object))
      Fail(CArchiveException::badClass,
           text::format("class %s is not the expected C++ type", class_name(cls)));

    {
      // Restores depth and schema on every exit, exceptions included, so the outer object's
      // Serialize sees its own schema again after reading a nested object.
      struct Nesting {
        CArchive& ar;
        uint32_t savedSchema;
        ~Nesting() {
          --ar.m_depth;
          ar.m_currentSchema = savedSchema;
        }
      } nesting{*this, m_currentSchema};
      ++m_depth;
      m_currentSchema = schema;
      object->Serialize(*this);
    }

    // Looked up by index again, because nested reads may have grown the vector and moved its
    // entries.
    LoadEntry& entry = m_loadMap[objectIndex];
    if (entry.object != object)
      Fail(CArchiveException::genericException, "object deleted while it was read");
    entry.reading = false;
    // Set only after the fields are read, so for an owned object that fails midway the flag is
    // still false and Abandon deletes it.
    entry.owned = owned;
    return object;
  } catch (...) {
    Abandon(mapBase);
    throw;
  }
}

void CArchive::ClaimObject(CObject* object) {
  // m_loadArchive names the archive that created the object, so one built by hand or read by
  // another archive is refused before its index is used.
  if (!object || object->m_loadArchive != this)
    Fail(CArchiveException::badIndex, "claiming an object this archive did not read");
  Claim(object);
}

void CArchive::Claim(CObject* object) {
  LoadEntry& entry = m_loadMap[object->m_loadIndex];
  // While A's Serialize runs, an owning reference to A from A itself or from an object inside it
  // stops here, since A would end up deleting itself.
  if (entry.reading)
    Fail(CArchiveException::badIndex, "an object would own an object that contains it");
  if (entry.owned) Fail(CArchiveException::badIndex, "an object is owned twice");
  entry.owned = true;
}

void CArchive::Abandon(size_t mapBase) {
  // Owned objects go with their owners; every owner chain ends at an object that no reader owns.
  for (size_t i = mapBase; i < m_loadMap.size(); ++i) {
    LoadEntry& e = m_loadMap[i];
    if (e.object && !e.owned) delete e.object;  // its destructor clears e.object (Forget)
  }
  // What is still alive is detached, since its index may be given to another object later and its
  // destructor must not clear that entry.
  for (size_t i = mapBase; i < m_loadMap.size(); ++i)
    if (m_loadMap[i].object) m_loadMap[i].object->m_loadArchive = nullptr;
  m_loadMap.resize(mapBase);
}

void CArchive::Forget(uint32_t index) {
  // The entry stays in place with a null object, so the indices after it keep their meaning.
  if (index < m_loadMap.size()) m_loadMap[index].object = nullptr;
}

std::vector<std::unique_ptr<CObject>> CArchive::TakeOrphans() {
  std::vector<std::unique_ptr<CObject>> orphans;
  if (m_depth != 0)
    Fail(CArchiveException::genericException, "orphans taken while an object is read");
  for (LoadEntry& e : m_loadMap) {
    if (e.object && !e.owned) {
      // Marked as owned, so a second call does not hand it out again and a later owning reference
      // to it fails.
      e.owned = true;
      orphans.emplace_back(e.object);
    }
  }
  return orphans;
}

// ---- writing objects ----

uint32_t CArchive::NextStoreIndex() {
  if (m_storeIndex >= kMaxIndex) Fail(CArchiveException::genericException, "too many objects");
  // Incremented before use, so the first index is 1; classes and objects draw from the same
  // counter, as they share the loader's map.
  return ++m_storeIndex;
}

void CArchive::WriteClassTag(std::string_view className, uint32_t schema) {
  RequireStoring();
  // Keyed by name, so WriteObject and WriteNewObjectTag share one record for a class; a schema
  // passed again for a known name is not written.
  const auto it = m_storedClasses.find(std::string(className));
  if (it != m_storedClasses.end()) {
    const uint32_t index = it->second;
    // Index 0x7FFF must use the big form, since 0x8000 | 0x7FFF is 0xFFFF, the tag of a new class
    // record; 0x7FFE still gives 0xFFFE.
    if (index < kBigObjectTag)
      *this << static_cast<uint16_t>(kClassTag | index);
    else
      *this << kBigObjectTag << (kBigClassTag | index);
    return;
  }
  bool ascii = !className.empty() && className.size() <= kMaxClassNameLength;
  for (const char c : className) ascii = ascii && c > 0x20 && c < 0x7F;
  if (!ascii)
    Fail(CArchiveException::badClass, "class name cannot be stored: " + printable(className));
  const uint32_t index = NextStoreIndex();
  *this << kNewClassTag << static_cast<uint16_t>(schema & 0xFFFF)
        << static_cast<uint16_t>(className.size());
  Write(className.data(), className.size());
  m_storedClasses.emplace(std::string(className), index);
}

uint32_t CArchive::WriteNewObjectTag(std::string_view className, uint32_t schema) {
  // The class tag comes first because it may take an index for a new class record; the object's
  // own index follows it.
  WriteClassTag(className, schema);
  return NextStoreIndex();
}

void CArchive::WriteObjectRef(uint32_t index) {
  // The top bit would turn the reference into a class reference when read back.
  if (index & kBigClassTag) Fail(CArchiveException::badIndex, "object index out of range");
  if (index < kBigObjectTag)
    *this << static_cast<uint16_t>(index);
  else
    *this << kBigObjectTag << index;
}

void CArchive::WriteObject(const CObject* object) {
  RequireStoring();
  if (!object) {
    *this << kNullTag;
    return;
  }
  // Objects are known by address, so each must stay alive until storing ends: another object at
  // the same address would be written as a back reference to the first.
  const auto it = m_storedObjects.find(object);
  if (it != m_storedObjects.end()) {
    WriteObjectRef(it->second);
    return;
  }
  const CRuntimeClass* cls = object->GetRuntimeClass();
  if (cls->m_schema == 0xFFFFu)
    Fail(CArchiveException::badClass, text::format("class %s is not archivable", class_name(cls)));
  WriteClassTag(cls->m_className, cls->m_schema);
  // Entered before its fields are written, so that references back to it become back references.
  m_storedObjects.emplace(object, NextStoreIndex());
  // Serialize is not const because the same method also loads; when storing, it may come back to
  // WriteObject for the objects it refers to.
  const_cast<CObject*>(object)->Serialize(*this);
}
