/*
 * Asks the bank about each bank or program number in turn and joins the playable ones into
 * comma-separated enumeration text. Preset names are cleaned on the way in, since a stray
 * separator would shift the entries after it.
 */
#include "modules/midi_files/soundfont_lists.h"

#include "modules/midi_files/soundfont_bank.h"

CString soundfont_preset_name(const SoundfontBank& bank, int32_t bankNumber, int32_t program) {
  CString name = text::from_cp1252(bank.getPresetName(bankNumber, program));
  for (char16_t& c : name) {
    if (c == u',') c = u';';
    if (c == u'=') c = u'-';
    if (c < 0x20) c = u' ';
  }
  return name;
}

CString soundfont_bank_list(const SoundfontBank* bank) {
  if (!bank || !bank->isLoaded()) return u"<none>";
  CString list;
  for (int32_t i = 0; i <= 128; ++i) {
    if (bank->bankLacksRamSamples(i)) continue;
    if (!list.empty()) list += u',';
    list += text::wformat("Bank %3d=%d", i, i);
  }
  return list.empty() ? CString(u"Bank 0") : list;
}

CString soundfont_patch_list(const SoundfontBank* bank, int32_t bankNumber) {
  if (!bank || !bank->isLoaded()) return u"<none>";
  CString list;
  int32_t next = 0;  // the value an entry without "=value" would have
  for (int32_t i = 0; i < 128; ++i) {
    if (bank->presetStatus(bankNumber, i) != 0) continue;
    if (!list.empty()) list += u',';
    list += text::wformat("%3d - ", i + 1) + soundfont_preset_name(*bank, bankNumber, i);
    // Only a gap needs an explicit value: with programs 0, 1 and 5 playable, the first two entries
    // carry none and the third ends in "=5".
    if (i != next) list += text::wformat("=%d", i);
    next = i + 1;
  }
  return list.empty() ? CString(u"<none>") : list;
}
