/*
 * Presents a hosted VST plug-in's parameters, and some the host adds for programs and patch
 * commands, through one interface whose field values travel as raw bytes. parameter_vst keeps no
 * value of its own: it reads and writes the plug-in through its owner, holds a controller
 * assignment shared with the audio side, and passes writes on to the owner's clients.
 * VstHostParameter turns reads and writes into calls of the owner's program functions.
 * VstParameterIterator walks both groups as one sequence, using the position as the parameter
 * handle.
 */
#include "hosting/parameter_vst.h"

#include <algorithm>
#include <cstring>

#include "core/conversion.h"
#include "core/plug_types.h"
#include "gui_modules/dlg_assign_controller.h"
#include "hosting/ctl_vst_plugin.h"
#include "hosting/ug_vst_plugin.h"
#include "hosting/vst_hosted_plugin.h"

namespace {

// Writes two bytes for each UTF-16 unit and no terminator: "AB" gives 4 bytes. text_size must
// follow the same rule.
void put_text(std::vector<uint8_t>* out, CStringView text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  out->assign(bytes, bytes + 2 * text.size());
}

template <class T>
void put_value(std::vector<uint8_t>* out, T value) {
  out->resize(sizeof value);
  std::memcpy(out->data(), &value, sizeof value);
}

// Bytes beyond the size of the value are ignored; with too few, or a null pointer, it returns
// false and leaves the value as it was.
template <class T>
bool read_value(const void* bytes, int32_t size, T& value) {
  if (!bytes || size < static_cast<int32_t>(sizeof value)) return false;
  std::memcpy(&value, bytes, sizeof value);
  return true;
}

// An odd last byte is dropped: 5 bytes give 2 characters. Copying avoids any demand on the
// alignment of the bytes.
CString read_text(const void* bytes, int32_t size) {
  if (!bytes || size < 2) return {};
  CString text(static_cast<size_t>(size) / 2, u'\0');
  std::memcpy(text.data(), bytes, text.size() * 2);
  return text;
}

int32_t text_size(CStringView text) { return static_cast<int32_t>(2 * text.size()); }

}  // namespace

// ---------------------------------------------------------------------------- parameter_vst

parameter_vst::parameter_vst(Ctl_VST_Plugin* owner, int32_t index,
                             VstControllerAssignment* assignment)
    : owner_(owner), assignment_(assignment), index_(index) {}

int32_t parameter_vst::canBeAutomated(bool* out) {
  *out = isAutomatable();
  return 0;
}

int32_t parameter_vst::isPolyphonic(bool* out) {
  *out = false;
  return 0;
}

int32_t parameter_vst::getFlag3(bool* out) {
  *out = false;
  return 0;
}

int32_t parameter_vst::isPrivate(bool* out) {
  *out = false;
  return 0;
}

int32_t parameter_vst::getHandle(int32_t* out) {
  *out = index_;
  return 0;
}

// The value field is the plug-in's display text, hence a string; the number behind it travels as
// FT_NORMALIZED.
int32_t parameter_vst::getFieldType(int32_t field, int32_t* out) {
  *out = field == FT_VALUE ? DT_STRING : parameter_field_datatype(field);
  return 0;
}

// Sizes here must match what getField writes for the same field, so a change to one needs the same
// change in the other.
int32_t parameter_vst::getFieldSize(int32_t field, int32_t, int32_t* out) {
  switch (field) {
    case FT_VALUE: *out = text_size(getDisplayText()); break;
    case FT_SHORT_NAME:
    case FT_LONG_NAME: *out = text_size(getName()); break;
    case FT_MENU_ITEMS: *out = text_size(kMenuItems); break;
    case FT_ENUM_LIST: *out = 0; break;
    case FT_RANGE_LO:
    case FT_RANGE_HI:
    case FT_DEFAULT: *out = 4; break;
    default: *out = parameter_field_size(field); break;
  }
  return 0;
}

int32_t parameter_vst::getField(int32_t field, int32_t, std::vector<uint8_t>* out) {
  out->clear();
  switch (field) {
    case FT_VALUE: put_text(out, getDisplayText()); break;
    case FT_SHORT_NAME:
    case FT_LONG_NAME: put_text(out, getName()); break;
    // The text without a terminating zero, as every text crosses: a zero would become part of
    // the menu's last entry.
    case FT_MENU_ITEMS: put_text(out, kMenuItems); break;
    case FT_MENU_SELECTION: put_value(out, int32_t{0}); break;
    case FT_RANGE_LO: put_value(out, 0.0f); break;
    case FT_RANGE_HI: put_value(out, 1.0f); break;
    case FT_IGNORE_PROGRAM_CHANGE:
    case FT_PRIVATE:
    case FT_GRAB:
    case FT_FIELD_16: out->push_back(0); break;
    // -1 stands for no controller assigned.
    case FT_AUTOMATION: put_value(out, getController()); break;
    // A fixed middle value; the plug-in is not asked for a default.
    case FT_DEFAULT: put_value(out, 0.5f); break;
    case FT_NORMALIZED: put_value(out, getValue()); break;
    default: break;  // FT_ENUM_LIST and FT_FILE_EXTENSION are empty; the others have none
  }
  return 0;
}

