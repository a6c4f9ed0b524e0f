/*
 * Carries a take from the audio side to the file worker as records in one ring, each a 12-byte
 * header (type, payload length, items) followed by its payload. begin(), append() and end() queue
 * records; service() pops them in order and gathers data in pending_, which is written out before
 * a begin or end record is handled. That order keeps every byte in the take it belongs to.
 */
#include "modules/midi_files/take_job.h"

#include <algorithm>
#include <cstring>

#include "modules/midi_files/file_load_job.h"

TakeJob::TakeJob(FileWorker& worker, CString modulePath, std::unique_ptr<TakeFile> file,
                 size_t ringBytes, Texts texts)
    : worker_(worker),
      path_(std::move(modulePath)),
      file_(std::move(file)),
      ring_(static_cast<int32_t>(std::max<size_t>(ringBytes, size_t{64} << 10))),
      texts_(texts) {
  pending_.reserve(kWriteBytes);
}

// Does not check for space, so callers must. The one commit after the last piece matters:
// service() pops a payload as soon as it has read the header, without testing that the payload has
// arrived.
void TakeJob::push(Record type, uint32_t items, const void* a, size_t an, const void* b,
                   size_t bn) {
  const uint32_t header[3] = {type, static_cast<uint32_t>(an + bn), items};
  ring_.push(kHeaderBytes, header);
  if (an) ring_.push(static_cast<int32_t>(an), a);
  if (bn) ring_.push(static_cast<int32_t>(bn), b);
  ring_.commit();
}

bool TakeJob::begin(CStringView name, const TakeFormat& format) {
  const size_t units = std::min(name.size(), FileNameRequest::kMaxName);
  const uint32_t fields[3] = {static_cast<uint32_t>(format.channels), format.isFloat ? 1u : 0u,
                              format.sampleRate};
  // Counts the end record too, so a take that begins can also be ended. A name of 10 units needs
  // 12 + 12 + 20 + 36 = 80 bytes.
  const size_t need = kHeaderBytes + sizeof fields + 2 * units + kEndBytes;
  if (static_cast<size_t>(ring_.freeSpace()) < need) return false;
  // Cleared before the record is queued; afterwards, it could wipe out a failure the worker had
  // just set for this take.
  failed_.store(false, std::memory_order_release);
  push(kBegin, 0, fields, sizeof fields, name.data(), 2 * units);
  worker_.wake();
  return true;
}

size_t TakeJob::room() const {
  // Takes off this record's own header and the reserve for the end: 1000 free bytes leave room for
  // 952.
  const int32_t free = ring_.freeSpace() - kHeaderBytes - kEndBytes;
  return free > 0 ? static_cast<size_t>(free) : 0;
}

void TakeJob::append(const void* bytes, size_t n, uint32_t items) { push(kData, items, bytes, n); }

void TakeJob::end(bool reportStats, double elapsedSeconds, double itemsPerSecond) {
  // The layout must match the kEnd branch of service(): flag at byte 0, the two doubles at 8 and
  // 16, bytes 4 to 7 unused.
  uint8_t fields[24] = {};
  const uint32_t flag = reportStats ? 1 : 0;
  std::memcpy(fields, &flag, 4);
  std::memcpy(fields + 8, &elapsedSeconds, 8);
  std::memcpy(fields + 16, &itemsPerSecond, 8);
  // Room for it was kept free by begin() and room().
  if (ring_.freeSpace() >= kHeaderBytes + static_cast<int32_t>(sizeof fields))
    push(kEnd, 0, fields, sizeof fields);
  worker_.wake();
}

void TakeJob::tell(FileWorker& worker, CStringView text) {
  worker.report(path_, text);
  worker.setAttentionFlags();
}

// Empties the buffer even when no take is open or the append fails, so data of a failed take
// neither piles up nor runs into the next one.
void TakeJob::writePending(FileWorker& worker) {
  if (pending_.empty()) return;
  if (file_->isOpen() &&
      file_->append(pending_.data(), pending_.size(), pendingItems_) != TakeFile::Status::ok &&
      !writeErrorShown_) {
    writeErrorShown_ = true;
    tell(worker, u"Error writing file");
  }
  pending_.clear();
  pendingItems_ = 0;
}

bool TakeJob::service(FileWorker& worker) {
  bool did = false;
  while (ring_.readable() >= kHeaderBytes) {
    did = true;
    uint32_t header[3];
    ring_.pop(kHeaderBytes, header);
    const uint32_t length = header[1];
    if (header[0] == kData) {
      // Written in pieces of up to kWriteBytes: few calls, whatever the audio side's blocks.
      if (pending_.size() + length > kWriteBytes) writePending(worker);
      const size_t at = pending_.size();
      pending_.resize(at + length);
      ring_.pop(static_cast<int32_t>(length), pending_.data() + at);
      pendingItems_ += header[2];
      continue;
    }
    writePending(worker);
    record_.resize(length);
    if (length) ring_.pop(static_cast<int32_t>(length), record_.data());
    if (header[0] == kBegin && length >= 12) {
      uint32_t fields[3];
      std::memcpy(fields, record_.data(), sizeof fields);
      const TakeFormat format{static_cast<int32_t>(fields[0]), fields[1] != 0, fields[2]};
      CString name((length - 12) / 2, u'\0');
      if (!name.empty()) std::memcpy(name.data(), record_.data() + 12, 2 * name.size());
      if (file_->isOpen()) file_->close();  // a take that was never ended
      writeErrorShown_ = false;
      std::string path;
      const bool allowed = worker.resolveFileName(name, texts_.extension, path);
      if (!allowed || file_->open(path, format) != TakeFile::Status::ok) {
        failed_.store(true, std::memory_order_release);
        tell(worker, u"File open error : " + text::from_utf8(path));
      }
    } else if (header[0] == kEnd && length >= 24) {
      uint32_t reportStats = 0;
      double elapsed = 0.0, itemsPerSecond = 0.0;
      std::memcpy(&reportStats, record_.data(), 4);
      std::memcpy(&elapsed, record_.data() + 8, 8);
      std::memcpy(&itemsPerSecond, record_.data() + 16, 8);
      if (file_->isOpen()) {
        const TakeFile::Status status = file_->close();
        if (status == TakeFile::Status::headerError) {
          tell(worker, texts_.headerError);
        } else if (status == TakeFile::Status::writeError && !writeErrorShown_) {
          writeErrorShown_ = true;
          tell(worker, u"Error writing file");
        }
      }
      if (reportStats) {
        // Uses items() after close(), so a TakeFile must keep its count past the close. For
        // example, 441000 items at 44100 a second are 10 s of sound; rendered in 2 s, that is 500
        // %.
        const double sound =
            itemsPerSecond > 0.0 ? static_cast<double>(file_->items()) / itemsPerSecond : 0.0;
        worker.report(
            path_, text::wformat("%.1f seconds of sound rendered in %.2f s.  Efficiency = %.2f%%\n",
                                 sound, elapsed, sound * 100.0 / elapsed));
      }
    }
  }
  // The ring holds no further whole record, so what is left goes out however small it is;
  // finished() needs pending_ empty.
  writePending(worker);
  if (!dropReported_ && dropped_.load(std::memory_order_relaxed) > 0) {
    dropReported_ = true;
    tell(worker, u"The file could not be written in time: some of the sound is missing from it");
    did = true;
  }
  return did;
}

bool TakeJob::finished() { return ring_.readable() == 0 && pending_.empty() && !file_->isOpen(); }
