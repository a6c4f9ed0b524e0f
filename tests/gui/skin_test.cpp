// Skins: side-car files of animation strips, the style file and its categories, fonts and the
// font cache, the skin list's lookups, image lookups from skin folders with the "default"
// fallback and its message, and skin lists in documents.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "core/document_version.h"
#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "platform/files.h"
#include "platform/ui/bmp_file.h"
#include "platform/ui/dc.h"
#include "platform/ui/png_codec.h"
#include "platform/user_message.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder with helpers that write skin files into it.
class SkinFolder {
 public:
  // The path ends with a slash, so callers append a relative name directly, as in dir.path() +
  // "skins/default/", and can pass it as it is for a skin list's folder.
  std::string path() const { return folder_.path().string() + "/"; }
  // The text goes through as raw bytes without a terminating zero, so a side-car or style file
  // holds exactly the characters given.
  void write(const std::string& name, std::string_view text) const {
    write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // The parent folders are created first, so a name such as "mine/knob.png" can be written into a
  // folder that is still empty.
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    fs::create_directories((folder_.path() / name).parent_path());
    files::write_file_atomic(path() + name, bytes);
  }

 private:
  tw_test::TempFolder folder_{"tw_skin"};
};

// Gives the PNG bytes of a w × h image in a single colour. A failed encode is recorded as a test
// failure at this point but does not stop the caller, which goes on with whatever bytes there are.
std::vector<uint8_t> png_of(int32_t w, int32_t h, uint32_t colour) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ui::png_encode(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), colour), bytes));
  return bytes;
}

// An image of 50 × 300 with the side-car text applied.
std::unique_ptr<CAnimBitmap> strip(std::string_view sideCar) {
  // The order matters: the settings are parsed before the image has a size, and FinishFrames runs
  // after the pixels are set, because the frame count and the clipping depend on the 50 × 300
  // size. ParseSettings' result is handed on to FinishFrames, while the transparent pixel in kx
  // and ky is dropped here.
  auto image = std::make_unique<CAnimBitmap>(u"s", IMAGE_COLOUR);
  int32_t kx = -1, ky = -1;
  const bool given = image->ParseSettings(sideCar, kx, ky);
  image->SetColourPixels(50, 300, std::vector<uint32_t>(50 * 300));
  image->FinishFrames(given);
  return image;
}

}  // namespace

// ---- side-car files ----

