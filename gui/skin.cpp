/*
 * Loads and looks up named skins, which are sets of images and text styles, and turns a text style
 * into a font selected in a device context. Skins enter a SkinList from a document's archive, from
 * a scan of the skins folder or ready made. Style text becomes categories at construction or, for
 * document skins, when the categories are first asked for. Drawing goes from a category to the
 * list's font cache, and FontSelector holds the cache entry until restore. The list's recursive
 * mutex guards skin lookups, image lookups and cached fonts; the family lock is taken inside it,
 * so code under the family lock must not call into a list.
 */
#include "gui/skin.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "core/conversion.h"
#include "core/document_version.h"
#include "core/plugin_folders.h"
#include "gui/skin_text.h"
#include "platform/files.h"
#include "platform/ui/dc.h"
#include "platform/user_message.h"

TW_IMPLEMENT_SERIAL(SkinFontInfo, CObject, 1)
TW_IMPLEMENT_SERIAL(SkinInfo, CObject, 1)

const char16_t font_category_enum_list[] =
    u"Normal,Heading 1,Heading 2,Heading 3,User 1, User 2, User 3";

namespace {

// Lower case matters here: category names from style files are lowered when read, and GetFontInfo
// compares exactly. The order is that of font_category_enum_list, so number 2 is "heading 2" in
// both.
const char16_t* const kStandardCategories[] = {u"normal", u"heading 1", u"heading 2", u"heading 3",
                                               u"user 1", u"user 2",    u"user 3"};

// Folds ASCII letters only; accented capitals stay distinct from their small forms.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool same_ignoring_case(CStringView a, CStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

CString lower(CStringView s) {
  CString out(s);
  for (char16_t& c : out) c = fold(c);
  return out;
}

// The last part of a name from a document or a control: after the last '/', '\' or ':'; "."
// and ".." name nothing. Keeps every skin path inside the skins folder.
std::string safe_part(CStringView name) {
  // For "..\blue/knob.png" the cut falls at the '/', leaving "knob.png". A name that ends in a
  // separator leaves an empty part, which the callers handle as no name.
  const size_t cut = name.find_last_of(u"/\\:");
  const CString last(cut == CStringView::npos ? name : name.substr(cut + 1));
  if (last == u"." || last == u".." || last.find(u'\0') != CString::npos) return {};
  return text::to_utf8(last);
}

std::string stem_of(const std::string& file) {
  // A dot in first place starts no extension: ".png" stays whole, while "a.b.png" gives "a.b".
  const size_t dot = file.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

bool has_extension(const std::string& file) {
  const size_t dot = file.find_last_of('.');
  return dot != std::string::npos && dot != 0;
}

// A skin text file's bytes as text; empty when missing, unreadable or too large.
std::string read_text_file(const std::string& path) {
  if (!files::file_exists(path)) return {};
  try {
    std::vector<uint8_t> bytes = files::read_file(path);
    if (bytes.size() > skin_text::kMaxTextFileBytes) return {};
    return std::string(bytes.begin(), bytes.end());
  } catch (const std::exception&) {
    // A failed read counts as an empty style, so the skin is still made, just without categories
    // from the file.
    return {};
  }
}

// The style text a skin of that name reads: its folder's global.txt, else default's.
std::string style_text_for(const std::string& skinsFolder, CStringView skinName) {
  if (skinsFolder.empty()) return {};
  const std::string part = safe_part(skinName);
  const std::string own =
      part.empty() ? skinsFolder + "global.txt" : skinsFolder + part + "/global.txt";
  // Existence decides, not content: a skin's own file that is empty or too large still hides the
  // default one.
  if (files::file_exists(own)) return read_text_file(own);
  return read_text_file(skinsFolder + "default/global.txt");
}

std::recursive_mutex g_unlistedMutex;  // skins without a list (the archive's factory)

// Allocated once and never freed, so pointers to it hold until the process ends. Its list stays
// null, which sends its font requests to the process-wide list.
const SkinFontInfo& default_category() {
  static const SkinFontInfo* category = [] {
    auto* c = new SkinFontInfo;
    c->colour = 0;
    return c;
  }();
  return *category;
}

}  // namespace

// ---- SkinFontInfo ----

void SkinFontInfo::Serialize(CArchive& ar) {
  const int32_t v = get_document_version();
  if (ar.IsStoring()) {
    ar << CStringView(name) << CStringView(Family()) << size << colour;
    if (v > 95129) ar << background << flags;
    return;
  }
  name = ar.ReadString();
  SetFamily(ar.ReadString());
  ar >> size >> colour;
  // For older documents both fields keep their values; in a new object those are -1 and
  // SF_NO_BACKGROUND, so no background is drawn.
  if (v > 95129) ar >> background >> flags;
}

namespace {
std::mutex family_mutex;
}  // namespace

// Matches the waiting candidate lines against the installed families. Each line stops at its first
// hit and a later line's hit replaces an earlier one: with only Arial installed, the lines "Foo,
// Arial" and "Bar" give Arial, since the second finds nothing and leaves the result alone.
const CString& SkinFontInfo::Family() const {
  std::lock_guard lock(family_mutex);
  if (!familyLines_.empty()) {
    const std::vector<CString> installed = ui::FontSystem::instance().families();
    for (const std::vector<CString>& line : familyLines_) {
      bool found = false;
      for (size_t i = 0; i < line.size() && !found; ++i) {
        for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
          if (same_ignoring_case(*it, line[i])) {
            // Takes the installed spelling rather than the style file's, because the family is
            // compared exactly in the font cache.
            family_ = *it;
            found = true;
            break;
          }
        }
      }
    }
    // An empty list marks the matching as done, so later calls return without asking the font
    // system.
    familyLines_.clear();
  }
  return family_;
}

