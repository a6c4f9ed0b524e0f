// Skin benchmarks: the three compositing routines over a megapixel (opaque, clear and
// half-transparent pixels), decoding the default skin's 64-frame knob strip, the font cache
// (hits, and misses that make a font), and image lookups (cold: decoded from the skin's files;
// cached).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "platform/files.h"
#include "platform/ui/dc.h"
#include "platform/ui/png_codec.h"
#include "tools/twskin/skin_art.h"

namespace {

constexpr int32_t kSide = 1024;  // a megapixel

const std::vector<SkinFile>& default_skin() {
  // Drawn on the first call and kept until the process ends, so the references that file_bytes
  // hands out stay valid.
  static const std::vector<SkinFile> files = skinart::draw_default_skin();
  return files;
}

const std::vector<uint8_t>& file_bytes(const std::string& name) {
  for (const SkinFile& f : default_skin())
    if (f.name == name) return f.bytes;
  // An unknown name yields this empty vector; it is static because the function returns a
  // reference.
  static const std::vector<uint8_t> none;
  return none;
}

// 0 opaque, 1 clear, 2 half-transparent.
void BM_Composite(benchmark::State& state) {
  // t is a transparency, the reverse of alpha: 0 is opaque, 255 clear and 128 half. It goes into
  // the top byte of each colour pixel.
  const uint32_t t = state.range(1) == 0 ? 0u : state.range(1) == 1 ? 255u : 128u;
  const bool grey = state.range(0) == 2;
  CSkinBitmap image(u"b", grey ? IMAGE_GREY_MAP : IMAGE_COLOUR);
  if (grey) {
    // A grey map counts the other way, so t is inverted: opaque becomes 255, clear 0 and half 127.
    image.SetGreyPixels(kSide, kSide,
                        std::vector<uint8_t>(size_t(kSide) * kSide, uint8_t(255 - t)));
  } else {
    image.SetColourPixels(kSide, kSide,
                          std::vector<uint32_t>(size_t(kSide) * kSide, (t << 24) | 0x80A0C0u));
  }
  ui::PixelBuffer buffer(kSide, kSide);
  // The background is filled once, outside the timed loop. Later passes draw over the result of
  // earlier ones, so the half-transparent cases keep blending into their own output.
  buffer.fill(0x203040);
  ui::DeviceContext dc(buffer);
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: image.DrawLinear(dc, 0, 0, kSide, kSide, 0, 0); break;
      case 1: image.DrawGamma(dc, 0, 0, kSide, kSide, 0, 0); break;
      default: image.DrawTinted(dc, 0, 0, kSide, kSide, 0, 0, 0x2080F0); break;
    }
    // Makes the compiler treat the pixels as read, so the drawing is not optimised away.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  state.SetLabel(std::string(state.range(0) == 0   ? "linear"
                             : state.range(0) == 1 ? "gamma"
                                                   : "tinted") +
                 (t == 0     ? ", opaque"
                  : t == 255 ? ", clear"
                             : ", half"));
}
// Nine runs: the first argument picks the routine, the second the transparency.
BENCHMARK(BM_Composite)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

void BM_DecodeKnobStrip(benchmark::State& state) {
  const std::vector<uint8_t>& png = file_bytes("knob_med.png");
  for (auto _ : state) {
    // A fresh image on every pass, so its construction and destruction are timed along with the
    // decoding.
    ui::DecodedImage image;
    benchmark::DoNotOptimize(ui::png_decode_memory(png, false, image));
  }
  // Counts the compressed PNG bytes, not the decoded pixels.
  state.SetBytesProcessed(state.iterations() * int64_t(png.size()));
}
BENCHMARK(BM_DecodeKnobStrip)->Unit(benchmark::kMicrosecond);

void BM_FontCacheHit(benchmark::State& state) {
  SkinList list;
  SkinFontInfo category;
  category.list = &list;
  // An untimed first lookup puts the font in the cache, so the timed ones find it there.
  list.GetFontCache(category);
  for (auto _ : state) benchmark::DoNotOptimize(list.GetFontCache(category));
}
BENCHMARK(BM_FontCacheHit);

// Twelve sizes in turn: every lookup misses the eleven-entry cache and makes (or fetches from
// the font system) a font and measures it.
void BM_FontCacheMiss(benchmark::State& state) {
  SkinList list;
  SkinFontInfo category;
  category.list = &list;
  int32_t i = 0;
  for (auto _ : state) {
    // Runs through sizes 10 to 21 and starts again: i = 11 gives 21, i = 12 gives 10.
    category.size = 10 + (i++ % 12);
    benchmark::DoNotOptimize(list.GetFontCache(category));
  }
}
BENCHMARK(BM_FontCacheMiss);

// Holds the default skin on disk for as long as the object lives. The folder name depends only on
// the process id, so two of these must not exist at once in one process: they would share the
// folder, and the first to go would delete it.
class SkinFolder {
 public:
  SkinFolder() {
    path_ =
        (std::filesystem::temp_directory_path() / ("tw_skin_bench_" + std::to_string(::getpid())))
            .string() +
        "/";
    // A reference time later than any file: every file is written.
    if (install_skin_files(default_skin(), path_ + "default/",
                           std::numeric_limits<int64_t>::max()) != default_skin().size())
      std::abort();
  }
  ~SkinFolder() {
    // The error_code overload reports a failed removal without throwing, as an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_ImageLookupCold(benchmark::State& state) {
  SkinFolder folder;
  for (auto _ : state) {
    state.PauseTiming();
    // A new list on every pass has no images from the previous one, so the lookup has to decode.
    // Building it and adding the skin are kept out of the timing.
    SkinList list(folder.path());
    SkinInfo* skin = list.AddSkin(std::make_unique<SkinInfo>(&list, u"default", 0));
    state.ResumeTiming();
    benchmark::DoNotOptimize(skin->FindImageFile(u"knob_med", IMAGE_COLOUR));
  }
}
BENCHMARK(BM_ImageLookupCold)->Unit(benchmark::kMicrosecond);

void BM_ImageLookupCached(benchmark::State& state) {
  SkinFolder folder;
  SkinList list(folder.path());
  SkinInfo* skin = list.AddSkin(std::make_unique<SkinInfo>(&list, u"default", 0));
  const char16_t* names[] = {u"knob_sm", u"knob_med", u"vslider_med", u"hslider_med",
                             u"button",  u"led",      u"bar_graph1",  u"lines"};
  // Looks up every name once beforehand, so the timed loop meets only cached images.
  for (const char16_t* n : names) skin->FindImageFile(n, IMAGE_COLOUR);
  size_t i = 0;
  // The 8 must match the number of names above: a larger value would read past the array, a
  // smaller one would leave names out.
  for (auto _ : state) benchmark::DoNotOptimize(skin->FindImageFile(names[i++ % 8], IMAGE_COLOUR));
}
BENCHMARK(BM_ImageLookupCached);

}  // namespace
