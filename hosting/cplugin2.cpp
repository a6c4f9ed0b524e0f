/*
 * Hosts the panel half of a plug-in module and carries opcodes both ways. Calls to the module
 * leave through dispatchGui; its calls back enter at sdk2_gui_host_entry and are answered by
 * Sdk2GuiHostCallback. Pins are named by position, and panel objects by a handle number or by the
 * address of their record, both kept in panels_. Setup makes the module object, and until then
 * dispatches return 0. The panel width that the module reports through a callback decides whether
 * a panel is built at all.
 */
#include "hosting/cplugin2.h"

#include <algorithm>
#include <cstring>

#include "core/conversion.h"
#include "core/gui_pin_values.h"
#include "core/line.h"
#include "core/panel_bridge.h"
#include "core/plug4.h"
#include "core/plug_description.h"
#include "core/plugin_folders.h"
#include "core/value_binding.h"
#include "engine/message_stream.h"
#include "gui/paint_object.h"
#include "gui/skin.h"
#include "gui/visual_ob.h"
#include "gui/wnd_ob.h"
#include "hosting/foreign_bounds.h"
#include "hosting/module_info_plugin.h"
#include "hosting/sdk2_text.h"
#include "platform/ui/cairo_functions.h"
#include "platform/ui/dc.h"

TW_IMPLEMENT_SERIAL(CPlugin2, CPlugin, 1)

namespace {

// Bytes of an "sdk" message to the audio part at most.
constexpr intptr_t kMaxMessage = 16384;
// Panel flags a module's option bit 0 gives the parent.
constexpr uint32_t kParentFlagsOption = VO_SIZABLE_X | VO_SIZABLE_Y;

// A point as the module passes it: two 32-bit integers.
struct ModulePoint {
  // The module's pointer is cast straight to this struct, so the size and order of the two fields
  // must stay as they are.
  int32_t x, y;
};

}  // namespace

CDocOb* create_CPlugin2(Module_Info* type) { return new CPlugin2(type); }

// The module knows only this plain function; the host pointer in its descriptor leads back to the
// object that owns it. A null descriptor or host is answered with 0.
intptr_t sdk2_gui_host_entry(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                             void* pointer, float option) {
  auto* d = static_cast<sdk2::Sdk2GuiDescriptor*>(descriptor);
  auto* host = d ? static_cast<CPlugin2*>(d->host) : nullptr;
  return host ? host->Sdk2GuiHostCallback(opcode, index, value, pointer, option) : 0;
}

CPlugin2::CPlugin2() : hasOwnerDrawn(this, false) {}
CPlugin2::CPlugin2(IModuleType* type) : CPlugin(type), hasOwnerDrawn(this, false) {}

CPlugin2::~CPlugin2() {
  // Idle calls end first, so that none can reach the module after it has been told to close.
  if (idling_) StopIdle();
  dispatchGui(sdk2::kGuiClose);
}

// The one way into the module. An exception thrown there is caught and sets failed_, and from then
// on each call returns 0 without entering the module. Callers therefore see 0 both as a plain
// answer and as "not available".
intptr_t CPlugin2::dispatchGui(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                               float option) {
  if (!guiDescriptor_ || !guiDescriptor_->dispatcher || failed_) return 0;
  try {
    return guiDescriptor_->dispatcher(guiDescriptor_, opcode, index, value, pointer, option);
  } catch (...) {
    failed_ = true;
    return 0;
  }
}

// ---------------------------------------------------------------------------- document

void CPlugin2::Serialize(CArchive& ar) {
  CPlugin::Serialize(ar);
  // The base part comes first and the edges follow as left, top, right, bottom; this order is the
  // stored layout, so changing it would misread existing documents.
  ar >> panelRect_.left >> panelRect_.top >> panelRect_.right >> panelRect_.bottom;
}

void CPlugin2::Setup(bool loaded) {
  CPlugin::Setup(loaded);
  openGuiModule(loaded ? 1 : 0);
}