void SkinFontInfo::SetFamily(CString f) {
  std::lock_guard lock(family_mutex);
  // Candidates still waiting would otherwise replace the family set here at the next Family().
  familyLines_.clear();
  family_ = std::move(f);
}

void SkinFontInfo::AddFamilyCandidates(std::vector<CString> names) {
  std::lock_guard lock(family_mutex);
  familyLines_.push_back(std::move(names));
}

ui::FontRef SkinFontInfo::GetFont() const {
  return (list ? *list : get_skin_list()).GetFontCache(*this)->font;
}

ui::Size SkinFontInfo::GetAverageCharSize() const {
  return (list ? *list : get_skin_list()).GetFontCache(*this)->averageCharSize;
}

// ---- SkinInfo ----

SkinInfo::SkinInfo(SkinList* list, CString name, int32_t index)
    : list_(list), name_(std::move(name)), index_(index) {
  ReadStyleFile();
}

SkinInfo::SkinInfo(SkinList* list, CString name, std::string_view styleText)
    : list_(list), name_(std::move(name)) {
  ReadStyleText(styleText);
}

SkinInfo::SkinInfo(SkinList* list, CString name, std::shared_ptr<const std::string> styleText)
    : list_(list), name_(std::move(name)), pendingStyle_(std::move(styleText)) {}

void SkinInfo::ApplyPendingStyle() const {
  // The skin's own state made on demand, under the once flag: the style's categories go before
  // those read from the document, as if the text had been applied when the skin was made.
  auto* self = const_cast<SkinInfo*>(this);
  // The categories read so far are set aside and put back behind the style's. GetFontInfo takes
  // the first match, so a style file category wins over a document category of the same name.
  std::vector<std::unique_ptr<SkinFontInfo>> read = std::move(self->fonts_);
  self->fonts_.clear();
  // This path must not call fonts(): it runs inside the call_once on styleApplied_, and entering
  // the same flag again would deadlock.
  self->AppendStyleText(*pendingStyle_);
  for (auto& category : read) self->fonts_.push_back(std::move(category));
}

SkinInfo::~SkinInfo() = default;

void SkinInfo::ReadStyleFile() {
  if (!list_) return;
  ReadStyleText(style_text_for(list_->GetSkinsFolder(), name_));
}

void SkinInfo::ReadStyleText(std::string_view text) {
  // Called for its effect: a style text still waiting is applied first, so the categories keep the
  // order in which their texts were given.
  fonts();
  AppendStyleText(text);
}

