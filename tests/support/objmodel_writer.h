#pragma once
// Writes document-object fixtures in the archive format the readers expect, at a chosen
// document version. Objects are written the way the object stream writes them: a new object's
// tag (begin), then its fields; nested objects follow inline, earlier ones by back reference
// (CArchive::WriteObjectRef with the index begin answered).

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/document_version.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/text.h"

namespace objfix {

// The tag of a new object of the class (its class record on first use). CPlug2 is written with
// schema 2, "CContainer" with 95, every other class with 1. Answers the object's index.
uint32_t begin(CArchive& ar, std::string_view className);

struct PinFields {
  int32_t direction = 0;
  CString name;
  CString defaultText;
  CString extraText;
  int32_t flags = 0;
  int32_t datatype = 5;
  int32_t plugId = 0;
  int32_t parameterId = -1;
  int32_t parameterField = 0;
  CString hostConnectName;
};

// InterfaceObject: tag and fields.
uint32_t interface_object(CArchive& ar, const PinFields& pin);
// PlugDescriptionSelfContained: tag and fields.
uint32_t self_contained(CArchive& ar, int32_t plugId, bool minimised, CStringView name,
                        int32_t datatype, int32_t direction);

// Decorators: the caller writes the tag (begin), then the inner object, then the own field
// with one of these.
void namable_field(CArchive& ar, CStringView name);
void default_field(CArchive& ar, CStringView text);
void autoduplicate_field(CArchive& ar, int32_t plugId);
// The parameter id is stored only from version 111380 on.
void sdk2_field(CArchive& ar, int32_t version, int32_t parameterId);

// A connection list of back references (or new objects written by `items`).
void connection_list(CArchive& ar, const std::vector<uint32_t>& references);
// CPlugIO4 after its CPlug4 fields: int16 direction and datatype; the partner follows.
void plugio4_fields(CArchive& ar, int16_t direction, int16_t datatype);
// CPlug2: plug id and value text; from version 36 on the caller writes the connection list.
void plug2_fields(CArchive& ar, int16_t plugId, CStringView value);

// CDocOb part: above 110000 the module type (written by `moduleType`) and the handle; below
// 59 a container reference (written by `container`).
void docob_fields(CArchive& ar, int32_t version, const std::function<void()>& moduleType,
                  int32_t handle, const std::function<void()>& container);
// CLine2 before its two ends: the CDocOb part, only above version 36.
void line_head(CArchive& ar, int32_t version, const std::function<void()>& moduleType,
               int32_t handle, const std::function<void()>& container);
// A module type object documents refer to: a module description with that id and nothing else.
uint32_t module_type(CArchive& ar, CStringView id);
// An object that answers as a container.
uint32_t archived_container(CArchive& ar);

// Writes through `write` and answers the bytes.
std::vector<uint8_t> build(const std::function<void(CArchive&)>& write);

// The cause of the archive exception `action` raises; -1 when it raises none.
int archive_error(const std::function<void()>& action);

// Reads fixtures back at a document version (set for the session's life). Objects read as
// owned, and the orphans left when the session ends, are deleted with the session.
class LoadSession {
 public:
  LoadSession(std::vector<uint8_t> bytes, int32_t version);
  ~LoadSession();
  LoadSession(const LoadSession&) = delete;
  LoadSession& operator=(const LoadSession&) = delete;

  template <class T>
  T* read() {
    T* object = archive.ReadOwnedAs<T>();
    owned.emplace_back(object);
    return object;
  }
  CObject* readAny() {
    CObject* object = archive.ReadOwnedObject(nullptr);
    owned.emplace_back(object);
    return object;
  }
  // Hands the objects nobody owns to the session (they go with it).
  void collectOrphans();

  ScopedDocumentVersion version;
  MemoryFile file;
  CArchive archive;
  std::vector<std::unique_ptr<CObject>> owned;
  std::vector<std::unique_ptr<CObject>> orphans;
};

}  // namespace objfix
