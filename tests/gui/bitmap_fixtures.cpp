/*
 * Builds bitmaps whose pixels tell which frame they lie in, and gathers them with the drawn
 * default skin into the skin that the bitmap-control tests look images up in. make_test_image
 * turns one ImageSpec into pixels plus control settings, then hands the image to the spec's own
 * tweak. The TestSkin constructor fills its list in order: the default files first, then the grey
 * small knob, the table of specs and a solid grey knob.
 */
#include "tests/gui/bitmap_fixtures.h"

#include <algorithm>
#include <vector>

#include "gui/skin_bundle.h"
#include "tools/twskin/skin_art.h"

namespace guitest {

AnimBitmapRef make_test_image(const ImageSpec& want) {
  AnimBitmapRef image(new CAnimBitmap(want.name, IMAGE_COLOUR));
  // The sheet grows to the picture size where that exceeds the stacked frames. For "vslider", one
  // 20 by 120 frame and a 20 by 130 picture give 130 rows; rows 120 to 129 divide to frame 1,
  // which colours the handle although lastFrame is 0.
  const int32_t w = std::max(want.frame.cx, want.picture.cx);
  const int32_t h = std::max(want.frame.cy * want.frames, want.picture.cy);
  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      pixels[size_t(y) * size_t(w) + size_t(x)] =
          x < want.frame.cx ? frame_colour(y / want.frame.cy) : kBesideColour;
  image->SetColourPixels(w, h, std::move(pixels));
  image->controlType = want.controlType;
  image->mouseResponse = want.mouseResponse;
  image->frameSize = want.frame;
  image->lastFrame = want.frames - 1;
  // Runs last, so a tweak can override the settings above or replace the pixels.
  if (want.tweak) want.tweak(*image);
  return image;
}

TestSkin::TestSkin() {
  const std::vector<SkinFile> files = skinart::draw_default_skin();
  skin_ = list_.AddSkin(skin_from_files(&list_, u"default", files));
  // The small knob again as a grey map (its green channel), as the tinted image reads it.
  AnimBitmapRef knob(new CAnimBitmap(u"knob_sm", IMAGE_GREY_MAP));
  bool frameSizeGiven = false;
  // The settings are read in a pass of their own because FinishFrames needs frameSizeGiven,
  // whichever order the two files come in.
  for (const SkinFile& f : files) {
    int32_t kx = -1, ky = -1;
    if (f.name == "knob_sm.txt")
      frameSizeGiven = knob->ParseSettings(
          {reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()}, kx, ky);
  }
  for (const SkinFile& f : files)
    if (f.name == "knob_sm.png" && !knob->LoadPng(f.bytes)) knob->FinishFrames(frameSizeGiven);
  skin_->AddImage(knob);
  const ImageSpec specs[] = {
      {u"knob64", ANIM_KNOB, MR_VERTICAL, {10, 10}, 64, {}},
      {u"rotary4", ANIM_KNOB, MR_ROTARY, {10, 10}, 64, {}},
      {u"bar5",
       ANIM_BARGRAPH,
       MR_VERTICAL,
       {10, 300},
       2,
       [](CAnimBitmap& b) {
         b.segmentCount = 5;
         b.handleRangeStart = 0;
         b.handleRangeEnd = 50;
       }},
      {u"vslider",
       ANIM_SLIDER,
       MR_VERTICAL,
       {20, 120},
       1,
       [](CAnimBitmap& b) {
         b.handleRangeStart = 10;
         b.handleRangeEnd = 90;
         b.handleRect = {0, 120, 20, 130};
       },
       {20, 130}},
      {u"hslider",
       ANIM_SLIDER,
       MR_HORIZONTAL,
       {120, 20},
       1,
       [](CAnimBitmap& b) {
         b.handleRangeStart = 10;
         b.handleRangeEnd = 90;
         b.handleRect = {120, 0, 130, 20};
       },
       {130, 20}},
      {u"click2", ANIM_KNOB, MR_CLICK, {10, 10}, 2, {}},
      {u"step4", ANIM_KNOB, MR_STEP, {10, 10}, 4, {}},
      {u"still", ANIM_KNOB, MR_NONE, {10, 10}, 2, {}},
  };
  for (const ImageSpec& want : specs) skin_->AddImage(make_test_image(want));
  AnimBitmapRef grey(new CAnimBitmap(u"knob_grey", IMAGE_GREY_MAP));
  grey->SetGreyPixels(16, 16 * 64, std::vector<uint8_t>(16 * 16 * 64, 255));
  grey->frameSize = {16, 16};
  grey->lastFrame = 63;
  grey->mouseResponse = MR_VERTICAL;
  skin_->AddImage(grey);
}

}  // namespace guitest