void SkinInfo::AppendStyleText(std::string_view text) {
  using skin_text::equal_ignoring_case;
  // Gives those keys a place to go, so the branches below need no null check; it is discarded at
  // the end.
  SkinFontInfo scratch;  // keys before the first category
  SkinFontInfo* current = &scratch;
  for (std::string_view line : skin_text::lines(text)) {
    const std::vector<std::string> t = skin_text::style_tokens(line);
    if (t.size() < 2) continue;
    const std::string& key = t[0];
    const std::string& value = t[1];
    if (key == "FONT_CATEGORY") {
      auto category = std::make_unique<SkinFontInfo>();
      category->name = lower(text::from_utf8(value));
      // Style file categories start with white text, unlike the black of a plain SkinFontInfo.
      category->colour = 0xFFFFFF;
      category->list = list_;
      fonts_.push_back(std::move(category));
      // Points at the category itself, not into the vector, so it survives the vector growing.
      current = fonts_.back().get();
    } else if (key == "font-family") {
      std::vector<CString> names;
      for (size_t i = 1; i < t.size(); ++i) names.push_back(text::from_utf8(t[i]));
      current->AddFamilyCandidates(std::move(names));
    } else if (key == "font-size") {
      current->size = skin_text::leading_int(value);
    } else if (key == "font-color") {
      current->colour = skin_text::colour_value(value);
    } else if (key == "background-color") {
      current->background = int32_t(skin_text::colour_value(value));
      current->flags &= ~SF_NO_BACKGROUND;
    } else if (key == "text-align") {
      // Flags are only added, so "r" followed by "c" leaves both set; FontSelector then lets
      // centre win.
      if (equal_ignoring_case(value, "r")) current->flags |= SF_RIGHT;
      if (equal_ignoring_case(value, "c")) current->flags |= SF_CENTRE;
    } else if (key == "text-decoration") {
      if (equal_ignoring_case(value, "u")) current->flags |= SF_UNDERLINE;
    } else if (key == "font-style") {
      if (equal_ignoring_case(value, "i")) current->flags |= SF_ITALIC;
    } else if (key == "font-weight") {
      if (equal_ignoring_case(value, "b")) {
        current->flags |= SF_BOLD;
      } else if (equal_ignoring_case(value, "l")) {
        current->flags |= SF_LIGHT;
      } else if (const int32_t n = skin_text::leading_int(value); n != 0) {
        // 300 gives light, 400 neither and 700 bold; 301 to 550 is the normal range.
        if (n < 301) current->flags |= SF_LIGHT;
        if (n > 550) current->flags |= SF_BOLD;
      }
    }
  }
}

SkinFontInfo* SkinInfo::AddCategory(std::unique_ptr<SkinFontInfo> category) {
  // Applies a waiting style text first, so that the new category lands behind its categories.
  fonts();
  category->list = list_;
  fonts_.push_back(std::move(category));
  return fonts_.back().get();
}

void SkinInfo::AddImage(AnimBitmapRef image) {
  // A null must not get in: Serialize writes a null reference as the end of the images, and
  // FindImageFile dereferences each entry.
  if (image) images_.push_back(std::move(image));
}

void SkinInfo::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << CStringView(name_);
    for (const AnimBitmapRef& image : images_) ar.WriteObject(image.get());
    ar.WriteObject(nullptr);
    // The call to fonts() applies a waiting style text before the count is written, so the count
    // agrees with the loop below.
    ar.WriteCount(uint32_t(fonts().size()));
    for (const auto& f : fonts_) ar.WriteObject(f.get());
    return;
  }
  name_ = ar.ReadString();
  while (CAnimBitmap* image = ar.ReadOwnedAs<CAnimBitmap>()) images_.emplace_back(image);
  for (uint32_t n = ar.ReadCount(); n > 0; --n) {
    if (SkinFontInfo* f = ar.ReadOwnedAs<SkinFontInfo>()) {
      f->list = list_;
      // Goes straight to fonts_, not through fonts(), so reading a document does not trigger the
      // parsing of the style text.
      fonts_.emplace_back(f);
    }
  }
}

