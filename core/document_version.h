#pragma once
// The version of the document archive being read. Every archive reader of the document
// objects chooses its field layout by comparing it with fixed numbers. Outside a load it is
// the newest version this system writes. Written only by the loader (GUI thread).

#include <cstdint>

inline constexpr int32_t kNewestDocumentVersion = 115800;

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
