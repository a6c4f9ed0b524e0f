#include "core/document_version.h"

#include <atomic>

namespace {
// Relaxed atomic: one writer (the loader), readers on the same thread; atomic only so that
// instances loading on different threads never race in the language's sense.
std::atomic<int32_t> g_document_version{kNewestDocumentVersion};
}  // namespace

int32_t get_document_version() { return g_document_version.load(std::memory_order_relaxed); }

void set_document_version(int32_t version) {
  g_document_version.store(version, std::memory_order_relaxed);
}

ScopedDocumentVersion::ScopedDocumentVersion(int32_t version) : previous_(get_document_version()) {
  set_document_version(version);
}

ScopedDocumentVersion::~ScopedDocumentVersion() { set_document_version(previous_); }
