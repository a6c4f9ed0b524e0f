/*
 * Fills and answers for one module type's registry entry. Pins arrive from an archive, a
 * registration record, an audio object's list or a panel callback; the type owns the pin objects,
 * while the two pin maps hold bare pointers sorted by plug id. Pins bound to a parameter also
 * write an entry in the parameter map as they are taken in. Listing can be put off: the lookups
 * run the pending lister once, under a once flag, before they read. The factories stored during
 * registration later make the document, audio and panel objects.
 */
#include "core/module_info.h"

#include <algorithm>
#include <iterator>

#include "core/doc_ob.h"

TW_IMPLEMENT_SERIAL(Module_Info, CObject, 1)

namespace {

CString text_or_empty(const char16_t* s) { return s ? CString(s) : CString(); }

// Positions follow ascending key order, and a position outside the map gives null. The stored
// pointer is dereferenced without a test, so a map used here must hold no null entries;
// parameter_slot fills each slot it creates.
template <class Map>
auto nth_value(Map& map, int32_t n) -> decltype(&*map.begin()->second) {
  if (n < 0 || n >= static_cast<int32_t>(map.size())) return nullptr;
  auto it = map.begin();
  std::advance(it, n);
  return &*it->second;
}

template <class Map>
auto value_of(Map& map, int32_t key) -> decltype(&*map.begin()->second) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &*it->second;
}

// Bits of a pin's flags that its parameter keeps: PF_IGNORE_PATCH_CHANGE, 0x20000,
// PF_HOST_CONNECTED, PF_POLYPHONIC and 0x800000.
constexpr uint32_t kParameterFlagsKept = 0xE20002;
constexpr uint32_t kParameterFlagsDefault = 0x1000000;

// Every reference takes at least its two-byte tag; every parameter record three int32.
void check_count(CArchive& ar, int32_t count, uint64_t bytesEach) {
  // Tested before the cast: a negative count would turn into a huge unsigned number. The product
  // is formed in 64 bits, so it cannot overflow; 100 parameter records at 12 bytes ask for 1200
  // bytes left in the archive.
  if (count < 0) throw CArchiveException(CArchiveException::genericException, {}, "negative count");
  ar.CheckAvailable(static_cast<uint64_t>(count) * bytesEach);
}

// The parameter of that id, made when missing.
ModuleParameterInfo* parameter_slot(std::map<int32_t, std::unique_ptr<ModuleParameterInfo>>& map,
                                    int32_t parameterId) {
  auto& slot = map[parameterId];
  if (!slot) {
    slot = std::make_unique<ModuleParameterInfo>();
    slot->id = parameterId;
  }
  return slot.get();
}

}  // namespace

// Inserting at the lower bound keeps the vector sorted, which both binary searches rely on. With
// ids 0 and 2 present, asking for 1 stops at 2 and inserts before it. The returned reference holds
// only until the next insertion, which may move the entries.
InterfaceObject*& PinMap::operator[](int32_t id) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const auto& e, int32_t key) { return e.first < key; });
  if (it == entries_.end() || it->first != id) it = entries_.insert(it, {id, nullptr});
  return it->second;
}

InterfaceObject* PinMap::find(int32_t id) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const auto& e, int32_t key) { return e.first < key; });
  return it != entries_.end() && it->first == id ? it->second : nullptr;
}

ModuleUnavailableError::ModuleUnavailableError(const CString& moduleId)
    : std::runtime_error("The module type \"" + text::to_utf8(moduleId) +
                         "\" has no audio implementation in this build."),
      id(moduleId) {}

Module_Info::Module_Info() = default;

Module_Info::Module_Info(CString id) : id_(std::move(id)), registered_(true) {}

Module_Info::Module_Info(CString id, int32_t nameId, int32_t groupId, doc_factory docFactory,
                         dsp_factory dspFactory, uint32_t flags)
    : docFactory_(docFactory ? docFactory : &create_CUG),
      dspFactory_(dspFactory),
      id_(std::move(id)),
      nameId_(nameId),
      groupId_(groupId),
      flags_(flags | kModuleFlagOwnPinOrder),
      registered_(true) {}

