#include "tools/twskin/skin_art.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/ui/png_codec.h"

namespace skinart {

namespace {

constexpr double kPi = 3.14159265358979323846;

// An ARGB drawing surface turned into skin words (T = 255 - alpha, colours unpremultiplied).
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cr_ = cairo_create(surface_);
  }
  ~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  cairo_t* cr() { return cr_; }

  std::vector<uint8_t> png() {
    cairo_surface_flush(surface_);
    const uint8_t* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    std::vector<uint32_t> words(size_t(width_) * size_t(height_));
    for (int y = 0; y < height_; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
      for (int x = 0; x < width_; ++x) {
        const uint32_t p = row[x];
        const uint32_t a = p >> 24;
        uint32_t word = 0xFF000000u;
        if (a != 0) {
          auto un = [&](int shift) { return ((((p >> shift) & 0xFF) * 255 + a / 2) / a) & 0xFF; };
          word = ((255 - a) << 24) | (un(16) << 16) | (un(8) << 8) | un(0);
        }
        words[size_t(y) * size_t(width_) + size_t(x)] = word;
      }
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ui::png_encode(width_, height_, words, bytes, &error))
      throw std::runtime_error("cannot encode a skin image: " + error);
    return bytes;
  }

 private:
  int width_, height_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

void rgb(cairo_t* cr, double r, double g, double b, double a = 1.0) {
  cairo_set_source_rgba(cr, r / 255, g / 255, b / 255, a);
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// A vertical gradient between two grey levels over [y0, y1].
void vertical_gradient(cairo_t* cr, double y0, double y1, double top, double bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgb(p, 0, top / 255, top / 255, top / 255);
  cairo_pattern_add_color_stop_rgb(p, 1, bottom / 255, bottom / 255, bottom / 255);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

// One knob at the centre (cx, cy) of radius r, its pointer at `angle` (radians, 0 up).
void knob(cairo_t* cr, double cx, double cy, double r, double angle) {
  // Scale of ticks round the body.
  rgb(cr, 120, 130, 140);
  cairo_set_line_width(cr, 1);
  for (int i = 0; i <= 10; ++i) {
    const double a = -0.75 * kPi + i * 1.5 * kPi / 10;
    cairo_move_to(cr, cx + std::sin(a) * (r - 0.5), cy - std::cos(a) * (r - 0.5));
    cairo_line_to(cr, cx + std::sin(a) * (r - 3.5), cy - std::cos(a) * (r - 3.5));
    cairo_stroke(cr);
  }
  const double body = r - 4.5;
  // Shadow, body with light from the top left, rim.
  cairo_arc(cr, cx + 1, cy + 1.5, body, 0, 2 * kPi);
  rgb(cr, 0, 0, 0, 0.35);
  cairo_fill(cr);
  cairo_pattern_t* p =
      cairo_pattern_create_radial(cx - body * 0.35, cy - body * 0.45, body * 0.1, cx, cy, body);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.62, 0.66, 0.72);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.18, 0.20, 0.24);
  cairo_arc(cr, cx, cy, body, 0, 2 * kPi);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  rgb(cr, 20, 22, 26);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // Pointer.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, std::max(1.5, r / 9));
  rgb(cr, 255, 170, 40);
  cairo_move_to(cr, cx + std::sin(angle) * body * 0.25, cy - std::cos(angle) * body * 0.25);
  cairo_line_to(cr, cx + std::sin(angle) * body * 0.85, cy - std::cos(angle) * body * 0.85);
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

SkinFile file(std::string name, std::vector<uint8_t> bytes) {
  return {std::move(name), std::move(bytes)};
}
SkinFile text(std::string name, const std::string& content) {
  return {std::move(name), std::vector<uint8_t>(content.begin(), content.end())};
}

void knob_strip(std::vector<SkinFile>& out, const std::string& name, int size) {
  constexpr int kFrames = 64;
  Canvas c(size, size * kFrames);
  for (int f = 0; f < kFrames; ++f) {
    const double angle = -0.75 * kPi + f * 1.5 * kPi / (kFrames - 1);
    knob(c.cr(), size / 2.0, f * size + size / 2.0, size / 2.0, angle);
  }
  out.push_back(file(name + ".png", c.png()));
  out.push_back(text(name + ".txt", "type knob\nframe_size " + std::to_string(size) + ", " +
                                        std::to_string(size) + "\nmouse_response vertical\n"));
}

// A slider's track (one frame) with its handle picture beside it (vertical: below it). The
// handle range is where the handle picture's top (vertical) or left edge goes at the two ends, so
// that its middle line travels over the groove's ticks and the picture stays inside the frame.
void slider(std::vector<SkinFile>& out, const std::string& name, bool vertical) {
  const int length = 100, thick = 24, handle = 12;
  const int w = vertical ? thick : length + handle, h = vertical ? length + handle : thick;
  Canvas c(w, h);
  cairo_t* cr = c.cr();
  // Groove with ticks.
  rgb(cr, 110, 118, 128);
  cairo_set_line_width(cr, 1);
  for (int i = 0; i <= 10; ++i) {
    const double t = 6 + i * (length - 12) / 10.0;
    if (vertical) {
      cairo_move_to(cr, 2, t + 0.5);
      cairo_line_to(cr, 6, t + 0.5);
      cairo_move_to(cr, thick - 6, t + 0.5);
      cairo_line_to(cr, thick - 2, t + 0.5);
    } else {
      cairo_move_to(cr, t + 0.5, 2);
      cairo_line_to(cr, t + 0.5, 6);
      cairo_move_to(cr, t + 0.5, thick - 6);
      cairo_line_to(cr, t + 0.5, thick - 2);
    }
    cairo_stroke(cr);
  }
  if (vertical) {
    rounded_rect(cr, thick / 2.0 - 2.5, 4, 5, length - 8, 2.5);
  } else {
    rounded_rect(cr, 4, thick / 2.0 - 2.5, length - 8, 5, 2.5);
  }
  rgb(cr, 12, 14, 18);
  cairo_fill_preserve(cr);
  rgb(cr, 70, 76, 84);
  cairo_stroke(cr);
  // Handle.
  const double hx = vertical ? 1 : length + 0.5, hy = vertical ? length + 0.5 : 1;
  const double hw = vertical ? thick - 2 : handle - 1, hh = vertical ? handle - 1 : thick - 2;
  rounded_rect(cr, hx, hy, hw, hh, 2);
  vertical_gradient(cr, hy, hy + hh, 215, 120);
  cairo_fill_preserve(cr);
  rgb(cr, 30, 32, 36);
  cairo_stroke(cr);
  rgb(cr, 255, 170, 40);
  if (vertical) {
    cairo_rectangle(cr, hx + 3, hy + hh / 2 - 0.5, hw - 6, 1.5);
  } else {
    cairo_rectangle(cr, hx + hw / 2 - 0.5, hy + 3, 1.5, hh - 6);
  }
  cairo_fill(cr);
  out.push_back(file(name + ".png", c.png()));
  const std::string frame = vertical ? "24, 100" : "100, 24";
  const std::string rect = vertical ? "0, 100, 24, 112" : "100, 0, 112, 24";
  out.push_back(text(name + ".txt", "type slider\nframe_size " + frame + "\nhandle_rect " + rect +
                                        "\nhandle_range 0, " + std::to_string(length - handle) +
                                        "\nmouse_response " +
                                        (vertical ? "vertical" : "horizontal") + "\n"));
}

// A push button: frame 0 up, frame 1 pressed. Animated images of two frames (the controls draw
// no picture for the "button" type): value 0 shows frame 0, value 1 frame 1.
void button(std::vector<SkinFile>& out, const std::string& name, int w, int h) {
  Canvas c(w, h * 2);
  cairo_t* cr = c.cr();
  for (int f = 0; f < 2; ++f) {
    const double y = f * h;
    rounded_rect(cr, 0.5, y + 0.5, w - 1, h - 1, std::min(4.0, h / 4.0));
    if (f == 0) {
      vertical_gradient(cr, y, y + h, 200, 130);
    } else {
      vertical_gradient(cr, y, y + h, 95, 140);
    }
    cairo_fill_preserve(cr);
    rgb(cr, 28, 30, 34);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  out.push_back(file(name + ".png", c.png()));
  out.push_back(text(name + ".txt", "type knob\nframe_size " + std::to_string(w) + ", " +
                                        std::to_string(h) + "\nmouse_response click\n"));
}

// An LED: frame 0 off, frame 1 on.
void led(std::vector<SkinFile>& out) {
  const int s = 14;
  Canvas c(s, s * 2);
  cairo_t* cr = c.cr();
  for (int f = 0; f < 2; ++f) {
    const double cx = s / 2.0, cy = f * s + s / 2.0;
    cairo_arc(cr, cx, cy, 6, 0, 2 * kPi);
    rgb(cr, 25, 25, 28);
    cairo_fill(cr);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - 1.5, cy - 1.5, 0.5, cx, cy, 5);
    if (f == 0) {
      cairo_pattern_add_color_stop_rgb(p, 0, 0.45, 0.16, 0.14);
      cairo_pattern_add_color_stop_rgb(p, 1, 0.22, 0.05, 0.05);
    } else {
      cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.85, 0.75);
      cairo_pattern_add_color_stop_rgb(p, 0.4, 1.0, 0.25, 0.15);
      cairo_pattern_add_color_stop_rgb(p, 1, 0.75, 0.05, 0.05);
    }
    cairo_arc(cr, cx, cy, 5, 0, 2 * kPi);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }
  out.push_back(file("led.png", c.png()));
  out.push_back(text("led.txt", "type knob\nframe_size 14, 14\nmouse_response click\n"));
}

// A bar graph of ten segments: frame 0 lit (green, then yellow, then red), frame 1 unlit. The
// controls draw the lit length from the bottom of frame 0 and the rest from the top of frame 1;
// the lit length is k × 10 + 1 - 1 for k lit segments ("segment 1, 10").
void bar_graph(std::vector<SkinFile>& out) {
  const int w = 12, h = 100, segments = 10, seg = h / segments;
  Canvas c(w, h * 2);
  cairo_t* cr = c.cr();
  for (int f = 0; f < 2; ++f) {
    cairo_rectangle(cr, 0, f * h, w, h);
    rgb(cr, 14, 15, 18);
    cairo_fill(cr);
    for (int i = 0; i < segments; ++i) {
      const int fromTop = i;
      const double y = f * h + fromTop * seg + 1;
      const int level = segments - 1 - i;  // 0 at the bottom
      double r = 40, g = 200, b = 70;
      if (level >= 6) r = 230, g = 200, b = 40;
      if (level >= 8) r = 235, g = 60, b = 40;
      const double dim = f == 0 ? 1.0 : 0.22;
      cairo_rectangle(cr, 2, y, w - 4, seg - 2);
      rgb(cr, r * dim, g * dim, b * dim);
      cairo_fill(cr);
    }
  }
  out.push_back(file("bar_graph1.png", c.png()));
  out.push_back(text("bar_graph1.txt",
                     "type bargraph\nframe_size 12, 100\nsegment 1, 10\nsegment_count 9\n"));
}

// The pieces of a group frame. With frame size fw × fh, line thickness D (the image is fw + D
// wide and fh + D high) and line ends of L pixels:
// - the corner block at (0, 0), fw × fh: four corners of fw / 2 × fh / 2, the top-left at (0, 0),
//   the top-right at (fw / 2 + 1, 0), the bottom-left at (0, fh / 2 + 1), the bottom-right at
//   (fw / 2 + 1, fh / 2 + 1); each corner's lines lie on the block's outer edges;
// - the horizontal line at (0, fh), fw × D: a starting end [0, L), a middle to tile, a finishing
//   end [fw - L, fw) (the ends meet the gap of a frame's title);
// - the vertical line at (fw, 0), D × fh, whose middle [L, fh - L) is tiled.
void lines(std::vector<SkinFile>& out) {
  constexpr int fw = 21, fh = 21, d = 2, ends = 5, q = fw / 2;
  Canvas c(fw + d, fh + d);
  cairo_t* cr = c.cr();
  rgb(cr, 150, 158, 170);
  cairo_set_line_width(cr, d);
  // Each corner: a quarter circle round the corner's inner point, clipped to its own square.
  const struct {
    int x, y;       // the corner's square in the image
    double cx, cy;  // the circle's centre in the image
    double from;    // start angle
  } corners[] = {{0, 0, q, q, kPi},
                 {q + 1, 0, q + 1, q, 1.5 * kPi},
                 {0, q + 1, q, q + 1, 0.5 * kPi},
                 {q + 1, q + 1, q + 1, q + 1, 0}};
  for (const auto& k : corners) {
    cairo_save(cr);
    cairo_rectangle(cr, k.x, k.y, q, q);
    cairo_clip(cr);
    cairo_new_path(cr);
    cairo_arc(cr, k.cx, k.cy, q - d / 2.0, k.from, k.from + 0.5 * kPi);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  // The horizontal line with rounded ends one pixel in from each side; the vertical line whole.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 1 + d / 2.0, fh + d / 2.0);
  cairo_line_to(cr, fw - 1 - d / 2.0, fh + d / 2.0);
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_rectangle(cr, fw, 0, d, fh);
  cairo_fill(cr);
  out.push_back(file("lines.png", c.png()));
  out.push_back(text("lines.txt", "type knob\nframe_size " + std::to_string(fw) + ", " +
                                      std::to_string(fh) + "\nline_end_length " +
                                      std::to_string(ends) + "\n"));
}

// The panel background: a dark surface with a faint, fixed grain, tiled over the whole panel.
void background(std::vector<SkinFile>& out) {
  const int s = 64;
  Canvas c(s, s);
  cairo_t* cr = c.cr();
  rgb(cr, 52, 56, 62);
  cairo_paint(cr);
  uint32_t seed = 12345;
  for (int y = 0; y < s; ++y) {
    for (int x = 0; x < s; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int v = int(seed >> 28) - 8;  // -8 .. 7
      if (v > -5 && v < 5) continue;
      cairo_rectangle(cr, x, y, 1, 1);
      rgb(cr, 52 + v, 56 + v, 62 + v);
      cairo_fill(cr);
    }
  }
  out.push_back(file("background.png", c.png()));
  out.push_back(text("background.txt", "type knob\ntiled true\n"));
}

// A rotary switch: a bar-shaped knob over a whole turn in 64 frames, frame k pointing
// k / 64 of a turn clockwise from the right. The switch's control picks the frame from the
// position's angle (its labels stand round the knob), so the strip covers every angle.
void switch_rotary(std::vector<SkinFile>& out) {
  const int s = 32, frames = 64;
  Canvas c(s, s * frames);
  cairo_t* cr = c.cr();
  for (int f = 0; f < frames; ++f) {
    const double cx = s / 2.0, cy = f * s + s / 2.0;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // Shadow and body.
    cairo_arc(cr, 1, 1.5, 12.5, 0, 2 * kPi);
    rgb(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    cairo_pattern_t* p = cairo_pattern_create_radial(-4, -5, 1, 0, 0, 12.5);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.50, 0.53, 0.58);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.14, 0.15, 0.18);
    cairo_arc(cr, 0, 0, 12.5, 0, 2 * kPi);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    rgb(cr, 20, 22, 26);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The bar across the knob, turned to the frame's angle (0: pointing right), its pointing end
    // marked.
    cairo_rotate(cr, 2 * kPi * f / frames);
    rounded_rect(cr, -11, -3, 22, 6, 3);
    cairo_pattern_t* bar = cairo_pattern_create_linear(0, -3, 0, 3);
    cairo_pattern_add_color_stop_rgb(bar, 0, 0.82, 0.84, 0.87);
    cairo_pattern_add_color_stop_rgb(bar, 1, 0.45, 0.47, 0.52);
    cairo_set_source(cr, bar);
    cairo_fill(cr);
    cairo_pattern_destroy(bar);
    cairo_rectangle(cr, 3, -0.9, 7, 1.8);
    rgb(cr, 255, 170, 40);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  out.push_back(file("switch_rotary.png", c.png()));
  out.push_back(text("switch_rotary.txt", "type knob\nframe_size 32, 32\nmouse_response rotary\n"));
}

// Arrow buttons: frame 0 up, frame 1 pressed.
void arrow(std::vector<SkinFile>& out, const std::string& name, bool left) {
  const int s = 12;
  Canvas c(s, s * 2);
  cairo_t* cr = c.cr();
  for (int f = 0; f < 2; ++f) {
    const double y = f * s;
    rounded_rect(cr, 0.5, y + 0.5, s - 1, s - 1, 2);
    vertical_gradient(cr, y, y + s, f == 0 ? 190 : 100, f == 0 ? 125 : 140);
    cairo_fill_preserve(cr);
    rgb(cr, 28, 30, 34);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const double tip = left ? 3.5 : s - 3.5, base = left ? s - 4.5 : 4.5;
    cairo_move_to(cr, tip, y + s / 2.0);
    cairo_line_to(cr, base, y + 3);
    cairo_line_to(cr, base, y + s - 3);
    cairo_close_path(cr);
    rgb(cr, 20, 22, 26);
    cairo_fill(cr);
  }
  out.push_back(file(name + ".png", c.png()));
  out.push_back(text(name + ".txt", "type knob\nframe_size 12, 12\nmouse_response click\n"));
}

void joystick_knob(std::vector<SkinFile>& out) {
  const int s = 20;
  Canvas c(s, s);
  cairo_t* cr = c.cr();
  cairo_arc(cr, s / 2.0 + 1, s / 2.0 + 1.5, 8.5, 0, 2 * kPi);
  rgb(cr, 0, 0, 0, 0.35);
  cairo_fill(cr);
  cairo_pattern_t* p = cairo_pattern_create_radial(7, 6, 0.5, 10, 10, 9);
  cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.86, 0.6);
  cairo_pattern_add_color_stop_rgb(p, 0.5, 0.95, 0.55, 0.1);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.45, 0.22, 0.02);
  cairo_arc(cr, s / 2.0, s / 2.0, 8.5, 0, 2 * kPi);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  out.push_back(file("joystick_knob.png", c.png()));
  out.push_back(text("joystick_knob.txt", "type knob\nmouse_response rotary\n"));
}

