/*
 * Carries a take from temporary file to final name: openTake() writes the placeholder, write()
 * appends and remembers a failure, and close() has the derived class finish the header before the
 * commit. Those three turn exceptions into a status or false, and a null file_ means no take is
 * open.
 */
#include "modules/midi_files/take_file_writer.h"

#include <filesystem>

#include "platform/files.h"

TakeFileWriter::TakeFileWriter() = default;
// Discards rather than closes: close() calls dropsTake() and finish(), whose derived object is
// already destroyed here.
TakeFileWriter::~TakeFileWriter() { discard(); }

TakeFile::Status TakeFileWriter::openTake(const std::string& path, const uint8_t* placeholder,
                                          size_t n) {
  discard();
  failed_ = false;
  try {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !files::folder_exists(folder.string()))
      files::create_folders(folder.string());
    file_ = std::make_unique<files::ReplacingFile>(path);
    file_->Write(placeholder, n);
  } catch (...) {
    discard();
    return Status::openError;
  }
  return Status::ok;
}

bool TakeFileWriter::write(const uint8_t* bytes, size_t n) {
  try {
    file_->Write(bytes, n);
  } catch (...) {
    failed_ = true;
    return false;
  }
  return true;
}

TakeFile::Status TakeFileWriter::close() {
  if (!file_) return Status::ok;
  const bool lost = failed_;
  if (dropsTake()) {
    discard();
    return lost ? Status::writeError : Status::ok;
  }
  try {
    finish(*file_, lost);
  } catch (...) {
    discard();
    return Status::headerError;
  }
  try {
    file_->Commit();
  } catch (...) {
    file_.reset();
    return Status::writeError;
  }
  file_.reset();
  return lost ? Status::writeError : Status::ok;
}

void TakeFileWriter::discard() {
  if (file_) file_->Discard();
  file_.reset();
}
