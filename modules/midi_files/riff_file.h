#pragma once
// CRiffFile: reads the chunks of a RIFF file (the container of WAV and SoundFont 2 files) from a
// disk file or a memory file alike. A caller opens the file, registers the chunks it wants
// (riff_match), and lets the reader walk the file once; each wanted chunk's data, element count
// and position go where the caller said. Chunks are matched by their id and the type of the list
// that holds them directly (the RIFF form's type at level 0, else the innermost LIST's type).
//
// Damaged and hostile files are refused, never trusted: a chunk that runs past the chunk holding
// it (or past the end of the file) or a short read fails the walk, and LIST chunks nest at most
// kMaxDepth - 1 deep. A RIFF size larger than the file is taken as the file's end. Files that a
// writer did not finish can be taken as far as they go (setCutFilesAllowed): then a RIFF size
// smaller than the chunks in it gives way to the file's real length, and a wanted chunk marked
// mayBeCut that runs past the file's end is taken up to that end.
//
// Used by one thread at a time (the file worker reads WAV files, the panel side SoundFonts);
// nothing throws.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_file.h"

// A four-character code as RIFF files hold it: the first character in the lowest byte.
constexpr uint32_t riff_id(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

// One wanted chunk. The outputs are optional (null: not wanted); a chunk that is not found leaves
// them untouched, so callers preset them.
struct riff_match {
  riff_match(const char* description, const char (&listId)[5], const char (&chunkId)[5],
             std::vector<uint8_t>* dataOut, uint32_t* countOut, uint32_t elementSize,
             int64_t* offsetOut = nullptr, bool mayBeCut = false)
      : description(description),
        listId(riff_id(listId)),
        chunkId(riff_id(chunkId)),
        dataOut(dataOut),
        countOut(countOut),
        elementSize(elementSize),
        offsetOut(offsetOut),
        mayBeCut(mayBeCut) {}

  const char* description;  // names the chunk in error texts
  uint32_t listId;          // type of the LIST (or RIFF form) that must hold the chunk
  uint32_t chunkId;
  std::vector<uint8_t>* dataOut;  // the whole chunk's bytes (an earlier occurrence's replaced)
  uint32_t* countOut;             // chunk size / elementSize, the remainder dropped
  uint32_t elementSize;           // 0 counts bytes
  int64_t* offsetOut;             // position of the chunk's data in the file
  // With cut files allowed: a chunk of the form's own level that runs past the end of the file
  // is taken as far as the file goes (its count and data are what is there).
  bool mayBeCut;
};

class CRiffFile {
 public:
  // Levels of the chunk stack: the RIFF form and up to 29 LISTs inside each other.
  static constexpr int kMaxDepth = 30;

  CRiffFile();
  ~CRiffFile();
  CRiffFile(const CRiffFile&) = delete;
  CRiffFile& operator=(const CRiffFile&) = delete;

  // Opens the file at `path` (UTF-8) and reads its RIFF header: 0 with the form type ("WAVE",
  // "sfbk", ... as riff_id gives them); 1 when the file cannot be opened or its first chunk is not
  // "RIFF" (error() says which).
  int open(const std::string& path, uint32_t& formType);
  // The same on a file already open (disk or memory), from its current position. The file stays
  // the caller's and must outlive the reader's use of it. The form type is set to 0 first.
  int openFile(ByteFile& file, uint32_t& formType);

  void addMatch(const riff_match& match);
  // Takes files a writer did not finish as far as they go (see above). Off by default.
  void setCutFilesAllowed(bool allowed) { cutFilesAllowed_ = allowed; }

  // Walks the whole file once. 0 when the file was walked to its end; 1 when it is damaged (the
  // matches found before the damage keep their outputs). Ends the use of the file.
  int readChunks();

  // What was wrong, for the last failure; empty otherwise.
  const std::string& error() const { return error_; }

 private:
  int readRiffHeader(uint32_t& formType);
  bool readAt(uint64_t position, void* buffer, size_t count);
  int fail(std::string text);

  std::unique_ptr<ByteFile> owned_;
  ByteFile* file_ = nullptr;
  std::vector<riff_match> matches_;
  uint64_t start_ = 0;    // position of the RIFF header
  uint64_t formEnd_ = 0;  // end of the RIFF form's data (at most the file's end)
  uint64_t fileEnd_ = 0;  // the file's length
  uint32_t formType_ = 0;
  bool cutFilesAllowed_ = false;
  std::string error_;
};
