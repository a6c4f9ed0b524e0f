#pragma once
// CAnimBitmap: a skin image together with what a bitmap control needs to animate it: the kind
// of control, the size of one frame (frames are stacked from the top), the margin round a frame
// inside the control's cell, a slider's handle picture and travel, a bar graph's segments, and
// how the mouse moves it. The geometry comes from a side-car text file beside the image file
// (the image's path with ".txt" for its extension), or from the document. Images are shared
// through counted references (AnimBitmapRef); the last holder deletes the image.
//
// Side-car file: lines of tokens (see ParseSettings); keys with exact case:
//   type slider|knob|animated|button|bargraph     frame_size w, h
//   padding top, bottom, left, right               handle_rect left, top, right, bottom
//   handle_range (or segment) a, b                 orientation (tiled, mouse_response) word
//   line_end_length (or segment_count) n           transparent_pixel x, y (a BMP's key pixel)
//
// Threads: filled once by the thread that makes it; references may be taken and dropped on any
// thread (the count is atomic).

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/skin_bitmap.h"
#include "platform/ui/png_codec.h"

enum AnimControlType : int32_t {
  ANIM_SLIDER = 0,
  ANIM_KNOB = 1,
  ANIM_BUTTON = 2,
  ANIM_BARGRAPH = 3
};
enum MouseResponse : int32_t {
  MR_NONE = -1,
  MR_VERTICAL = 0,
  MR_HORIZONTAL = 1,
  MR_CLICK = 2,
  MR_ROTARY = 3,
  MR_STEP = 4,
};

struct AnimPadding {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
};

class CAnimBitmap : public CSkinBitmap {
  TW_DECLARE_SERIAL(CAnimBitmap)

 public:
  CAnimBitmap() = default;
  CAnimBitmap(CString name, int32_t kind) : CSkinBitmap(std::move(name), kind) {}

  // Reading: the skin-bitmap form, then segmentCount, mouseResponse, handleRangeEnd,
  // handleRangeStart, handleRect (left, top, right, bottom), frameSize (width, height),
  // lastFrame, controlType; from document version 95061 the padding (left, right, top,
  // bottom). Writing does the same for the archive's version.
  void Serialize(CArchive& ar) override;

  // Reads the side-car file beside the image (when there is one), then loads the image: true
  // when the image could not be loaded. Without a complete "frame_size" line the whole image is
  // one frame (lastFrame 0); otherwise lastFrame = height / frame height - 1 (0 for a frame
  // height below 1).
  bool LoadSettings(const std::string& path);
  // Applies a side-car file's text; the key pixel position it names goes to keyX, keyY
  // (which keep their values when it names none). Answers whether "frame_size" was complete.
  bool ParseSettings(std::string_view text, int32_t& keyX, int32_t& keyY);
  // After the pixels are in: the side-car geometry clipped to the image (ClipToImage), then the
  // frame count from the frame size (see LoadSettings).
  void FinishFrames(bool frameSizeGiven);
  // What a side-car file says lies in the image does: the frame size within the image's size,
  // the handle rectangle within the image (a reversed one becomes empty), each padding within
  // 0 and the image's width (left, right) or height (top, bottom).
  void ClipToImage();
  // Geometry numbers come from outside (side-car files, documents): each is kept within
  // ±kMaxGeometry, four times the largest image side, so that sums and products of two of them
  // (cell sizes, handle and bar positions) cannot overflow. Applied by the readers.
  static constexpr int32_t kMaxGeometry = 4 * ui::kMaxImageSide;
  void ClampGeometry();

  ui::Size GetCellSize() const {
    return {frameSize.cx + padding.left + padding.right,
            frameSize.cy + padding.top + padding.bottom};
  }
  ui::Point GetPaddingOffset() const { return {padding.left, padding.top}; }
  ui::Point GetHandleRange() const { return {handleRangeStart, handleRangeEnd}; }

  int32_t controlType = ANIM_KNOB;
  ui::Size frameSize{10, 10};
  int32_t lastFrame = -1;
  AnimPadding padding;
  ui::Rect handleRect{0, 0, 10, 10};
  int32_t handleRangeStart = 0;
  int32_t handleRangeEnd = 50;
  int32_t mouseResponse = MR_NONE;
  int32_t segmentCount = 5;

 private:
  friend class AnimBitmapRef;
  std::atomic<int32_t> refCount_{0};
};

// A counted reference to a CAnimBitmap; the image goes with its last reference.
class AnimBitmapRef {
 public:
  AnimBitmapRef() = default;
  explicit AnimBitmapRef(CAnimBitmap* image) : image_(image) { add(); }
  AnimBitmapRef(const AnimBitmapRef& o) : image_(o.image_) { add(); }
  AnimBitmapRef(AnimBitmapRef&& o) noexcept : image_(o.image_) { o.image_ = nullptr; }
  AnimBitmapRef& operator=(const AnimBitmapRef& o) {
    if (o.image_ != image_) {
      AnimBitmapRef copy(o);
      std::swap(image_, copy.image_);
    }
    return *this;
  }
  AnimBitmapRef& operator=(AnimBitmapRef&& o) noexcept {
    if (this != &o) {
      release();
      image_ = o.image_;
      o.image_ = nullptr;
    }
    return *this;
  }
  ~AnimBitmapRef() { release(); }

  void release() {
    if (image_ && image_->refCount_.fetch_sub(1) == 1) delete image_;
    image_ = nullptr;
  }
  CAnimBitmap* get() const { return image_; }
  CAnimBitmap* operator->() const { return image_; }
  CAnimBitmap& operator*() const { return *image_; }
  explicit operator bool() const { return image_ != nullptr; }
  bool operator==(const AnimBitmapRef& o) const { return image_ == o.image_; }
  int32_t count() const { return image_ ? image_->refCount_.load() : 0; }

 private:
  void add() {
    if (image_) image_->refCount_.fetch_add(1);
  }
  CAnimBitmap* image_ = nullptr;
};
