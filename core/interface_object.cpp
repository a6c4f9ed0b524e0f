/*
 * Describes a pin: its direction, datatype, flags and texts, along with lookups for the datatype
 * and size of parameter fields. The texts are packed into a single heap block that is rebuilt
 * whenever one of them changes. Both constructors fill the members first and then complete the
 * flags of audio inputs, a step that depends on direction and datatype being set.
 */
#include "core/interface_object.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

struct FieldInfo {
  int32_t datatype;
  int32_t size;
};

// Indexed directly by field number, so a row inserted or moved shifts the meaning of the rows
// after it. The lookups also return -1 for a field outside the table, which callers cannot tell
// from a -1 stored in a row.
constexpr FieldInfo kFields[] = {
    {-1, -1},         // FT_VALUE
    {DT_STRING, -1},  // FT_SHORT_NAME
    {DT_STRING, -1},  // 2
    {DT_STRING, -1},  // FT_MENU_ITEMS
    {DT_INT, 4},      // FT_MENU_SELECTION
    {-1, -1},         // FT_RANGE_LO
    {-1, -1},         // FT_RANGE_HI
    {DT_STRING, -1},  // FT_ENUM_LIST
    {DT_STRING, 0},   // FT_FILE_EXTENSION
    {DT_BOOL, 1},     // FT_IGNORE_PROGRAM_CHANGE
    {DT_BOOL, 1},     // FT_PRIVATE
    {DT_INT, 4},      // FT_AUTOMATION
    {DT_STRING, -1},  // FT_AUTOMATION_SYSEX
    {-1, -1},         // FT_DEFAULT
    {DT_BOOL, 1},     // FT_GRAB
    {DT_FLOAT, 4},    // FT_NORMALIZED
    {DT_BOOL, 1},     // 16
};

constexpr int32_t kFieldCount = static_cast<int32_t>(sizeof(kFields) / sizeof(kFields[0]));

}  // namespace

int32_t parameter_field_datatype(int32_t field) {
  return field >= 0 && field < kFieldCount ? kFields[field].datatype : -1;
}

int32_t parameter_field_size(int32_t field) {
  return field >= 0 && field < kFieldCount ? kFields[field].size : -1;
}

PinTexts::PinTexts(CStringView name, CStringView defaultText, CStringView extra, CStringView hint,
                   CStringView hostConnect) {
  const CStringView texts[kCount] = {name, defaultText, extra, hint, hostConnect};
  assign(texts);
}

// The copy is deep: assign builds a separate block from views into the other object's texts.
PinTexts& PinTexts::operator=(const PinTexts& other) {
  if (this == &other) return *this;
  const CStringView texts[kCount] = {other.get(kName), other.get(kDefault), other.get(kExtra),
                                     other.get(kHint), other.get(kHostConnect)};
  assign(texts);
  return *this;
}

void PinTexts::set(Field f, CStringView text) {
  // The new block is built from the old one's texts (and `text`, which may lie in it) before the
  // old one goes.
  const PinTexts old = std::move(*this);
  CStringView texts[kCount] = {old.get(kName), old.get(kDefault), old.get(kExtra), old.get(kHint),
                               old.get(kHostConnect)};
  texts[f] = text;
  assign(texts);
}

// Packs the texts as kCount end offsets followed by the characters, back to back without
// terminators. Name "Gain" and default "0" with the rest empty give the ends 4, 5, 5, 5, 5; a text
// starts where the previous one ends, the first at 0.
void PinTexts::assign(const CStringView (&texts)[kCount]) {
  size_t total = 0;
  for (const CStringView& t : texts) total += t.size();
  // A null block stands for texts that are all empty, so such pins need no allocation.
  if (total == 0) {
    block_.reset();
    return;
  }
  // The offsets are 32-bit counts of characters, and a larger total would wrap them.
  if (total > UINT32_MAX) throw std::length_error("pin texts too long");
  std::unique_ptr<unsigned char[]> block(
      new unsigned char[kCount * sizeof(uint32_t) + total * sizeof(char16_t)]);
  uint32_t end = 0;
  auto* chars = reinterpret_cast<char16_t*>(block.get() + kCount * sizeof(uint32_t));
  for (int i = 0; i < kCount; ++i) {
    std::copy(texts[i].begin(), texts[i].end(), chars + end);
    end += static_cast<uint32_t>(texts[i].size());
    std::memcpy(block.get() + i * sizeof(uint32_t), &end, sizeof end);
  }
  // The old block is replaced only after copying, since the views may point into it; a throw
  // further up leaves block_ as it was.
  block_ = std::move(block);
}

// With PF_HOST_CONNECTED set, the name is stored a second time as the host-connect text; otherwise
// that text stays empty.
InterfaceObject::InterfaceObject(void* variable, CString name, PlugDirection direction,
                                 PlugDatatype datatype, CString defaultText, CString extraText,
                                 int32_t flags, CString hint, float** buffer)
    : variable_(variable),
      buffer_(buffer),
      texts_(name, defaultText, extraText, hint,
             (flags & PF_HOST_CONNECTED) ? CStringView(name) : CStringView()),
      direction_(direction),
      flags_(flags),
      datatype_(datatype) {
  applyNonLinearRule();
}

InterfaceObject::InterfaceObject(int32_t index, CString name, PlugDirection direction,
                                 PlugDatatype datatype, CString defaultText, CString extraText,
                                 int32_t flags, CStringView notes)
    : texts_(name, defaultText, extraText, {}, {}),
      direction_(direction),
      flags_(flags),
      datatype_(datatype),
      plugId_(index) {
  if (!notes.empty() && notes.front() == u'{') {
    // The lengths 15 and 14 cover the tags including their braces. Only the start of the notes is
    // compared, so whatever follows a tag is ignored.
    if (notes.substr(0, 15) == u"{FT_SHORT_NAME}") {
      parameterField_ = FT_SHORT_NAME;
    } else if (notes.substr(0, 14) == u"{FT_ENUM_LIST}") {
      parameterField_ = FT_ENUM_LIST;
    }
  }
  applyNonLinearRule();
}

// A DT_VOLTS input that states neither linear nor non-linear becomes non-linear; if either flag is
// present, the flags stay as given.
void InterfaceObject::applyNonLinearRule() {
  if (direction_ == DR_IN && datatype_ == DT_VOLTS &&
      (flags_ & (PF_LINEAR_INPUT | PF_NONLINEAR_INPUT)) == 0) {
    flags_ |= PF_NONLINEAR_INPUT;
  }
}

bool InterfaceObject::hasAutoEnumList() const {
  if (datatype_ != DT_ENUM) return false;
  if (isGuiPlug()) return testFlags(PF_AUTO_ENUM_LIST);
  // The whole extra text must equal the marker; a list that merely contains it does not count.
  return texts_.get(PinTexts::kExtra) == u"{AUTO}";
}

CString InterfaceObject::getUnitText() const {
  return datatype_ == DT_VOLTS ? CString(u"Volts") : CString();
}
