#pragma once
// CPattSeq: the document base of the MIDI pattern sequencers ("Drum Sequencer", "Step
// Sequencer"): 32 patterns of up to 32 sixteenth steps, a tempo, and a list of 100 pattern
// numbers that the audio side plays in turn in list mode. It is the PatternDocument of its audio
// module (modules/midi_files/ug_step_sequencer.h), which asks it for bars at bar boundaries.
//
// Threads: everything runs on the panel thread except the PatternDocument operations, which the
// audio thread calls. The current pattern, list mode and list entries cross through atomics; the
// steps and lengths through an immutable snapshot published after every change
// (pattern_snapshots.h), so a bar is always built from a consistent pattern. Values from
// documents are held to their ranges: lengths 0..32, pattern numbers -1..31, 100 list entries.

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/midi_bar.h"
#include "gui_modules/control.h"

class CPattSeq : public CControl, public PatternDocument {
  TW_DECLARE_SERIAL(CPattSeq)

 public:
  static constexpr int32_t kPatterns = 32;
  static constexpr int32_t kSteps = 32;
  static constexpr int32_t kListSize = 100;
  // MIDI clocks of one step (a sixteenth at 24 clocks a quarter note).
  static constexpr int32_t kStepClocks = 6;

  // For the archive: no module type.
  CPattSeq();
  explicit CPattSeq(IModuleType* type);

  // Load only (storing raises the archive's write-only error): the module, before version 18 a
  // panel rectangle, an unused int32, float32 tempo, int32 list mode, an int32 count and that
  // many list entries (the first 100 kept), from 25 the current pattern, from 111000 the panel
  // rectangle.
  void Serialize(CArchive& ar) override;
  // The module's operation; when it made a unit: in list mode back to list position 0, then the
  // pattern data and tempo reach the unit.
  ug_base* CreateDspUnit() override;
  // The beat indicator and, in list mode, the list position follow the audio side.
  void Refresh() override;
  // On the panel: a ctl_step_seq showing the current pattern.
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;

  // ---- pattern operations ----
  // The pattern (at most 31) becomes current; in list mode it is written at the list position.
  void selectPattern(int32_t pattern);
  // The list position (0..99) and the pattern in that slot.
  void setListPosition(int32_t position);
  virtual void onPatternSelected() {}
  // Patterns first..last take the source's length (and steps); nothing when last < first.
  virtual void copyPattern(int32_t source, int32_t first, int32_t last);
  // Publishes the pattern data to the audio side and tells the unit to rebuild its next bar.
  virtual void patternChanged();
  // The current pattern's length (held to 0..32).
  virtual void setPatternLength(int32_t steps);
  // The current pattern back to 16 empty steps.
  virtual void clearPatternDefault(bool refresh);

  int32_t listPosition() const { return listPosition_; }
  bool listMode() const { return listMode_.load(std::memory_order_relaxed); }
  void setListMode(bool on) { listMode_.store(on, std::memory_order_relaxed); }
  float tempo() const { return tempo_; }
  void setTempo(float bpm);
  int32_t patternLength(int32_t pattern) const;
  float beatIndicator() const { return beat_; }
  bool isDrum() const { return drum_; }

  // ---- PatternDocument (audio thread) ----
  int32_t currentPattern() const override { return current_.load(std::memory_order_acquire); }
  bool chainMode() const override { return listMode(); }
  int32_t chainEntry(int32_t position) const override;
  // The base has no steps: 6 silent clocks.
  void fillBar(int32_t pattern, MidiBar& bar) override { bar.length = kStepClocks; }

 protected:
  // The patterns' part of the archive form, after the common part.
  virtual void serializePatterns(CArchive& ar) {}
  // Publishes a snapshot of the steps and lengths.
  virtual void publishPatterns() {}
  void setCurrent(int32_t pattern) { current_.store(pattern, std::memory_order_release); }
  void setListEntry(int32_t position, int32_t pattern);

  std::array<int32_t, kPatterns> lengths_{};
  bool drum_ = false;

 private:
  int32_t listPosition_ = 0;
  std::atomic<bool> listMode_{false};
  float tempo_ = 120.0f;
  std::array<std::atomic<int32_t>, kListSize> list_;
  std::atomic<int32_t> current_{0};
  float beat_ = 0.0f;
  bool audioStarted_ = false;
};

// A pattern number from a document or a caller, held to -1..31.
int32_t clamp_pattern(int32_t pattern);
// A pattern length, held to 0..32.
int32_t clamp_length(int32_t steps);