// Looks in the cache, then on disk. For "knob" in skin "Blue" it tries Blue/knob.png, or
// Blue/knob.bmp when there is no such PNG, and if that fails to load, the same in default/. The
// lock is held throughout, so two threads asking for one image cannot both load it.
AnimBitmapRef SkinInfo::FindImageFile(CStringView name, int32_t kind) {
  std::lock_guard lock(list_ ? list_->mutex() : g_unlistedMutex);
  const CString key = remove_extension(name);
  for (const AnimBitmapRef& image : images_) {
    if (image->GetName() == key && image->GetKind() == kind)
      return image->HasPixels() ? image : AnimBitmapRef();
  }
  AnimBitmapRef image(new CAnimBitmap(key, kind));
  const std::string skinsFolder = list_ ? list_->GetSkinsFolder() : std::string();
  const std::string file = safe_part(name);
  std::string folder = safe_part(name_);
  std::string tried;
  bool failed = true;
  while (!skinsFolder.empty() && !file.empty()) {
    const std::string directory =
        folder.empty() || folder == "global" ? skinsFolder : skinsFolder + folder + "/";
    std::string path = directory + file;
    // A name with an extension is used as it stands if that file exists; otherwise the extension
    // is replaced, so "knob.bmp" can be served by knob.png.
    if (!has_extension(file) || !files::file_exists(path)) {
      const std::string png = directory + stem_of(file) + ".png";
      path = files::file_exists(png) ? png : directory + stem_of(file) + ".bmp";
    }
    tried = path;
    // A true result means failure here.
    failed = image->LoadSettings(path);
    // Ends the loop after two passes at most, since the second one runs with "default".
    if (!failed || folder == "default") break;
    folder = "default";
  }
  if (failed) {
    // Nothing was tried when there is no skins folder or no usable file name; the message then
    // shows the name asked for.
    if (tried.empty()) tried = file.empty() ? text::to_utf8(name) : file;
    user_message::show(
        user_message::Type::plain,
        text::wformat("Error Loading Image.  Check this file exists: %s", tried.c_str()));
  }
  // Failures are cached too, which is what keeps a missing image from being searched for and
  // reported at each paint.
  images_.push_back(image);
  return image->HasPixels() ? image : AnimBitmapRef();
}

const SkinFontInfo* SkinInfo::GetFontInfo(CStringView name) const {
  for (const auto& f : fonts())
    if (f->name == name) return f.get();
  return &default_category();
}

const SkinFontInfo* SkinInfo::GetFontInfoByIndex(int32_t n) const {
  // Numbers such as 0, 7 or -1 give entry 0, so the array is never read out of range.
  return GetFontInfo(kStandardCategories[n >= 1 && n <= 6 ? n : 0]);
}

ui::FontRef SkinInfo::GetFont(CStringView name) const { return GetFontInfo(name)->GetFont(); }

// ---- SkinList ----

SkinList::SkinList(std::string skinsFolder) : skinsFolder_(std::move(skinsFolder)) {}

SkinList::~SkinList() = default;

SkinInfo* SkinList::FindSkin(CStringView name) {
  std::lock_guard lock(mutex_);
  for (const auto& s : skins_)
    if (same_ignoring_case(s->GetName(), name)) return s.get();
  SkinInfo* fallback = nullptr;
  for (const auto& s : skins_)
    if (same_ignoring_case(s->GetName(), u"default")) {
      fallback = s.get();
      break;
    }
  // With no default skin the first one held serves; null is left only for an empty list.
  if (!fallback && !skins_.empty()) fallback = skins_.front().get();
  // The asked name is remembered (and not reported: a container naming a skin this process
  // does not have is ordinary, and the fallback draws it).
  if (!same_ignoring_case(name, lastMissingSkin_)) lastMissingSkin_ = CString(name);
  return fallback;
}

// Takes ownership either way: a skin whose name is held already is destroyed on return, so the
// caller must use the result and not a pointer kept from before.
SkinInfo* SkinList::AddSkin(std::unique_ptr<SkinInfo> skin) {
  std::lock_guard lock(mutex_);
  for (const auto& s : skins_)
    if (same_ignoring_case(s->GetName(), skin->GetName())) return nullptr;
  skin->list_ = this;
  // Categories of a style text still waiting are not in fonts_ yet; they pick up list_, set just
  // above, when they are made.
  for (const auto& f : skin->fonts_) f->list = this;
  skins_.push_back(std::move(skin));
  return skins_.back().get();
}

void SkinList::Serialize(CArchive& ar) {
  const int32_t v = get_document_version();
  std::lock_guard lock(mutex_);
  if (ar.IsStoring()) {
    if (v > 58) ar << int32_t(skins_.size());
    for (const auto& s : skins_) {
      s->Serialize(ar);
      // The old format has room for one skin and no count, so only the first is written.
      if (v <= 58) break;
    }
    return;
  }
  int64_t count = 1;
  if (v > 58) {
    int32_t n = 0;
    ar >> n;
    if (n < 1) return;
    count = n;
  }
  // Skins from the document have no name while they are made: they all read the same style
  // file, once.
  const auto styleText = std::make_shared<const std::string>(style_text_for(skinsFolder_, u""));
  for (; count > 0; --count) {
    auto skin = std::unique_ptr<SkinInfo>(new SkinInfo(this, CString(), styleText));
    skin->Serialize(ar);
    AddSkin(std::move(skin));
  }
}

