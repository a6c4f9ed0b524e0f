#pragma once
// What the plug-in object uses of the patch memory of its root container: the host's
// parameter objects (one per host-visible patch parameter, in host order), the carrier of
// program changes made off the GUI thread, and the root's chunk.
//
// Threads: as TwVst's operations that call them (see each).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text.h"

class CContainer;
class TwAudioMaster;
class TwVst;

// One entry of the host's parameter list.
class HostParameter {
 public:
  virtual ~HostParameter() = default;
  virtual CString getName() = 0;
  virtual CString getDisplay() = 0;
  virtual CString getLabel() = 0;
  // Any thread: the stored normalised value.
  virtual float getValue() = 0;
  virtual bool canBeAutomated() = 0;
  virtual bool refusesAutomation() = 0;
  virtual bool isPersistent() = 0;
  // GUI thread, at construction: the host index.
  virtual void bind(TwVst* plugin, int32_t index) = 0;
  // GUI thread: sets the patch parameter at once.
  virtual void setFromGuiThread(float value) = 0;
  // Any other thread: stores the value and queues the parameter for the next block (once).
  virtual void queueFromHost(float value, TwAudioMaster* engine) = 0;
  // GUI thread: a change made inside the plug-in, reported to the host unless it is the
  // host's own change coming back.
  virtual void automateHost(float value) = 0;
};

// The root's host-visible parameters in the host's order, not yet bound.
std::vector<std::unique_ptr<HostParameter>> collect_host_parameters(CContainer& root);

// Program changes from threads other than the GUI thread.
class ProgramChangeCarrier {
 public:
  virtual ~ProgramChangeCarrier() = default;
  // Stores the program and queues the carrier for the next block (once).
  virtual void queueFromHost(int32_t program, TwAudioMaster* engine) = 0;
};
std::unique_ptr<ProgramChangeCarrier> make_program_change_carrier(TwVst* plugin);

// The root's patch memory as a chunk (a bank, or the current program when `isPreset`): the
// bytes stay the root's until the next call. GUI thread.
int32_t get_root_chunk(CContainer& root, const uint8_t** data, bool isPreset);
int32_t set_root_chunk(CContainer& root, const void* data, int32_t byteSize, bool isPreset);
