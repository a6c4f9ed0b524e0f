/*
 * Takes the geometry of a bitmap that holds animation frames stacked vertically, either from a
 * text file beside the image or from an archive. On the text road LoadSettings parses the side-car
 * first, then loads the pixels, then clips the geometry to the image and derives the last frame
 * index. That order matters: the parser supplies the key pixel the load takes, and clipping needs
 * the loaded width and height. On the archive road Serialize restores the stored fields, including
 * the last frame, and only bounds their magnitude.
 */
#include "gui/anim_bitmap.h"

#include <algorithm>
#include <vector>

#include "core/document_version.h"
#include "gui/skin_text.h"
#include "platform/files.h"

TW_IMPLEMENT_SERIAL(CAnimBitmap, CSkinBitmap, 1)

namespace {

// A side-car line's tokens. While the rest is not empty: a space or comma after its first
// character ends a token, and the rest goes on after it without leading white space (a token
// starting with ';' drops the rest of the line); with none, or one at the very start, the whole
// rest is the last token.
std::vector<std::string_view> side_car_tokens(std::string_view rest) {
  // The tokens are views into the caller's text, which must outlive them. "frame_size 32, 40"
  // splits at the space, then at the comma, and "40" is left as the last token.
  std::vector<std::string_view> tokens;
  while (!rest.empty()) {
    const size_t sep = rest.find_first_of(" ,");
    if (sep == std::string_view::npos || sep == 0) {
      tokens.push_back(rest);
      break;
    }
    const std::string_view token = rest.substr(0, sep);
    if (token.front() == ';') break;
    tokens.push_back(token);
    rest = skin_text::trim_left(rest.substr(sep + 1));
  }
  return tokens;
}

// An unknown letter keeps the current response.
int32_t mouse_response_of(char c, int32_t current) {
  switch (c) {
    case 'v':
    case 't': return MR_VERTICAL;
    case 'h':
    case 'f': return MR_HORIZONTAL;
    case 'c': return MR_CLICK;
    case 'r': return MR_ROTARY;
    case 's': return MR_STEP;
    default: return current;
  }
}

}  // namespace

// Answers whether a valid frame_size line was seen. keyX and keyY are written only when given, so
// the caller's defaults survive. When a key repeats, the later line wins.
bool CAnimBitmap::ParseSettings(std::string_view text, int32_t& keyX, int32_t& keyY) {
  bool frameSizeGiven = false;
  for (std::string_view line : skin_text::lines(text)) {
    const std::vector<std::string_view> t = side_car_tokens(line);
    if (t.empty()) continue;
    const std::string_view key = t[0];
    // n(i) is valid only for i up to this count, so each branch checks it first. A line with too
    // few values changes nothing.
    const size_t values = t.size() - 1;
    auto n = [&](size_t i) { return skin_text::leading_int(t[i]); };
    if (key == "type" && values >= 1) {
      const std::string_view w = t[1];
      if (w == "slider") controlType = ANIM_SLIDER;
      if (w == "knob" || w == "animated") controlType = ANIM_KNOB;
      if (w == "button") controlType = ANIM_BUTTON;
      if (w == "bargraph") controlType = ANIM_BARGRAPH;
    } else if (key == "frame_size" && values >= 2) {
      frameSize = {n(1), n(2)};
      frameSizeGiven = true;
    } else if (key == "padding" && values >= 4) {
      // The text order is top, bottom, left, right, unlike the archive's left, right, top, bottom.
      padding.top = n(1);
      padding.bottom = n(2);
      padding.left = n(3);
      padding.right = n(4);
    } else if (key == "handle_rect" && values >= 4) {
      handleRect = {n(1), n(2), n(3), n(4)};
    } else if (key == "handle_range" || key == "segment") {
      if (values >= 1) handleRangeStart = n(1);
      if (values >= 2) handleRangeEnd = n(2);
    } else if (key == "orientation" || key == "tiled" || key == "mouse_response") {
      // Only the first letter counts: "orientation vertical" gives MR_VERTICAL, and "tiled false"
      // gives MR_HORIZONTAL through its 'f'.
      if (values >= 1 && !t[1].empty()) mouseResponse = mouse_response_of(t[1][0], mouseResponse);
    } else if (key == "line_end_length" || key == "segment_count") {
      if (values >= 1) segmentCount = n(1);
    } else if (key == "transparent_pixel") {
      if (values >= 1) keyX = n(1);
      if (values >= 2) keyY = n(2);
    }
  }
  ClampGeometry();
  return frameSizeGiven;
}