// Makes the module object once; a second call or a type that is not a Module_Info_Plugin changes
// nothing. The argument is 1 for a loaded document and 0 for a new module.
void CPlugin2::openGuiModule(int32_t argument) {
  auto* info = dynamic_cast<Module_Info_Plugin*>(GetModuleType());
  if (!info || guiDescriptor_) return;
  guiDescriptor_ = info->makeModuleObject(this, &sdk2_gui_host_entry);
  // Sent only after guiDescriptor_ is assigned, since dispatchGui drops calls while it is null.
  if (guiDescriptor_) dispatchGui(sdk2::kGuiOpen, argument & 0xFF);
}

DocRect CPlugin2::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CPlugin::GetPlacement(viewKind);
}

void CPlugin2::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind != kPanelView) return CPlugin::SetPlacement(viewKind, rect);
  // An unchanged rectangle sends no notification, so a listener that sets the same place again
  // does not start another round.
  if (rect == panelRect_) return;
  panelRect_ = rect;
  notify(DN_PLACEMENT, kPanelView);
}

void CPlugin2::BuildPanelView(CVisualOb* view, PanelHandleMap* handles) {
  // A width of 0 means the module has reported no panel size, so it gets nothing on the panel;
  // other kinds of view are still built by the base class.
  if (view && view->GetViewType() == kPanelView && panelWidth_ == 0) return;
  CPlugin::BuildPanelView(view, handles);
}

void CPlugin2::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  if (panelWidth_ <= 0 || !view) return;
  // Bit 1 of the options keeps the controls off every view but the panel, and bit 0 makes the
  // parent sizable. With options 3, a panel view gets a sizable parent and the controls, while
  // another view gets neither.
  if (view->GetViewType() != kPanelView && (guiOptions_ & 2)) return;
  // Inside a frame the panel joins the frame's group (beside the title), as other controls do.
  PanelBridge* bridge = panel_bridge();
  CVisualOb* parent = bridge ? bridge->controlsHolder(view) : view;
  if (guiOptions_ & 1) parent->SetFlag(kParentFlagsOption, true);
  createPanelObject(parent);
}

void CPlugin2::OnMessage(int32_t messageId, std::span<const uint8_t> payload) {
  if (messageId != msg_id::sdk) {
    CPlugin::OnMessage(messageId, payload);
    return;
  }
  // The payload is a 4-byte id, a 4-byte size and then the bytes, the same layout that sendToAudio
  // writes. A payload of 12 bytes may claim a size of up to 4; a claim of 5 is dropped. The module
  // gets a pointer into the payload itself, not a copy.
  if (payload.size() < 8) return;
  int32_t id = 0, size = 0;
  std::memcpy(&id, payload.data(), 4);
  std::memcpy(&size, payload.data() + 4, 4);
  if (size < 0 || static_cast<size_t>(size) > payload.size() - 8) return;  // count must fit
  dispatchGui(sdk2::kGuiAudioMessage, size, id, const_cast<uint8_t*>(payload.data() + 8));
}

bool CPlugin2::onIdle() {
  if (dispatchGui(sdk2::kGuiIdle) != 0) return true;
  // Returning false ends the idle calls without StopIdle, so the flag must be cleared here;
  // otherwise a later kGuiHostIdle would take them for running and not start them again. A module
  // that has failed answers 0 and so drops out this way too.
  idling_ = false;
  return false;
}

// ---------------------------------------------------------------------------- panel objects

void* CPlugin2::handleOf(CVisualOb* object) {
  // A handle is the slot's index plus one, so the first object gets 1 and null never names an
  // object. Slots are not removed when an object closes, which keeps the later handles valid.
  for (size_t i = 0; i < panels_.size(); ++i)
    if (panels_[i].object == object) return reinterpret_cast<void*>(i + 1);
  void* handle = reinterpret_cast<void*>(panels_.size() + 1);
  // The record is allocated on its own because the module is given its address, which must not
  // move when the vector grows.
  panels_.push_back({object, std::make_unique<sdk2::PanelRecord>(sdk2::PanelRecord{0, 0, handle})});
  return handle;
}

CVisualOb* CPlugin2::objectOf(const void* handle) const {
  const auto n = reinterpret_cast<uintptr_t>(handle);
  // With three slots, 1 to 3 are looked up while 0 and 4 give null; a slot whose object has closed
  // gives null as well.
  return n >= 1 && n <= panels_.size() ? panels_[n - 1].object : nullptr;
}

