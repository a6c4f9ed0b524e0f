#pragma once
// The interfaces by which panel objects find, read, write and watch the parameters of a patch
// manager. Field values cross as raw bytes with a byte count (bool 1 byte, int32 and enumeration
// 4, float 4, text as UTF-16 units without terminator, blob as its bytes); a getter fills a copy
// that the caller owns. Every operation answers the status 0 and delivers its result through
// its out argument. GUI thread only.

#include <cstdint>
#include <vector>

class IGuiHostParameter {
 public:
  virtual ~IGuiHostParameter() = default;
  // Nothing is freed: the patch manager owns its parameters.
  virtual int32_t release() = 0;
  virtual int32_t canBeAutomated(bool* out) = 0;
  virtual int32_t isPolyphonic(bool* out) = 0;
  virtual int32_t getFlag3(bool* out) = 0;
  virtual int32_t isPrivate(bool* out) = 0;
  virtual int32_t getHandle(int32_t* out) = 0;
  // The field's PlugDatatype (-1 when it has none).
  virtual int32_t getFieldType(int32_t field, int32_t* out) = 0;
  virtual int32_t setField(int32_t field, int32_t voice, const void* bytes, int32_t size) = 0;
  virtual int32_t getFieldSize(int32_t field, int32_t voice, int32_t* out) = 0;
  // Empty when the field has no value.
  virtual int32_t getField(int32_t field, int32_t voice, std::vector<uint8_t>* out) = 0;
};

class IGuiHostParameterIterator {
 public:
  virtual ~IGuiHostParameterIterator() = default;
  // Deletes the iterator.
  virtual int32_t release() = 0;
  virtual int32_t first() = 0;
  virtual int32_t next() = 0;
  virtual int32_t isDone(bool* out) = 0;
  virtual int32_t current(IGuiHostParameter** out) = 0;
};

// A listener told of every field change of a manager's parameters.
class IPluginGui {
 public:
  virtual ~IPluginGui() = default;
  // The parameter with that handle changed field `field` of `voice`; `data` and `size` are the
  // field's new raw value (not owned; null and 0 when the field has no value).
  virtual void onParameterUpdate(int32_t handle, int32_t field, int32_t voice, const void* data,
                                 int32_t size) = 0;
  // The host is going away while the listener is still registered: the listener never calls it
  // again (panel objects may be deleted after the module whose parameters they show).
  virtual void onHostGone() {}
};

class IGuiHost {
 public:
  virtual ~IGuiHost() = default;
  virtual int32_t addClient(IPluginGui* client) = 0;
  // Removes the first registration of the client, if any.
  virtual int32_t removeClient(IPluginGui* client) = 0;
  // The parameter with that handle, or null.
  virtual int32_t getParameter(int32_t handle, IGuiHostParameter** out) = 0;
  // A new iterator over the parameters of the module with that handle, or of everything inside
  // the container with that handle; the caller releases it.
  virtual int32_t createParameterIterator(int32_t moduleHandle,
                                          IGuiHostParameterIterator** out) = 0;
};
