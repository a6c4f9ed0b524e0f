#pragma once
// audio_patch_manager: the audio-side twin of a container's patch manager. It lives in the audio
// container whose module keeps patch memory (the container owns it) from the graph build until
// audio stops. It owns the container's audio-side parameters, keeps the program, the MIDI input
// channel and the voice allocation mode, applies program changes on the audio side, performs
// MIDI learn, routes automation (MIDI turned into automation messages by the patch automator)
// to the parameters, and feeds per-voice values to a voice when it starts a note.
//
// Threads: construction and parameter creation on the thread that builds the graph (no block
// running); initialUpdate when the container opens (no block running); destruction while audio
// is stopped; everything else on the audio thread. The panel side reaches it only through queue
// messages ("setp", "mono", and the parameters' own), the host through the pending-parameter
// ring; it answers through the audio-to-panel queue ("pat2", "lern", the parameters' "ppc").

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/persistence.h"
#include "engine/dsp_patch_manager.h"

class dsp_patch_parameter_base;
class InterfaceObject;
class UPlug;
class ug_base;
class ug_container;
class ug_patch_automator;
class ug_patch_automator_out;
struct ModuleParameterInfo;

class audio_patch_manager final : public dsp_patch_manager {
 public:
  explicit audio_patch_manager(ug_container* container);
  // Deletes every parameter.
  ~audio_patch_manager() override;
  audio_patch_manager(const audio_patch_manager&) = delete;
  audio_patch_manager& operator=(const audio_patch_manager&) = delete;

  // ---- building ----
  // A new twin of that persistent type (20 to 28), appended; null for any other id.
  dsp_patch_parameter_base* createParameterOfType(PersistentTypeId typeId);
  // A parameter that exists only on the audio side, for a pin of a module the engine made:
  // made by the description's datatype, registered under an anonymous handle, filed under its
  // automation code, bound to `target` through the setter of the target's container and filled
  // from the description. Null for a datatype that has no parameter type.
  dsp_patch_parameter_base* createParameter(const ModuleParameterInfo& description,
                                            const InterfaceObject& pin, UPlug* target);
  // The parameter for a host-connected pin (description made on the spot: "Voice/Active"
  // gives a float with 0x19000000, any other name an int with 0x1B000000).
  dsp_patch_parameter_base* createHostConnectedParameter(const InterfaceObject& pin, UPlug* target);
  void setState(int32_t program, int32_t midiChannel, int32_t voiceMode);
  const std::vector<dsp_patch_parameter_base*>& parameters() const { return parameters_; }
  ug_container* container() const { return container_; }

  // ---- audio thread ----
  // The programs that can be selected, 0 to this count - 1: the plug-in's program count (1 to
  // 128), or 128 without an engine.
  int32_t programCount() const;
  // A program change decided on the audio side (host ring, MIDI): the plug-in's current
  // program (unless the host asked for it: it set that number itself), applyProgram, then
  // "pat2" to the panel side (int32 program, then the number of the host's request for it, 0
  // when the host did not ask). A program outside 0 to programCount() - 1 changes nothing.
  void setProgram(int32_t program, uint32_t hostRequest = 0);
  // The automation output sends a program change, every voice hears of it, and every
  // parameter that is not polyphonic re-sends its value of the new program.
  void applyProgram();
  // Files the parameter under the id (id with the index bits cleared when polyphonic); -2 arms
  // MIDI learn for it; any other negative id leaves it unassigned. An earlier assignment goes.
  void assignController(dsp_patch_parameter_base* parameter, int32_t id);
  // One automation message (normalised value): completes an armed learn ("lern"), then sets
  // every parameter filed under the id (and, for per-voice kinds, under its kind).
  void onAutomation(uint32_t time, int32_t id, float value);

  int32_t program() const { return program_; }
  int32_t voiceMode() const { return voiceMode_; }
  dsp_patch_parameter_base* learnArmed() const { return learnArmed_; }
  ug_patch_automator* patchAutomator() const;
  ug_patch_automator_out* automationOutput() const;

  // ---- dsp_patch_manager ----
  void onVoiceStarted(uint32_t time, int32_t key, bool wasNotSounding, bool newPhrase) override;
  void onContainerMessage(int32_t messageId, my_input_stream& stream) override;
  void initialUpdate() override;
  int32_t getMidiChannel() const override { return midiChannel_; }

 private:
  bool selectable(int32_t program) const;
  dsp_patch_parameter_base* append(std::unique_ptr<dsp_patch_parameter_base> parameter);
  void unfile(dsp_patch_parameter_base* parameter);

  ug_container* container_;
  std::vector<dsp_patch_parameter_base*> parameters_;  // owned
  std::vector<dsp_patch_parameter_base*> voiceParameters_;
  dsp_patch_parameter_base* learnArmed_ = nullptr;
  // (automation id, parameter), at most one entry per parameter; reserved for every parameter
  // when the graph is built, so filing never allocates.
  std::vector<std::pair<int32_t, dsp_patch_parameter_base*>> learnMap_;
  int32_t program_ = 0;
  int32_t midiChannel_ = -1;
  int32_t voiceMode_ = 0x300;
  int32_t triggerCounter_ = 0;
};

// The audio-side patch manager serving a module (its patch-parameter container's), or null.
audio_patch_manager* audio_patch_manager_of(ug_base* module);