void SkinList::ScanSkinFolders() {
  std::lock_guard lock(mutex_);
  // Destroys the skins held so far, so pointers to them and their categories must no longer be in
  // use.
  skins_.clear();
  skins_.push_back(std::make_unique<SkinInfo>(this, u"global", 0));
  std::vector<std::string> folders;
  // With an error code, a missing folder gives an empty iteration instead of an exception, and the
  // message below is reached.
  std::error_code ec;
  if (!skinsFolder_.empty()) {
    for (const auto& entry : std::filesystem::directory_iterator(skinsFolder_, ec))
      if (entry.is_directory(ec)) folders.push_back(entry.path().filename().string());
  }
  if (folders.empty()) {
    user_message::show(user_message::Type::warning,
                       text::wformat("Error: Can't find the default skin directory.  You may need "
                                     "to re-install Tonweaver.  %s*.*",
                                     skinsFolder_.c_str()));
  }
  int32_t index = 1;
  for (const std::string& f : folders)
    skins_.push_back(std::make_unique<SkinInfo>(this, text::from_utf8(f), index++));
}

SkinInfo* SkinList::GetSkinByIndex(int32_t i) {
  std::lock_guard lock(mutex_);
  // Here i is the position in the list. After a scan it equals the skin's GetIndex(), but skins
  // read from a document all have index 0.
  if (i >= 0 && size_t(i) < skins_.size()) return skins_[size_t(i)].get();
  return FindSkin(u"default");
}

FontCacheRef SkinList::GetFontCache(const SkinFontInfo& category) {
  std::lock_guard lock(mutex_);
  // Only these bits shape the font, so categories that differ just in colour, alignment or
  // background share one entry.
  const int32_t style = category.flags & kFontStyleBits;
  for (const auto& entry : fonts_)
    if (entry->family == category.Family() && entry->size == category.size &&
        entry->styleBits == style)
      return entry;
  // An eleventh entry is still allowed; the next miss drops one before adding its own. If all are
  // held, the list simply grows.
  if (fonts_.size() > 10) {
    // The oldest entry that nobody holds goes; fonts in use are never dropped.
    for (auto it = fonts_.end(); it != fonts_.begin();) {
      --it;
      // A count of 1 is the list's own reference. Entries are handed out under the lock held here,
      // so it cannot rise before the erase.
      if (it->use_count() == 1) {
        fonts_.erase(it);
        break;
      }
    }
  }
  auto entry = std::make_shared<FontCache>();
  entry->family = category.Family();
  entry->size = category.size;
  entry->styleBits = style;
  ui::LogicalFont lf;
  // Sizes from documents are bounded to what a panel can show.
  lf.height = -std::clamp(category.size, -2000, 2000);
  // Light wins when both weight bits are set, which a style with two font-weight lines can
  // produce.
  lf.weight = (style & SF_LIGHT) ? ui::FW_LIGHT : (style & SF_BOLD) ? ui::FW_BOLD : ui::FW_NORMAL;
  lf.italic = (style & SF_ITALIC) != 0;
  lf.underline = (style & SF_UNDERLINE) != 0;
  const CString& f = entry->family;
  // Only the face is translated; entry->family keeps the name as the category has it, or the next
  // lookup would miss the entry.
  lf.face = f == u"serif"        ? CString(u"Times New Roman")
            : f == u"sans-serif" ? CString(u"Arial")
            : f == u"cursive"    ? CString(u"Zapf-Chancery")
            : f == u"fantasy"    ? CString(u"Western")
            : f == u"monospace"  ? CString(u"Courier New")
                                 : f;
  entry->font = ui::FontSystem::instance().create(lf);
  const ui::Size eight = entry->font->textExtent(u"8");
  const ui::Size em = entry->font->textExtent(u"M");
  entry->averageCharSize = {(eight.cx + em.cx) / 2, (eight.cy + em.cy) / 2};
  // New entries go in front and a hit does not move its entry, so the search from the back drops
  // by age of creation, not by last use.
  fonts_.push_front(entry);
  return entry;
}

