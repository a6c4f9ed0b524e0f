#pragma once
// Module_Info: the registry entry of one module type — its unique id, display name and menu
// group, flags, pin and parameter descriptions, and the factories of its document object, its
// audio-side object and its panel object. Registration records (forms b, c, d) and the
// constructor for built-in types (form a) fill it; a plain one is read from a document's table
// of module descriptions.
//
// Built during start-up and the first project load on the GUI thread; read-only afterwards.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/doc_interfaces.h"
#include "core/interface_object.h"
#include "platform/archive.h"
#include "platform/text.h"

class CDocOb;
class CVisualOb;
class Module_Info;
class ug_base;

// Factories. The audio-side factory is the engine's (a new module of one class); the document
// and panel factories get the type they make an object for.
using dsp_factory = ug_base* (*)();
using doc_factory = CDocOb* (*)(Module_Info* type);
using gui_factory = CVisualOb* (*)(Module_Info* type);
// Lists the pins of an audio class (the engine makes one object of the factory and lists it).
using dsp_pin_lister = void (*)(dsp_factory factory, InterfaceObjectArray& pins);

// One pin of a registration record. Null text pointers read as empty text.
struct PinDescriptor {
  const char16_t* name;
  int32_t direction;
  int32_t datatype;
  const char16_t* defaultValue;
  const char16_t* metadata;
  uint32_t flags;
  const char16_t* notes;
};

// Form b: an audio-side record that also names the document-object factory.
struct ModuleRecordSdk2 {
  int32_t reserved;
  const char* id;
  int32_t nameId;  // negative: leave both string ids unchanged
  int32_t groupId;
  doc_factory docFactory;
  dsp_factory dspFactory;
  uint32_t flags;
  const PinDescriptor* pins;
  int32_t pinCount;
};

// Form c: what the info callback fills.
struct GuiModuleInfo {
  const char* id;
  const char16_t* menuPath;  // group, "/", name
  uint32_t flags;
};
using gui_info_callback = void (*)(GuiModuleInfo& info);
// Fills the pin of that index and answers true; false past the last pin.
using gui_pin_callback = bool (*)(int32_t index, PinDescriptor& pin);

// Form d: an audio-side record; keeps an existing document-object factory.
struct ModuleRecordStatic {
  const char* id;
  int32_t nameId;  // negative: leave both string ids unchanged
  int32_t groupId;
  dsp_factory dspFactory;
  uint32_t flags;
  const PinDescriptor* pins;
  int32_t pinCount;
};

// Raised by Module_Info::CreateDspUnit for a built-in type whose audio class is not part of
// this build (as opposed to a type that has no audio side by design).
class ModuleUnavailableError : public std::runtime_error {
 public:
  explicit ModuleUnavailableError(const CString& id);
  CString id;
};

// A type's pin descriptions by plug id, in id order. A sorted vector: a type has tens of pins,
// and a node per pin would cost more than the pins' own records.
class PinMap {
 public:
  // The slot of that id, added (null) when missing.
  InterfaceObject*& operator[](int32_t id);
  size_t count(int32_t id) const { return find(id) ? 1 : 0; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(size_t n) { entries_.reserve(n); }
  // The n-th pin in id order, or null.
  InterfaceObject* nth(int32_t n) const {
    return n >= 0 && n < static_cast<int32_t>(entries_.size()) ? entries_[n].second : nullptr;
  }
  InterfaceObject* find(int32_t id) const;

 private:
  std::vector<std::pair<int32_t, InterfaceObject*>> entries_;
};

class Module_Info : public CObject, public IModuleType {
  TW_DECLARE_SERIAL(Module_Info)

 public:
  // What the audio side of a type is.
  enum class AudioSide {
    none,       // no audio-side object by design (panel-only types, descriptions from documents)
    available,  // the DSP factory makes one
    notBuilt,   // a built-in type whose audio class is not in this build: CreateDspUnit raises
  };

  // For the archive: an empty, unregistered type.
  Module_Info();
  // By id: no factories, ids 0, flags 0, registered.
  explicit Module_Info(CString id);
  // Form a, the constructor for built-in types: the document factory defaults to create_CUG and
  // the flags get 0x1000. The audio side's pins come separately (ReadPlugsFromDsp), because the
  // engine, not this layer, constructs audio objects.
  Module_Info(CString id, int32_t nameId, int32_t groupId, doc_factory docFactory,
              dsp_factory dspFactory, uint32_t flags);
  ~Module_Info() override;
  Module_Info(const Module_Info&) = delete;
  Module_Info& operator=(const Module_Info&) = delete;

  // Load only: unique id, name id, group id, flags, the DSP pins (count, InterfaceObject
  // references), the GUI pins (likewise), the parameters (count; id, datatype, flags each).
  // Counts are checked against the bytes left.
  void Serialize(CArchive& ar) override;

  // Fill operations of registration forms b, c and d (on an existing or new type).
  void InitFromSdk2Record(const ModuleRecordSdk2& record);
  void InitFromCallbacks(const GuiModuleInfo& info, gui_pin_callback pins, gui_factory factory);
  void InitFromStaticRecord(const ModuleRecordStatic& record);
  // The pin list an audio object gave (the engine lists it at registration): plug ids become
  // list positions, GUI pins get PF_SDK2, parameter-bound pins declare their parameter. Marks
  // the DSP pins described.
  void ReadPlugsFromDsp(InterfaceObjectArray pins);
  // The same, put off until the type's pins or parameters are first asked for: a type a patch
  // does not use never builds its audio object. Any thread may be the first to ask.
  void ReadPlugsFromDspLater(dsp_pin_lister lister);
  // The panel side of a type registered before its panel classes existed: GUI pins from the
  // callback and the panel factory; nothing else changes. The callback is asked for the pins
  // when they are first asked for (most types' panel pins are never needed when a plug-in only
  // opens); a second callback on the same type adds its pins after the first's, at once.
  void AttachGuiSide(gui_pin_callback pins, gui_factory factory);

