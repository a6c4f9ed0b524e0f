/*
 * Copies text, blob and float values between their typed forms and plain byte blocks. The
 * functions that return a block all end in copy_block, and their size twins give the byte count
 * that belongs to it. The readers go the other way and clear their target first or resize it to
 * fit.
 */
#include "engine/raw_value.h"

#include <cstdlib>
#include <cstring>

#include "core/interface_object.h"

namespace {

// A block of at least one byte, so that an empty value is still a block the receiver frees.
void* copy_block(const void* bytes, int32_t size) {
  const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
  // The C library may answer malloc(0) with null; asking for one byte leaves null to mean only
  // that memory ran out.
  void* p = std::malloc(n > 0 ? n : 1);
  if (p && n > 0) std::memcpy(p, bytes, n);
  return p;
}

}  // namespace

int32_t raw_size_of_blob(const MpBlob& blob) { return blob.getSize(); }

void* raw_copy_of_blob(const MpBlob& blob) { return copy_block(blob.getData(), blob.getSize()); }

void* raw_from_blob(const MpBlob& blob, int32_t& size) {
  size = blob.getSize();
  return raw_copy_of_blob(blob);
}

void blob_from_raw(MpBlob& blob, const void* bytes, int32_t size) {
  blob.setData(0, nullptr);
  if (size > 0 && bytes) blob.setData(size, bytes);
}

int32_t raw_size_of_wchars(const char16_t* chars) {
  int32_t n = 0;
  if (chars) {
    while (chars[n]) ++n;
  }
  return 2 * n;
}

void* raw_from_wchars(const char16_t* chars) {
  return copy_block(chars, raw_size_of_wchars(chars));
}

int32_t raw_size_of_cstring(const CString& s) { return 2 * static_cast<int32_t>(s.size()); }

int32_t raw_size_of_cstring_chars(const CString& s) {
  // A text holding "ab", a zero and "cd" gives 4 here, but 10 from raw_size_of_cstring.
  const size_t z = s.find(u'\0');
  return 2 * static_cast<int32_t>(z == CString::npos ? s.size() : z);
}

void cstring_from_raw(CString& s, const void* bytes, int32_t byteCount) {
  if (byteCount <= 0 || !bytes) {
    s.clear();
    return;
  }
  // With 5 bytes this makes 2 characters, and the copy below takes 4 bytes, so it stays inside the
  // new storage.
  s.resize(static_cast<size_t>(byteCount / 2));
  std::memcpy(s.data(), bytes, s.size() * 2);
}

int32_t raw_size_of_wstring(const CString& s) { return raw_size_of_cstring(s); }

void* raw_copy_of_wstring(const CString& s) { return copy_block(s.data(), raw_size_of_cstring(s)); }

void* raw_copy_of_wstring2(CString s) { return raw_copy_of_wstring(s); }

void* raw_from_wstring(const CString& s, int32_t& size) {
  size = raw_size_of_cstring(s);
  return raw_copy_of_wstring(s);
}

CString wstring_from_raw(const void* bytes, int32_t byteCount) {
  CString s;
  cstring_from_raw(s, bytes, byteCount);
  return s;
}

CString float_to_text(int32_t datatype, const void* value) {
  if (datatype != DT_FLOAT || !value) return u"??UNT??";
  float f;
  // Copying the bytes puts no alignment demand on the value's address.
  std::memcpy(&f, value, 4);
  std::string t = text::format("%f", static_cast<double>(f));
  if (t.size() > 30) t.resize(30);
  return text::from_utf8(t);
}