// Acts on the three fields that have an effect, then passes the bytes on to the clients unchanged.
// A value too short to read returns early, so it neither changes anything nor reaches the clients.
// The result is 0 in each case.
int32_t parameter_vst::setField(int32_t field, int32_t, const void* bytes, int32_t size) {
  switch (field) {
    case FT_MENU_SELECTION: {
      int32_t choice = 0;
      if (!read_value(bytes, size, choice)) return 0;
      // Edit opens the assignment dialog for this parameter, without an owner window when there is
      // no document. Clear does nothing when no controller is assigned, so the document is not
      // marked as modified for it.
      if (choice == kMenuEdit) {
        IDocument* doc = owner_->GetDocument();
        dlg_assign_controller::Run(doc ? doc->GetDialogOwner() : nullptr, owner_, this);
      } else if (choice == kMenuClear && getController() != -1) {
        setController(-1);
        // The controller cell shows the assignment: it hears of the change too.
        const int32_t none = -1;
        owner_->notifyClients(index_, FT_AUTOMATION, &none, 4);
      }
      break;
    }
    case FT_AUTOMATION: {
      int32_t id = -1;
      if (!read_value(bytes, size, id)) return 0;
      setController(id);
      break;
    }
    case FT_NORMALIZED: {
      float value = 0.0f;
      if (!read_value(bytes, size, value)) return 0;
      setValue(value);
      // Read back after the value is set, because the text comes from the plug-in. Clients hear
      // the new text first and the number from the common notification below.
      const CString display = getDisplayText();
      owner_->notifyClients(index_, FT_VALUE, display.data(), text_size(display));
      break;
    }
    default: break;  // echoed only
  }
  owner_->notifyClients(index_, field, bytes, size);
  return 0;
}

bool parameter_vst::isAutomatable() { return owner_->Plugin().canBeAutomated(index_); }

int32_t parameter_vst::getController() const {
  // Relaxed order is enough for a single number that guards no other data.
  return assignment_->controller.load(std::memory_order_relaxed);
}

void parameter_vst::setController(int32_t id) {
  // Stored before the notification is sent, so that the audio object finds the new assignment when
  // it reads again.
  assignment_->controller.store(id, std::memory_order_relaxed);
  owner_->SetModified();
  // The audio object reads the assignments again when this notification reaches it.
  owner_->SendUiNotify(UN_ASSIGNMENTS_CHANGED, 0);
}

CString parameter_vst::getDisplayText() { return owner_->Plugin().getParameterDisplay(index_); }

CString parameter_vst::getName() { return owner_->Plugin().getParameterName(index_); }

float parameter_vst::getValue() { return owner_->Plugin().parameter(index_); }

void parameter_vst::setValue(float value) { owner_->Plugin().setParameter(index_, value); }

// The text is taken as the normalized number itself, not as the plug-in's display text: "0.25"
// sets 0.25. No range is enforced here.
void parameter_vst::setValueFromText(CStringView text) {
  setValue(static_cast<float>(string_to_double(text)));
}

// Sends the plug-in's present number and text to the clients without writing anything, for values
// that changed by a way other than setField.
void parameter_vst::refresh() {
  const float value = getValue();
  owner_->notifyClients(index_, FT_NORMALIZED, &value, 4);
  const CString display = getDisplayText();
  owner_->notifyClients(index_, FT_VALUE, display.data(), text_size(display));
}

