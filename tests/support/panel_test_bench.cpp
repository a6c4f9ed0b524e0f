/*
 * Puts panel objects on a headless 1024x768 screen, drives them with input and checks the
 * resulting pictures pixel by pixel. The constructor installs the fonts, sets the clock and opens
 * a root panel; objects or a container's contents are then hung under that root, and input and
 * rendering go through its window. Menu helpers look up the innermost open menu afresh on each
 * call, so a sub-menu must be opened before its items can be chosen. Picture comparison uses no
 * bench state beyond its arguments, but reads an environment variable that turns it from checking
 * into rewriting.
 */
#include "tests/support/panel_test_bench.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/container.h"
#include "core/document_loader.h"
#include "gui/panel_lock.h"
#include "platform/ui/font.h"
#include "platform/ui/menu.h"
#include "tests/support/project_builder.h"

namespace {

const char* const kTestFonts[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-BoldItalic.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
};

// Makes only the last directory level, so the build directory must exist already. The result of
// mkdir is ignored because the directory is usually there from an earlier call.
std::string output_dir() {
  std::string dir = std::string(TW_BINARY_DIR) + "/test-output";
  mkdir(dir.c_str(), 0755);
  return dir;
}

}  // namespace

void use_test_fonts() {
  static std::once_flag once;
  // Static like the flag, so a failed font setup is remembered and fails each later call too, not
  // just the one that ran it.
  static std::string error;
  std::call_once(once, [] {
    std::vector<std::string> files(std::begin(kTestFonts), std::end(kTestFonts));
    if (!ui::FontSystem::instance().usePrivateFonts(files, &error))
      error += " (scripts/deps.sh installs fonts-liberation2 and fonts-dejavu-core)";
  });
  ASSERT_TRUE(error.empty()) << error;
}

PanelTestBench::PanelTestBench(ui::Rect rect, uint32_t startMs) : screen_({0, 0, 1024, 768}) {
  use_test_fonts();
  // Benches of one process start their clocks far apart: the last press time is process-wide.
  static std::atomic<uint32_t> next{1000000};
  // fetch_add returns the value before the addition: the first bench starts at 1000000, the second
  // at 2000000. A non-zero startMs takes no slot from this sequence.
  screen_.backend().setNow(startMs ? startMs : next.fetch_add(1000000));
  root_ = new PanelHost(screen_.display(), nullptr, rect);
  PanelScope scope;
  root_->Open();
}

PanelTestBench::~PanelTestBench() {
  screen_.display().closeMenus();
  // The root was built on screen_'s display, so it is deleted here, before screen_ is destroyed as
  // a member after this body.
  delete root_;
}

void PanelTestBench::place(CVisualOb* object, ui::Rect rect, CVisualOb* parent) {
  PanelScope scope;
  (parent ? parent : root_)->AddOwnedChild(object);
  object->SetRect(rect);
  // Opened last, once the object has its parent and its rectangle.
  object->Open();
}

CMyView* PanelTestBench::showContainer(CContainer* container) {
  return root_->ShowContents(container);
}

CMyView* PanelTestBench::showProject(const projectkit::LoadedProject& project) {
  // Both the tree and its host container may be null; either case falls back to the project's root
  // container.
  CContainer* shown = project.tree ? project.tree->hostContainer() : nullptr;
  return showContainer(shown ? shown : project.root());
}

// Failure is signalled through menu, which becomes null when no menu is open or n is out of range;
// the returned point means nothing then. With three items, n may be 0 to 2.
ui::Point PanelTestBench::menuItemPoint(int32_t n, ui::Window*& menu) {
  std::vector<ui::Window*> menus = display().openMenus();
  menu = menus.empty() ? nullptr : menus.back();
  if (!menu) return {};
  if (n < 0 || n >= int32_t(display().menuOf(menu)->size())) {
    menu = nullptr;
    return {};
  }
  return ui::menu_item_centre(*menu, n);
}

