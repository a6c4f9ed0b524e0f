#pragma once
// The display texts of the host parameters for the host's questions on its audio thread, where
// the GUI side does not run. Per parameter: the text the GUI side published last with the newest
// host version it had taken then, and the parameter's text form (range, enumeration list), from
// which the text of a newer host value is made on the spot. So the text read shows the host's
// last value at once, whichever thread set it and whatever else the host calls, while a burst of
// setParameter calls formats nothing.
//
// Threads: publish() on the GUI side (one thread at a time, under the instance's GUI-side lock);
// read() on any thread, never waiting, locking or allocating.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "patch/host_version.h"
#include "patch/patch_parameter.h"
#include "vst/host_texts.h"

class HostDisplays {
 public:
  static constexpr int32_t kBytes = SharedHostText::kBytes;

  explicit HostDisplays(int32_t count);
  ~HostDisplays();
  HostDisplays(const HostDisplays&) = delete;
  HostDisplays& operator=(const HostDisplays&) = delete;

  // GUI side: the parameter's text as it shows now (terminated, at most 31 bytes), the newest
  // host version it has taken, and its text form.
  void publish(int32_t index, const char* text, HostVersion taken, const NormalisedTextForm& form);
  // Any thread: the text of the host's last value (normalised, as the host set it, with its
  // version) into `out` (kBytes bytes, terminated): the published text when it shows that
  // version or a later change, else the text the form makes of the value (the published one for
  // a parameter whose text does not follow from its value).
  void read(int32_t index, float value, HostVersion version, char* out) const;

  // The text a parameter of that form shows once it holds normalised `value`, cut as the host
  // reads texts, into `out` (kBytes bytes). Made on the GUI side, immutable, for any thread.
  class Format {
   public:
    explicit Format(const NormalisedTextForm& form);
    // False (nothing written) for a form whose text does not follow from the value.
    bool write(float value, char* out) const;

   private:
    NormalisedTextForm::Kind kind_;
    float floatMinimum_, floatMaximum_;
    int32_t intMinimum_, intMaximum_;
    // Enumerations: the entries, and in range form their first value and no texts; the text
    // of the value an empty list gives.
    int32_t entries_ = 0;
    bool range_ = false;
    int32_t low_ = 0;
    std::vector<std::array<char, kBytes>> texts_;
    std::array<char, kBytes> emptyText_{};
  };

 private:
  struct Slot {
    SharedHostText text;
    std::atomic<HostVersion> version{0};
    std::atomic<const Format*> format{nullptr};
  };
  // GUI side: frees the formats let go of once no reader can hold one.
  void freeRetired();

  std::unique_ptr<Slot[]> slots_;
  int32_t count_;
  // GUI side: each slot's format with the form it was made of, and formats let go of.
  struct Made {
    NormalisedTextForm form;
    std::unique_ptr<const Format> format;
  };
  std::vector<Made> made_;
  std::vector<std::unique_ptr<const Format>> retired_;
  // Readers inside read() that may hold a format.
  mutable std::atomic<int32_t> readers_{0};
};
