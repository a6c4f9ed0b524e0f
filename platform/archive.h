#pragma once
// The class library's object stream ("archive"): archivable objects with run-time classes, a
// process-wide class registry, and CArchive, which reads and writes values, strings and object
// graphs over a ByteFile.
//
// Wire format (all little-endian):
// - Values: int8..int64 and uint8..uint64 as themselves, float and double as IEEE bits. There is
//   no bool: BOOL fields are int32, one-byte flags are uint8.
// - Count (lists, string arrays): uint16; a count of 0xFFFF or more is 0xFFFF then uint32.
// - String, UTF-16 form: byte 0xFF, uint16 0xFFFE, length in UTF-16 units, units (no terminator).
//   Length: one byte below 0xFF; else 0xFF then uint16 below 0xFFFE; else 0xFF, 0xFFFF, uint32.
//   Without the 0xFF 0xFFFE mark the same length prefix gives 8-bit text (code page 1252 here).
// - Object reference: a uint16 tag.
//     0x0000          null
//     0xFFFF          new class record (uint16 schema, uint16 name length, ASCII name), then a
//                     new object of that class
//     0x8000 | i      new object of the class with index i (i < 0x7FFF)
//     0x7FFF          big tag: a uint32 follows; bit 0x80000000 set: new object of class index
//                     (low 31 bits), clear: back reference to object index
//     other (< 0x7FFF) back reference to object index i
//   Indices start at 1 and are shared by class records and objects in order of first
//   appearance. A new object's fields (its Serialize) follow its tag at once; an object is entered
//   in the index map before its fields are read, so objects may refer to each other in cycles.
//   The class record stores the low 16 bits of the schema.
//
// Reading is safe on hostile input: every length and count is checked against the bytes left
// before anything is allocated, bad indices, unknown classes and wrong schemas raise
// CArchiveException, and nesting of new objects is limited (kMaxObjectDepth).
//
// Ownership of objects read from an archive (the rule every Serialize follows):
// - ReadOwnedAs<T>() / ReadOwnedObject(): the reader owns the result and deletes it in its
//   destructor (the caller of an outermost read owns what it asked for the same way). An object
//   can be owned once: a second owning reference to it, or an owning reference to an object whose
//   fields are still being read (one that contains the reader), raises CArchiveException
//   (badIndex). So no hostile archive can make two owners delete one object.
// - ReadObjectAs<T>() / ReadObject(): a borrowed reference; someone else owns the object.
// - When a read of an object fails (any exception), the archive deletes every object created
//   during that read that no reader owns, in order of creation; owned ones go with their owners.
//   The objects' indices are forgotten, so later references to them are bad indices. Destructors
//   must therefore cope with a partly read object and touch only what the object owns.
// - New objects that no reader owns when the outermost read ends are orphans: they stay alive;
//   TakeOrphans() hands them over (otherwise they leak, which is safer than deleting objects that
//   others still refer to).
//
// An archive, its file and the objects it reads are used by one thread at a time.

#include "platform/byte_file.h"
#include "platform/text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CArchive;
class CObject;

// Schema flag: a class whose schema carries it accepts a stored class record of any schema; its
// reader can ask the stored one with CArchive::GetObjectSchema.
inline constexpr uint32_t VERSIONABLE_SCHEMA = 0x80000000u;

// Run-time class record. Instances are static constants made by the TW_IMPLEMENT_* macros.
struct CRuntimeClass {
  const char* m_className;
  uint32_t m_schema;  // 0xFFFF: not archivable
  CObject* (*m_createObject)();
  const CRuntimeClass* m_baseClass;

  // A new object of the class, or null when the class cannot be created.
  CObject* CreateObject() const;
  bool IsDerivedFrom(const CRuntimeClass* base) const;

  // The process-wide registry of archivable classes by name. The classes of TW_IMPLEMENT_SERIAL
  // are known to it without any work at load (see tw_detail::RuntimeClassEntry); its table is
  // built on the first call of either function. Register adds a class at run time; it refuses a
  // name that is taken (the first class keeps it) and answers false. Two classes of one image
  // with one name are reported when the table is built; the first in link order keeps the name.
  // Any thread.
  static bool Register(const CRuntimeClass* cls);
  static const CRuntimeClass* FromName(std::string_view name);
};

namespace tw_detail {

// 64-bit FNV-1a of a class name: the registry's key, computed at compile time for the names of
// TW_IMPLEMENT_SERIAL so that loading the library reads none of them.
constexpr uint64_t class_name_hash(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325u;
  for (const char c : name) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3u;
  }
  return h;
}

