#include "platform/ui/font.h"

#include "platform/ui/cairo_functions.h"
#include "platform/ui/fontconfig_functions.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace ui {

namespace {

// Aliases of the private configuration: faces the panel's documents name, mapped onto the
// metric-compatible faces, and generic families with a fallback.
const char kAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same"><family>Arial</family><accept><family>Liberation Sans</family></accept></alias>
  <alias binding="same"><family>Helvetica</family><accept><family>Liberation Sans</family></accept></alias>
  <alias binding="same"><family>MS Sans Serif</family><accept><family>Liberation Sans</family></accept></alias>
  <alias binding="same"><family>Times New Roman</family><accept><family>Liberation Serif</family></accept></alias>
  <alias binding="same"><family>Times</family><accept><family>Liberation Serif</family></accept></alias>
  <alias binding="same"><family>Courier New</family><accept><family>Liberation Mono</family></accept></alias>
  <alias binding="same"><family>Courier</family><accept><family>Liberation Mono</family></accept></alias>
  <alias><family>sans-serif</family><prefer><family>Liberation Sans</family><family>DejaVu Sans</family></prefer></alias>
  <alias><family>serif</family><prefer><family>Liberation Serif</family><family>DejaVu Serif</family></prefer></alias>
  <alias><family>monospace</family><prefer><family>Liberation Mono</family><family>DejaVu Sans Mono</family></prefer></alias>
</fontconfig>
)";

// Rendering settings fixed here rather than taken from the desktop, so pictures and extents do
// not depend on the machine's configuration.
cairo_font_options_t* fixed_options() {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  return o;
}

int fc_weight(int32_t weight) {
  if (weight <= 0) weight = FW_NORMAL;
  return FcWeightFromOpenType(std::clamp(weight, 1, 1000));
}

}  // namespace

struct FontSystem::Impl {
  std::mutex mutex;
  FcConfig* config = nullptr;  // null: the system's current configuration
  std::vector<FcConfig*> replaced;
  std::vector<std::pair<LogicalFont, FontRef>> cache;

  FcConfig* current() { return config ? config : FcConfigGetCurrent(); }

  // At process exit: the private configurations go (their font sets hold pointers that leak
  // checkers cannot follow). Fonts still held elsewhere keep their own copies of what they use.
  void shutdown() {
    std::lock_guard lock(mutex);
    cache.clear();
    for (FcConfig* c : replaced) FcConfigDestroy(c);
    replaced.clear();
    if (config) FcConfigDestroy(config);
    config = nullptr;
  }
};

Font::~Font() {
  if (scaled_) cairo_scaled_font_destroy(scaled_);
}

Size Font::textExtent(CStringView text) const {
  if (text.empty()) return {0, height()};
  std::string utf8 = text::to_utf8(text);
  cairo_text_extents_t e;
  cairo_scaled_font_text_extents(scaled_, utf8.c_str(), &e);
  return {int32_t(std::lround(e.x_advance)), height()};
}

void Font::boundaries(CStringView text, std::vector<int32_t>& out) const {
  out.assign(text.size() + 1, 0);
  double x = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() &&
                text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
                   ? 2
                   : 1;
    std::string utf8 = text::to_utf8(text.substr(i, n));
    cairo_text_extents_t e;
    cairo_scaled_font_text_extents(scaled_, utf8.c_str(), &e);
    if (n == 2) out[i + 1] = int32_t(std::lround(x));
    x += e.x_advance;
    i += n;
    out[i] = int32_t(std::lround(x));
  }
}

FontSystem::FontSystem() : impl_(std::make_unique<Impl>()) {}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TW_LEAK_CHECKED)
// Loading the system's font configuration loses a few hundred bytes inside fontconfig's own
// configuration parser, once per process. The leak checker's fast stacks end in the library
// (it has no frame pointers), so what fontconfig itself allocates is passed over.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
// Quietly: programs whose error output is checked stay as they were.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif

FontSystem::~FontSystem() { impl_->shutdown(); }

FontSystem& FontSystem::instance() {
  // An object rather than a pointer never freed: a plug-in library unloaded by its host takes
  // its font system with it (a pointer would leak with the library's memory).
  static FontSystem system;
  return system;
}

