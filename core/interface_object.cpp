#include "core/interface_object.h"

namespace {

struct FieldInfo {
  int32_t datatype;
  int32_t size;
};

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

InterfaceObject::InterfaceObject(void* variable, CString name, PlugDirection direction,
                                 PlugDatatype datatype, CString defaultText, CString extraText,
                                 int32_t flags, CString hint, float** buffer)
    : variable_(variable),
      direction_(direction),
      hint_(std::move(hint)),
      name_(std::move(name)),
      default_(std::move(defaultText)),
      extraText_(std::move(extraText)),
      flags_(flags),
      datatype_(datatype),
      buffer_(buffer) {
  if (flags_ & PF_HOST_CONNECTED) hostConnectName_ = name_;
  applyNonLinearRule();
}

InterfaceObject::InterfaceObject(int32_t index, CString name, PlugDirection direction,
                                 PlugDatatype datatype, CString defaultText, CString extraText,
                                 int32_t flags, CStringView notes)
    : direction_(direction),
      name_(std::move(name)),
      default_(std::move(defaultText)),
      extraText_(std::move(extraText)),
      flags_(flags),
      datatype_(datatype),
      plugId_(index) {
  if (!notes.empty() && notes.front() == u'{') {
    if (notes.substr(0, 15) == u"{FT_SHORT_NAME}") {
      parameterField_ = FT_SHORT_NAME;
    } else if (notes.substr(0, 14) == u"{FT_ENUM_LIST}") {
      parameterField_ = FT_ENUM_LIST;
    }
  }
  applyNonLinearRule();
}

void InterfaceObject::applyNonLinearRule() {
  if (direction_ == DR_IN && datatype_ == DT_VOLTS &&
      (flags_ & (PF_LINEAR_INPUT | PF_NONLINEAR_INPUT)) == 0) {
    flags_ |= PF_NONLINEAR_INPUT;
  }
}

bool InterfaceObject::hasAutoEnumList() const {
  if (datatype_ != DT_ENUM) return false;
  if (isGuiPlug()) return testFlags(PF_AUTO_ENUM_LIST);
  return extraText_ == u"{AUTO}";
}

CString InterfaceObject::getUnitText() const {
  return datatype_ == DT_VOLTS ? CString(u"Volts") : CString();
}
