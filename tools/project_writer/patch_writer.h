#pragma once
// Writes patch-memory fixtures in the document archive format at a chosen document version: a
// patch parameter's record and a patch manager's fields, with the fields each version carries.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/archive.h"
#include "platform/text.h"

namespace patchfix {

struct ParameterRecord {
  int32_t handle = 1;
  std::function<void(CArchive&)> plug;  // writes the pin reference; null reference when empty
  CString name;
  bool ignoreProgramChange = false;
  int32_t automation = -1;
  CString sysex;
  bool isPrivate = false;
  bool legacyTextValue = false;
  CString hostControlName;
  int32_t legacyId = -1;
  std::function<void(CArchive&)> owner;  // writes the owner reference; null reference when empty
  int32_t parameterId = -1;
  bool polyphonic = false;
  bool polyphonicGate = false;
  int32_t voices = 1;
  int32_t slots = 1;
  // voices x slots values, voice by voice.
  std::vector<std::vector<uint8_t>> values;
  // The typed metadata written after the values (versions above 110999).
  std::function<void(CArchive&)> metadata;
};

void parameter_record(CArchive& ar, int32_t version, const ParameterRecord& record);

struct ManagerRecord {
  int32_t program = 0;
  int32_t midiChannel = -1;
  int32_t voiceMode = 0x300;
  std::vector<std::pair<int32_t, CString>> names;
  // Persistent type id and record of each parameter.
  std::vector<std::pair<int32_t, ParameterRecord>> parameters;
};

// The manager's fields (after its object tag): the parameter list ends with -1 from version
// 95321 on and is counted before it.
void patch_manager_fields(CArchive& ar, int32_t version, const ManagerRecord& record);

// A float value as record bytes.
std::vector<uint8_t> float_bytes(float v);

}  // namespace patchfix
