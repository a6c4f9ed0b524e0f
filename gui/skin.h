#pragma once
// Skins: named sets of panel images and text styles. The process-wide SkinList holds the skins
// (each a SkinInfo with its font categories and its cache of images) and a small cache of
// fonts; FontSelector selects a font category into a device context.
//
// Skins reach the list from the loaded document (its skin list carries each skin's categories
// and its images); files are consulted only for what the document lacks. Skin files lie under
// the skins folder (the plug-in data folder's "skins/"): a skin named N in the folder N/ with
// its style file "global.txt", its ".png" or ".bmp" images (a BMP optionally with "_mask.bmp")
// and the images' side-car ".txt" files; "default" is the fallback for every missing file; the
// skin "global" has its images directly in the skins folder. Names from documents never leave
// the skins folder: a name with a path in it is reduced to its last part.
//
// Style file "global.txt": lines of tokens (skin_text::style_tokens), keys with exact case:
//   FONT_CATEGORY name          starts a category (name lower-cased; Arial, 12, white text)
//   font-family names...        the first one that is an installed family (any case)
//   font-size n | font-color c | background-color c    (c: "#" hex digits, or decimal)
//   text-align r|c | text-decoration u | font-style i | font-weight b|l|number
//
// Threads: the list is shared by every plug-in instance of the process and used from their
// GUI-side threads; every operation takes the list's own lock (a recursive mutex, taken after an
// instance's GUI-side lock and the panel lock). Skins and categories are never removed while the
// list lives, so pointers to them stay valid; images are held by counted references.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/anim_bitmap.h"
#include "platform/archive.h"
#include "platform/text.h"
#include "platform/ui/font.h"

namespace ui {
class DeviceContext;
}

class SkinList;
class FontCache;

// Category flags.
enum SkinFontFlags : int32_t {
  SF_NO_BACKGROUND = 0x1,
  SF_CENTRE = 0x8,
  SF_RIGHT = 0x10,
  SF_UNDERLINE = 0x40,
  SF_BOLD = 0x80,
  SF_LIGHT = 0x100,
  SF_ITALIC = 0x200,
};
inline constexpr int32_t kFontStyleBits = SF_UNDERLINE | SF_BOLD | SF_LIGHT | SF_ITALIC;

// The enumeration text of the standard categories, by number 0 to 6 (the blanks before "User
// 2" and "User 3" belong to it).
extern const char16_t font_category_enum_list[];

// One font category.
class SkinFontInfo : public CObject {
  TW_DECLARE_SERIAL(SkinFontInfo)

 public:
  SkinFontInfo() = default;
  // Reading: name, family, size, text colour; above document version 95129 also background
  // and flags. Writing the same for the archive's version.
  void Serialize(CArchive& ar) override;

  // The cached font of the category (made on first use).
  ui::FontRef GetFont() const;
  // ((width of "8" + width of "M") / 2, (height of "8" + height of "M") / 2).
  ui::Size GetAverageCharSize() const;

  // The family: the first candidate of the style file's last "font-family" line that names an
  // installed family, matched on first use (reading a skin does not start the font system);
  // otherwise the family set or read.
  const CString& Family() const;
  void SetFamily(CString f);
  // Candidates of one "font-family" line, in order (any case).
  void AddFamilyCandidates(std::vector<CString> names);

  CString name;
  int32_t size = 12;
  uint32_t colour = 0;      // text colour, 0x00BBGGRR
  int32_t background = -1;  // 0x00BBGGRR, -1 none
  int32_t flags = SF_NO_BACKGROUND;
  SkinList* list = nullptr;  // whose font cache serves it (null: the process list)

 private:
  // Guarded by a lock of the skin code: categories are drawn and stored from several threads.
  mutable CString family_ = u"Arial";
  mutable std::vector<std::vector<CString>> familyLines_;  // not yet matched
};

// One cached font: the family, size and style bits it was made for, the font and its average
// character size.
class FontCache {
 public:
  CString family;
  int32_t size = 0;
  int32_t styleBits = 0;
  ui::FontRef font;
  ui::Size averageCharSize;
};
using FontCacheRef = std::shared_ptr<const FontCache>;

class SkinInfo : public CObject {
  TW_DECLARE_SERIAL(SkinInfo)

 public:
  // For the archive's factory: no list, no style file.
  SkinInfo() = default;
  // Reads the style file: the skins folder's N/global.txt (for the empty name: global.txt in
  // the skins folder itself), else default/global.txt.
  SkinInfo(SkinList* list, CString name, int32_t index);
  // A skin whose style file text is given (tools).
  SkinInfo(SkinList* list, CString name, std::string_view styleText);
  // The same with the text applied when the skin's categories are first asked for (the
  // document's skins, which all read the same file: a plug-in that only opens parses none).
  SkinInfo(SkinList* list, CString name, std::shared_ptr<const std::string> styleText);
  ~SkinInfo() override;

  // Reading: the name, images (CAnimBitmap) until a null reference, then the font categories
  // as an object list (appended after those of the style file). Writing the same.
  void Serialize(CArchive& ar) override;

