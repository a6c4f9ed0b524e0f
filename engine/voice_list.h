#pragma once
// The voices of a container. Voice 0 always exists and holds every module of a container that
// is not polyphonic; in a polyphonic container the other voices hold clones of voice 0's
// polyphonic modules (one clone per voice) or, under a drum trigger, modules of their own.
//
// At run time the list turns note-ons and note-offs into voice assignments: free voices round
// robin, stealing when the polyphony is used up (soft steal, hard steal, overlap), a reserve of
// voices that take a new note while a stolen one fades, notes that wait for a voice and are
// replayed when one frees, mono mode with low, high and last note priority, and the hold pedal.
// It tells each voice's head module (its note source) and the container's patch parameter
// setter what happened.
//
// Structure operations (building, marking, cloning, opening, closing) run on the building thread
// while no block runs; everything else on the audio thread.
//
// Sample times are the engine's unsigned 32-bit clock stored in int32 fields; they are compared
// by their difference, so the clock may wrap.

#include <cstdint>
#include <utility>
#include <vector>

class ug_base;
class ug_container;
class TwAudioMaster;
class dsp_patch_manager;
class VoiceList;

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
  explicit Voice(int32_t index, VoiceList* owner = nullptr) : index(index), owner(owner) {}
  ~Voice();
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // Appends a module (the voice owns it); a polyphonic source becomes the head when there is
  // none yet, a second one shows a message.
  void AddModule(ug_base* module);
  void CollectModules(std::vector<ug_base*>& out) const;
  // Ends a released voice that is not free: suspends its polyphonic modules, frees it, and lets
  // waiting notes replay.
  void Suspend(uint32_t time);
  // Releases the voice's note: UET_NOTE_OFF with its key to the head.
  void NoteOff(uint32_t time);
  // Restarts the voice with a key (the modules of a free voice resume).
  void Start(uint32_t time, int32_t newKey);
  bool isReleased() const { return releaseTime != kHeld; }
  // Whether a note may take the voice: suspended, or not yet played since the graph opened.
  bool isFree() const { return state == 0 || unplayed; }
  // The first module carrying flag 0x80000 from the end, the patch automator, the IO module.
  ug_base* FindParameterWatcher() const;
  ug_base* FindPatchAutomator() const;
  ug_base* FindIoModule() const;

  static constexpr int32_t kHeld = 2147483647;
  // A release time as stored: never the held mark.
  static int32_t stamp(uint32_t time) {
    const auto t = static_cast<int32_t>(time);
    return t == kHeld ? kHeld - 1 : t;
  }

  std::vector<ug_base*> modules;
  ug_base* head = nullptr;
  int32_t releaseTime = 0;  // kHeld while the key is held; 0 after the voice was suspended
  int32_t startTime = 0;
  // Whether releaseTime is a real release (a never-started or suspended voice holds 0, which on
  // the wrapping clock is no time in particular).
  bool releaseStamped = false;
  // Opened and given no note yet. Such a voice is silent and free to take from the first sample
  // on, although it counts as sounding (state 1, then 2) until its monitor has suspended it once
  // its start-up outputs have settled, a few sub-blocks after the graph opened. Set by the
  // monitor when it opens; cleared by the first note and by the suspension.
  bool unplayed = false;
  int16_t key = 0;
  int32_t state = 1;  // 0 free, 1 sounding, 2 ending
  int32_t index;
  bool isOpen = false;
  bool sustained = false;
  TwAudioMaster* master = nullptr;
  VoiceList* owner;
};

// Pairs of (voice-0 module, its clone in one voice), used to connect a voice's clones.
class CUGLookupList {
 public:
  void Add(ug_base* original, ug_base* clone) { pairs_.emplace_back(original, clone); }
  // Its clone when listed, else the module itself when it is not polyphonic, else null.
  ug_base* Lookup(ug_base* module) const;
  const std::vector<std::pair<ug_base*, ug_base*>>& pairs() const { return pairs_; }

 private:
  std::vector<std::pair<ug_base*, ug_base*>> pairs_;
};

// Mode word of a note: bits 0-7 the allocation mode (0 soft steal, 1 hard steal, 2 overlap,
// 4 mono), bits 8-15 the mono priority (0 off, 1 low, 2 high, 3 last).
enum VoiceAllocation : int32_t {
  VA_SOFT_STEAL = 0,
  VA_HARD_STEAL = 1,
  VA_OVERLAP = 2,
  VA_MONO = 4,
};
enum MonoPriority : int32_t {
  MP_OFF = 0,
  MP_LOW = 1,
  MP_HIGH = 2,
  MP_LAST = 3,
};
inline int32_t voice_mode_word(int32_t allocation, int32_t priority) {
  return (priority & 0xFF) * 256 + (allocation & 0xFF);
}
// A key with bit 15 set stands for every key.
inline constexpr int32_t kAllKeys = 0xFFFF;

class VoiceList {
 public:
  VoiceList();
  virtual ~VoiceList();
  VoiceList(const VoiceList&) = delete;
  VoiceList& operator=(const VoiceList&) = delete;