// Returns a copy, because SetSkinsFolder may change the string once the lock is released.
std::string SkinList::GetSkinsFolder() const {
  std::lock_guard lock(mutex_);
  return skinsFolder_;
}

void SkinList::SetSkinsFolder(std::string folder) {
  std::lock_guard lock(mutex_);
  // Paths are built by plain concatenation, so the separator must be there. An empty folder stays
  // empty, which turns file lookups off.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  skinsFolder_ = std::move(folder);
}

CString SkinList::LastMissingSkin() const {
  std::lock_guard lock(mutex_);
  return lastMissingSkin_;
}

size_t SkinList::SkinCount() const {
  std::lock_guard lock(mutex_);
  return skins_.size();
}

size_t SkinList::FontCacheSize() const {
  std::lock_guard lock(mutex_);
  return fonts_.size();
}

void SkinList::ResetForTesting() {
  std::lock_guard lock(mutex_);
  skins_.clear();
  // Drops only the list's references; a font entry held by a FontSelector lives on until it is
  // released.
  fonts_.clear();
  lastMissingSkin_.clear();
}

namespace {

// Kept outside get_skin_list so that the reset can ask whether the list exists without making it.
std::atomic<bool> g_skinListMade{false};

}  // namespace

SkinList& get_skin_list() {
  static SkinList list(plugin_data_folder() + "skins/");
  // Initialised after the list, so the flag is set only once the list is built.
  static const bool made = [] {
    g_skinListMade.store(true);
    return true;
  }();
  (void)made;
  return list;
}

void reset_skin_list_for_testing() {
  if (g_skinListMade.load()) get_skin_list().ResetForTesting();
}

// ---- FontSelector ----

FontSelector::FontSelector(const SkinInfo* skin, ui::DeviceContext& dc, CStringView name,
                           int32_t align) {
  // Without a skin the shared default category is used, so drawing needs no null check.
  const SkinFontInfo* category = skin ? skin->GetFontInfo(name) : &default_category();
  select(category, dc);
  oldAlign_ = dc.setTextAlign(align == -1 ? uint32_t(ui::TA_LEFT) : uint32_t(align));
  // This constructor leaves the background colour alone, but it is saved because restore sets it
  // back in either case.
  oldBk_ = dc.bkColour();
  oldBkMode_ = dc.setBkMode(ui::TRANSPARENT);
}

FontSelector::FontSelector(const SkinInfo* skin, ui::DeviceContext& dc, int32_t n, int32_t align) {
  const SkinFontInfo* category = skin ? skin->GetFontInfoByIndex(n) : &default_category();
  select(category, dc);
  if (align == -1) {
    // Centre is tested first and so wins over right when a category has both flags.
    align = (category->flags & SF_CENTRE)  ? int32_t(ui::TA_CENTER)
            : (category->flags & SF_RIGHT) ? int32_t(ui::TA_RIGHT)
                                           : int32_t(ui::TA_LEFT);
  }
  oldAlign_ = dc.setTextAlign(uint32_t(align));
  // The colour value decides, not SF_NO_BACKGROUND.
  const bool hasBackground = category->background != -1;
  oldBk_ = dc.setBkColour(hasBackground ? uint32_t(category->background) : 0xFFFFFFu);
  oldBkMode_ = dc.setBkMode(hasBackground ? ui::OPAQUE : ui::TRANSPARENT);
}

void FontSelector::select(const SkinFontInfo* category, ui::DeviceContext& dc) {
  // Holding the entry raises its use count, so the cache cannot drop the font while it is
  // selected.
  entry_ = (category->list ? *category->list : get_skin_list()).GetFontCache(*category);
  oldFont_ = dc.selectFont(entry_->font);
  oldText_ = dc.setTextColour(category->colour);
}

// Must get the same device context as the constructor, as the saved values belong to it.
void FontSelector::restore(ui::DeviceContext& dc) {
  dc.setBkMode(oldBkMode_);
  dc.setTextColour(oldText_);
  dc.setBkColour(oldBk_);
  dc.setTextAlign(oldAlign_);
  dc.selectFont(oldFont_);
  // Released last, after the old font is back in the device context, so the cached font is not let
  // go while still selected.
  entry_.reset();
}