Module_Info::~Module_Info() = default;

std::string Module_Info::GetNarrowId() const { return text::to_utf8(id_); }

// Reads fields in their stored order. The described and registered marks are left alone, so a
// fresh type read this way stays undescribed and unregistered.
void Module_Info::Serialize(CArchive& ar) {
  require_loading(ar);
  ar >> id_;
  int32_t flags = 0;
  ar >> nameId_ >> groupId_ >> flags;
  flags_ = static_cast<uint32_t>(flags);
  for (auto* pins : {&dspPins_, &guiPins_}) {
    int32_t count = 0;
    ar >> count;
    check_count(ar, count, 2);
    pins->reserve(pins->size() + static_cast<size_t>(count));
    ownedPins_.reserve(ownedPins_.size() + static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      InterfaceObject* pin = ar.ReadOwnedAs<InterfaceObject>();
      // A null reference is skipped, so a map may end up with fewer pins than the count said.
      if (pin) addPin(*pins, std::unique_ptr<InterfaceObject>(pin));
    }
  }
  int32_t count = 0;
  ar >> count;
  check_count(ar, count, 12);
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0, datatype = 0, flags = 0;
    ar >> id >> datatype >> flags;
    // A repeated id reuses its slot and the later record wins. Name and default value are not part
    // of the stored record and stay as they were.
    ModuleParameterInfo* p = parameter_slot(parameters_, id);
    p->datatype = datatype;
    p->flags = static_cast<uint32_t>(flags);
  }
}

void Module_Info::addPin(PinMap& pins, std::unique_ptr<InterfaceObject> pin) {
  // The map takes the bare pointer first, because the move on the next line empties the argument.
  pins[pin->getPlugId()] = pin.get();
  ownedPins_.push_back(std::move(pin));
}

std::unique_ptr<InterfaceObject> Module_Info::pinFromDescriptor(const PinDescriptor& d,
                                                                int32_t index) {
  return std::make_unique<InterfaceObject>(
      index, text_or_empty(d.name), static_cast<PlugDirection>(d.direction),
      static_cast<PlugDatatype>(d.datatype), text_or_empty(d.defaultValue),
      text_or_empty(d.metadata), static_cast<int32_t>(d.flags),
      d.notes ? CStringView(d.notes) : CStringView());
}

// Plug ids restart at 0 on each call, so they equal the positions in the list given. The parameter
// is declared before addPin because the pin is moved away there.
void Module_Info::ReadPlugsFromDsp(InterfaceObjectArray pins) {
  dspPins_.reserve(dspPins_.size() + pins.size());
  ownedPins_.reserve(ownedPins_.size() + pins.size());
  int32_t index = 0;
  for (auto& pin : pins) {
    pin->setPlugIdField(index++);
    pin->clearMemberPointers();
    if (pin->isGuiPlug()) pin->addFlagsField(PF_SDK2);
    if (pin->isParameterBound()) {
      if (pin->getParameterId() < 0) pin->setParameterIdField(0);
      // Only a pin bound to the parameter's value describes it, and a GUI pin only when it is an
      // output.
      if (pin->getParameterField() == FT_VALUE &&
          (!pin->isGuiPlug() || pin->getDirection() == DR_OUT))
        AddParameterFromPlug(*pin);
    }
    addPin(dspPins_, std::move(pin));
  }
  dspPinsDescribed_ = true;
}

// Only stores the lister. Listing also needs an audio factory, so it waits until one is set.
void Module_Info::ReadPlugsFromDspLater(dsp_pin_lister lister) { dspLister_ = lister; }