CVisualOb* CPlugin2::objectOfRecord(const void* record) const {
  // Only addresses are compared and the module's pointer is never read through, so an unknown one
  // simply finds nothing.
  for (const Panel& p : panels_)
    if (p.record.get() == record) return p.object;
  return nullptr;
}

sdk2::PanelRecord* CPlugin2::recordOf(CVisualOb* object) {
  // Gives the object a slot if it has none, then refreshes the record, so the module sees the
  // present width and height at each call. The object must not be null, as its rectangle is read.
  const auto n = reinterpret_cast<uintptr_t>(handleOf(object));
  sdk2::PanelRecord* record = panels_[n - 1].record.get();
  const ui::Rect r = object->GetRect();
  *record = {r.width(), r.height(), reinterpret_cast<void*>(n)};
  return record;
}

void CPlugin2::paint(CVisualOb* object, ui::DeviceContext& dc) {
  sdk2::PanelRecord* record = recordOf(object);
  // The drawing is clipped to the object's size, and the state is saved both in the device context
  // and in cairo, so whatever the module changes is undone. Since dispatchGui catches exceptions,
  // both restores run even when the module throws.
  dc.save();
  dc.intersectClip({0, 0, record->width, record->height});
  cairo_t* cr = dc.native();
  ui::cairo_save(cr);
  dispatchGui(sdk2::kGuiPaint, reinterpret_cast<intptr_t>(cr), 0, record);
  ui::cairo_restore(cr);
  dc.restore();
}

void CPlugin2::mouse(int32_t opcode, CVisualOb* object, uint32_t flags, int32_t x, int32_t y) {
  // The position takes up index and value, which leaves only the float parameter for the key
  // flags. Their bits are copied and not converted: flags 5 does not arrive as 5.0, and the module
  // has to copy the bits back.
  sdk2::PanelRecord* record = recordOf(object);
  float keyFlags = 0.0f;
  std::memcpy(&keyFlags, &flags, 4);  // the key flags word, bit for bit
  dispatchGui(opcode, x, y, record, keyFlags);
}

void CPlugin2::onLButtonDown(CVisualOb* o, uint32_t f, int32_t x, int32_t y) {
  mouse(sdk2::kGuiMouseDown, o, f, x, y);
}
void CPlugin2::onLButtonUp(CVisualOb* o, uint32_t f, int32_t x, int32_t y) {
  mouse(sdk2::kGuiMouseUp, o, f, x, y);
}
void CPlugin2::onMouseMove(CVisualOb* o, uint32_t f, int32_t x, int32_t y) {
  mouse(sdk2::kGuiMouseMove, o, f, x, y);
}

void CPlugin2::onVisualOpened(CVisualOb* object) {
  dispatchGui(sdk2::kGuiPanelOpened, 0, 0, recordOf(object));
}

void CPlugin2::onVisualClosed(CVisualOb* object) {
  // The module is told while the slot still holds the object. After the slot is cleared, recordOf
  // would no longer find it and would make a new one.
  dispatchGui(sdk2::kGuiPanelClosed, 0, 0, recordOf(object));
  for (Panel& p : panels_)
    if (p.object == object) p.object = nullptr;  // its handle answers nothing from now on
}

// ---------------------------------------------------------------------------- pins

IPlug* CPlugin2::pinAt(intptr_t index) {
  // The index is compared at full width before it is narrowed, so a huge value cannot wrap round
  // to a valid position.
  return index >= 0 && index < GetPlugCount() ? GetPlug(static_cast<int32_t>(index)) : nullptr;
}

int32_t CPlugin2::positionOf(const IPlug* pin) {
  for (int32_t i = 0; i < GetPlugCount(); ++i)
    if (GetPlug(i) == pin) return i;
  return -1;
}

void CPlugin2::OnConnect(CLine2* connection) {
  if (!connection) return;
  // Both ends are tried because either may belong to this module; a pin of another module has
  // position -1 and is skipped. A line between two pins of this module is reported twice, once for
  // each.
  for (IPlug* end : {connection->GetFrom(), connection->GetTo()})
    if (const int32_t n = positionOf(end); n >= 0) dispatchGui(sdk2::kGuiConnected, n);
}

