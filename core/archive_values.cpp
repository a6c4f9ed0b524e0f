/*
 * Moves wide strings and blobs through an archive, one write function and one matching read
 * function for each.
 */
#include "core/archive_values.h"

#include "platform/archive.h"

void archive_write_wstring(CArchive& ar, CStringView text) { ar.WriteString(text); }

void archive_read_wstring(CArchive& ar, CString& text) { text = ar.ReadString(); }

void archive_write_blob(CArchive& ar, const MpBlob& blob) {
  ar << blob.getSize();
  if (blob.getSize() > 0) ar.Write(blob.getData(), static_cast<size_t>(blob.getSize()));
}

void archive_read_blob(CArchive& ar, MpBlob& blob) {
  int32_t size = 0;
  ar >> size;
  // Tested before the cast, since a negative count turned into size_t would become an enormous
  // length.
  if (size < 0) throw CArchiveException(CArchiveException::endOfFile);
  const std::vector<uint8_t> bytes = ar.ReadBytes(static_cast<size_t>(size));
  blob.setData(size, bytes.data());
}
