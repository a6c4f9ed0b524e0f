#pragma once
// Converters between typed values and raw byte blocks, as the parameter and pin code passes
// values across every interface: a text as its UTF-16 code units without terminator, a blob as
// its bytes. A new raw block comes from malloc and the receiver frees it with free().
// Pure functions: any thread.

#include <cstdint>

#include "core/blob.h"
#include "platform/text.h"

int32_t raw_size_of_blob(const MpBlob& blob);
void* raw_copy_of_blob(const MpBlob& blob);
void* raw_from_blob(const MpBlob& blob, int32_t& size);
// Clears the blob, then sets it from the bytes (nothing for a size of 0 or less).
void blob_from_raw(MpBlob& blob, const void* bytes, int32_t size);

// Zero-terminated wide characters.
int32_t raw_size_of_wchars(const char16_t* chars);
void* raw_from_wchars(const char16_t* chars);

int32_t raw_size_of_cstring(const CString& s);
// 2 × the number of characters before the first zero.
int32_t raw_size_of_cstring_chars(const CString& s);
// Sets the text to byteCount / 2 characters (an odd last byte is dropped; empty for 0 or less).
void cstring_from_raw(CString& s, const void* bytes, int32_t byteCount);

int32_t raw_size_of_wstring(const CString& s);
void* raw_copy_of_wstring(const CString& s);
void* raw_copy_of_wstring2(CString s);
void* raw_from_wstring(const CString& s, int32_t& size);
CString wstring_from_raw(const void* bytes, int32_t byteCount);

// A DT_FLOAT value in "%f" form (at most 30 characters); "??UNT??" for any other datatype.
CString float_to_text(int32_t datatype, const void* value);
