#pragma once
// The audio-side container: the modules of one level of structure in its voices, the modules
// the engine inserts itself (adders, the connection module), the removal of pass-through paths
// at container borders, and the processing order of the whole graph with the refusal of
// feedback loops.
//
// Building, preparing and sorting run on the thread that resumes audio, before audio runs;
// events and messages reach the container on the audio thread.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "engine/voice_list.h"

class dsp_patch_manager;

class ug_container : public VoiceList, public ug_base {
 public:
  ug_container();
  ~ug_container() override;

  void handleEvent(TonweaverEvent* event) override;
  ug_base* create() override;
  // The module base's clone, then the clone's first voice copies this container's first voice.
  ug_base* clone() override;
  void open() override;
  void close() override;
  // "setp" and "mono" go to the patch manager; "setc" (int32 channel, -1 to 15) to both
  // automator modules.
  void onMessage(int32_t id, my_input_stream& stream) override;
  // The module base's connections, then the first voice's clones connect like the original's.
  void cloneConnections(ug_base* original, CUGLookupList& lookup) override;
  dsp_patch_manager* getPatchManager() override;

  // The module joins the first voice (or the given one); its parent becomes this container.
  void addModule(ug_base* module);
  void addModuleToVoice(Voice* voice, ug_base* module);
  // A module the engine makes for its own use (no document object) joins the first voice with
  // this container's master and patch container, is registered without a handle and gets the
  // plugs of its pin list.
  void addHelperModule(ug_base* module);

  // Child containers first; polyphony; then every path through a container plug and its
  // connection module becomes direct links.
  void prepareStructure();
  // Gives every module of the graph its processing order. Throws TwException on a feedback
  // loop.
  void sortModules();

  // The first voice's connection module, created when missing.
  ug_base* getIoMod();
  // The connection module that gives `module`'s unconnected inputs their default values: the
  // first voice's connection module other than `module` itself (a container output that nothing
  // inside feeds would otherwise be fed by its own connection module, a loop), created when
  // missing.
  ug_base* getDefaultSource(const ug_base* module);
  // A new adder for DT_VOLTS ("Float Adder2") or DT_MIDI ("MIDI Adder2") in the first voice.
  ug_base* createAdder(PlugDatatype datatype);
  // The container's patch parameter setter, when the patch layer has given it one.
  ug_base* getPatchParameterSetter() { return parameterSetter; }

  // Pairs (original's first-voice module, its clone in this container) of a cloned container.
  const CUGLookupList& firstVoiceClones() const { return firstVoiceClones_; }

  ug_base* patchAutomator = nullptr;
  ug_base* automatorOutput = nullptr;
  dsp_patch_manager* patchManager = nullptr;  // owned (made by the patch layer's graph build)
  ug_base* parameterSetter = nullptr;

 protected:
  ug_container* ownerContainer() override { return this; }
  VoiceParameterSetter* voiceSetter() override;

 private:
  CUGLookupList firstVoiceClones_;
  // Creates, registers and adds to the first voice a module the engine needs by its id.
  ug_base* createEngineModule(CStringView id);
};

ug_base* create_ug_container();
