#pragma once
// Skins for the bitmap-control tests: the default skin as the plug-in draws it, plus small images
// of exact geometry whose frames are told apart by colour (frame f is red 4f, green 128, blue
// 64, opaque), and a panel group that gives its children that skin.

#include <cstdint>
#include <functional>
#include <memory>

#include "gui/skin.h"
#include "tests/gui/gui_fixtures.h"

namespace guitest {

// The colour word of frame f of a test image, and of what lies right of the frames.
constexpr uint32_t frame_colour(int32_t f) { return (uint32_t(f * 4) << 16) | (128u << 8) | 64u; }
constexpr uint32_t kBesideColour = 0xF0F0F0;

struct ImageSpec {
  const char16_t* name;
  int32_t controlType;
  int32_t mouseResponse;
  ui::Size frame;
  int32_t frames;
  std::function<void(CAnimBitmap&)> tweak;  // geometry beyond the frame (may be empty)
  ui::Size picture{};                       // the picture's size when larger than the frames
};

// A colour image of `frames` frames stacked from the top, each row in the colour of the frame it
// falls in, columns right of the frame width in kBesideColour.
AnimBitmapRef make_test_image(const ImageSpec& want);

// A skin list with one skin "default": the drawn default skin, its "knob_sm" also as a grey map,
// these test images, and the grey map "knob_grey" (a 64-frame 16 by 16 knob, fully covered):
//   "knob64"   knob, vertical, 10 × 10, 64 frames       "rotary4"  knob, rotary, 10 × 10, 64 frames
//   "bar5"     bar graph, 10 × 300, 2 frames, segments 5, start 0, segment height 50
//   "vslider"  slider, vertical, range (10, 90), 20 × 120, its handle (0, 120) to (20, 130) in
//              the colour of frame 1
//   "hslider"  slider, horizontal, range (10, 90), 120 × 20, handle (120, 0) to (130, 20)
//   "click2"   knob, click, 10 × 10, 2 frames          "step4"    knob, step, 10 × 10, 4 frames
//   "still"    knob, no mouse response, 10 × 10, 2 frames
class TestSkin {
 public:
  TestSkin();
  SkinInfo* skin() const { return skin_; }
  SkinList& list() { return list_; }

 private:
  SkinList list_;
  SkinInfo* skin_ = nullptr;
};

// A group whose children see a skin.
class SkinnedGroup : public Group {
 public:
  explicit SkinnedGroup(SkinInfo* skin) : skin_(skin) {}
  SkinInfo* GetSkin() override { return skin_; }

 private:
  SkinInfo* skin_;
};

}  // namespace guitest
