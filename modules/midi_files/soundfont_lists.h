#pragma once
// The enumeration lists and names a SoundFont document module offers for its loaded bank: the
// playable banks ("Bank" plug and bank menu) and the playable programs of one bank ("Patch" plug
// and patch menu). Any thread that may read the bank's records.

#include <cstdint>

#include "platform/text.h"

class SoundfontBank;

// "Bank %3d=%d" for every bank 0 to 128 with a preset that names a sample outside ROM, joined by
// ","; "Bank 0" when there is none; "<none>" without a bank.
CString soundfont_bank_list(const SoundfontBank* bank);
// "%3d - %s" (program + 1, name) for every playable program of the bank, with "=%d" (program)
// where the entry's value does not follow from the one before; "<none>" when there is none.
CString soundfont_patch_list(const SoundfontBank* bank, int32_t bankNumber);
// A preset's name as list and panel text (the file's 8-bit code page). Commas and equals signs
// would split or misnumber an enumeration list: they become ';' and '-'.
CString soundfont_preset_name(const SoundfontBank& bank, int32_t bankNumber, int32_t program);