  // --- Structure ---
  int32_t GetVoiceCount() const { return static_cast<int32_t>(voices.size()); }
  Voice* GetVoice(int32_t index) const {
    return index >= 0 && index < GetVoiceCount() ? voices[index] : nullptr;
  }
  // Polyphony (at most 128, at least 1) and reserve (at most 32).
  void SetPolyphony(int32_t n);
  void SetPolyphonyReserve(int32_t n);
  void AddModuleToLastVoice(ug_base* module) { voices.back()->AddModule(module); }
  // Every module of every voice, child containers' modules before the child container.
  void CollectModules(std::vector<ug_base*>& out) const;
  void PrepareChildContainers();
  // Polyphony marks, voice mutes, the drum trigger's voices, voice monitors.
  void SetupPolyphony();
  void MarkPolyphony(Voice* voice);
  void InsertVoiceMonitors(Voice* voice);
  // Re-sorts every voice's modules, builds child containers' voices, then clones voice 0 up to
  // polyphony + reserve voices when its head asks for clones.
  void BuildVoices();
  void OpenVoices(TwAudioMaster* master);
  void CloseVoices();

  // --- Run time (audio thread) ---
  // Starts a note on a voice (the forced one when its index is valid, else one the allocation
  // finds); answers the voice, or null when the note waits for one. `channel` (0 to 15) is the
  // MIDI channel the key was pressed on, -1 the one it was last pressed on; the head's
  // UET_NOTE_ON carries it in parm1.
  Voice* NoteOn(uint32_t time, int32_t key, int32_t velocity, int32_t mode, int32_t forcedVoice,
                int32_t channel = -1);
  // The note source's note-off (release velocity 0..1).
  void KeyUp(uint32_t time, int32_t key, float releaseVelocity, bool mono, int32_t priority);
  // Releases the key's voice (kAllKeys: every voice); answers its index or -1.
  int32_t ReleaseKey(uint32_t time, int32_t key, int32_t velocity);
  // The note-offs of the patch automation road (no events to the heads).
  void NoteOff(uint32_t time, int32_t key, int32_t mode);
  void NoteOffAutomation(uint32_t time, int32_t key);
  void SetHoldPedal(uint32_t time, bool down);
  void SustainVoice(int32_t key);
  void Aftertouch(uint32_t time, int32_t key, int32_t pressure);
  void ProgramChange(ug_container* container, int32_t program);
  void ReplayHeldKeys(uint32_t time);
  // Asks for ReplayHeldKeys at the end of the current piece when a note waits.
  void QueueReplayHeldKeys();
  // The key's voice's clone of `module` gets a DT_FLOAT pin event.
  void SendToVoice(uint32_t time, ug_base* module, int32_t pinIndex, int32_t key, int32_t size,
                   const void* bytes);
  void ClearNoteOfVoice(ug_base* head);
  void ClearHeldKeys();
  // The voice playing the key (held and not sustained first), -1 when none has it.
  int32_t FindVoiceOfKey(int32_t key) const;

  bool isHeld(int32_t key) const { return validKey(key) && held[key]; }
  int32_t waitingVelocity(int32_t key) const { return validKey(key) ? waiting[key] : 0; }

  std::vector<Voice*> voices;
  int32_t polyphony = 8;
  int32_t reserve = 3;
  dsp_patch_manager* patchManager = nullptr;
  int32_t lastKey = -1;
  bool held[128] = {};
  uint8_t waiting[128] = {};
  int8_t keyStack[16];
  int32_t keyStackTop = -1;
  int32_t roundRobin = 0;
  uint8_t velocity[128] = {};
  uint8_t channelOfKey[128] = {};  // the MIDI channel each key was last pressed on
  bool holdPedal = false;

 protected:
  // The container this list is part of.
  virtual ug_container* ownerContainer() { return nullptr; }
  // The container's patch parameter setter, when the patch layer gave it one.
  virtual VoiceParameterSetter* voiceSetter() { return nullptr; }

 private:
  static bool validKey(int32_t key) { return key >= 0 && key < 128; }
  Voice* FindVoice(uint32_t time, int32_t key, int32_t mode);
  // Ends a voice at once (stolen, or ended by the automation road): state 2, the setter hears
  // active 0 and gate 0.
  void EndVoice(Voice* v, uint32_t time, uint32_t releaseAt);
  // Marks a voice released at `time` (state 2) and tells the setter: active 0 and gate 0.
  void MarkReleased(Voice* v, uint32_t time);
  void PushKey(int32_t key);
  // Walks the key stack down from the top (emptying the slots it leaves) to the newest held key;
  // leaves the top one slot below it. -1 when none is held.
  int32_t PopToHeldKey();
  int32_t LowestHeldKey() const;
  int32_t HighestHeldKey() const;
  // The held key a mono voice goes back to when `key` is released: under low-note priority the
  // lowest held key when it lies above `key`, under high-note priority the highest when it lies
  // below. -1 otherwise (and for any other priority).
  int32_t KeyToReturnTo(int32_t key, int32_t priority) const;
  void ReleaseVoice(Voice* v, uint32_t time);
  void TellStarted(Voice* v, uint32_t time, bool wasNotSounding, bool newPhrase);
  TwAudioMaster* Master() const;

  friend class Voice;
};