TEST(SideCar, FramesPaddingAndMouseResponse) {
  // Pairs a side-car text with a check of the finished strip. The first two rows fix the frame
  // arithmetic: 300 rows at 50 per frame make 6 frames, so the last index is 5; at 40 per frame 7
  // whole frames fit, the last index is 6 and the remaining 20 rows belong to no frame.
  struct Case {
    const char* text;
    std::function<void(const CAnimBitmap&)> check;
  } cases[] = {
      {"frame_size 50, 50", [](auto& b) { EXPECT_EQ(b.lastFrame, 5); }},
      {"frame_size 50,40", [](auto& b) { EXPECT_EQ(b.lastFrame, 6); }},
      {"type slider",
       [](auto& b) {
         // Without a frame_size line the whole image is one frame, so the size is 50 × 300 and the
         // last index is 0.
         EXPECT_EQ(b.frameSize, (ui::Size{50, 300}));
         EXPECT_EQ(b.lastFrame, 0);
         EXPECT_EQ(b.controlType, ANIM_SLIDER);
       }},
      {"frame_size 50",
       [](auto& b) {
         // A frame_size with only one of its two numbers has no effect: the frame remains the
         // whole image and does not become 50 wide with an unknown height.
         EXPECT_EQ(b.frameSize, (ui::Size{50, 300}));
       }},
      {"frame_size 50, 0", [](auto& b) { EXPECT_EQ(b.lastFrame, 0); }},
      {"frame_size 50, 50\npadding 1, 2, 3, 4",
       [](auto& b) {
         // The side-car order is top, bottom, left, right, which differs from the member order of
         // the padding struct used in the document test below.
         EXPECT_EQ(b.padding.top, 1);
         EXPECT_EQ(b.padding.bottom, 2);
         EXPECT_EQ(b.padding.left, 3);
         EXPECT_EQ(b.padding.right, 4);
         // A cell is the frame plus its padding: 50 + 3 + 4 = 57 wide and 50 + 1 + 2 = 53 high.
         // The frame starts inside the cell at the left and top padding, here 3, 1.
         EXPECT_EQ(b.GetCellSize(), (ui::Size{57, 53}));
         EXPECT_EQ(b.GetPaddingOffset(), (ui::Point{3, 1}));
       }},
      {"padding 1, 2, 3", [](auto& b) { EXPECT_EQ(b.padding.top, 0); }},
      {"mouse_response Vertical", [](auto& b) { EXPECT_EQ(b.mouseResponse, MR_NONE); }},
      {"orientation horizontal", [](auto& b) { EXPECT_EQ(b.mouseResponse, MR_HORIZONTAL); }},
      {"tiled true", [](auto& b) { EXPECT_EQ(b.mouseResponse, MR_VERTICAL); }},
      {"mouse_response step\r\ntype bargraph\r\n",
       [](auto& b) {
         // Both lines end in CR LF; the carriage return must not become part of the value, or
         // neither "step" nor "bargraph" would be recognised.
         EXPECT_EQ(b.mouseResponse, MR_STEP);
         EXPECT_EQ(b.controlType, ANIM_BARGRAPH);
       }},
      {" type slider", [](auto& b) { EXPECT_EQ(b.controlType, ANIM_KNOB); }},
      {"handle_range 7",
       [](auto& b) {
         // One number is enough for handle_range: it sets the start, and the end reads 50 here.
         EXPECT_EQ(b.GetHandleRange(), (ui::Point{7, 50}));
       }},
      {"segment 3, 9 ; comment\nsegment_count 12",
       [](auto& b) {
         // The segment line sets the same pair that GetHandleRange returns for handle_range, and
         // the text after the semicolon does not disturb the second number.
         EXPECT_EQ(b.GetHandleRange(), (ui::Point{3, 9}));
         EXPECT_EQ(b.segmentCount, 12);
       }},
      {"handle_rect 1, 2, 3, 4",
       [](auto& b) {
         EXPECT_EQ(b.handleRect, (ui::Rect{1, 2, 3, 4}));
       }},
      {"; type slider", [](auto& b) { EXPECT_EQ(b.controlType, ANIM_KNOB); }},
      {"Type slider", [](auto& b) { EXPECT_EQ(b.controlType, ANIM_KNOB); }},
      // Numbers from outside stay within four image sides (a sum cannot overflow), and what
      // lies in the image is clipped to its 50 × 300.
      {"frame_size 99999999999, 40\npadding 3, 4, 2147483647, 2147483647\nsegment -9999999, 5",
       [](auto& b) {
         // The huge width is cut to the image's 50 while the valid height of 40 is kept, so one
         // bad number does not discard the line.
         EXPECT_EQ(b.frameSize, (ui::Size{50, 40}));
         // The left and right padding are each cut to the image width, giving 50 + 50 + 50 = 150;
         // the height is 40 + 3 + 4 = 47.
         EXPECT_EQ(b.GetCellSize(), (ui::Size{150, 47}));
         // The handle range is not tied to the image size, so its negative start stops at the
         // general limit of -kMaxGeometry and not at 0.
         EXPECT_EQ(b.GetHandleRange(), (ui::Point{-CAnimBitmap::kMaxGeometry, 5}));
       }},
      {"frame_size 60, 400\nhandle_rect -5, 290, 70, 320\npadding -3, 400, -1, 51",
       [](auto& b) {
         EXPECT_EQ(b.frameSize, (ui::Size{50, 300}));
         EXPECT_EQ(b.lastFrame, 0);
         // Each edge is clipped by itself: left -5 becomes 0, right 70 becomes 50 and bottom 320
         // becomes 300, while top 290 already lies inside the image.
         EXPECT_EQ(b.handleRect, (ui::Rect{0, 290, 50, 300}));
         // Padding is limited to 0 up to the image side in its direction: -3 and -1 become 0, 400
         // becomes 300 and 51 becomes 50.
         EXPECT_EQ(b.padding.top, 0);
         EXPECT_EQ(b.padding.bottom, 300);
         EXPECT_EQ(b.padding.left, 0);
         EXPECT_EQ(b.padding.right, 50);
       }},
      // A reversed handle rectangle becomes an empty one.
      {"handle_rect 30, 20, 10, 5",
       [](auto& b) {
         // Left and top are kept and the other two edges are raised to meet them, so the width and
         // height are 0 and not negative.
         EXPECT_EQ(b.handleRect, (ui::Rect{30, 20, 30, 20}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh strip is built for each row, so settings cannot leak from one case into the next;
    // the temporary lives until the check has returned.
    c.check(*strip(c.text));
  }
  CAnimBitmap image(u"k", IMAGE_COLOUR);
  // The outputs start at -1, which is no valid pixel position, so the values 3 and 4 can only have
  // come from the parsed line.
  int32_t kx = -1, ky = -1;
  image.ParseSettings("transparent_pixel 3, 4", kx, ky);
  EXPECT_EQ(kx, 3);
  EXPECT_EQ(ky, 4);
}

TEST(SideCar, DocumentFormHasPaddingFrom95061) {
  CAnimBitmap image(u"knob", IMAGE_COLOUR);
  image.SetColourPixels(2, 4, std::vector<uint32_t>(8, 0x00102030u));
  // The members are in the order left, right, top, bottom: below, left reads back as 1 and bottom
  // as 4, and in the last part the third value arrives in top.
  image.padding = {1, 2, 3, 4};
  image.frameSize = {2, 2};
  image.lastFrame = 1;
  image.controlType = ANIM_BUTTON;
  image.handleRect = {5, 6, 7, 8};
  for (int32_t version : {95060, 95061}) {
    // The version holds for both the writing and the reading in this pass. It has to be the same
    // for both, as the padding takes up space in the stream only from 95061 on.
    ScopedDocumentVersion scoped(version);
    MemoryFile file;
    {
      // The inner block ends the storing archive before Detach takes the bytes, so that everything
      // it wrote is in the file by then.
      CArchive ar(file, CArchive::store);
      image.Serialize(ar);
    }
    MemoryFile in(file.Detach());
    CArchive ar(in, CArchive::load);
    CAnimBitmap back;
    back.Serialize(ar);
    // No bytes left over means that the reader took exactly the fields the writer stored; a
    // padding field read or written on one side only would show here.
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    EXPECT_EQ(back.padding.left, version >= 95061 ? 1 : 0) << version;
    EXPECT_EQ(back.padding.bottom, version >= 95061 ? 4 : 0) << version;
    EXPECT_EQ(back.frameSize, (ui::Size{2, 2}));
    EXPECT_EQ(back.handleRect, (ui::Rect{5, 6, 7, 8}));
    EXPECT_EQ(back.controlType, ANIM_BUTTON);
    EXPECT_EQ(back.lastFrame, 1);
    // Column 1, row 3 is the last pixel of the 2 × 4 image, so the pixel data arrived to its end.
    EXPECT_EQ(back.GetPixel32(1, 3), 0x00102030u);
  }
  // Hostile geometry in a document is kept within bounds as well.
  image.padding = {INT32_MAX, INT32_MAX, INT32_MIN, 0};
  image.segmentCount = INT32_MAX;
  ScopedDocumentVersion scoped(95061);
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    image.Serialize(ar);
  }
  MemoryFile in(file.Detach());
  CArchive ar(in, CArchive::load);
  CAnimBitmap back;
  back.Serialize(ar);
  // After a round trip the limit is the general kMaxGeometry and not the image side, unlike
  // side-car padding: this image is only 2 pixels wide.
  EXPECT_EQ(back.padding.left, CAnimBitmap::kMaxGeometry);
  EXPECT_EQ(back.padding.top, -CAnimBitmap::kMaxGeometry);
  EXPECT_EQ(back.segmentCount, CAnimBitmap::kMaxGeometry);
  // Left and right are both at the limit, and the sum with the frame width of 2 still fits an
  // int32_t; with the original INT32_MAX values it would overflow.
  EXPECT_EQ(back.GetCellSize().cx, 2 + 2 * CAnimBitmap::kMaxGeometry);
}

TEST(AnimBitmapRef, CountsHoldersAndDeletesWithTheLast) {
  AnimBitmapRef a(new CAnimBitmap(u"x", IMAGE_COLOUR));
  EXPECT_EQ(a.count(), 1);
  {
    AnimBitmapRef b = a;
    AnimBitmapRef c;
    c = b;
    // The holders are a, b and c, since copy construction and assignment each add one.
    EXPECT_EQ(a.count(), 3);
    EXPECT_TRUE(b == a);
    // Moving hands c's share to d and leaves the count at 3. When the block ends, b and d let go
    // and only a remains.
    AnimBitmapRef d(std::move(c));
    EXPECT_EQ(a.count(), 3);
  }
  EXPECT_EQ(a.count(), 1);
  // With a single holder, an assignment that released its old bitmap before taking the new one
  // would delete the very bitmap it is about to keep.
  const AnimBitmapRef& self = a;
  a = self;  // assigning a holder to itself keeps its count
  EXPECT_EQ(a.count(), 1);
  a.release();  // deletes (the sanitizers see a leak or a double delete otherwise)
  EXPECT_FALSE(a);
}

// ---- style file ----

TEST(StyleFile, CategoriesAndTheirKeys) {
  use_test_fonts();
  SkinList list;
  // The font-size line above the first category belongs to none, so 99 turns up nowhere. An
  // unquoted name ends at the first space, giving "control"; quotes keep the space in "Heading 1",
  // and what follows the comma is dropped.
  SkinInfo skin(&list, u"s", R"(font-size 99
FONT_CATEGORY control label
font-size 14
FONT_CATEGORY "Heading 1", ignored
font-family NoSuchFace, "liberation SERIF"
font-color #102030
background-color 255
font-weight 400
text-align right
FONT_CATEGORY w300
font-weight 300 ; light
FONT_CATEGORY wneg
font-weight -5
FONT_CATEGORY w600
font-weight 600
text-align C
text-decoration U
font-style i
FONT_CATEGORY letters
font-weight b
font-weight L
font-size
FONT_CATEGORY 'quoted one'
)");
  const auto& c = skin.Categories();
  ASSERT_EQ(c.size(), 7u);
  EXPECT_EQ(c[0]->name, u"control");
  EXPECT_EQ(c[0]->size, 14);
  EXPECT_EQ(c[0]->Family(), u"Arial");
  EXPECT_EQ(c[0]->colour, 0xFFFFFFu);
  // A category starts without a background, and the flag goes away only when a background-color
  // line is read, as c[1] shows.
  EXPECT_EQ(c[0]->flags, SF_NO_BACKGROUND);
  EXPECT_EQ(c[1]->name, u"heading 1");
  // The family list is tried from left to right: NoSuchFace does not exist, so the second name is
  // taken. It matches regardless of case and is reported in the face's own spelling.
  EXPECT_EQ(c[1]->Family(), u"Liberation Serif");
  EXPECT_EQ(c[1]->colour, 0x102030u);  // the first two digits are the blue byte
  EXPECT_EQ(c[1]->background, 255);
  EXPECT_EQ(c[1]->flags, 0);  // background given; 400 and "right" change nothing
  EXPECT_EQ(c[2]->flags, SF_NO_BACKGROUND | SF_LIGHT);
  // A weight below the normal range counts as light even when it is negative; 300 gives light, 400
  // neither flag and 600 bold.
  EXPECT_EQ(c[3]->flags, SF_NO_BACKGROUND | SF_LIGHT);
  EXPECT_EQ(c[4]->flags, SF_NO_BACKGROUND | SF_BOLD | SF_CENTRE | SF_UNDERLINE | SF_ITALIC);
  // The two weight lines add their flags and do not replace each other, so both bold and light are
  // set; GetFont then has to choose between them.
  EXPECT_EQ(c[5]->flags, SF_NO_BACKGROUND | SF_BOLD | SF_LIGHT);
  EXPECT_EQ(c[5]->size, 12);  // a line without its value is ignored
  EXPECT_EQ(c[6]->name, u"quoted one");

  // Names are exact (lower case from the file); unknown names get the shared default.
  EXPECT_EQ(skin.GetFontInfo(u"heading 1"), c[1].get());
  // The capital H is enough to miss the category, because the lookup itself does not fold case.
  // The default it returns has black text, whereas a category read from a file starts out white.
  const SkinFontInfo* fallback = skin.GetFontInfo(u"Heading 1");
  EXPECT_EQ(fallback->name, u"");
  EXPECT_EQ(fallback->Family(), u"Arial");
  EXPECT_EQ(fallback->colour, 0u);
  EXPECT_EQ(skin.GetFontInfoByIndex(1), c[1].get());
  // Index 9 is past the seven categories and yields the same shared default object as an unknown
  // name, not null.
  EXPECT_EQ(skin.GetFontInfoByIndex(9), skin.GetFontInfo(u"normal"));
}

TEST(StyleFile, ReadFromTheSkinsFolderElseDefault) {
  SkinFolder dir;
  dir.write("own/global.txt", "FONT_CATEGORY own\n");
  dir.write("default/global.txt", "FONT_CATEGORY fallback\n");
  dir.write("global.txt", "FONT_CATEGORY top\n");
  SkinList list(dir.path());
  // The skin's own folder wins over "default", though both have a style file.
  EXPECT_EQ(SkinInfo(&list, u"own", 1).Categories()[0]->name, u"own");
  // There is no "other" folder, so the style file of "default" is read.
  EXPECT_EQ(SkinInfo(&list, u"other", 2).Categories()[0]->name, u"fallback");
  // The leading "../" is dropped and the skin "own" inside the skins folder is found; followed
  // literally, the path would lead out of that folder.
  EXPECT_EQ(SkinInfo(&list, u"../own", 2).Categories()[0]->name, u"own");
  EXPECT_EQ(SkinInfo(&list, u"", 0).Categories()[0]->name, u"top");
  // A skin without a list has no folder to read from, and asking for its categories gives an empty
  // list and no failure.
  EXPECT_TRUE(SkinInfo().Categories().empty());
}

// A document's skins take the skins folder's style file: its categories come before those the
// document carries, in the list, the lookups and a skin written again, though the text is only
// applied when a category is first asked for.
TEST(StyleFile, ADocumentsSkinsPutTheStyleFilesCategoriesFirst) {
  SkinList source;
  SkinInfo* carried = source.AddSkin(
      std::make_unique<SkinInfo>(&source, u"default", "FONT_CATEGORY normal\nfont-size 15\n"));
  ASSERT_TRUE(carried);
  ScopedDocumentVersion scoped(115800);
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    source.Serialize(ar);
  }
  // The bytes are kept apart because both passes below read the same document from its start.
  const std::vector<uint8_t> bytes = file.Detach();
  SkinFolder dir;
  dir.write("global.txt", "FONT_CATEGORY heading\nfont-size 20\nFONT_CATEGORY normal\n");
  auto names = [](const SkinInfo& skin) {
    std::vector<CString> out;
    for (const auto& c : skin.Categories()) out.push_back(c->name);
    return out;
  };
  // Either a lookup or a listing may be the first to ask for a category, and so be what applies
  // the style text. Each pass reads into a new list so that the other way has not applied it
  // already.
  for (const bool lookUpFirst : {true, false}) {
    SCOPED_TRACE(lookUpFirst ? "looked up first" : "listed first");
    MemoryFile in{std::vector<uint8_t>(bytes)};
    SkinList read(dir.path());
    {
      CArchive ar(in, CArchive::load);
      read.Serialize(ar);
    }
    SkinInfo* skin = read.FindSkin(u"default");
    ASSERT_TRUE(skin);
    if (lookUpFirst) {
      EXPECT_EQ(skin->GetFontInfo(u"heading")->size, 20);
      // Two categories are called "normal"; the lookup returns the one at index 1, which came from
      // the style file, and not the document's at index 2.
      EXPECT_EQ(skin->GetFontInfo(u"normal"), skin->Categories()[1].get());  // found first
    }
    EXPECT_EQ(names(*skin), (std::vector<CString>{u"heading", u"normal", u"normal"}));
    // Size 15 marks the document's own "normal", which shows that the style file's category of the
    // same name did not overwrite it.
    EXPECT_EQ(skin->Categories()[2]->size, 15);
    EXPECT_EQ(skin->Categories()[0]->list, &read);
    // Written again, the skin carries all three.
    MemoryFile again;
    {
      CArchive ar(again, CArchive::store);
      read.Serialize(ar);
    }
    MemoryFile back(again.Detach());
    CArchive ar(back, CArchive::load);
    // This list is given no skins folder, so all three names must have come out of the document
    // itself.
    SkinList plain;
    plain.Serialize(ar);
    EXPECT_EQ(names(*plain.FindSkin(u"default")),
              (std::vector<CString>{u"heading", u"normal", u"normal"}));
  }
}

// ---- fonts ----

TEST(SkinFonts, CacheByFamilySizeAndStyleAndKeepFontsInUse) {
  use_test_fonts();
  SkinList list;
  SkinFontInfo regular, bold;
  // Both infos point to one list and so share its font cache; what differs between their keys is
  // only the bold flag.
  regular.list = bold.list = &list;
  bold.flags |= SF_BOLD;
  const ui::FontRef a = regular.GetFont();
  const ui::FontRef b = bold.GetFont();
  EXPECT_NE(a, b);
  EXPECT_EQ(a->logical().weight, ui::FW_NORMAL);
  EXPECT_EQ(b->logical().weight, ui::FW_BOLD);
  // A negative height follows the GDI convention of asking for a character height, so the default
  // size of 12 becomes -12.
  EXPECT_EQ(a->logical().height, -12);
  // Asking again returns the same font object, which shows that the cache answered and no second
  // font was made.
  EXPECT_EQ(regular.GetFont(), a);
  const ui::Size avg = regular.GetAverageCharSize();
  EXPECT_GT(avg.cx, 3);
  EXPECT_EQ(avg.cy, a->height());
  SkinFontInfo light = bold;
  light.flags |= SF_LIGHT;  // light wins over bold
  EXPECT_EQ(light.GetFont()->logical().weight, ui::FW_LIGHT);

  // Eleven entries at most, unless held: a held entry is never dropped.
  const FontCacheRef held = list.GetFontCache(regular);
  // Twenty different sizes make twenty new keys, more than the eleven entries allowed, so older
  // ones must be dropped along the way. The returned holders are discarded at once, which leaves
  // these entries free to go.
  for (int32_t size = 20; size < 40; ++size) {
    SkinFontInfo f;
    f.list = &list;
    f.size = size;
    list.GetFontCache(f);
    EXPECT_LE(list.FontCacheSize(), 11u);
  }
  // The same entry after twenty others shows that it stayed in the cache and was not dropped and
  // made anew.
  EXPECT_EQ(list.GetFontCache(regular), held);
  // Generic families choose their faces.
  SkinFontInfo mono;
  mono.list = &list;
  mono.SetFamily(u"monospace");
  EXPECT_EQ(mono.GetFont()->logical().face, u"Courier New");
}

TEST(SkinFonts, SelectorSelectsAndRestores) {
  use_test_fonts();
  SkinList list;
  SkinInfo skin(&list, u"s",
                "FONT_CATEGORY \"heading 1\"\nbackground-color #0000FF\ntext-align c\n"
                "FONT_CATEGORY label\nfont-color 255\n");
  ui::PixelBuffer buffer(4, 4);
  ui::DeviceContext dc(buffer);
  const ui::FontRef before = dc.font();
  // The 7 is unlike both the category's colour of 255 and black, so the check after restore shows
  // that the earlier colour itself came back.
  dc.setTextColour(7);
  {
    FontSelector s(&skin, dc, u"label");
    EXPECT_EQ(dc.textColour(), 255u);
    EXPECT_EQ(dc.font(), skin.GetFont(u"label"));
    // The selector puts back the font and colours in this explicit call, which is given the same
    // device context that the constructor changed.
    s.restore(dc);
  }
  EXPECT_EQ(dc.textColour(), 7u);
  EXPECT_EQ(dc.font(), before);
  {
    // The number 1 selects "heading 1", although that category is at index 0 of this skin; it is
    // not the zero-based position that GetFontInfoByIndex takes.
    FontSelector s(&skin, dc, 1);  // heading 1: centred, opaque background
    EXPECT_EQ(dc.bkColour(), 0x0000FFu);
    // setTextAlign returns the alignment it replaces, so the check reads the selected value by
    // overwriting it; restore comes afterwards.
    EXPECT_EQ(dc.setTextAlign(ui::TA_LEFT), uint32_t(ui::TA_CENTER));
    s.restore(dc);
  }
  EXPECT_EQ(dc.bkColour(), ui::rgb(255, 255, 255));
}

// ---- the list ----

TEST(SkinList, FindSkinFallsBackToDefaultThenTheFirst) {
  SkinList list;
  // An empty list is the one case here in which FindSkin gives null; from the first skin on, an
  // unknown name gets a stand-by.
  EXPECT_EQ(list.FindSkin(u"any"), nullptr);
  SkinInfo* first = list.AddSkin(std::make_unique<SkinInfo>(&list, u"First", ""));
  EXPECT_EQ(list.FindSkin(u"missing"), first);
  EXPECT_EQ(list.LastMissingSkin(), u"missing");
  SkinInfo* def = list.AddSkin(std::make_unique<SkinInfo>(&list, u"Default", ""));
  // As soon as a skin named "Default" exists, it is preferred to the first one, although it was
  // added later.
  EXPECT_EQ(list.FindSkin(u"missing"), def);
  EXPECT_EQ(list.FindSkin(u"FIRST"), first);
  // Names are compared without case, so "first" clashes with "First": AddSkin returns null and the
  // count stays at 2.
  EXPECT_EQ(list.AddSkin(std::make_unique<SkinInfo>(&list, u"first", "")), nullptr);
  EXPECT_EQ(list.SkinCount(), 2u);
  EXPECT_EQ(list.GetSkinByIndex(0), first);
  // An index past the end also falls back to the default skin.
  EXPECT_EQ(list.GetSkinByIndex(7), def);
}

TEST(SkinList, ImagesFromTheSkinFolderElseDefaultElseOneMessage) {
  SkinFolder dir;
  dir.write("mine/knob.png", png_of(10, 40, 0x00FF0000u));
  dir.write("mine/knob.txt", "frame_size 10, 10\n");
  dir.write("default/led.png", png_of(4, 8, 0x0000FF00u));
  dir.write("default/broken.png", png_of(4, 4, 0));
  dir.write("mine/broken.png", std::string_view("not a PNG"));
  dir.write("default/plain.bmp", ui::bmp_encode(1, 1, std::vector<uint32_t>{0x123456}));
  dir.write("strip.png", png_of(2, 2, 0));  // the "global" skin's images lie in the folder
  SkinList list(dir.path());
  SkinInfo* mine = list.AddSkin(std::make_unique<SkinInfo>(&list, u"mine", 1));
  SkinInfo* global = list.AddSkin(std::make_unique<SkinInfo>(&list, u"global", 0));

  // The capture is set up before the first lookup, so that a message from any of them would be
  // counted.
  user_message::Capture capture;
  AnimBitmapRef knob = mine->FindImageFile(u"knob", IMAGE_COLOUR);
  ASSERT_TRUE(knob);
  // The side-car file beside the PNG was applied: 40 rows at 10 per frame are 4 frames, so the
  // last index is 3.
  EXPECT_EQ(knob->lastFrame, 3);
  EXPECT_EQ(mine->FindImageFile(u"knob.bmp", IMAGE_COLOUR), knob);  // the extension is ignored
  EXPECT_EQ(knob.count(), 2);                                       // the cache and us
  // The skin "mine" has no led image, so the green pixel proves that it was taken from "default".
  EXPECT_EQ(mine->FindImageFile(u"led", IMAGE_COLOUR)->GetPixel32(0, 0), 0x0000FF00u);
  // A PNG that does not decode is a failed load: "default" is tried.
  EXPECT_EQ(mine->FindImageFile(u"broken", IMAGE_COLOUR)->Width(), 4);
  EXPECT_EQ(mine->FindImageFile(u"plain.bmp", IMAGE_COLOUR)->GetPixel32(0, 0), 0x00123456u);
  EXPECT_TRUE(global->FindImageFile(u"strip", IMAGE_COLOUR));
  // Names stay inside the skins folder.
  EXPECT_TRUE(mine->FindImageFile(u"C:\\skins\\mine\\knob.png", IMAGE_GREY_MAP));
  // The folder parts are dropped and only "led" is looked up, which is then found in "default"
  // because "mine" has none.
  EXPECT_TRUE(mine->FindImageFile(u"../../mine/led", IMAGE_GREY_MAP));
  // Falling back to "default" is silent, even after an image that failed to decode.
  EXPECT_TRUE(capture.texts().empty());

  // Missing everywhere: one message per name and kind, then silence.
  EXPECT_FALSE(mine->FindImageFile(u"nothing", IMAGE_COLOUR));
  EXPECT_FALSE(mine->FindImageFile(u"nothing.png", IMAGE_COLOUR));
  EXPECT_FALSE(mine->FindImageFile(u"nothing", IMAGE_GREY_MAP));
  // Three failed lookups give two messages: "nothing.png" is the same name once its extension is
  // gone, while the grey map is another kind and reports once more.
  ASSERT_EQ(capture.texts().size(), 2u);
  EXPECT_EQ(capture.texts()[0], W("Error Loading Image.  Check this file exists: " + dir.path() +
                                  "default/nothing.bmp"));
}

TEST(SkinList, DocumentSkinListsRoundTripAndKeepTheFirstOfAName) {
  use_test_fonts();
  SkinList source;
  SkinInfo* a = source.AddSkin(
      std::make_unique<SkinInfo>(&source, u"default", "FONT_CATEGORY normal\nfont-size 15\n"));
  AnimBitmapRef image(new CAnimBitmap(u"knob_sm", IMAGE_COLOUR));
  image->SetColourPixels(2, 4, std::vector<uint32_t>(8, 0x00445566u));
  image->frameSize = {2, 2};
  image->lastFrame = 1;
  a->AddImage(image);
  source.AddSkin(std::make_unique<SkinInfo>(&source, u"second", ""));
  // At version 58 only the first skin comes back, while the later versions carry the whole list;
  // the checks below follow that with version > 58.
  for (int32_t version : {58, 95129, 95130, 115800}) {
    SCOPED_TRACE(version);
    ScopedDocumentVersion scoped(version);
    MemoryFile file;
    {
      CArchive ar(file, CArchive::store);
      source.Serialize(ar);
    }
    const std::vector<uint8_t> bytes = file.Detach();
    {
      MemoryFile in{std::vector<uint8_t>(bytes)};
      CArchive ar(in, CArchive::load);
      SkinList read;
      read.Serialize(ar);
      EXPECT_EQ(ar.BytesRemaining(), 0u);
      ASSERT_EQ(read.SkinCount(), version > 58 ? 2u : 1u);
      SkinInfo* d = read.FindSkin(u"DEFAULT");
      ASSERT_EQ(d->Categories().size(), 1u);
      EXPECT_EQ(d->Categories()[0]->size, 15);
      // The list has no skins folder, so the image must come from the document; the extension is
      // ignored here as it is for files.
      AnimBitmapRef knob = d->FindImageFile(u"knob_sm.png", IMAGE_COLOUR);
      ASSERT_TRUE(knob);
      EXPECT_EQ(knob->lastFrame, 1);
      EXPECT_EQ(knob->GetPixel32(1, 3), 0x00445566u);
    }
    // A skin of a name the list holds already is dropped: the first one decides.
    MemoryFile in{std::vector<uint8_t>(bytes)};
    CArchive ar(in, CArchive::load);
    SkinList read;
    read.AddSkin(
        std::make_unique<SkinInfo>(&read, u"Default", "FONT_CATEGORY normal\nfont-size 9\n"));
    read.Serialize(ar);
    // The skin added beforehand takes the place of the document's "default", so "second" is the
    // only newcomer, and at version 58 there is none.
    EXPECT_EQ(read.SkinCount(), version > 58 ? 2u : 1u);
    EXPECT_EQ(read.FindSkin(u"default")->Categories()[0]->size, 9);
  }
  // A count below 1 reads nothing more; a cut list fails without keeping the cut skin.
  ScopedDocumentVersion scoped(115800);
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    // The stream holds a lone count of -3 followed by a complete list. The first Serialize below
    // stops after the count, which leaves the archive at the start of the list for the second.
    ar << int32_t{-3};
    source.Serialize(ar);
  }
  std::vector<uint8_t> bytes = file.Detach();
  // Six bytes off the end reach only into the last skin, "second", and leave "default" in front of
  // it whole.
  bytes.resize(bytes.size() - 6);
  MemoryFile in(std::move(bytes));
  CArchive ar(in, CArchive::load);
  SkinList read;
  read.Serialize(ar);
  EXPECT_EQ(read.SkinCount(), 0u);
  EXPECT_THROW(read.Serialize(ar), CArchiveException);
  EXPECT_EQ(read.SkinCount(), 1u);  // "default" was whole; "second" was cut
}

TEST(SkinBundle, PackUnpackAndInstall) {
  const std::vector<SkinFile> files = {{"a.png", {1, 2, 3}}, {"global.txt", {'x'}}};
  std::vector<uint8_t> block;
  ASSERT_TRUE(pack_skin_files(files, block));
  std::vector<SkinFile> back;
  ASSERT_TRUE(unpack_skin_files(block, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].name, "global.txt");
  EXPECT_EQ(back[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
  std::string error;
  // Every proper prefix of the block is refused, from the empty one to the one lacking a single
  // byte, so no cut can pass for a shorter valid bundle.
  for (size_t n = 0; n < block.size(); ++n)
    ASSERT_FALSE(unpack_skin_files(std::span(block.data(), n), back, &error)) << n;
  // A name that leads out of the folder is refused at packing already, so such a block is not
  // made.
  EXPECT_FALSE(pack_skin_files({{"../x", {}}}, block, &error));
  SkinFolder dir;
  // The folders "skins" and "default" do not exist yet; installing creates them and returns how
  // many files are in place.
  EXPECT_EQ(install_skin_files(files, dir.path() + "skins/default/", 1), 2u);
  EXPECT_EQ(files::read_file(dir.path() + "skins/default/a.png"), files[0].bytes);
}

// The block read through a reader (as the plug-in reads its own from its library file): written
// like the files in memory, a damaged or unreadable block writes nothing and says why as the
// reader of a block in memory does, and files already in place are not read again.
TEST(SkinBundle, InstallFromAReader) {
  const std::vector<SkinFile> files = {
      {"big.png", std::vector<uint8_t>(20000, 7)}, {"big.txt", {'1', '2'}}, {"global.txt", {'x'}}};
  std::vector<uint8_t> block;
  ASSERT_TRUE(pack_skin_files(files, block));
  size_t bytesRead = 0;
  size_t failFrom = block.size();  // reads reaching this offset fail
  // Makes a read function for a block claimed to be size bytes long. The size is captured by value
  // because the parameter is gone when the function is used, while failFrom and bytesRead are
  // shared by reference, so later changes to them reach readers made earlier.
  auto reader = [&](size_t size) -> SkinBlockRead {
    return [&, size](uint64_t at, void* destination, size_t n) {
      // The real block is longer than the shortened sizes, so a read past the claimed end would
      // succeed unnoticed without this check.
      EXPECT_LE(at + n, size) << "read past the block";
      if (at + n > failFrom) return false;
      std::memcpy(destination, block.data() + at, n);
      bytesRead += n;
      return true;
    };
  };
  SkinFolder dir;
  const std::string folder = dir.path() + "skins/default/";
  std::string error, expected;
  // Lengths 0 to 64 are tried one by one, then in steps of 997 from 1061 on, which keeps the
  // number of passes small over the 20000 bytes of big.png. The error must equal the one from
  // listing the same bytes in memory.
  for (size_t n = 0; n < block.size(); n += n < 64 ? 1 : 997) {
    std::vector<SkinFileView> views;
    ASSERT_FALSE(list_skin_files(std::span(block.data(), n), views, &expected)) << n;
    EXPECT_EQ(install_skin_block(n, reader(n), folder, 1, &error), 0u) << n;
    EXPECT_EQ(error, expected) << n;
  }
  // Not even the target folder may exist after the refused blocks.
  EXPECT_FALSE(fs::exists(folder));

  // Reads ending at or before byte 20010 still work, so the failure comes partway through an
  // otherwise valid block, and nothing may have been written by then.
  failFrom = 20010;
  EXPECT_EQ(install_skin_block(block.size(), reader(block.size()), folder, 1, &error), 0u);
  EXPECT_EQ(error, "cannot read the skin block");
  EXPECT_FALSE(fs::exists(folder));
  failFrom = block.size();

  EXPECT_EQ(install_skin_block(block.size(), reader(block.size()), folder, 1), 3u);
  for (const SkinFile& f : files) EXPECT_EQ(files::read_file(folder + f.name), f.bytes) << f.name;
  bytesRead = 0;
  EXPECT_EQ(install_skin_block(block.size(), reader(block.size()), folder, 1), 3u);
  // big.png alone has 20000 bytes, so fewer than 8192 bytes read means that its contents were not
  // fetched again, though all three files are still counted as installed.
  EXPECT_LT(bytesRead, 4096u * 2) << "files in place were read again";
}
