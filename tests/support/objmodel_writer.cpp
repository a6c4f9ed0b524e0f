/*
 * Writes document-object fixtures field by field and loads them back. A test gives build a
 * callback that calls these writers in stream order; the writers that begin an object answer its
 * index for later back references. The bytes then go to a LoadSession, which reads them at a
 * chosen version and owns the objects read. Field order and integer widths are part of the format,
 * so changing a parameter's type can change the bytes.
 */
#include "tests/support/objmodel_writer.h"

namespace objfix {

uint32_t begin(CArchive& ar, std::string_view className) {
  uint32_t schema = 1;
  if (className == "CPlug2") schema = 2;
  if (className == "CContainer") schema = 95;
  return ar.WriteNewObjectTag(className, schema);
}

uint32_t interface_object(CArchive& ar, const PinFields& pin) {
  const uint32_t index = begin(ar, "InterfaceObject");
  ar << pin.direction << CStringView(pin.name) << CStringView(pin.defaultText)
     << CStringView(pin.extraText) << pin.flags << pin.datatype << pin.plugId << pin.parameterId
     << pin.parameterField << CStringView(pin.hostConnectName);
  return index;
}

uint32_t self_contained(CArchive& ar, int32_t plugId, bool minimised, CStringView name,
                        int32_t datatype, int32_t direction) {
  const uint32_t index = begin(ar, "PlugDescriptionSelfContained");
  ar << plugId << static_cast<uint8_t>(minimised ? 1 : 0) << name << datatype << direction;
  return index;
}

void namable_field(CArchive& ar, CStringView name) { ar << name; }
void default_field(CArchive& ar, CStringView text) { ar << text; }
void autoduplicate_field(CArchive& ar, int32_t plugId) { ar << plugId; }

void sdk2_field(CArchive& ar, int32_t version, int32_t parameterId) {
  if (version >= 111380) ar << parameterId;
}

void connection_list(CArchive& ar, const std::vector<uint32_t>& references) {
  ar.WriteCount(static_cast<uint32_t>(references.size()));
  for (uint32_t r : references) ar.WriteObjectRef(r);
}

void plugio4_fields(CArchive& ar, int16_t direction, int16_t datatype) {
  ar << direction << datatype;
}

void plug2_fields(CArchive& ar, int16_t plugId, CStringView value) { ar << plugId << value; }

void docob_fields(CArchive& ar, int32_t version, const std::function<void()>& moduleType,
                  int32_t handle, const std::function<void()>& container) {
  // The two version tests leave a gap: 58 writes just the container reference, 59 to 110000 write
  // nothing, and 110001 writes the module type and handle. An empty callback puts reference 0 in
  // its object's place.
  if (version > 110000) {
    if (moduleType)
      moduleType();
    else
      ar.WriteObjectRef(0);
    ar << handle;
  }
  if (version < 59) {
    if (container)
      container();
    else
      ar.WriteObjectRef(0);
  }
}

void line_head(CArchive& ar, int32_t version, const std::function<void()>& moduleType,
               int32_t handle, const std::function<void()>& container) {
  // Version 36 writes nothing here, while 37 to 58 write the container reference.
  if (version > 36) docob_fields(ar, version, moduleType, handle, container);
}

uint32_t module_type(CArchive& ar, CStringView id) {
  const uint32_t index = begin(ar, "Module_Info");
  ar << id << int32_t{0} << int32_t{0} << int32_t{0x100};
  ar << int32_t{0} << int32_t{0} << int32_t{0};  // no pins, no panel pins, no parameters
  return index;
}

uint32_t archived_container(CArchive& ar) { return begin(ar, "TestContainer"); }

std::vector<uint8_t> build(const std::function<void(CArchive&)>& write) {
  MemoryFile file;
  {
    // The inner scope ends the archive before Detach takes the bytes, so it is finished with the
    // file by then.
    CArchive ar(file, CArchive::store);
    write(ar);
  }
  return file.Detach();
}

int archive_error(const std::function<void()>& action) {
  try {
    // Exceptions other than CArchiveException are not caught and reach the caller.
    action();
  } catch (const CArchiveException& e) {
    return e.m_cause;
  }
  return -1;
}

LoadSession::LoadSession(std::vector<uint8_t> bytes, int32_t v)
    : version(v), file(std::move(bytes)), archive(file, CArchive::load) {}

LoadSession::~LoadSession() {
  // Orphans are taken while the archive still exists. Clearing both lists here deletes the objects
  // while the session's version is still set, the owned ones before the orphans.
  collectOrphans();
  owned.clear();
  orphans.clear();
}

void LoadSession::collectOrphans() {
  for (auto& o : archive.TakeOrphans()) orphans.push_back(std::move(o));
}

}  // namespace objfix