  ModuleParameterInfo* GetOrAddParameter(int32_t parameterId);
  void AddParameterFromPlug(const InterfaceObject& pin);

  // IModuleType
  CString GetUniqueId() override { return id_; }
  CString GetName() override;
  uint32_t GetFlags() override { return flags_; }
  int32_t GetModuleKind() override { return 0; }
  InterfaceObject* GetPlugAt(int32_t n) override;
  InterfaceObject* GetGuiPlugAt(int32_t n) override;
  InterfaceObject* FindPlug(int32_t plugId) override;
  InterfaceObject* FindGuiPlug(int32_t plugId) override;
  const ModuleParameterInfo* GetParameterAt(int32_t n) override;
  const ModuleParameterInfo* FindParameter(int32_t parameterId) override;

  virtual CString GetGroupName();
  virtual CString GetAuxText() { return {}; }
  // A new audio-side object, or null for a type without one; raises ModuleUnavailableError
  // for a built-in type whose audio class is not in this build.
  virtual ug_base* CreateDspUnit();
  virtual CDocOb* CreateDocOb();
  virtual CVisualOb* CreateGuiObject();

  bool IsDescribed() const {
    describeDspPins();
    return guiPinsDescribed_ || dspPinsDescribed_;
  }
  bool GuiPinsDescribed() const { return guiPinsDescribed_; }
  bool DspPinsDescribed() const {
    describeDspPins();
    return dspPinsDescribed_;
  }
  AudioSide GetAudioSide() const;
  // A built-in type whose audio class is expected but not (yet) registered.
  void SetAudioPending(bool pending) { audioPending_ = pending; }
  void SetDspFactory(dsp_factory factory) { dspFactory_ = factory; }
  dsp_factory GetDspFactory() const { return dspFactory_; }
  doc_factory GetDocFactory() const { return docFactory_; }
  void SetDocFactory(doc_factory factory) { docFactory_ = factory; }
  gui_factory GetGuiFactory() const { return guiFactory_; }

  std::string GetNarrowId() const;
  void SetUniqueId(CString id) { id_ = std::move(id); }
  int32_t GetNameId() const { return nameId_; }
  int32_t GetGroupId() const { return groupId_; }
  const CString& GetNameText() const { return name_; }
  const CString& GetGroupText() const { return group_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  bool IsRegistered() const { return registered_; }
  void SetRegistered(bool registered) { registered_ = registered; }
  int32_t DspPinCount() const {
    describeDspPins();
    return static_cast<int32_t>(dspPins_.size());
  }
  int32_t GuiPinCount() const {
    describeGuiPins();
    return static_cast<int32_t>(guiPins_.size());
  }
  int32_t ParameterCount() const {
    describeDspPins();
    return static_cast<int32_t>(parameters_.size());
  }

 protected:
  // Takes a description into a pin map under its plug id (a later one of the same id wins the
  // lookup; both stay owned, since document pins may refer to either).
  void addPin(PinMap& pins, std::unique_ptr<InterfaceObject> pin);
  static std::unique_ptr<InterfaceObject> pinFromDescriptor(const PinDescriptor& d, int32_t index);

  bool guiPinsDescribed_ = false;
  bool dspPinsDescribed_ = false;
  doc_factory docFactory_ = nullptr;
  dsp_factory dspFactory_ = nullptr;
  gui_factory guiFactory_ = nullptr;
  CString id_;
  int32_t nameId_ = 0;
  int32_t groupId_ = 0;
  uint32_t flags_ = 0;
  CString name_;
  CString group_;
  PinMap dspPins_;
  PinMap guiPins_;
  std::map<int32_t, std::unique_ptr<ModuleParameterInfo>> parameters_;
  bool registered_ = false;
  bool audioPending_ = false;

 private:
  // Lists the audio object's pins when ReadPlugsFromDspLater left a lister (once).
  void describeDspPins() const {
    if (dspFactory_ && dspLister_) std::call_once(dspListed_, [this] { listDspPinsNow(); });
  }
  void listDspPinsNow() const;
  // Lists the panel pins of the callback AttachGuiSide left (once).
  void describeGuiPins() const {
    if (guiLister_) std::call_once(guiListed_, [this] { listGuiPinsNow(); });
  }
  void listGuiPinsNow() const;
  void addGuiPins(gui_pin_callback pins);

  std::vector<std::unique_ptr<InterfaceObject>> ownedPins_;
  dsp_pin_lister dspLister_ = nullptr;
  mutable std::once_flag dspListed_;
  // The panel pins listed from a callback have an owner of their own: they may be listed on
  // one thread while another lists the audio object's pins.
  std::vector<std::unique_ptr<InterfaceObject>> ownedGuiPins_;
  gui_pin_callback guiLister_ = nullptr;
  mutable std::once_flag guiListed_;
};

// The texts of the system's string table (names and groups of a few built-in types); empty
// text for any other id.
CString load_string_resource(int32_t id);

// Default document factories: a plain module, and a panel module with its own panel object.
CDocOb* create_CUG(Module_Info* type);
CDocOb* create_CUG2(Module_Info* type);