void CPlugin2::OnDisconnect(IPlug* pin) {
  if (const int32_t n = positionOf(pin); n >= 0) dispatchGui(sdk2::kGuiDisconnected, n);
}

void CPlugin2::onControlUpdate(generic_control* control) {
  // The base class handles the update first, then the module learns the position of the first pin
  // that owns the control.
  CPlugin::onControlUpdate(control);
  for (int32_t i = 0; i < GetPlugCount(); ++i)
    if (GetPlug(i)->getGuiControl() == control) {
      dispatchGui(sdk2::kGuiPinChanged, i);
      return;
    }
}

void CPlugin2::onVariableChanged(generic_variable* variable) {
  CPlugin::onVariableChanged(variable);
  for (int32_t i = 0; i < GetPlugCount(); ++i)
    if (GetPlug(i)->getGuiVariable() == variable) {
      dispatchGui(sdk2::kGuiPinChanged, i);
      return;
    }
}

bool CPlugin2::pinIsCp1252(IPlug* pin) { return pin && pin->testFlag0x4000000(); }

// A GUI output is read from its variable; when that yields no text, and for all other pins, the
// pin's own value text is used.
CString CPlugin2::pinText(IPlug* pin) {
  if (pin->isGuiPlug() && pin->getDirection() == DR_OUT)
    if (generic_feature* v = pin->getGuiVariable()) {
      CString text;
      if (gui_variable_text(v, pin->getDatatype(), text)) return text;
    }
  return pin->getValueText();
}

// A GUI pin with a variable gets the text converted to its datatype; any other pin takes it as its
// default.
void CPlugin2::setPinText(IPlug* pin, const CString& text) {
  if (pin->isGuiPlug()) {
    if (generic_feature* v = pin->getGuiVariable()) {
      set_gui_variable_from_text(v, pin->getDatatype(), text);
      return;
    }
  }
  pin->setDefault(text);
}

void CPlugin2::setPinList(IPlug* pin, const CString& list) {
  if (!pin->isGuiPlug()) return;
  const int32_t datatype = pin->getDatatype();
  if (pin->getDirection() == DR_IN) {
    // A list choice's input: the list of the value its control shows.
    auto* control = dynamic_cast<control_std<short, MetaData_enum>*>(pin->getGuiControl());
    if (datatype == DT_ENUM && control && control->isAttached())
      control->typedVariable()->getMetaData().setEnumList(list);
    return;
  }
  // An output owns its variable, so the list is set there directly. For DT_ENUM it holds the
  // choices and for DT_STRING the file extension; other datatypes ignore it.
  generic_feature* variable = pin->getGuiVariable();
  if (datatype == DT_ENUM) {
    if (auto* v = dynamic_cast<variable_base<short, MetaData_enum>*>(variable))
      v->getMetaData().setEnumList(list);
  } else if (datatype == DT_STRING) {
    if (auto* v = dynamic_cast<variable_base<CString, MetaData_filename>*>(variable))
      v->getMetaData().setFileExtension(list);
  }
}

intptr_t CPlugin2::addPin(intptr_t datatype, intptr_t direction, const char* name) {
  if (datatype < 0 || datatype > DT_BLOB) return 0;
  if (GetPlugCount() >= foreign_bounds::kGuiPinsPerModule) return 0;
  // Direction 1 makes an input and 0 an output; any other number, such as 2, makes an output that
  // is also marked.
  const bool marked = direction != 0 && direction != 1;
  const int32_t dir = direction == 1 ? DR_IN : DR_OUT;
  auto* base = new PlugDescriptionSelfContained(
      GetPlugCount(),
      text::from_utf8(std::string_view(name ? name : "", sdk2text::bounded_length(name))),
      static_cast<int32_t>(datatype), dir, marked);
  auto* pin = new CPlugSdk2Dynamic(this, base);
  pin->addDecorator(new Plug_decorator_sdk2);
  AddPlug(pin);
  pin->setup(false);
  return 0;
}

