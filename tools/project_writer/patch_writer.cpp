/*
 * Serialises patch parameters and a patch manager's fields into an archive. The version argument
 * decides which fields appear, and patch_manager_fields passes its own version on to
 * parameter_record for every entry, so one list never mixes layouts.
 */
#include "tools/project_writer/patch_writer.h"

#include <cstring>

namespace patchfix {

namespace {
void ref_or_null(CArchive& ar, const std::function<void(CArchive&)>& write) {
  if (write) {
    write(ar);
  } else {
    ar.WriteObjectRef(0);
  }
}
uint8_t flag(bool on) { return on ? 1 : 0; }
}  // namespace

std::vector<uint8_t> float_bytes(float v) {
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

void parameter_record(CArchive& ar, int32_t v, const ParameterRecord& r) {
  ar << r.handle;
  // Later versions append fields, so returning early ends the record: at 95390 it holds the handle
  // and the plug reference and nothing else.
  if (v <= 95310) return;
  ref_or_null(ar, r.plug);
  if (v <= 95390) return;
  ar.WriteString(r.name);
  if (v <= 95400) return;
  ar << flag(r.ignoreProgramChange) << r.automation;
  if (v > 110999) ar.WriteString(r.sysex);
  if (v <= 95600) return;
  ar << flag(r.isPrivate);
  if (v > 111359) ar << flag(r.legacyTextValue);
  if (v < 111000) return;
  ar.WriteString(r.hostControlName);
  ar << r.legacyId;
  ref_or_null(ar, r.owner);
  ar << r.parameterId << flag(r.polyphonic) << flag(r.polyphonicGate) << r.voices << r.slots;
  // No total is written, just each value's size, so the number of values has to equal the voices
  // times slots written above.
  for (const auto& value : r.values) {
    ar << static_cast<int32_t>(value.size());
    if (!value.empty()) ar.Write(value.data(), value.size());
  }
  if (r.metadata) r.metadata(ar);
}

void patch_manager_fields(CArchive& ar, int32_t v, const ManagerRecord& m) {
  ar << m.program;
  if (v >= 111000) {
    ar << m.midiChannel;
    // Exactly 111000 has a single byte in this place; from 111001 on the four-byte voice mode
    // stands here.
    if (v == 111000) ar << uint8_t{0xAB};
    if (v >= 111001) ar << m.voiceMode;
  }
  ar << static_cast<int32_t>(m.names.size());
  for (const auto& [program, name] : m.names) {
    ar << program;
    ar.WriteString(name);
  }
  if (v < 95311) return;
  if (v < 95321) ar << static_cast<int32_t>(m.parameters.size());
  for (const auto& [type, record] : m.parameters) {
    ar << type;
    parameter_record(ar, v, record);
  }
  if (v >= 95321) ar << int32_t{-1};
}

}  // namespace patchfix