// One archivable class of an image, a constant in the section tw_runtime_classes: the linker
// gathers the entries of all object files into one array (bounded by __start_ / __stop_
// symbols), which the registry reads when it builds its table. So loading runs no code for them.
// 16 bytes and 16-aligned: the entries lie end to end whatever alignment the compiler gives them.
struct alignas(16) RuntimeClassEntry {
  const CRuntimeClass* cls;
  uint64_t nameHash;  // class_name_hash(cls->m_className)
};
static_assert(sizeof(RuntimeClassEntry) == 16);

}  // namespace tw_detail

// Places a constant in the registry's section. A section named like an identifier is also left
// without sanitizer redzones by both compilers, which keeps the array dense.
#define TW_RUNTIME_CLASS_ENTRY [[gnu::section("tw_runtime_classes"), gnu::used]]
// The names of archivable classes lie together in their own section: the registry compares them
// when it looks a class up, and one page holds them all.
#define TW_RUNTIME_CLASS_NAME [[gnu::section("tw_runtime_class_names")]]

#define TW_RUNTIME_CLASS(Class) (&Class::kRuntimeClass)

// In the class body (they leave access public). DYNAMIC: run-time class only (IsKindOf);
// SERIAL: also created by the archive by its class name.
#define TW_DECLARE_DYNAMIC(Class)           \
 public:                                    \
  static const CRuntimeClass kRuntimeClass; \
  const CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }

#define TW_DECLARE_SERIAL(Class) \
  TW_DECLARE_DYNAMIC(Class)      \
  static CObject* CreateObject();

// In one source file, in the class's namespace. The name written to archives is the class name
// (TW_IMPLEMENT_SERIAL_AS gives another, a string literal). `schema` may carry
// VERSIONABLE_SCHEMA. The class is registered by a constant entry of that source file: an object
// file of a static library that nothing else references is not linked, and then neither is its
// registration.
#define TW_IMPLEMENT_DYNAMIC(Class, Base)                                         \
  constinit const CRuntimeClass Class::kRuntimeClass = {#Class, 0xFFFFu, nullptr, \
                                                        &Base::kRuntimeClass};

#define TW_IMPLEMENT_SERIAL_AS(Class, Name, Base, schema)                                   \
  CObject* Class::CreateObject() { return new Class; }                                      \
  TW_RUNTIME_CLASS_NAME static constexpr char tw_runtime_class_name_##Class[] = Name;       \
  constinit const CRuntimeClass Class::kRuntimeClass = {                                    \
      tw_runtime_class_name_##Class, (schema), &Class::CreateObject, &Base::kRuntimeClass}; \
  TW_RUNTIME_CLASS_ENTRY static constinit const ::tw_detail::RuntimeClassEntry              \
      tw_runtime_class_entry_##Class = {&Class::kRuntimeClass,                              \
                                        ::tw_detail::class_name_hash(Name)};

#define TW_IMPLEMENT_SERIAL(Class, Base, schema) TW_IMPLEMENT_SERIAL_AS(Class, #Class, Base, schema)

// Base of every archivable object.
class CObject {
 public:
  static const CRuntimeClass kRuntimeClass;  // "CObject": no schema, no factory

  virtual ~CObject();
  virtual const CRuntimeClass* GetRuntimeClass() const { return &kRuntimeClass; }
  // Reads or writes the object's fields (ar.IsLoading() tells which). The base has none.
  virtual void Serialize(CArchive& ar);
  bool IsKindOf(const CRuntimeClass* cls) const;

 protected:
  CObject() = default;
  // Copies are new objects: the archive's load record is not copied.
  CObject(const CObject&) noexcept {}
  CObject& operator=(const CObject&) noexcept { return *this; }

 private:
  friend class CArchive;
  CArchive* m_loadArchive = nullptr;  // the loading archive that created it, while that lives
  uint32_t m_loadIndex = 0;           // its index there
};

class CArchiveException : public ArchiveFileError {
 public:
  // The class library's cause numbers.
  enum Cause {
    none = 0,
    genericException = 1,
    readOnly = 2,   // writing to an archive opened for loading
    endOfFile = 3,  // the data ends before what is read
    writeOnly = 4,  // reading from an archive opened for storing (or storing a load-only class)
    badIndex = 5,   // a reference to an index that is not an object (or class) read so far
    badClass = 6,   // unknown class name, class that cannot be created, or not the expected class
    badSchema = 7,  // stored schema differs from a non-versionable class's schema
  };