// Bounds magnitude only, as no image size is used here; negative values can remain until
// ClipToImage. lastFrame is included for the archive road, since the parser never sets it.
void CAnimBitmap::ClampGeometry() {
  for (int32_t* v :
       {&frameSize.cx, &frameSize.cy, &lastFrame, &padding.left, &padding.right, &padding.top,
        &padding.bottom, &handleRect.left, &handleRect.top, &handleRect.right, &handleRect.bottom,
        &handleRangeStart, &handleRangeEnd, &segmentCount})
    *v = std::clamp(*v, -kMaxGeometry, kMaxGeometry);
}

// Needs the pixels loaded. Without a given size the whole image is the single frame 0.
void CAnimBitmap::FinishFrames(bool frameSizeGiven) {
  ClipToImage();
  if (!frameSizeGiven) {
    frameSize = {width_, height_};
    lastFrame = 0;
  } else {
    // Height 410 with frames of 40 gives 410 / 40 - 1 = 9; the 10 spare rows belong to no frame.
    // The test avoids dividing by zero, and clipping has already kept cy within the height, so the
    // result is not negative.
    lastFrame = frameSize.cy < 1 ? 0 : height_ / frameSize.cy - 1;
  }
}

void CAnimBitmap::ClipToImage() {
  const int32_t w = width_, h = height_;
  frameSize = {std::clamp(frameSize.cx, 0, w), std::clamp(frameSize.cy, 0, h)};
  handleRect.left = std::clamp(handleRect.left, 0, w);
  // The left edge must be clipped first because it is the lower bound here. With width 100, left
  // 120 and right 90 both become 100, an empty rectangle rather than an inverted one.
  handleRect.right = std::clamp(handleRect.right, handleRect.left, w);
  handleRect.top = std::clamp(handleRect.top, 0, h);
  handleRect.bottom = std::clamp(handleRect.bottom, handleRect.top, h);
  padding = {std::clamp(padding.left, 0, w), std::clamp(padding.right, 0, w),
             std::clamp(padding.top, 0, h), std::clamp(padding.bottom, 0, h)};
}

// Answers true on failure and false on success. After a failure, settings already parsed stay in
// the fields.
bool CAnimBitmap::LoadSettings(const std::string& path) {
  int32_t keyX = -1, keyY = -1;
  bool frameSizeGiven = false;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/knob" keeps its whole path and looks
  // for "a.b/knob.txt".
  const std::string stem = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                               ? path
                               : path.substr(0, dot);
  const std::string sideCar = stem + ".txt";
  if (sideCar != path && files::file_exists(sideCar)) {
    // The side-car is optional: if reading it throws, the image still loads, with the whole bitmap
    // as one frame.
    try {
      const std::vector<uint8_t> bytes = files::read_file(sideCar);
      // A side-car file is a few lines; a huge one is not one.
      if (bytes.size() <= skin_text::kMaxTextFileBytes)
        frameSizeGiven = ParseSettings(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), keyX,
            keyY);
    } catch (const std::exception&) {}
  }
  if (Load(path, keyX, keyY) || !HasPixels()) return true;
  FinishFrames(frameSizeGiven);
  return false;
}

void CAnimBitmap::Serialize(CArchive& ar) {
  CSkinBitmap::Serialize(ar);
  // Padding is stored only from document version 95061 on; reading an older one leaves the current
  // padding unchanged. Both directions must keep the same field order and version test.
  const int32_t v = get_document_version();
  if (ar.IsStoring()) {
    ar << segmentCount << mouseResponse << handleRangeEnd << handleRangeStart;
    ar << handleRect.left << handleRect.top << handleRect.right << handleRect.bottom;
    ar << frameSize.cx << frameSize.cy << lastFrame << controlType;
    if (v >= 95061) ar << padding.left << padding.right << padding.top << padding.bottom;
    return;
  }
  ar >> segmentCount >> mouseResponse >> handleRangeEnd >> handleRangeStart;
  // 16 bytes are the four 32-bit edges read next; the 8 below are the two frame sizes.
  ar.CheckAvailable(16);
  ar >> handleRect.left >> handleRect.top >> handleRect.right >> handleRect.bottom;
  ar.CheckAvailable(8);
  ar >> frameSize.cx >> frameSize.cy;
  ar >> lastFrame >> controlType;
  if (v >= 95061) ar >> padding.left >> padding.right >> padding.top >> padding.bottom;
  ClampGeometry();
}
