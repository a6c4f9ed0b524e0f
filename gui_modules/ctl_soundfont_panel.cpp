// The panel side of the SoundFont modules: the status display, its input, its pop-up menus and
// its context menu.

#include <algorithm>
#include <string>

#include "core/doc_interfaces.h"
#include "core/handle_registry.h"
#include "core/panel_bridge.h"
#include "gui/skin_font_scope.h"
#include "gui_modules/ctl_soundfont_base.h"
#include "platform/ui/dc.h"

namespace {

// paint, menuRowAt and onLButtonUp all depend on these y values, and onLButtonUp turns 3 and 15
// back into a menu kind as literals, so a moved row has to change there as well. Each row sits 3
// pixels below the top of its text line (0, 12, 24).
constexpr int32_t kPlayerRows[] = {3, 15, 27};   // channel, bank, patch
constexpr int32_t kOscillatorRows[] = {15, 27};  // bank, patch
constexpr int32_t kContextMenuGroup = 100;

// "[LOAD]": x 0 to 33, y 44 to 55; the player's "[ON ]"/"[OFF]": x 40 to 62, y 0 to 12 (right
// and bottom exclusive).
bool in_area(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return x >= left && x < right && y >= top && y < bottom;
}

// Needs a loaded bank. Programs count from 0 inside and from 1 on the display, so program 0 with
// status 1 reads "1 - EMPTY". A status other than 0 or 1 shows the ROM text in place of a name.
CString preset_text(SoundfontBank* bank, int32_t bankNumber, int32_t program) {
  std::string name;
  switch (bank->presetStatus(bankNumber, program)) {
    case 0: name = bank->getPresetName(bankNumber, program); break;
    case 1: name = "EMPTY"; break;
    default: name = "ROM SAMPLE NA"; break;
  }
  return text::wformat("%d - ", program + 1) + text::from_utf8(name);
}

}  // namespace

void Ctl_Soundfont_base::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  PanelBridge* bridge = panel_bridge();
  if (!bridge || !view) return;
  // The menus' choices come back to this module as commands.
  if (CVisualOb* object = createPanelObject(bridge->controlsHolder(view)))
    bridge->setDocObject(object, this);
}

void Ctl_Soundfont_base::BuildContextMenu(int32_t viewKind, IContextMenuBuilder* builder,
                                          CVisualOb* target, int32_t x, int32_t y) {
  // The base class adds its items first, so the unload item follows them.
  CUG::BuildContextMenu(viewKind, builder, target, x, y);
  PanelBridge* bridge = panel_bridge();
  if (bank_ && bridge)
    bridge->addContextMenuItem(builder, target, kCommandUnload, u"Unload Soundfont",
                               kContextMenuGroup);
}

void Ctl_Soundfont_base::paint(CVisualOb* object, ui::DeviceContext& dc) {
  SkinFontScope font(dc, object, u"tty");
  const int32_t oldMode = dc.setBkMode(ui::TRANSPARENT);
  const uint32_t oldAlign = dc.setTextAlign(ui::TA_LEFT | ui::TA_TOP);
  const ui::Colour textColour = font.colour();
  if (bank_) {
    // The channel is read once, so the switch, bank and preset drawn below all belong to the same
    // channel even if the current one changes meanwhile.
    const int32_t ch = currentChannel();
    const ChannelState state = channelState(ch);
    if (multiChannel_) {
      dc.textOut(0, 0, text::wformat("CH %2d", ch + 1));
      if (state.enabled) {
        dc.textOut(40, 0, u"[ON ]");
      } else {
        dc.setTextColour(ui::rgb(220, 80, 50));
        dc.textOut(40, 0, u"[OFF]");
        // The lines below use the normal colour again, so the red must not outlast this field.
        dc.setTextColour(textColour);
      }
    }
    dc.textOut(0, 12, text::wformat("BNK %3d", state.bank));
    dc.textOut(0, 24, preset_text(bank_, state.bank, static_cast<int8_t>(state.program)));
    if (romStatus_ != 0) {
      dc.setTextColour(ui::rgb(240, 0, 0));
      dc.textOut(50, 12, u"ROM SAMPLE");
      dc.setTextColour(textColour);
    }
  } else {
    dc.textOut(0, 0, u"NOT LOADED");
  }
  dc.textOut(1, 44, u"[LOAD]");

  // A small downward triangle per menu row, outlined in the text colour, filled with half of it.
  const ui::Colour half = (textColour >> 1) & 0x7F7F7F;
  const ui::Pen oldPen = dc.selectPen(ui::Pen{1, textColour});
  // The shift halves each colour component and the mask drops the bit that slid in from its
  // neighbour: a component of 0xFF becomes 0x7F.
  const ui::Brush oldBrush = dc.selectBrush(ui::Brush{half});
  const bool player = multiChannel_;
  const int32_t* rows = player ? kPlayerRows : kOscillatorRows;
  const size_t count = player ? std::size(kPlayerRows) : std::size(kOscillatorRows);
  for (size_t i = 0; i < count; ++i) {
    const int32_t y = rows[i];
    const ui::Point triangle[] = {{92, y}, {100, y}, {96, y + 4}};
    dc.polygon(triangle, std::size(triangle));
  }
  // The device context is handed back as it came: brush, pen, alignment and background mode all
  // return to their saved values.
  dc.selectBrush(oldBrush);
  dc.selectPen(oldPen);
  dc.setTextAlign(oldAlign);
  dc.setBkMode(oldMode);
}

