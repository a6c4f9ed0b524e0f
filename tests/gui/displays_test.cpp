// The console ("Monitor", "MIDI Monitor") and spectrum ("Freq Analyser") displays on a panel:
// where the console's lines go, the frequency labels and axes, where a silent spectrum's curve
// lies, and what each display looks like.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/container.h"
#include "core/plug.h"
#include "engine/message_stream.h"
#include "gui/owner_drawn.h"
#include "gui/panel_lock.h"
#include "gui_modules/ctl_freq_an.h"
#include "gui_modules/ctl_tty.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"

namespace {

// The panel object that draws for an owner, found anywhere under the root.
CVisualOb* drawn_by(CVisualOb* root, hasOwnerDrawn* owner) {
  if (auto* o = dynamic_cast<CMyOwnerDrawn*>(root); o && o->GetOwner() == owner) return o;
  for (CVisualOb* child : root->Children())
    if (CVisualOb* found = drawn_by(child, owner)) return found;
  return nullptr;
}

// One display module of a type on a panel, the project loaded into a test document.
struct Display {
  explicit Display(const char16_t* type,
                   std::vector<std::pair<const char16_t*, const char16_t*>> values = {},
                   DocRect place = {20, 20, 220, 120})
      : bench({0, 0, 320, 200}) {
    use_test_fonts();
    tw_test::ProjectBuilder b;
    auto& synth = b.container(u"Synth");
    CUG* m = synth.module(type, u"Display");
    m->SetPlacement(kPanelView, place);
    for (const auto& [pin, value] : values) synth.set(m, pin, value);
    project = tw_test::load_project(b.bytes(), doc);
    for (CDocOb* child : project.root()->Children())
      if (auto* c = dynamic_cast<CContainer*>(child))
        for (CDocOb* inner : c->Children())
          if (inner->GetTitle() == u"Display") module = dynamic_cast<CUG*>(inner);
    bench.showProject(project);
  }
  // The display's area on the screen.
  ui::Rect area() {
    PanelScope scope;
    CVisualOb* o = drawn_by(&bench.root(), dynamic_cast<hasOwnerDrawn*>(module));
    return o ? o->GetRectInWindow() : ui::Rect{};
  }
  // The bounding box of the pixels in the display that are not black.
  ui::Rect lit() {
    const ui::Rect a = area();
    const ui::PixelBuffer picture = bench.render(a);
    ui::Rect box{picture.width(), picture.height(), -1, -1};
    for (int32_t y = 0; y < picture.height(); ++y)
      for (int32_t x = 0; x < picture.width(); ++x)
        if (picture.pixel(x, y) != 0) {
          box.left = std::min(box.left, x);
          box.top = std::min(box.top, y);
          box.right = std::max(box.right, x + 1);
          box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
  }

  tw_test::TestDocument doc;
  tw_test::LoadedProject project;
  PanelTestBench bench;
  CUG* module = nullptr;
};

void print(Ctl_tty* console, const char16_t* text) {
  const int32_t n = static_cast<int32_t>(std::char_traits<char16_t>::length(text));
  std::vector<uint8_t> payload(4 + 2 * static_cast<size_t>(n));
  std::memcpy(payload.data(), &n, 4);
  std::memcpy(payload.data() + 4, text, 2 * static_cast<size_t>(n));
  console->OnMessage(msg_id::prnt, payload);
}

TEST(ConsoleDisplay, LinesAreTwelvePixelsApartWhateverTheFont) {
  Display d(u"Monitor");
  auto* console = dynamic_cast<Ctl_tty*>(d.module);
  ASSERT_NE(console, nullptr);
  ASSERT_FALSE(d.area().empty());
  EXPECT_LE(d.area().width(), 200);
  EXPECT_LE(d.area().height(), 100);
  EXPECT_EQ(d.lit().right, -1);  // an empty console is black
  print(console, u"Hello");
  const ui::Rect first = d.lit();
  ASSERT_GE(first.right, 0);
  for (int32_t lines = 1; lines < 4; ++lines) {
    print(console, u"<CLS>");
    for (int32_t i = 0; i < lines; ++i) print(console, u"");
    print(console, u"Hello");
    const ui::Rect moved = d.lit();
    EXPECT_EQ(moved.top, first.top + 12 * lines) << lines;
    EXPECT_EQ(moved.left, first.left);
  }
}

TEST(ConsoleDisplay, AFullConsole) {
  Display d(u"Monitor");
  auto* console = dynamic_cast<Ctl_tty*>(d.module);
  ASSERT_NE(console, nullptr);
  const char16_t* lines[] = {u"Open",
                             u"Note On  C4 vel 100",
                             u"Note Off C4",
                             u"CC 7 = 96",
                             u"Pitch bend +512",
                             u"Note On  E4 vel 80",
                             u"Note On  G4 vel 80",
                             u"Note Off E4"};
  for (const char16_t* line : lines) print(console, line);
  EXPECT_EQ(console->Lines().size(), 7u);
  EXPECT_TRUE(d.bench.matchesGolden(d.bench.render({0, 0, 260, 160}), "gui/console"));
}

TEST(SpectrumDisplay, FrequencyLabels) {
  const struct {
    double hz;
    const char16_t* text;
  } cases[] = {{20000, u"20k"}, {1500, u"1.5k"}, {1000, u"1k"},    {999, u"999"},
               {440, u"440"},   {10, u"10"},     {12345, u"12.3k"}};
  for (const auto& c : cases) EXPECT_EQ(Ctl_FreqAn::formatFrequency(c.hz), c.text) << c.hz;
}

TEST(SpectrumDisplay, AxesAndLabelsThatWouldOverlapBecomeTicks) {
  auto width = [](const CString& label) { return 6 * static_cast<int32_t>(label.size()); };
  // Linear: from (fs / 10000) * 5000 down in steps of 1000, half the rate at the right edge.
  const struct { int32_t fs, first; } linear[] = {{44100, 20000}, {48000, 20000}, {96000, 45000}};
  for (const auto& c : linear) {
    const auto marks = Ctl_FreqAn::frequencyAxis(true, c.fs, 400, width);
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks.front().frequency, c.first) << c.fs;
    EXPECT_EQ(marks.front().x, 2 * int64_t{c.first} * 400 / c.fs);
    EXPECT_EQ(marks.back().frequency, c.first - 1000 * (c.first / 1000 - 1));
  }
  // Logarithmic: 20k down to 20 Hz, 11 octaves from 10 Hz across the width; at 400 and at the
  // 128 pixels of a new display.
  for (const int32_t w : {400, 128}) {
    const auto marks = Ctl_FreqAn::frequencyAxis(false, 44100, w, width);
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks.front().frequency, 20000);
    EXPECT_EQ(marks.back().frequency, 20);
    // 20k lies 2 pixels from the right edge: its label is moved inside, not cut.
    EXPECT_TRUE(marks.front().labelled);
    EXPECT_EQ(marks.front().labelLeft, w - width(u"20k"));
    int64_t previousLeft = -1, previousWidth = 0;
    int32_t labelled = 0, ticks = 0;
    for (const auto& m : marks) {
      const int32_t cx = width(Ctl_FreqAn::formatFrequency(m.frequency));
      const int64_t left = std::clamp<int64_t>(m.x - cx / 2, 0, w - cx);
      // A label, whole inside the width, only where it keeps half the wider label's width
      // clear of the one before it (to its right); else a tick.
      const bool room =
          previousLeft < 0 || left + cx + std::max<int64_t>(cx, previousWidth) / 2 <= previousLeft;
      EXPECT_EQ(m.labelled, room) << w << " " << m.frequency;
      if (m.labelled) {
        EXPECT_EQ(m.labelLeft, left);
        EXPECT_GE(m.labelLeft, 0);
        EXPECT_LE(m.labelLeft + cx, w);
        previousLeft = left;
        previousWidth = cx;
        ++labelled;
      } else {
        ++ticks;
      }
    }
    EXPECT_GT(labelled, 3) << w;
    EXPECT_GT(ticks, 10) << w;
  }
}

