#pragma once
// Fonts: a logical font (height, weight, italic, underline, face or family name) resolved
// through fontconfig into a face of the drawing library, the installed families, and text
// extents. The font system is process-wide and thread-safe: fonts are immutable once made and
// may be shared by device contexts on any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/ui/geometry.h"

typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace ui {

// Weights the panel uses: 300 light, 400 normal, 700 bold (others map to the nearest face).
inline constexpr int32_t FW_LIGHT = 300;
inline constexpr int32_t FW_NORMAL = 400;
inline constexpr int32_t FW_BOLD = 700;

struct LogicalFont {
  // Negative: the character (em) height in pixels; positive: the cell height (ascent plus
  // descent); 0: a default of 12 pixels em height.
  int32_t height = 0;
  int32_t weight = FW_NORMAL;
  bool italic = false;
  bool underline = false;
  // A face or family name ("Arial", "Liberation Sans Bold", "monospace"); empty: sans-serif.
  CString face;
  bool operator==(const LogicalFont&) const = default;
};

class Font {
 public:
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const LogicalFont& logical() const { return logical_; }
  // The family that fontconfig chose.
  const CString& family() const { return family_; }
  int32_t ascent() const { return ascent_; }
  int32_t descent() const { return descent_; }
  // Cell height: ascent plus descent.
  int32_t height() const { return ascent_ + descent_; }
  // Width of "x"-like average characters (the width of "x").
  int32_t averageWidth() const { return averageWidth_; }
  // Advance width of the text and the cell height.
  Size textExtent(CStringView text) const;
  // The x of each unit boundary of a line of text from its start, out[0] = 0 to out[size]
  // (the boundary inside a surrogate pair takes the pair's start): the advances added up, the
  // way a line of text is drawn.
  void boundaries(CStringView text, std::vector<int32_t>& out) const;
  cairo_scaled_font_t* native() const { return scaled_; }

 private:
  friend class FontSystem;
  Font() = default;
  LogicalFont logical_;
  CString family_;
  cairo_scaled_font_t* scaled_ = nullptr;
  int32_t ascent_ = 0, descent_ = 0, averageWidth_ = 0;
};

using FontRef = std::shared_ptr<const Font>;

class FontSystem {
 public:
  // The process-wide font system: the system's font configuration until `usePrivateFonts`.
  // It lives until the process ends or the library carrying it is unloaded.
  static FontSystem& instance();
  ~FontSystem();

  // Replaces the configuration with one that knows only these font files, with the aliases
  // the panel relies on ("Arial", "Helvetica" to the Liberation sans face, "Times New Roman" to
  // its serif face, "Courier New" to its mono face, and the generic families). Fonts made before
  // stay valid. False, with a reason, when a file cannot be added.
  bool usePrivateFonts(const std::vector<std::string>& files, std::string* error = nullptr);

  // The installed family names, sorted, each once.
  std::vector<CString> families();
  // A font for the logical font; the same logical font gives the same shared font. Never null:
  // an unknown face falls back to the sans-serif family.
  FontRef create(const LogicalFont& logical);

 private:
  FontSystem();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The font the window layer's own controls and menus use (the Arial-compatible face, 12 pixels).
FontRef default_ui_font();

}  // namespace ui
