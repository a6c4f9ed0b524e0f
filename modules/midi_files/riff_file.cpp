#include "modules/midi_files/riff_file.h"

#include <cstring>

namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The code as text for messages; characters that are not printable as "?".
std::string code_text(uint32_t id) {
  std::string s = "'";
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((id >> (8 * i)) & 0xFF);
    s += c >= 32 && c < 127 ? c : '?';
  }
  return s + "'";
}

}  // namespace

CRiffFile::CRiffFile() = default;
CRiffFile::~CRiffFile() = default;

int CRiffFile::open(const std::string& path, uint32_t& formType) {
  formType = 0;
  try {
    owned_ = std::make_unique<DiskFile>(path, DiskFile::modeRead);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return openFile(*owned_, formType);
}

int CRiffFile::openFile(ByteFile& file, uint32_t& formType) {
  formType = 0;
  file_ = &file;
  try {
    start_ = file.GetPosition();
  } catch (...) {
    return fail("the file cannot be read");
  }
  return readRiffHeader(formType);
}

void CRiffFile::addMatch(const riff_match& match) {
  try {
    matches_.push_back(match);
  } catch (...) {
    error_ = "out of memory";
  }
}

int CRiffFile::fail(std::string text) {
  error_ = std::move(text);
  return 1;
}

bool CRiffFile::readAt(uint64_t position, void* buffer, size_t count) {
  try {
    file_->Seek(static_cast<int64_t>(position), ByteFile::begin);
    return file_->Read(buffer, count) == count;
  } catch (...) {
    return false;
  }
}

int CRiffFile::readRiffHeader(uint32_t& formType) {
  uint8_t header[12];
  if (!readAt(start_, header, sizeof header)) return fail("not a RIFF file: too short");
  if (le32(header) != riff_id("RIFF")) return fail("not a RIFF file");
  uint64_t length = 0;
  try {
    length = file_->GetLength();
  } catch (...) {
    return fail("the file cannot be read");
  }
  // A RIFF size beyond the file (a writer that never came back to it) ends at the file's end.
  const uint64_t claimed = start_ + 8 + le32(header + 4);
  formEnd_ = claimed < length ? claimed : length;
  fileEnd_ = length;
  formType_ = le32(header + 8);
  formType = formType_;
  error_.clear();
  return 0;
}

int CRiffFile::readChunks() {
  if (!file_) return fail("no file");
  if (!error_.empty()) return 1;  // a match could not be registered
  struct Level {
    uint32_t type;  // form or list type
    uint64_t end;   // end of the level's data
    uint64_t next;  // where the chunk after the LIST starts
  };
  Level levels[kMaxDepth];
  int depth = 0;
  levels[0] = {formType_, formEnd_, formEnd_};
  uint64_t position = start_ + 12;
  int result = 0;
  bool cutMatchFound = false;
  // The form's end becomes the file's: its RIFF size stops short of its chunks.
  auto extendForm = [&] {
    levels[0].end = fileEnd_;
    levels[0].next = fileEnd_;
  };
  for (;;) {
    const Level& level = levels[depth];
    if (position + 8 > level.end) {  // no further chunk at this level (a trailing scrap ignored)
      // A chunk that may be cut and has not come yet may lie beyond a RIFF size that was never
      // written back; once it has come, what follows the form is not read.
      if (depth == 0 && cutFilesAllowed_ && !cutMatchFound && position + 8 <= fileEnd_ &&
          level.end < fileEnd_) {
        extendForm();
        continue;
      }
      if (depth == 0) break;
      position = level.next;
      --depth;
      continue;
    }
    uint8_t header[8];
    if (!readAt(position, header, sizeof header)) {
      result = fail("a chunk header cannot be read at offset " + std::to_string(position));
      break;
    }
    const uint32_t id = le32(header);
    uint32_t size = le32(header + 4);
    const uint64_t dataStart = position + 8;
    uint64_t dataEnd = dataStart + size;
    const riff_match* hit = nullptr;
    if (id != riff_id("LIST")) {
      for (auto it = matches_.rbegin(); it != matches_.rend(); ++it) {
        if (it->listId == level.type && it->chunkId == id) {
          hit = &*it;
          break;
        }
      }
    }
    if (depth == 0 && cutFilesAllowed_ && dataEnd > level.end) {
      extendForm();
      if (dataEnd > fileEnd_ && hit && hit->mayBeCut) {
        size = static_cast<uint32_t>(fileEnd_ - dataStart);
        dataEnd = fileEnd_;
      }
    }
    if (dataEnd > level.end) {
      result = fail("chunk " + code_text(id) + " at offset " + std::to_string(position) + " (" +
                    std::to_string(size) + " bytes) runs past the end of " +
                    (depth == 0 ? std::string("the file") : "its LIST " + code_text(level.type)));
      break;
    }
    const uint64_t next = dataEnd + (size & 1);  // odd sizes are followed by a pad byte
    if (id == riff_id("LIST")) {
      uint8_t type[4];
      if (size < 4 || !readAt(dataStart, type, sizeof type)) {
        result = fail("LIST at offset " + std::to_string(position) + " has no type");
        break;
      }
      if (depth + 1 >= kMaxDepth) {
        result = fail("LIST chunks nested deeper than " + std::to_string(kMaxDepth - 1) +
                      " levels at offset " + std::to_string(position));
        break;
      }
      levels[++depth] = {le32(type), dataEnd, next};
      position = dataStart + 4;
      continue;
    }
    if (hit) {
      cutMatchFound |= hit->mayBeCut;
      if (hit->countOut) *hit->countOut = hit->elementSize ? size / hit->elementSize : size;
      if (hit->offsetOut) *hit->offsetOut = static_cast<int64_t>(dataStart);
      if (hit->dataOut) {
        bool read = false;
        try {
          hit->dataOut->assign(size, 0);
          read = size == 0 || readAt(dataStart, hit->dataOut->data(), size);
        } catch (...) {}
        if (!read) {
          hit->dataOut->clear();
          result = fail(std::string(hit->description) + " chunk " + code_text(id) +
                        " cannot be read whole");
          break;
        }
      }
    }
    position = next;
  }
  file_ = nullptr;
  owned_.reset();
  return result;
}