// How many pixels of the display are the curve's bright green.
int32_t curve_pixels(Display& d) {
  const ui::PixelBuffer picture = d.bench.render(d.area());
  int32_t n = 0;
  for (int32_t y = 0; y < picture.height(); ++y)
    for (int32_t x = 0; x < picture.width(); ++x) n += picture.pixel(x, y) == 0x00FF00;
  return n;
}

TEST(SpectrumDisplay, ASilentSpectrumLiesBelowTheBottomEdge) {
  for (const char16_t* scale : {u"0", u"1"}) {
    Display d(u"Freq Analyser", {{u"Freq Scale", scale}});
    auto* an = dynamic_cast<Ctl_FreqAn*>(d.module);
    ASSERT_NE(an, nullptr);
    const ui::Rect a = d.area();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(curve_pixels(d), 0) << text::to_utf8(scale);
    // At -30 dB the curve runs across at (5 + 30) * H / 75.
    for (int32_t i = 0; i < SpectrumArrays::kLinearSize; ++i) an->linearLevels()[i] = -30.0f;
    for (int32_t i = 0; i < SpectrumArrays::kBandCount; ++i) an->bandLevels()[i] = -30.0f;
    an->Refresh();
    const ui::PixelBuffer picture = d.bench.render(a);
    const int32_t row = static_cast<int32_t>(35.0 * a.height() / 75.0 + 0.5);
    int32_t onRow = 0;
    for (int32_t x = 0; x < picture.width(); ++x) onRow += picture.pixel(x, row) == 0x00FF00;
    EXPECT_GT(onRow, picture.width() * 3 / 4) << text::to_utf8(scale);
  }
}

