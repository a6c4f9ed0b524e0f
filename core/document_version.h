#pragma once
// The version of the document archive being read. Every archive reader of the document
// objects chooses its field layout by comparing it with fixed numbers. Outside a load it is
// the newest version this system writes. Written only by the loader (GUI thread).

#include <cstdint>

inline constexpr int32_t kNewestDocumentVersion = 115800;

// Whether an archive's first field can be a document's version: from 1 up to far beyond any
// version written (they grow by a few hundred a release). A file that starts otherwise is not a
// project (another kind of file, random bytes), not one of a newer version.
inline constexpr int32_t kLargestDocumentVersion = 999999;
constexpr bool is_document_version(int32_t version) {
  return version > 0 && version <= kLargestDocumentVersion;
}

int32_t get_document_version();
void set_document_version(int32_t version);

// Sets the version for the life of a load and puts the previous value back afterwards, also
// when the load fails.
class ScopedDocumentVersion {
 public:
  explicit ScopedDocumentVersion(int32_t version);
  ~ScopedDocumentVersion();
  ScopedDocumentVersion(const ScopedDocumentVersion&) = delete;
  ScopedDocumentVersion& operator=(const ScopedDocumentVersion&) = delete;

 private:
  int32_t previous_;
};