intptr_t CPlugin2::sendToAudio(intptr_t size, intptr_t id, const void* bytes) {
  // The size is checked before the buffer is made, and a null pointer is accepted only for an
  // empty message.
  if (size < 0 || size > kMaxMessage || (size > 0 && !bytes)) return 0;
  auto* info = dynamic_cast<Module_Info_Plugin*>(GetModuleType());
  IDocument* document = GetDocument();
  IDspMessageSink* sink = document ? document->GetDspMessageSink() : nullptr;
  if (!info || !sink) return 0;  // no engine runs: nothing to send to
  // The id and size take 8 bytes ahead of the data, so a message of 10 bytes travels as 18.
  std::vector<uint8_t> payload(8 + static_cast<size_t>(size));
  const auto id32 = static_cast<int32_t>(id);
  const auto size32 = static_cast<int32_t>(size);
  std::memcpy(payload.data(), &id32, 4);
  std::memcpy(payload.data() + 4, &size32, 4);
  if (size > 0) std::memcpy(payload.data() + 8, bytes, static_cast<size_t>(size));
  sink->sendToDsp(getHandle(), msg_id::sdk, payload.data(), static_cast<int32_t>(payload.size()));
  return 0;
}

// ---------------------------------------------------------------------------- host callback

intptr_t CPlugin2::Sdk2GuiHostCallback(int32_t opcode, intptr_t index, intptr_t value,
                                       void* pointer, float option) {
  using namespace sdk2;
  // The meaning of index, value and pointer changes with the opcode, so each case has to check the
  // ones it uses. Unknown opcodes are answered with 0.
  switch (opcode) {
    case kGuiHostRedraw: notify(DN_REDRAW, 0); return 0;
    case kGuiHostHandle: return getHandle();
    case kGuiHostSendToAudio: return sendToAudio(index, value, pointer);
    case kGuiHostPanelSize:
      // Each side may be 0 to 16384. A size outside this range is ignored and the earlier one
      // stays.
      if (index < 0 || value < 0 || index > 1 << 14 || value > 1 << 14) return 0;
      panelWidth_ = static_cast<int32_t>(index);
      panelHeight_ = static_cast<int32_t>(value);
      return 0;
    case kGuiHostOption0:
      // Only bit 0 changes here: options 2 become 3 for index 1 and stay 2 for index 0.
      // kGuiHostOptions replaces the whole word instead.
      guiOptions_ = index >= 1 ? (guiOptions_ | 1) : (guiOptions_ & ~1);
      return 0;
    case kGuiHostPinCount: return GetPlugCount();
    case kGuiHostSetText: {
      IPlug* pin = pinAt(index);
      if (!pin || !pointer) return 0;
      char16_t wide[sdk2text::kMaxModuleText + 1];
      const int32_t n = sdk2text::widen(static_cast<const char*>(pointer), pinIsCp1252(pin), wide,
                                        static_cast<int32_t>(std::size(wide)));
      setPinText(pin, CString(wide, static_cast<size_t>(n)));
      return 0;
    }
    case kGuiHostGetText: {
      IPlug* pin = pinAt(index);
      if (!pin) return 0;
      const CString text = pinText(pin);
      // UTF-8 needs at most three bytes for a UTF-16 unit, so four each and one for the end is
      // always enough: 3 units reserve 13 bytes. The reply is kept in a member because the module
      // gets its address, which holds until the next text is asked for.
      textReply_.assign(text.size() * 4 + 1, '\0');
      const int32_t n = sdk2text::narrow(text, pinIsCp1252(pin), textReply_.data(),
                                         static_cast<int32_t>(textReply_.size()));
      textReply_.resize(static_cast<size_t>(n));
      return reinterpret_cast<intptr_t>(textReply_.c_str());
    }
    case kGuiHostAddPin: return addPin(index, value, static_cast<const char*>(pointer));
    case kGuiHostFontInfo: {
      CVisualOb* object = objectOf(reinterpret_cast<void*>(index));
      auto* record = static_cast<int32_t*>(pointer);
      SkinInfo* skin = object ? object->GetSkin() : nullptr;
      const char* style = reinterpret_cast<const char*>(value);
      if (!skin || !record || !style) return 0;
      char16_t wide[64];
      const int32_t n = sdk2text::widen(style, false, wide, 64);
      CString name(wide, static_cast<size_t>(n));
      // Only ASCII letters are lowered before the lookup; other characters pass unchanged, since
      // tolower works on single bytes.
      std::transform(name.begin(), name.end(), name.begin(), [](char16_t c) {
        return c < 128 ? static_cast<char16_t>(std::tolower(c)) : c;
      });
      const SkinFontInfo* font = skin->GetFontInfo(name);
      if (!font) return 0;
      // The module's record must have room for five 32-bit integers, filled in this order.
      record[0] = font->size;
      record[1] = static_cast<int32_t>(font->colour);
      record[2] = font->background;
      record[3] = font->flags;
      record[4] = font->GetAverageCharSize().cy;
      return 0;
    }
    case kGuiHostWindowed: setWindowed(index != 0); return 0;
    case kGuiHostWindowHandle: {
      auto* window = dynamic_cast<CWndOb*>(objectOf(reinterpret_cast<void*>(index)));
      // The answer is the address of the ui::Window object, not the window system's own number for
      // it.
      return window ? reinterpret_cast<intptr_t>(window->GetWnd()) : 0;
    }
    case kGuiHostOptions: guiOptions_ = static_cast<int32_t>(index); return 0;
    case kGuiHostGetNumber: {
      IPlug* pin = pinAt(index);
      // A missing pin answers 1, while 0 means the call went through, so the module can tell the
      // two apart.
      if (!pin) return 1;
      if (!pointer) return 0;
      const CString text = pinText(pin);
      if (pin->getDatatype() == DT_FLOAT) {
        // Four bytes are written in both branches, a float or an integer by the pin's datatype,
        // and memcpy lets the target have any alignment.
        const float v = static_cast<float>(text::parse_double(text::ascii_for_parsing(text)));
        std::memcpy(pointer, &v, 4);
      } else {
        const auto v = static_cast<int32_t>(text::parse_integer(text::ascii_for_parsing(text), 10));
        std::memcpy(pointer, &v, 4);
      }
      return 0;
    }
    case kGuiHostSetNumber: {
      IPlug* pin = pinAt(index);
      if (!pin) return 0;
      // A float pin takes the number from option and the others take it from value. %g keeps six
      // significant digits, so 1234567 is stored as 1.23457e+06.
      const CString text = pin->getDatatype() == DT_FLOAT
                               ? text::wformat("%g", static_cast<double>(option))
                               : text::wformat("%lld", static_cast<long long>(value));
      setPinText(pin, text);
      return 0;
    }
    case kGuiHostSetList: {
      IPlug* pin = pinAt(index);
      if (!pin || !pointer) return 0;
      char16_t wide[sdk2text::kMaxModuleText + 1];
      const int32_t n = sdk2text::widen(static_cast<const char*>(pointer), pinIsCp1252(pin), wide,
                                        static_cast<int32_t>(std::size(wide)));
      setPinList(pin, CString(wide, static_cast<size_t>(n)));
      return 0;
    }
    case kGuiHostGetList: {
      IPlug* pin = pinAt(index);
      if (!pin) return 0;
      const CString list = pin->getEnumList();
      // Called with value 0, this returns the room needed, including the terminating zero: "a,b"
      // answers 4. A second call with that room then copies the list.
      if (value == 0) return static_cast<intptr_t>(list.size()) + 1;
      if (!pointer || value < 0) return 0;
      sdk2text::copy_wide(list, static_cast<char16_t*>(pointer),
                          static_cast<int32_t>(std::min<intptr_t>(value, INT32_MAX)));
      return 0;
    }
    case kGuiHostCapture:
      if (CVisualOb* o = objectOfRecord(pointer)) o->CaptureMouse();
      return 0;
    case kGuiHostRelease:
      // The capture is released only if this object holds it, so a module cannot end a capture
      // that belongs to another object.
      if (CVisualOb* o = objectOfRecord(pointer); o && CVisualOb::GetMouseCaptor() == o)
        o->ReleaseMouse();
      return 0;
    case kGuiHostHasCapture: {
      CVisualOb* o = objectOfRecord(pointer);
      return o && CVisualOb::GetMouseCaptor() == o ? 1 : 0;
    }
    case kGuiHostCallPluginHost: return 0;
    case kGuiHostIdle:
      // The flag mirrors the registration, so repeated requests neither start the idle calls twice
      // nor stop them when none run.
      if (index != 0 && !idling_) {
        idling_ = true;
        StartIdle();
      } else if (index == 0 && idling_) {
        idling_ = false;
        StopIdle();
      }
      return 0;
    case kGuiHostLibraryPath: {
      auto* info = dynamic_cast<Module_Info_Plugin*>(GetModuleType());
      if (!info || !pointer || value <= 0) return 0;
      sdk2text::copy_wide(info->getFilePath(), static_cast<char16_t*>(pointer),
                          static_cast<int32_t>(std::min<intptr_t>(value, INT32_MAX)));
      return 0;
    }
    case kGuiHostResolveFile: {
      auto* name = static_cast<char16_t*>(pointer);
      if (!name || value <= 0) return 0;
      const auto n = static_cast<size_t>(std::min<intptr_t>(value, INT32_MAX));
      // The same buffer holds the name and receives the full path, so the name is copied out
      // before anything is written. Reading stops after n - 1 units even if no terminating zero is
      // found.
      const CString given(name, sdk2text::bounded_length(name, n - 1));
      const std::string full = document_file_path(given, u"", plugin_data_folder());
      sdk2text::copy_wide(text::from_utf8(full), name, static_cast<int32_t>(n));
      return 0;
    }
    case kGuiHostConstant: return 2;
    case kGuiHostRemovePin: {
      IPlug* pin = pinAt(index);
      if (!pin) return 0;
      RemovePlug(pin);
      // Sent after the pin is gone, so listeners that read the pins again see the new set.
      if (IDocContainer* parent = GetParent())
        parent->asDocOb()->notify(DN_PLUGS_CHANGED, reinterpret_cast<intptr_t>(asDocOb()));
      return 0;
    }
    case kGuiHostParent: {
      CVisualOb* o = objectOf(reinterpret_cast<void*>(index));
      CVisualOb* parent = o ? o->GetParent() : nullptr;
      // A parent that is asked for the first time gets its handle here, even though it is not one
      // of the module's own objects.
      return parent ? reinterpret_cast<intptr_t>(handleOf(parent)) : 0;
    }
    case kGuiHostMapPoint: {
      CVisualOb* from = objectOf(reinterpret_cast<void*>(index));
      CVisualOb* to = objectOf(reinterpret_cast<void*>(value));
      auto* p = static_cast<ModulePoint*>(pointer);
      if (!from || !to || !p) return 0;
      // The point is read from the module's memory, mapped in a local copy and written back to the
      // same place.
      ui::Point point{p->x, p->y};
      from->MapPointTo(to, point);
      *p = {point.x, point.y};
      return 0;
    }
    case kGuiHostToScreen: {
      CVisualOb* o = objectOf(reinterpret_cast<void*>(index));
      auto* p = static_cast<ModulePoint*>(pointer);
      if (!o || !p) return 0;
      // The difference between the object's place in the window and its own rectangle is added to
      // the point: x 15 with left edges 110 and 10 gives 115. The result is relative to the
      // window.
      const ui::Rect inWindow = o->GetRectInWindow();
      const ui::Rect local = o->GetRect();
      *p = {p->x + inWindow.left - local.left, p->y + inWindow.top - local.top};
      return 0;
    }
    case kGuiHostInvalidate: {
      CVisualOb* o = objectOf(reinterpret_cast<void*>(index));
      const auto* r = static_cast<const int32_t*>(pointer);
      if (!o || !r) return 0;
      const ui::Rect local = o->GetRect();
      // The module counts from the object's top left corner, so that corner is added to all four
      // values. They are edges and not sizes: with left 10, the values 5 and 25 mark the span from
      // 15 to 35.
      o->InvalidateArea({local.left + r[0], local.top + r[1], local.left + r[2], local.top + r[3]});
      return 0;
    }
    case kGuiHostDocumentLoaded: {
      IDocument* document = GetDocument();
      return document && document->isLoaded() ? 1 : 0;
    }
    case kGuiHostPinConnected: {
      IPlug* pin = pinAt(index);
      return pin && pin->isConnectedToEnabledModule() ? 1 : 0;
    }
    default: return 0;
  }
}