  // A counted reference to the skin's image of that name (extension ignored) and kind, made
  // and cached on first use from the skin's folder, else the "default" skin's folder. An image
  // found in neither shows "Error Loading Image.  Check this file exists: %s" once; it stays
  // cached without pixels and later lookups answer an empty reference silently.
  AnimBitmapRef FindImageFile(CStringView name, int32_t kind);
  // The first category of that name (exact case), else a shared default category (Arial, 12,
  // black). Never null.
  const SkinFontInfo* GetFontInfo(CStringView name) const;
  // Standard category n (1 to 6; anything else "normal").
  const SkinFontInfo* GetFontInfoByIndex(int32_t n) const;
  ui::FontRef GetFont(CStringView name) const;

  // Applies a style file's text (categories are appended).
  void ReadStyleText(std::string_view text);
  // Adds a category (fixtures and tools).
  SkinFontInfo* AddCategory(std::unique_ptr<SkinFontInfo> category);
  // Adds an image to the cache (the document's images; tools).
  void AddImage(AnimBitmapRef image);

  const CString& GetName() const { return name_; }
  int32_t GetIndex() const { return index_; }
  SkinList* GetList() const { return list_; }
  const std::vector<std::unique_ptr<SkinFontInfo>>& Categories() const { return fonts(); }
  const std::vector<AnimBitmapRef>& Images() const { return images_; }

 private:
  friend class SkinList;
  void ReadStyleFile();
  void AppendStyleText(std::string_view text);
  // The categories, with those of a style text still waiting applied first (once; any thread
  // that reads the skin may be the first).
  const std::vector<std::unique_ptr<SkinFontInfo>>& fonts() const {
    if (pendingStyle_) std::call_once(styleApplied_, [this] { ApplyPendingStyle(); });
    return fonts_;
  }
  void ApplyPendingStyle() const;

  SkinList* list_ = nullptr;
  CString name_;
  int32_t index_ = 0;
  std::vector<AnimBitmapRef> images_;
  std::vector<std::unique_ptr<SkinFontInfo>> fonts_;
  std::shared_ptr<const std::string> pendingStyle_;
  mutable std::once_flag styleApplied_;
};

class SkinList {
 public:
  // An empty list whose skins lie under `skinsFolder` (UTF-8, ending in "/"; empty: none).
  explicit SkinList(std::string skinsFolder = {});
  ~SkinList();
  SkinList(const SkinList&) = delete;
  SkinList& operator=(const SkinList&) = delete;

  // The skin of that name (any case); otherwise "default" (any case), else the first skin,
  // else null. A name not found differing from the last such name becomes lastMissingSkin.
  SkinInfo* FindSkin(CStringView name);
  // Reads a document's skin list: above version 58 a count (nothing more below 1), older
  // documents exactly one skin; each skin is read into a new SkinInfo, which is dropped when a
  // skin of its name (any case) is held already, else appended. A skin whose read fails is
  // dropped and the archive's exception passes on. Writing: every skin held.
  void Serialize(CArchive& ar);
  // Replaces the skins by "global" and one skin per folder under the skins folder; "Error:
  // Can't find the default skin directory..." when there is none.
  void ScanSkinFolders();
  // The i-th skin, else FindSkin("default").
  SkinInfo* GetSkinByIndex(int32_t i);
  // The cache entry for a category's family, size and style bits, made when missing. When more
  // than 10 entries are held, the oldest one that nobody holds is dropped first.
  FontCacheRef GetFontCache(const SkinFontInfo& category);

  // Adds a skin made elsewhere (tools, fixtures); dropped when its name is held already.
  SkinInfo* AddSkin(std::unique_ptr<SkinInfo> skin);
  std::string GetSkinsFolder() const;
  void SetSkinsFolder(std::string folder);
  CString LastMissingSkin() const;
  size_t SkinCount() const;
  size_t FontCacheSize() const;
  const std::vector<std::unique_ptr<SkinInfo>>& Skins() const { return skins_; }

  // The list's lock (recursive: lookups call each other).
  std::recursive_mutex& mutex() const { return mutex_; }

  // Tests: drops every skin and cached font and forgets the last missing name, as a new list;
  // the skins folder stays. Pointers to the skins and their categories die with them: only while
  // no document or panel of the process uses the list (between two tests).
  void ResetForTesting();

 private:
  mutable std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<SkinInfo>> skins_;
  std::list<std::shared_ptr<FontCache>> fonts_;  // newest first
  CString lastMissingSkin_;
  std::string skinsFolder_;
};

// The process-wide skin list, made on first use (no skins) with the data folder's "skins/".
SkinList& get_skin_list();
// Tests: SkinList::ResetForTesting on the process-wide list when it has been made (it is not
// made here, so that it still takes the data folder of its first real use).
void reset_skin_list_for_testing();

// Selects a font category into a device context and sets back what was selected before.
// Every user calls restore before the selector goes.
class FontSelector {
 public:
  // The category of that name: its font, alignment `align` (-1: left), its text colour and a
  // transparent background.
  FontSelector(const SkinInfo* skin, ui::DeviceContext& dc, CStringView name, int32_t align = -1);
  // Standard category n: alignment from the category when align is -1 (centre, right, left),
  // its background colour (white without one) and an opaque background when it has one.
  FontSelector(const SkinInfo* skin, ui::DeviceContext& dc, int32_t n, int32_t align = -1);
  void restore(ui::DeviceContext& dc);

 private:
  void select(const SkinFontInfo* category, ui::DeviceContext& dc);
  FontCacheRef entry_;
  ui::FontRef oldFont_;
  uint32_t oldAlign_ = 0;
  uint32_t oldText_ = 0;
  uint32_t oldBk_ = 0;
  int32_t oldBkMode_ = 0;
};