const char kStyle[] =
    R"(; The default skin's text styles. FONT_CATEGORY starts a category; the keys after it set
; its font family, size, colours (#BBGGRR), alignment, weight and style.
FONT_CATEGORY normal
font-family Arial, "Liberation Sans", sans-serif
font-size 12
font-color #E6E6E6

FONT_CATEGORY "heading 1"
font-family Arial, "Liberation Sans"
font-size 20
font-color #FFFFFF
font-weight b

FONT_CATEGORY "heading 2"
font-family Arial, "Liberation Sans"
font-size 16
font-color #F0F0F0
font-weight b

FONT_CATEGORY "heading 3"
font-family Arial, "Liberation Sans"
font-size 14
font-color #DCDCDC
font-weight b

FONT_CATEGORY "user 1"
font-family Arial, "Liberation Sans"
font-size 12
font-color #28AAFF

FONT_CATEGORY "user 2"
font-family "Times New Roman", "Liberation Serif"
font-size 14
font-color #E6E6E6
font-style i

FONT_CATEGORY "user 3"
font-family "Courier New", "Liberation Mono"
font-size 12
font-color #B4FFB4

FONT_CATEGORY control_edit
font-family Arial, "Liberation Sans"
font-size 12
font-color #000000
background-color #FFFFFF

FONT_CATEGORY control_label
font-family Arial, "Liberation Sans"
font-size 11
font-color #D2D2D2
text-align c

FONT_CATEGORY module_title
font-family Arial, "Liberation Sans"
font-size 12
font-color #FFFFFF
font-weight b
text-align c

FONT_CATEGORY panel_group
font-family Arial, "Liberation Sans"
font-size 12
font-color #C8C8C8
font-weight b

FONT_CATEGORY tty
font-family "Courier New", "Liberation Mono"
font-size 12
font-color #64FF64
background-color #000000

FONT_CATEGORY switch_label
font-family Arial, "Liberation Sans"
font-size 10
font-color #D2D2D2
text-align c

FONT_CATEGORY selector_text
font-family Arial, "Liberation Sans"
font-size 12
font-color #28AAFF

FONT_CATEGORY properties_heading
font-family Arial, "Liberation Sans"
font-size 12
font-color #000000
font-weight b
)";

}  // namespace

std::vector<SkinFile> draw_default_skin() {
  std::vector<SkinFile> out;
  knob_strip(out, "knob_sm", 24);
  knob_strip(out, "knob_med", 40);
  slider(out, "vslider_med", true);
  slider(out, "hslider_med", false);
  button(out, "button", 40, 20);
  button(out, "button_sm", 16, 16);
  led(out);
  bar_graph(out);
  lines(out);
  background(out);
  switch_rotary(out);
  arrow(out, "arrow_left", true);
  arrow(out, "arrow_right", false);
  joystick_knob(out);
  out.push_back(text("global.txt", kStyle));
  return out;
}

}  // namespace skinart