  // `path` is the archive file's UTF-8 path (may be empty); `detail` adds to the message.
  explicit CArchiveException(Cause cause, std::string_view path = {}, std::string_view detail = {});

  Cause m_cause;
  CString m_fileName;
};

class CArchive {
 public:
  enum Mode { store = 0, load = 1 };

  // Nested new objects allowed on one read (hostile nesting must not exhaust the stack).
  static constexpr uint32_t kMaxObjectDepth = 256;
  // Longest class name accepted in a class record.
  static constexpr uint32_t kMaxClassNameLength = 63;

  CArchive(ByteFile& file, Mode mode);
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsLoading() const { return m_mode == load; }
  bool IsStoring() const { return m_mode == store; }
  ByteFile& GetFile() const { return m_file; }

  // For classes that can only be read: raises writeOnly when the archive is storing.
  void RequireLoading() const;

  // ---- values: ar << x writes, ar >> x reads (readOnly / writeOnly / endOfFile) ----
  CArchive& operator<<(int8_t v) { return Put(v); }
  CArchive& operator<<(uint8_t v) { return Put(v); }
  CArchive& operator<<(int16_t v) { return Put(v); }
  CArchive& operator<<(uint16_t v) { return Put(v); }
  CArchive& operator<<(int32_t v) { return Put(v); }
  CArchive& operator<<(uint32_t v) { return Put(v); }
  CArchive& operator<<(int64_t v) { return Put(v); }
  CArchive& operator<<(uint64_t v) { return Put(v); }
  CArchive& operator<<(float v) { return Put(v); }
  CArchive& operator<<(double v) { return Put(v); }
  CArchive& operator<<(char16_t v) { return Put(static_cast<uint16_t>(v)); }
  CArchive& operator>>(int8_t& v) { return Get(v); }
  CArchive& operator>>(uint8_t& v) { return Get(v); }
  CArchive& operator>>(int16_t& v) { return Get(v); }
  CArchive& operator>>(uint16_t& v) { return Get(v); }
  CArchive& operator>>(int32_t& v) { return Get(v); }
  CArchive& operator>>(uint32_t& v) { return Get(v); }
  CArchive& operator>>(int64_t& v) { return Get(v); }
  CArchive& operator>>(uint64_t& v) { return Get(v); }
  CArchive& operator>>(float& v) { return Get(v); }
  CArchive& operator>>(double& v) { return Get(v); }
  CArchive& operator>>(char16_t& v);
  // No bool, char or wchar_t: say the width (int32 for BOOL, uint8 for a one-byte flag).
  CArchive& operator<<(bool) = delete;
  CArchive& operator<<(char) = delete;
  CArchive& operator<<(wchar_t) = delete;
  CArchive& operator>>(bool&) = delete;
  CArchive& operator>>(char&) = delete;
  CArchive& operator>>(wchar_t&) = delete;

  // One value as an expression: int32_t n = ar.Read<int32_t>();
  template <class T>
  T Read() {
    T v{};
    *this >> v;
    return v;
  }

  // ---- raw bytes ----
  // Reads exactly `count` bytes; endOfFile (nothing read) when fewer remain.
  void Read(void* buffer, size_t count);
  std::vector<uint8_t> ReadBytes(size_t count);
  void Write(const void* buffer, size_t count);
  // Bytes left to read. Readers of sizes from the data check them here before allocating.
  uint64_t BytesRemaining() const;
  // Raises endOfFile unless at least `count` bytes remain.
  void CheckAvailable(uint64_t count) const;

  // ---- counts ----
  // A list count. Every element of a list takes at least one byte, so a count beyond the bytes
  // left raises endOfFile here.
  uint32_t ReadCount();
  void WriteCount(uint32_t count);

  // ---- strings ----
  // Either string form; 8-bit text is widened from code page 1252.
  CString ReadString();
  CArchive& operator>>(CString& s) {
    s = ReadString();
    return *this;
  }
  // UTF-16 form.
  void WriteString(CStringView s);
  CArchive& operator<<(CStringView s) {
    WriteString(s);
    return *this;
  }
  CArchive& operator<<(const char16_t* s) {
    WriteString(s);
    return *this;
  }
  // 8-bit form of the given bytes (code page 1252 text: text::to_cp1252).
  void WriteString8(std::string_view bytes);