void Module_Info::listDspPinsNow() const {
  // The registry's types are written once, here, under the once flag; readers see them after.
  auto* self = const_cast<Module_Info*>(this);
  InterfaceObjectArray pins;
  // The list is local, so a lister that throws leaves the type unchanged; std::call_once then
  // counts the call as not done and the next request tries again.
  dspLister_(dspFactory_, pins);
  self->ReadPlugsFromDsp(std::move(pins));
}

void Module_Info::InitFromSdk2Record(const ModuleRecordSdk2& r) {
  flags_ |= r.flags;
  id_ = text::from_utf8(r.id ? r.id : "");
  dspFactory_ = r.dspFactory;
  docFactory_ = r.docFactory;
  if (r.nameId >= 0) {
    nameId_ = r.nameId;
    groupId_ = r.groupId;
  }
  registered_ = true;
  for (int32_t i = 0; i < r.pinCount; ++i) {
    auto pin = pinFromDescriptor(r.pins[i], i);
    if (pin->isGuiPlug()) pin->addFlagsField(PF_SDK2);
    if (pin->isParameterBound()) {
      // All parameter-bound pins of a record share parameter 0; when several carry FT_VALUE, the
      // last one sets its name, type and default.
      pin->setParameterIdField(0);
      if (pin->getParameterField() == FT_VALUE) AddParameterFromPlug(*pin);
    }
    addPin(dspPins_, std::move(pin));
  }
  dspPinsDescribed_ = true;
}

void Module_Info::InitFromCallbacks(const GuiModuleInfo& info, gui_pin_callback pins,
                                    gui_factory factory) {
  guiFactory_ = factory;
  flags_ |= info.flags;
  id_ = text::from_utf8(info.id ? info.id : "");
  const CString path = text_or_empty(info.menuPath);
  // Only the first slash splits: "A/B/C" gives group "A" and name "B/C". Without a slash the whole
  // text is the name and the group stays unchanged.
  const size_t slash = path.find(u'/');
  if (slash == CString::npos) {
    name_ = path;
  } else {
    group_ = path.substr(0, slash);
    name_ = path.substr(slash + 1);
  }
  docFactory_ = &create_CUG2;
  AttachGuiSide(pins, factory);
}

void Module_Info::AttachGuiSide(gui_pin_callback pins, gui_factory factory) {
  guiFactory_ = factory;
  if (!pins) return;
  // Set before any pin is listed, so GuiPinsDescribed can answer without running the callback.
  guiPinsDescribed_ = true;
  if (!guiLister_ && guiPins_.empty()) {
    guiLister_ = pins;
    return;
  }
  // Runs a callback still waiting from an earlier call first, so its pins go in ahead of the new
  // ones.
  describeGuiPins();
  addGuiPins(pins);
}

void Module_Info::listGuiPinsNow() const {
  // Written once, here, under the once flag; readers see the pins after.
  const_cast<Module_Info*>(this)->addGuiPins(guiLister_);
}

void Module_Info::addGuiPins(gui_pin_callback pins) {
  for (int32_t i = 0;; ++i) {
    // Cleared each round, so a field the callback leaves unset reads as null or 0 and not as the
    // previous pin's value. For two pins the callback is asked three times, the last answering
    // false.
    PinDescriptor d{};
    if (!pins(i, d)) break;
    d.flags |= PF_GUI;
    std::unique_ptr<InterfaceObject> pin = pinFromDescriptor(d, i);
    guiPins_[pin->getPlugId()] = pin.get();
    ownedGuiPins_.push_back(std::move(pin));
  }
}

void Module_Info::InitFromStaticRecord(const ModuleRecordStatic& r) {
  flags_ |= r.flags | kModuleFlagStructureView;
  id_ = text::from_utf8(r.id ? r.id : "");
  dspFactory_ = r.dspFactory;
  // Unlike form b, a document factory set earlier survives.
  if (!docFactory_) docFactory_ = &create_CUG;
  if (r.nameId >= 0) {
    nameId_ = r.nameId;
    groupId_ = r.groupId;
  }
  registered_ = true;
  for (int32_t i = 0; i < r.pinCount; ++i) {
    auto pin = pinFromDescriptor(r.pins[i], i);
    // Here the PF_PARAMETER flag alone decides, with no check of which parameter field the pin
    // carries.
    if (pin->testFlags(PF_PARAMETER)) {
      pin->setParameterIdField(0);
      AddParameterFromPlug(*pin);
    }
    addPin(dspPins_, std::move(pin));
  }
  dspPinsDescribed_ = true;
}