bool FontSystem::usePrivateFonts(const std::vector<std::string>& files, std::string* error) {
  FcConfig* config = FcConfigCreate();
  if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kAliases), FcTrue)) {
    FcConfigDestroy(config);
    if (error) *error = "font aliases do not parse";
    return false;
  }
  for (const std::string& f : files) {
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(f.c_str()))) {
      FcConfigDestroy(config);
      if (error) *error = "cannot add font file " + f;
      return false;
    }
  }
  std::lock_guard lock(impl_->mutex);
  // The previous private configuration stays alive until exit: fonts already made may still
  // refer to it. Replacing is rare (tests set one up once).
  if (impl_->config) impl_->replaced.push_back(impl_->config);
  impl_->config = config;
  impl_->cache.clear();
  return true;
}

std::vector<CString> FontSystem::families() {
  std::lock_guard lock(impl_->mutex);
  std::set<std::string> names;
  FcConfig* config = impl_->current();
  for (FcSetName which : {FcSetSystem, FcSetApplication}) {
    FcFontSet* set = FcConfigGetFonts(config, which);
    if (!set) continue;
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
        names.insert(reinterpret_cast<const char*>(family));
    }
  }
  std::vector<CString> out;
  for (const std::string& n : names) out.push_back(text::from_utf8(n));
  return out;
}

FontRef FontSystem::create(const LogicalFont& logical) {
  std::lock_guard lock(impl_->mutex);
  for (auto& [key, font] : impl_->cache)
    if (key == logical) return font;

  FcConfig* config = impl_->current();
  FcPattern* pattern = FcPatternCreate();
  std::string face = logical.face.empty() ? std::string("sans-serif") : text::to_utf8(logical.face);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, fc_weight(logical.weight));
  FcPatternAddInteger(pattern, FC_SLANT, logical.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) {
    // Nothing installed at all: cairo's own fallback face.
    match = FcPatternCreate();
    FcPatternAddString(match, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  }
  // Rendering settings come from fixed_options(), not from the configuration.
  for (const char* prop : {FC_HINTING, FC_HINT_STYLE, FC_ANTIALIAS, FC_AUTOHINT, FC_RGBA,
                           FC_LCD_FILTER, FC_PIXEL_SIZE, FC_SIZE, FC_MATRIX})
    FcPatternDel(match, prop);

  auto font = std::shared_ptr<Font>(new Font);
  font->logical_ = logical;
  FcChar8* family = nullptr;
  if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
    font->family_ = text::from_utf8(reinterpret_cast<const char*>(family));
  cairo_font_face_t* ff = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);

  cairo_font_options_t* options = fixed_options();
  cairo_matrix_t identity;
  cairo_matrix_init_identity(&identity);
  auto make_scaled = [&](double size) {
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, size, size);
    return cairo_scaled_font_create(ff, &m, &identity, options);
  };
  double size = 12;
  if (logical.height < 0) size = -double(logical.height);
  if (logical.height > 0) {
    // A cell height: scale the em so that ascent plus descent come to the height.
    cairo_scaled_font_t* probe = make_scaled(100);
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(probe, &fe);
    cairo_scaled_font_destroy(probe);
    double cell = fe.ascent + fe.descent;
    size = cell > 0 ? logical.height * 100.0 / cell : logical.height;
  }
  font->scaled_ = make_scaled(size);
  cairo_font_options_destroy(options);
  cairo_font_face_destroy(ff);

  cairo_font_extents_t fe;
  cairo_scaled_font_extents(font->scaled_, &fe);
  font->ascent_ = int32_t(std::ceil(fe.ascent - 1e-6));
  font->descent_ = int32_t(std::ceil(fe.descent - 1e-6));
  if (logical.height > 0) {
    // Keep the cell exactly the asked height.
    font->descent_ = std::max(0, logical.height - font->ascent_);
  }
  cairo_text_extents_t te;
  cairo_scaled_font_text_extents(font->scaled_, "x", &te);
  font->averageWidth_ = int32_t(std::lround(te.x_advance));

  impl_->cache.emplace_back(logical, font);
  return font;
}

FontRef default_ui_font() {
  LogicalFont lf;
  lf.height = -12;
  lf.face = u"Arial";
  return FontSystem::instance().create(lf);
}

}  // namespace ui
