#include "modules/midi_files/soundfont_playback.h"

#include <algorithm>
#include <cmath>

uint32_t SoundfontPlayback::increment_for(float ratio) {
  if (!(ratio > 0.0f)) return 0;  // below 0, or not a number
  const double v = static_cast<double>(ratio) * 16777216.0;
  if (v >= static_cast<double>(kMaxIncrement)) return kMaxIncrement;
  return static_cast<uint32_t>(v);
}

uint32_t SoundfontPlayback::incrementFor(float octaves, float outputRate) const {
  const float r = std::exp2(octaves);
  const float ratio = r * static_cast<float>(sample_.sampleRate) / outputRate;
  return increment_for(ratio);
}

SoundfontPlayback::Start SoundfontPlayback::startNote(int32_t channel, int32_t key,
                                                      int32_t velocity) {
  zone_ = nullptr;
  second_ = nullptr;
  if (!bank_) return Start::kNoZone;
  const Jzone* zone = bank_->findZone(channel, key, velocity);
  if (!zone) return Start::kNoZone;
  SoundfontSample own;
  if (!bank_->getSampleHeader(static_cast<uint16_t>(zone->gen(Jzone::kSampleId)), own))
    return Start::kNoZone;
  if (own.inRom()) return Start::kRomSample;
  // A pair plays with the right sample as reference and the left as the second. The other side
  // is the sample the link names when that one names this one back; else (many banks leave every
  // link 0) the opposite side's zone that the key and velocity select too, as the bank lays its
  // stereo zones side by side. Without either, the sample plays alone on both outputs.
  sample_ = own;
  SoundfontSample other;
  const auto ownIndex = static_cast<uint16_t>(zone->gen(Jzone::kSampleId));
  const bool left = (own.type & SoundfontSample::kLeft) != 0;
  const bool right = (own.type & SoundfontSample::kRight) != 0;
  const uint16_t otherSide = left ? SoundfontSample::kRight : SoundfontSample::kLeft;
  bool paired = false;
  if (left != right) {
    paired = bank_->getSampleHeader(own.link, other) && !other.inRom() && other.link == ownIndex &&
             (other.type & otherSide) != 0;
    if (!paired) {
      const Jzone* partner = bank_->findZoneOfSide(channel, key, velocity, otherSide, zone);
      paired = partner &&
               bank_->getSampleHeader(static_cast<uint16_t>(partner->gen(Jzone::kSampleId)), other);
    }
  }
  if (paired) {
    if (left) std::swap(sample_, other);
    secondSample_ = other;
    second_ = &secondSample_;
  }
  if (sample_.sampleRate == 0) {  // would never move: nothing to play
    second_ = nullptr;
    return Start::kNoZone;
  }

  // Positions: the header's plus the zone's offsets (coarse offsets count 32768 words), kept
  // inside the sample data.
  const auto count = static_cast<int64_t>(bank_->sampleCount());
  auto at = [&](uint32_t header, int32_t fine, int32_t coarse) {
    const int64_t v = static_cast<int64_t>(header) + zone->gen(fine) +
                      32768 * static_cast<int64_t>(zone->gen(coarse));
    return std::clamp<int64_t>(v, 0, count);
  };
  const int64_t start = at(sample_.start, Jzone::kStartOffset, Jzone::kStartCoarseOffset);
  const int64_t end = at(sample_.end, Jzone::kEndOffset, Jzone::kEndCoarseOffset);
  const int64_t loopStart =
      at(sample_.loopStart, Jzone::kLoopStartOffset, Jzone::kLoopStartCoarseOffset);
  int64_t loopEnd = at(sample_.loopEnd, Jzone::kLoopEndOffset, Jzone::kLoopEndCoarseOffset);
  loopMode_ = zone->gen(Jzone::kSampleModes) & 3;
  if (!(loopMode_ & 1)) loopEnd = end;
  if (loopMode_ != 0) {
    // A loop reaching past the sample's end is cut there (the wrap lands inside the loop); an
    // empty loop plays as no loop.
    loopEnd = std::min(loopEnd, end);
    if (loopEnd <= loopStart) loopMode_ = 0;
  }
  const int16_t* data = bank_->sampleData();
  position_ = data + start;
  sampleEnd_ = data + end;
  loopStart_ = data + loopStart;
  loopEnd_ = data + loopEnd;
  wrapLimit_ = data + std::min(loopEnd, end);
  secondOffset_ = 0;
  if (second_) {
    // Every position played lies in [lo, hi]; the second one must stay inside the data too.
    const int64_t lo = loopMode_ != 0 ? std::min(start, loopStart) : start;
    const int64_t hi = std::max(start, end);
    const int64_t offset =
        static_cast<int64_t>(secondSample_.start) - static_cast<int64_t>(sample_.start);
    secondOffset_ = static_cast<ptrdiff_t>(std::clamp<int64_t>(offset, -lo, count - hi));
  }

  rootKey_ = zone->gen(Jzone::kOverridingRootKey) >= 0 ? zone->gen(Jzone::kOverridingRootKey)
                                                       : sample_.rootKey;
  tune_ = static_cast<float>(zone->gen(Jzone::kCoarseTune)) +
          static_cast<float>(zone->gen(Jzone::kFineTune) + sample_.pitchCorrection) / 100.0f;
  scaleTuning_ = zone->gen(Jzone::kScaleTuning);
  zone_ = zone;
  return Start::kPlaying;
}

bool SoundfontPlayback::wrap(bool held) {
  const bool looping = loopMode_ == 1 || loopMode_ == 2 || (loopMode_ == 3 && held);
  if (!looping) {
    wrapLimit_ = sampleEnd_;
    return position_ < sampleEnd_;
  }
  // The position is at or past the loop's end (the loop ends at or before the sample's end).
  position_ = loopStart_ + (position_ - loopEnd_) % (loopEnd_ - loopStart_);
  return true;
}
