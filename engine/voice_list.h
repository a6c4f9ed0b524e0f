#pragma once
// The voices of a container. Voice 0 always exists and holds every module of a container that
// is not polyphonic. This file holds the structure (voices, their modules, opening, closing,
// re-sorting, cloning lookups); note allocation is added with polyphony.
//
// Structure operations run on the building thread; run-time operations on the audio thread.

#include <cstdint>
#include <utility>
#include <vector>

class ug_base;
class ug_container;
class TwAudioMaster;
class dsp_patch_manager;

// What the voices tell their container's patch parameter setter (the patch layer's setter module
// implements it). Audio thread.
class VoiceParameterSetter {
 public:
  virtual ~VoiceParameterSetter() = default;
  virtual void setVoiceActive(uint32_t time, int32_t voice, float active) = 0;
  virtual void setVoiceId(uint32_t time, int32_t voice, int32_t key) = 0;
  virtual void setVoiceGate(uint32_t time, int32_t voice, float gate) = 0;
};

class Voice {
 public:
  explicit Voice(int32_t index) : index(index) {}
  ~Voice();
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // Appends a module (the voice owns it); a polyphonic source becomes the head when there is
  // none yet.
  void AddModule(ug_base* module);
  void CollectModules(std::vector<ug_base*>& out) const;
  // Suspends the voice's polyphonic modules once it has been released.
  void Suspend(uint32_t time);
  bool isReleased() const { return releaseTime != kHeld; }

  static constexpr int32_t kHeld = 2147483647;

  std::vector<ug_base*> modules;
  ug_base* head = nullptr;
  int32_t releaseTime = 0;
  int32_t startTime = 0;
  int16_t key = 0;
  int32_t state = 1;  // 0 free, 1 sounding, 2 ending
  int32_t index;
  bool isOpen = false;
  bool sustained = false;
  TwAudioMaster* master = nullptr;
};

// Pairs of (voice-0 module, its clone in one voice), used to connect a voice's clones.
class CUGLookupList {
 public:
  void Add(ug_base* original, ug_base* clone) { pairs_.emplace_back(original, clone); }
  // The module itself when it is not polyphonic, its clone when listed, else null.
  ug_base* Lookup(ug_base* module) const;

 private:
  std::vector<std::pair<ug_base*, ug_base*>> pairs_;
};

class VoiceList {
 public:
  VoiceList();
  virtual ~VoiceList();
  VoiceList(const VoiceList&) = delete;
  VoiceList& operator=(const VoiceList&) = delete;

  int32_t GetVoiceCount() const { return static_cast<int32_t>(voices.size()); }
  Voice* GetVoice(int32_t index) const {
    return index >= 0 && index < GetVoiceCount() ? voices[index] : nullptr;
  }
  void AddModuleToLastVoice(ug_base* module) { voices.back()->AddModule(module); }
  // Every module of every voice, child containers' modules before the child container.
  void CollectModules(std::vector<ug_base*>& out) const;
  void PrepareChildContainers();
  // Polyphony marks and voice monitors; extended with polyphony.
  void SetupPolyphony();
  // Re-sorts every voice's modules by sort order and builds child containers' voices.
  void BuildVoices();
  void OpenVoices(TwAudioMaster* master);
  void CloseVoices();
  void ProgramChange(ug_container* container, int32_t program);

  std::vector<Voice*> voices;
  int32_t polyphony = 8;
  int32_t reserve = 3;
  dsp_patch_manager* patchManager = nullptr;
};