// Scales by 127 × 128 = 16256: a value of 8192 gives about 0.504, 16256 gives exactly 1.0, and
// 16383 would give about 1.008.
void parameter_vst::applyControllerValue(VstHostedPlugin& plugin,
                                         VstControllerAssignment& assignment) {
  // A 14-bit value above 127 × 128 would give more than 1.0: held there.
  const float value = std::min(static_cast<float>(assignment.value) / 16256.0f, 1.0f);
  plugin.setParameter(assignment.index, value);
  // Set after the parameter, with release order, so a thread that sees the flag with acquire order
  // also sees what was written before it.
  assignment.changed.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------- VstHostParameter

CStringView VstHostParameter::Name(int32_t handle) {
  // The order of the names must follow the handles, since the distance from kFirstHandle is the
  // index: kFirstHandle + 1 is "ProgramName". A handle outside the range gives an empty name.
  static constexpr const char16_t* kNames[kCount] = {
      u"Program", u"ProgramName", u"ProgramNamesList", u"MidiChannelIn", u"PatchCommands"};
  const int32_t at = handle - kFirstHandle;
  return at >= 0 && at < kCount ? CStringView(kNames[at]) : CStringView();
}

int32_t VstHostParameter::canBeAutomated(bool* out) {
  *out = false;
  return 0;
}

int32_t VstHostParameter::isPolyphonic(bool* out) {
  *out = false;
  return 0;
}

int32_t VstHostParameter::getFlag3(bool* out) {
  *out = false;
  return 0;
}

int32_t VstHostParameter::isPrivate(bool* out) {
  *out = true;
  return 0;
}

int32_t VstHostParameter::getHandle(int32_t* out) {
  *out = handle_;
  return 0;
}

int32_t VstHostParameter::getFieldType(int32_t field, int32_t* out) {
  if (field == FT_VALUE)
    *out = handle_ == kProgramName || handle_ == kProgramNamesList ? DT_STRING : DT_INT;
  else
    *out = parameter_field_datatype(field);
  return 0;
}

// For texts and values the size is found by building the field with getField, so the two cannot
// follow different rules.
int32_t VstHostParameter::getFieldSize(int32_t field, int32_t voice, int32_t* out) {
  switch (field) {
    case FT_VALUE:
    case FT_SHORT_NAME:
    case FT_LONG_NAME:
    case FT_ENUM_LIST: {
      std::vector<uint8_t> value;
      getField(field, voice, &value);
      *out = static_cast<int32_t>(value.size());
      break;
    }
    default: *out = parameter_field_size(field); break;
  }
  return 0;
}

int32_t VstHostParameter::getField(int32_t field, int32_t, std::vector<uint8_t>* out) {
  out->clear();
  switch (field) {
    case FT_VALUE:
      switch (handle_) {
        case kProgram: put_value(out, owner_->GetCurrentProgram()); break;
        case kProgramName: put_text(out, owner_->GetCurrentProgramName()); break;
        case kProgramNamesList: put_text(out, owner_->GetProgramNamesText()); break;
        // The remaining handles keep no value to read back, so they report 0.
        default: put_value(out, int32_t{0}); break;
      }
      break;
    case FT_SHORT_NAME:
    case FT_LONG_NAME: put_text(out, Name(handle_)); break;
    case FT_ENUM_LIST: put_text(out, kPatchCommandList); break;
    case FT_NORMALIZED: put_value(out, 0.0f); break;
    case FT_FIELD_16: out->push_back(1); break;
    default: break;  // FT_FILE_EXTENSION is empty; the others have none
  }
  return 0;
}

// The field is ignored: a write to any of them is taken as the value. A number that is too short
// changes nothing, and the result is 0 even then.
int32_t VstHostParameter::setField(int32_t, int32_t, const void* bytes, int32_t size) {
  int32_t number = 0;
  switch (handle_) {
    case kProgram:
      if (!read_value(bytes, size, number)) break;
      // Programs count from 0, so with 16 programs the numbers 0 to 15 are taken.
      if (number >= 0 && number < owner_->GetProgramCount()) {
        owner_->SetCurrentProgram(number);
      } else {
        // Refused: the control that wrote it hears the program there is.
        owner_->notifyHostParameter(kProgram, FT_VALUE);
      }
      break;
    // Fewer than two bytes read as an empty text, which is then set as the name.
    case kProgramName: owner_->SetCurrentProgramName(read_text(bytes, size)); break;
    case kPatchCommands:
      if (read_value(bytes, size, number)) owner_->RunPatchCommand(number);
      break;
    default: break;  // 10002 and 10003 take nothing
  }
  return 0;
}

// ---------------------------------------------------------------------------- iterator

int32_t VstParameterIterator::release() {
  // The iterator must have been made with new and must not be used after this call.
  delete this;
  return 0;
}

int32_t VstParameterIterator::first() {
  // A plug-in without parameters starts at once on the first host parameter, as 0 is then already
  // past its last one.
  position_ = 0;
  skipToHostParameters();
  return 0;
}

int32_t VstParameterIterator::next() {
  // -1 marks the end and is kept by further calls; only first() starts again.
  if (position_ == -1) return 0;
  if (position_ >= VstHostParameter::kFirstHandle + VstHostParameter::kCount - 1) {
    position_ = -1;
    return 0;
  }
  ++position_;
  skipToHostParameters();
  return 0;
}

void VstParameterIterator::skipToHostParameters() {
  // Jumps the gap between the two handle ranges: with 3 plug-in parameters the positions run 0, 1,
  // 2 and then kFirstHandle.
  if (position_ >= owner_->ParameterCount() && position_ < VstHostParameter::kFirstHandle)
    position_ = VstHostParameter::kFirstHandle;
}

int32_t VstParameterIterator::isDone(bool* out) {
  *out = position_ == -1;
  return 0;
}

int32_t VstParameterIterator::current(IGuiHostParameter** out) {
  *out = nullptr;
  // At the end the caller gets the null stored above, and the owner is not asked.
  if (position_ != -1) owner_->getParameter(position_, out);
  return 0;
}
