#pragma once
// Wide strings and blobs in document archives.

#include "core/blob.h"
#include "platform/text.h"

class CArchive;

// Wide text in the archive's UTF-16 string form (0xFF, 0xFFFE mark, length, units).
void archive_write_wstring(CArchive& ar, CStringView text);
// Reads a string in either archive form (8-bit text is widened as code page 1252).
void archive_read_wstring(CArchive& ar, CString& text);

// A blob as an int32 byte count followed by the bytes.
void archive_write_blob(CArchive& ar, const MpBlob& blob);
// Fails with the archive's end-of-file error when the count is negative or larger than the
// bytes that remain; the blob is unchanged then.
void archive_read_blob(CArchive& ar, MpBlob& blob);