// The press has no other effect; loading, switching and menus wait for the release in onLButtonUp.
void Ctl_Soundfont_base::onLButtonDown(CVisualOb* object, uint32_t, int32_t, int32_t) {
  if (PanelBridge* bridge = panel_bridge(); bridge && object) bridge->setSelected(object, true);
}

// The hit area is a little larger than the drawn triangle: x 91 to 100, and from one pixel above
// the row to five below it. The row at 15 takes y 14 to 20, while 21 to 25 lies between rows and
// gives -1. On the oscillator the channel row is not in the list, so a click there also gives -1.
int32_t Ctl_Soundfont_base::menuRowAt(int32_t x, int32_t y) const {
  if (x < 91 || x >= 101) return -1;
  const bool player = multiChannel_;
  const int32_t* rows = player ? kPlayerRows : kOscillatorRows;
  const size_t count = player ? std::size(kPlayerRows) : std::size(kOscillatorRows);
  for (size_t i = 0; i < count; ++i)
    if (y >= rows[i] - 1 && y < rows[i] + 6) return rows[i];
  return -1;
}

// The command id carries the channel, bank or program number itself, not the position in the list,
// so skipped entries leave the others' ids unchanged: bank 128 is always 34927 + 128 = 35055. The
// three menus share one id range, which is why the menu kind must be remembered separately.
// Without a bank the bank and patch lists are empty.
std::vector<std::pair<int32_t, CString>> Ctl_Soundfont_base::menuItems(int32_t kind) {
  std::vector<std::pair<int32_t, CString>> items;
  switch (kind) {
    case kMenuChannel:
      for (int32_t ch = 0; ch < SoundfontBank::kChannels; ++ch)
        items.emplace_back(kCommandChoice + ch, text::wformat("Chan %2d", ch + 1));
      break;
    case kMenuBank:
      if (!bank_) break;
      for (int32_t b = 0; b <= 128; ++b)
        if (!bank_->bankLacksRamSamples(b))
          items.emplace_back(kCommandChoice + b, text::wformat("Bank %3d", b));
      break;
    case kMenuPatch: {
      if (!bank_) break;
      const int32_t b = channelState(currentChannel()).bank;
      for (int32_t p = 0; p < 128; ++p) {
        // Presets that preset_text would show as "EMPTY" or "ROM SAMPLE NA" are not offered,
        // though the display can still show one as the current preset.
        if (bank_->presetStatus(b, p) != 0) continue;
        const std::string name = bank_->getPresetName(b, p);
        items.emplace_back(kCommandChoice + p, text::wformat("%3d - %s", p + 1, name.c_str()));
      }
      break;
    }
    default: break;
  }
  return items;
}

void Ctl_Soundfont_base::onLButtonUp(CVisualOb* object, uint32_t, int32_t x, int32_t y) {
  // Tested before the bank check below, because loading must also work while nothing is loaded.
  if (in_area(x, y, 0, 44, 33, 55)) {
    IDocument* document = GetDocument();
    if (!document) return;
    CString name;
    const CString value = GetValueText();
    // The channel states follow the first comma, so the dialog is given only what stands before
    // it: "a.sf2,  0   0 1," gives "a.sf2".
    const size_t comma = value.find(u',');
    name = comma == CString::npos || comma == 0 ? value : value.substr(0, comma);
    // The module may be gone when the answer comes: it is found again by its handle.
    HandleRegistry* registry = &document->handleRegistry();
    // The callback keeps the handle and compares the object found with this module, so a handle
    // that leads to nothing or to another object ends it without a change. A cancelled dialog or
    // an empty name also leaves the value alone.
    const int32_t handle = getHandle();
    document->BrowseForFile(true, u"sf2", name,
                            [registry, handle, this](bool chosen, const CString& file) {
                              if (!chosen || file.empty()) return;
                              if (registry->get(handle) != static_cast<UniqueSnowflake*>(this))
                                return;
                              SetValueText(file);
                            });
    return;
  }
  if (!bank_) return;
  if (multiChannel_ && in_area(x, y, 40, 0, 62, 12)) {
    toggleChannelEnabled();
    return;
  }
  const int32_t row = menuRowAt(x, y);
  if (row < 0) return;
  const int32_t kind = row == 3 ? kMenuChannel : row == 15 ? kMenuBank : kMenuPatch;
  // Set before the menu opens, since a choice command alone does not tell which of the three menus
  // it came from.
  setMenuKind(kind);
  if (PanelBridge* bridge = panel_bridge(); bridge && object)
    bridge->showMenu(object, {96, row}, menuItems(kind));
}