bool PanelTestBench::chooseMenuItem(int32_t n) {
  ui::Window* menu = nullptr;
  ui::Point p = menuItemPoint(n, menu);
  if (!menu) return false;
  screen_.mouseMove(*menu, p);
  screen_.click(*menu, p);
  return true;
}

bool PanelTestBench::pointMenuItem(int32_t n) {
  ui::Window* menu = nullptr;
  ui::Point p = menuItemPoint(n, menu);
  if (!menu) return false;
  screen_.mouseMove(*menu, p);
  return true;
}

ui::PixelBuffer PanelTestBench::render(ui::Rect area) {
  PanelScope scope;
  // The area is in screen coordinates, unlike the input methods, which take window client
  // coordinates.
  return screen_.render(area.empty() ? window().screenRect() : area);
}

::testing::AssertionResult PanelTestBench::matchesGolden(const ui::PixelBuffer& actual,
                                                         const std::string& name,
                                                         int32_t tolerance) {
  std::string golden = std::string(TW_SOURCE_DIR) + "/tests/golden/" + name + ".png";
  const char* update = std::getenv("TW_UPDATE_GOLDENS");
  // Only the exact value "1" rewrites; this path returns before any comparison.
  if (update && std::string(update) == "1") {
    std::string error;
    if (!actual.writePng(golden, &error))
      return ::testing::AssertionFailure() << "cannot write " << golden << ": " << error;
    return ::testing::AssertionSuccess() << "golden rewritten";
  }
  // The 1x1 size is a placeholder that readPng replaces with the golden picture.
  ui::PixelBuffer expected(1, 1);
  std::string error;
  std::string out = output_dir() + "/" + name;
  // Names may hold a folder ("hosting/x"): the pictures go into the same folder below.
  std::filesystem::create_directories(std::filesystem::path(out).parent_path());
  if (!ui::PixelBuffer::readPng(golden, expected, &error)) {
    actual.writePng(out + ".actual.png");
    return ::testing::AssertionFailure()
           << "no golden " << golden << " (" << error << "); actual written to " << out
           << ".actual.png; scripts/update_goldens.sh makes goldens";
  }
  // Sizes must agree first, since the loop below reads both pictures at the same coordinates.
  if (expected.width() != actual.width() || expected.height() != actual.height()) {
    actual.writePng(out + ".actual.png");
    return ::testing::AssertionFailure()
           << name << ": size " << actual.width() << "x" << actual.height() << ", golden "
           << expected.width() << "x" << expected.height();
  }
  ui::PixelBuffer diff(actual.width(), actual.height());
  int64_t bad = 0;
  int32_t worst = 0;
  for (int32_t y = 0; y < actual.height(); ++y) {
    for (int32_t x = 0; x < actual.width(); ++x) {
      uint32_t a = actual.pixel(x, y), e = expected.pixel(x, y);
      int32_t d = 0;
      // Takes the largest difference of the three low bytes; the top byte is ignored. At tolerance
      // 12, 0x102030 against 0x10203C passes, while 0x10203D gives 13 and counts as bad.
      for (int shift : {0, 8, 16})
        d = std::max(d, std::abs(int32_t((a >> shift) & 0xFF) - int32_t((e >> shift) & 0xFF)));
      worst = std::max(worst, d);
      if (d > tolerance) ++bad;
      // Bad pixels turn red over a half-bright copy of the picture. The mask clears each channel's
      // low bit so the shift cannot carry it into the channel below: 0x000100 becomes 0, not
      // 0x000080.
      diff.setPixel(x, y, d > tolerance ? 0xFF0000 : (a & 0xFEFEFE) >> 1);
    }
  }
  if (bad == 0) return ::testing::AssertionSuccess();
  actual.writePng(out + ".actual.png");
  diff.writePng(out + ".diff.png");
  return ::testing::AssertionFailure()
         << name << ": " << bad << " pixels differ by more than " << tolerance << " (worst "
         << worst << "); see " << out << ".actual.png and " << out << ".diff.png";
}