// Pending pins are listed first; otherwise a later listing could overwrite what the caller wrote
// into the returned entry.
ModuleParameterInfo* Module_Info::GetOrAddParameter(int32_t parameterId) {
  describeDspPins();
  return parameter_slot(parameters_, parameterId);
}

// Overwrites the whole entry, so the last pin of a parameter id wins. Entering std::call_once
// again on the same flag from inside its own call can deadlock, which is why nothing here may ask
// for the listing.
void Module_Info::AddParameterFromPlug(const InterfaceObject& pin) {
  // Also while the audio object's pins are being listed: no describeDspPins() here.
  ModuleParameterInfo* p = parameter_slot(parameters_, pin.getParameterId());
  p->name = pin.getName();
  // Pin flags 0x20006 become 0x1020002: the mask drops 0x4 and the default bit is added.
  p->flags = (static_cast<uint32_t>(pin.getFlags()) & kParameterFlagsKept) | kParameterFlagsDefault;
  p->datatype = pin.getDatatype();
  p->defaultValue = pin.getDefault();
}

CString Module_Info::GetName() { return nameId_ != 0 ? load_string_resource(nameId_) : name_; }

CString Module_Info::GetGroupName() {
  return groupId_ != 0 ? load_string_resource(groupId_) : group_;
}

// Takes a position, not a plug id: with ids 0, 2 and 5, position 1 gives the pin with id 2.
// FindPlug looks up by id.
InterfaceObject* Module_Info::GetPlugAt(int32_t n) {
  describeDspPins();
  return dspPins_.nth(n);
}
InterfaceObject* Module_Info::GetGuiPlugAt(int32_t n) {
  describeGuiPins();
  return guiPins_.nth(n);
}
InterfaceObject* Module_Info::FindPlug(int32_t plugId) {
  describeDspPins();
  return dspPins_.find(plugId);
}
InterfaceObject* Module_Info::FindGuiPlug(int32_t plugId) {
  describeGuiPins();
  return guiPins_.find(plugId);
}
const ModuleParameterInfo* Module_Info::GetParameterAt(int32_t n) {
  describeDspPins();
  return nth_value(parameters_, n);
}
const ModuleParameterInfo* Module_Info::FindParameter(int32_t parameterId) {
  describeDspPins();
  return value_of(parameters_, parameterId);
}

// A factory outranks the pending mark, so setting one makes the type available even if the mark
// was never cleared. CreateDspUnit tests in the same order.
Module_Info::AudioSide Module_Info::GetAudioSide() const {
  if (dspFactory_) return AudioSide::available;
  return audioPending_ ? AudioSide::notBuilt : AudioSide::none;
}

ug_base* Module_Info::CreateDspUnit() {
  if (dspFactory_) return dspFactory_();
  if (audioPending_) throw ModuleUnavailableError(id_);
  return nullptr;
}

CDocOb* Module_Info::CreateDocOb() { return docFactory_ ? docFactory_(this) : nullptr; }

CVisualOb* Module_Info::CreateGuiObject() { return guiFactory_ ? guiFactory_(this) : nullptr; }

// The name getters call this for any nonzero id; an id not listed here gives an empty text, with
// no fallback to the type's own name_ or group_.
CString load_string_resource(int32_t id) {
  switch (id) {
    case 494: return u"VST Input";
    case 495: return u"VST Output";
    case 32819: return u"Oscillator";
    case 32820: return u"Waveform";
    case 32822: return u"Phase Dist Osc";
    default: return {};
  }
}