  // ---- objects ----
  // Reads an object reference: null, a back reference, or a new object created by its class
  // name. `expected` (may be null for any class): the object must be of that class or derived
  // from it, else badClass.
  CObject* ReadObject(const CRuntimeClass* expected);       // borrowed
  CObject* ReadOwnedObject(const CRuntimeClass* expected);  // owned by the caller
  template <class T>
  T* ReadObjectAs() {
    return dynamic_cast<T*>(ReadObjectImpl(TW_RUNTIME_CLASS(T), &IsA<T>, false));
  }
  template <class T>
  T* ReadOwnedAs() {
    return dynamic_cast<T*>(ReadObjectImpl(TW_RUNTIME_CLASS(T), &IsA<T>, true));
  }
  // The class library's object list: a count, then each element. Elements are appended to
  // `out` (any container with push_back of T*) one by one as they are read.
  template <class T, class List>
  void ReadObjectList(List& out) {
    for (uint32_t n = ReadCount(); n > 0; --n) out.push_back(ReadObjectAs<T>());
  }
  template <class T, class List>
  void ReadOwnedList(List& out) {
    for (uint32_t n = ReadCount(); n > 0; --n) out.push_back(ReadOwnedAs<T>());
  }
  // Takes ownership of an object this archive created and the caller read as a borrowed
  // reference (for readers that learn only from the object's class whether they own it).
  // badIndex when the object is already owned or contains the caller.
  void ClaimObject(CObject* object);
  // The schema stored in the class record of the object whose Serialize is running;
  // 0xFFFFFFFF outside an object read.
  uint32_t GetObjectSchema() const { return m_currentSchema; }
  // After the outermost read: the objects that no reader owns, now the caller's.
  std::vector<std::unique_ptr<CObject>> TakeOrphans();

  // Writes an object reference: null, a back reference to an object written before, or the
  // object in full (its class record on first use, then its Serialize).
  void WriteObject(const CObject* object);
  CArchive& operator<<(const CObject* object) {
    WriteObject(object);
    return *this;
  }
  template <class List>
  void WriteObjectList(const List& list) {
    WriteCount(static_cast<uint32_t>(list.size()));
    for (const auto* object : list) WriteObject(object);
  }
  // For writers of classes that have no C++ object to store (fixtures, project tools): writes
  // the tag of a new object of the named class (its class record on the first use of the name)
  // and answers the object's index; the caller then writes the object's fields.
  uint32_t WriteNewObjectTag(std::string_view className, uint32_t schema);
  // A back reference to an object index answered by WriteNewObjectTag; 0 writes null.
  void WriteObjectRef(uint32_t index);

 private:
  struct LoadEntry {
    CObject* object;           // null for a class entry, or an object deleted meanwhile
    const CRuntimeClass* cls;  // set for a class entry
    uint16_t schema;           // stored schema of a class entry
    bool owned;                // an owning reference to the object was read
    bool reading;              // the object's Serialize is running
  };

  template <class T>
  static bool IsA(const CObject* object) {
    return dynamic_cast<const T*>(object) != nullptr;
  }

  template <class T>
  CArchive& Put(T v) {
    uint8_t b[sizeof(T)];
    EncodeLittleEndian(&v, b, sizeof(T));
    Write(b, sizeof(T));
    return *this;
  }
  template <class T>
  CArchive& Get(T& v) {
    uint8_t b[sizeof(T)];
    Read(b, sizeof(T));
    EncodeLittleEndian(b, &v, sizeof(T));
    return *this;
  }
  static void EncodeLittleEndian(const void* from, void* to, size_t size);

  void RequireStoring() const;
  [[noreturn]] void Fail(CArchiveException::Cause cause, std::string_view detail = {}) const;
  uint32_t ReadStringLength(bool& wide);
  void WriteStringLength(uint32_t length, bool wide);
  CObject* ReadObjectImpl(const CRuntimeClass* expected, bool (*accept)(const CObject*),
                          bool owned);
  void Claim(CObject* object);
  void Abandon(size_t mapBase);
  void Forget(uint32_t index);
  uint32_t NextStoreIndex();
  void WriteClassTag(std::string_view className, uint32_t schema);
  friend class CObject;

  ByteFile& m_file;
  Mode m_mode;
  std::string m_path;
  // Loading.
  std::vector<LoadEntry> m_loadMap;  // index 0 is the null reference
  uint32_t m_depth = 0;
  uint32_t m_currentSchema = 0xFFFFFFFFu;
  // Storing.
  std::unordered_map<const CObject*, uint32_t> m_storedObjects;
  std::unordered_map<std::string, uint32_t> m_storedClasses;
  uint32_t m_storeIndex = 0;
};