TEST(SpectrumDisplay, ChangingTheScaleRedrawsTheAxis) {
  Display d(u"Freq Analyser", {{u"Freq Scale", u"1"}}, {20, 20, 300, 140});
  auto* an = dynamic_cast<Ctl_FreqAn*>(d.module);
  ASSERT_NE(an, nullptr);
  EXPECT_FALSE(an->isLinearScale());
  const ui::PixelBuffer logarithmic = d.bench.render(d.area());
  IPlug* scale = an->GetPlugByName(u"Freq Scale");
  ASSERT_NE(scale, nullptr);
  scale->setDefault(u"0");
  EXPECT_TRUE(an->isLinearScale());
  const ui::PixelBuffer linear = d.bench.render(d.area());
  int32_t differ = 0;
  for (int32_t y = 0; y < linear.height(); ++y)
    for (int32_t x = 0; x < linear.width(); ++x)
      differ += linear.pixel(x, y) != logarithmic.pixel(x, y);
  EXPECT_GT(differ, 100);
}

TEST(SpectrumDisplay, LinearAndLogarithmicPictures) {
  for (const char16_t* scale : {u"0", u"1"}) {
    Display d(u"Freq Analyser", {{u"Freq Scale", scale}}, {20, 20, 300, 140});
    auto* an = dynamic_cast<Ctl_FreqAn*>(d.module);
    ASSERT_NE(an, nullptr);
    // A falling slope with a peak.
    for (int32_t i = 0; i < SpectrumArrays::kLinearSize; ++i)
      an->linearLevels()[i] = -10.0f - 50.0f * i / 512.0f + (i == 40 ? 20.0f : 0.0f);
    for (int32_t i = 0; i < SpectrumArrays::kBandCount; ++i)
      an->bandLevels()[i] = -12.0f - 40.0f * i / 528.0f + (i > 250 && i < 260 ? 15.0f : 0.0f);
    an->Refresh();
    EXPECT_TRUE(d.bench.matchesGolden(
        d.bench.render({0, 0, 320, 200}),
        scale == std::u16string(u"0") ? "gui/spectrum_linear" : "gui/spectrum_log"));
  }
}

}  // namespace
