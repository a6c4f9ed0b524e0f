/*
 * Holds the description of one module type and makes its audio and GUI objects from the library
 * that implements it. The description comes from a serialized archive or from an XML element; in
 * XML the parameters are read before the pins, because pins refer to them by id. The library is
 * loaded on first need, under a lock, and one failed load is remembered for the life of the type.
 * Each object is made through a factory fetched for that call and released after it, and
 * exceptions thrown by these factory calls are turned into failure codes.
 */
#include "hosting/module_info3.h"

#include "core/automation_kind.h"
#include "core/conversion.h"
#include "core/doc_ob.h"
#include "core/plugin_folders.h"
#include "gui/panel_lock.h"
#include "hosting/twm_gui_placeholder.h"
#include "hosting/ug_plugin3.h"
#include "hosting/ui_plugin3.h"
#include "hosting/ui_plugin3_hwnd.h"
#include "hosting/xml_document.h"
#include "patch/host_control.h"
#include "platform/foreign_code.h"
#include "platform/kernel.h"
#include "platform/user_message.h"

TW_IMPLEMENT_SERIAL(Module_Info3, Module_Info, 1)

namespace {

using user_message::Type;

// Module flags of a description read from XML (before its attributes).
constexpr uint32_t kXmlBaseFlags = kModuleFlagStructureView;
// Module flags set for a polyphonic source (with its audio objects' flags below).
constexpr uint32_t kPolyphonicSourceModuleFlags = 0x60;
// The same bit as kModuleFlagPanelView, set as soon as a description has a GUI element, even one
// that lists no pins.
constexpr uint32_t kModuleFlagGuiPins = kModuleFlagPanelView;

// Set for each parameter by default; only the attribute persistant="false", spelled that way,
// clears it.
constexpr uint32_t kParameterPersistent = 0x1000000;

// Text that is not in this table falls back to DT_FLOAT, both for parameters and for pins.
const lookup_entry kDatatypes[] = {
    {u"float", DT_FLOAT}, {u"int", DT_INT},   {u"string", DT_STRING}, {u"blob", DT_BLOB},
    {u"midi", DT_MIDI},   {u"bool", DT_BOOL}, {u"enum", DT_ENUM},
};

// readParameters moves these codes into the top byte of a parameter's automation value, so a code
// has to fit in 8 bits.
const lookup_entry kAutomation[] = {
    {u"CC", AK_CC},
    {u"RPN", AK_RPN},
    {u"NRPN", AK_NRPN},
    {u"Voice/Trigger", AK_VOICE_TRIGGER},
    {u"Voice/Gate", AK_VOICE_GATE},
    {u"Voice/Pitch", AK_VOICE_PITCH},
    {u"Voice/VelocityKeyOn", AK_VELOCITY_KEY_ON},
    {u"Voice/VelocityKeyOff", AK_VELOCITY_KEY_OFF},
    {u"Voice/Aftertouch", AK_POLY_AFTERTOUCH},
    {u"Voice/Active", AK_VOICE_ACTIVE},
    {u"Bender", AK_BENDER},
};

// The names of the parameter fields. "RangeMinimum" is also found without the 27 blanks its
// stored name has.
const lookup_entry kParameterFields[] = {
    {u"Value", FT_VALUE},
    {u"ShortName", FT_SHORT_NAME},
    {u"MenuItems", FT_MENU_ITEMS},
    {u"MenuSelection", FT_MENU_SELECTION},
    {u"RangeMinimum                           ", FT_RANGE_LO},
    {u"RangeMinimum", FT_RANGE_LO},
    {u"RangeMaximum", FT_RANGE_HI},
    {u"EnumList", FT_ENUM_LIST},
    {u"FileExtension", FT_FILE_EXTENSION},
    {u"IgnoreProgramChange", FT_IGNORE_PROGRAM_CHANGE},
    {u"Private", FT_PRIVATE},
    {u"Automation", FT_AUTOMATION},
    {u"Automation Sysex", FT_AUTOMATION_SYSEX},
    {u"Default", FT_DEFAULT},
    {u"Grab", FT_GRAB},
    {u"Normalized", FT_NORMALIZED},
};

// Takes the table by reference so that its length N is deduced and cannot get out of step with its
// entries.
template <size_t N>
int32_t lookup(const CString& text, const lookup_entry (&table)[N], int32_t fallback,
               const CString& message) {
  return lookup_code(text, table, static_cast<int32_t>(N), fallback, message);
}

// A missing attribute and an empty one give the same empty text, so callers cannot tell them
// apart.
CString attribute(const XmlNode& e, CStringView name) {
  const CString* v = e.getAttributeValue(name);
  return v ? *v : CString();
}

// Only the exact text "true" counts: "True", "1" and a missing attribute are all false.
bool flag_attribute(const XmlNode& e, CStringView name) { return attribute(e, name) == u"true"; }

std::string narrow(CStringView s) { return text::to_utf8(s); }

void error_box(const CString& text) { user_message::show(Type::error, text); }

constexpr foreign_code::Kind kModuleLibrary = foreign_code::Kind::moduleLibrary;

// Calls into a library: an exception counts as the call failing.
template <class F>
int32_t guarded(F&& call) {
  // The call may have written its output pointers before it threw, so callers test the result code
  // as well as the pointer.
  try {
    return call();
  } catch (...) {
    return gmpi::MP_FAIL;
  }
}

// Has the signature of a GUI factory function, hence the base-class parameter; a type that is not
// a Module_Info3 gives null.
CVisualOb* create_ui_plugin3_hwnd(Module_Info* type) {
  auto* info = dynamic_cast<Module_Info3*>(type);
  return info ? new ui_plugin3_hwnd(info) : nullptr;
}

// The file-name part of a name from a document ("\" or "/" separated).
CString file_name_part(CStringView name) {
  // Cuts after the last separator of either kind: "a\b/c.twm" gives "c.twm". A name ending in a
  // separator gives an empty text, which loadLibrary refuses.
  const size_t slash = name.find_last_of(u"\\/");
  return CString(slash == CStringView::npos ? name : name.substr(slash + 1));
}

}  // namespace

// Returns 0 when the symbol is found and 1 when it is not. The address is written in both cases,
// null on failure, and a null library counts as not found.
int32_t get_proc_address(void* library, const char* name, void** address) {
  void* found = library ? kernel::find_symbol(library, name) : nullptr;
  if (address) *address = found;
  return found ? 0 : 1;
}

// ---------------------------------------------------------------------------- the type

Module_Info3::Module_Info3() {
  docFactory_ = &create_CUG2;
  guiFactory_ = &create_ui_plugin3_hwnd;
}

// Gives back the handle that loadLibrary obtained; a type whose library was never needed, or
// failed to load, has none.
Module_Info3::~Module_Info3() {
  if (library_) kernel::free_library(library_);
}

// Reads only. The order is fixed by the stored format: the base class's data, the unit flags, the
// graphics API, the library file name, then one byte each for the GUI and audio pins.
void Module_Info3::Serialize(CArchive& ar) {
  require_loading(ar);
  Module_Info::Serialize(ar);
  int32_t flags = 0;
  ar >> flags >> graphicsApi_;
  ugFlags_ = static_cast<uint32_t>(flags);
  libraryFileName_ = ar.ReadString();
  uint8_t gui = 0, audio = 0;
  ar >> gui >> audio;
  guiPinsDescribed_ = gui != 0;
  dspPinsDescribed_ = audio != 0;
  // Has to come last, since it searches the parameters and pins that must be in place by then.
  nameParametersFromPins();
}

// An unnamed parameter takes its name from the first pin bound to its value, with audio pins
// searched before GUI pins. Pins bound to another field, such as the menu items, do not count. A
// parameter without such a pin stays unnamed.
void Module_Info3::nameParametersFromPins() {
  for (auto& [id, parameter] : parameters_) {
    if (!parameter->name.empty()) continue;
    const InterfaceObject* bound = nullptr;
    for (const PinMap* pins : {&dspPins_, &guiPins_}) {
      // Testing bound in the loop condition also keeps the GUI pins from replacing a match already
      // found among the audio pins.
      for (int32_t n = 0; !bound && pins->nth(n); ++n) {
        const InterfaceObject* pin = pins->nth(n);
        if (pin->isParameterBound() && pin->getParameterId() == id &&
            pin->getParameterField() == FT_VALUE)
          bound = pin;
      }
    }
    if (!bound) continue;
    parameter->name = bound->getName();
    // The pin's default only fills a gap: a default the parameter already has is kept.
    if (parameter->defaultValue.empty()) parameter->defaultValue = bound->getDefault();
  }
}

// ---------------------------------------------------------------------------- XML

std::unique_ptr<Module_Info3> Module_Info3::fromXml(CStringView libraryFileName,
                                                    const XmlNode& module) {
  // Reads the attributes of the module element only; describeFromXml adds parameters and pins to
  // the result.
  auto info = std::make_unique<Module_Info3>();
  info->flags_ = kXmlBaseFlags;
  info->libraryFileName_ = CString(libraryFileName);
  info->registered_ = true;
  CString id = attribute(module, u"id");
  // The id must not be empty: it also stands in for a missing name and is what the library's
  // factory is asked for.
  if (id.empty()) id = u"<!!!BLANK-ID!!!>";
  info->id_ = id;
  info->name_ = attribute(module, u"name");
  if (info->name_.empty()) info->name_ = info->id_;
  info->group_ = attribute(module, u"category");
  info->helpUrl_ = attribute(module, u"helpUrl");
  // An API name other than these three leaves graphicsApi_ at its initial value and does not set
  // the no-graphics flag either.
  const CString graphics = attribute(module, u"graphicsApi");
  if (graphics == u"HWND") {
    info->graphicsApi_ = GRAPHICS_API_HWND;
  } else if (graphics == u"composited") {
    info->graphicsApi_ = GRAPHICS_API_COMPOSITED;
  } else if (graphics.empty() || graphics == u"none") {
    info->flags_ |= kModuleFlagNoGraphics;
  }
  // The unit flags add up. A polyphonic source gets 0x24, which already contains the 0x4 that
  // "polyphonic" sets, so giving both attributes changes nothing more.
  if (flag_attribute(module, u"polyphonicSource")) {
    info->flags_ |= kPolyphonicSourceModuleFlags;
    info->ugFlags_ |= 0x24;
  }
  if (flag_attribute(module, u"polyphonicAggregator")) info->ugFlags_ |= 0x40;
  if (flag_attribute(module, u"polyphonic")) info->ugFlags_ |= 0x4;
  if (flag_attribute(module, u"cloned")) info->ugFlags_ |= 0x100000;
  if (flag_attribute(module, u"voiceMonitorIgnore")) info->ugFlags_ |= 0x2;
  return info;
}

std::unique_ptr<Module_Info3> Module_Info3::describeFromXml(CStringView libraryFileName,
                                                            const XmlNode& module) {
  std::unique_ptr<Module_Info3> info = fromXml(libraryFileName, module);
  // The parameters go first because readPin reports a parameterId that is not yet in parameters_.
  info->readParameters(module.getChildrenNamed(u"Parameters"));
  if (XmlNode* audio = module.findChild(u"Audio")) info->readPinsOfElement(*audio, false);
  if (XmlNode* gui = module.findChild(u"GUI")) info->readPinsOfElement(*gui, true);
  return info;
}

// Wrong values are reported but do not stop the reading: the parameter is still stored with its
// fallback. Only a repeated id drops an entry.
void Module_Info3::readParameters(const std::vector<XmlNode*>& elements) {
  const std::string file = narrow(libraryFileName_);
  for (const XmlNode* list : elements) {
    for (const XmlNode* e : list->getChildrenNamed(u"Parameter")) {
      auto p = std::make_unique<ModuleParameterInfo>();
      p->id = string_to_int(attribute(*e, u"id"));
      p->datatype =
          lookup(attribute(*e, u"datatype"), kDatatypes, DT_FLOAT,
                 text::wformat("ERROR. module XML file (%s): parameter id %d unknown datatype.",
                               file.c_str(), p->id));
      p->name = attribute(*e, u"name");
      p->metadata = attribute(*e, u"metadata");
      p->defaultValue = attribute(*e, u"default");
      const int32_t automation =
          lookup(attribute(*e, u"automation"), kAutomation, -1,
                 text::wformat("ERROR. module XML file (%s): pin id %d unknown automation type.",
                               file.c_str(), p->id));
      // The code goes into the top byte: a code of 2 would become 0x02000000. The fallback -1
      // becomes 0xFF000000, which marks no automation kind. The shift is done unsigned so that -1
      // can be shifted without trouble over its sign.
      p->automation = static_cast<int32_t>(static_cast<uint32_t>(automation) << 24);
      p->flags = kParameterPersistent;
      if (flag_attribute(*e, u"private")) p->flags |= 0x20000;
      if (flag_attribute(*e, u"ignorePatchChange")) p->flags |= PF_IGNORE_PATCH_CHANGE;
      if (flag_attribute(*e, u"isFilename")) p->flags |= PF_FILENAME;
      if (flag_attribute(*e, u"isPolyphonic")) p->flags |= PF_POLYPHONIC;
      if (flag_attribute(*e, u"isPolyphonicGate")) p->flags |= 0x800000;
      if (attribute(*e, u"persistant") == u"false") p->flags &= ~kParameterPersistent;
      // Only a message: the parameter keeps its polyphonic flag, and ignorePatchChange is not
      // added for it.
      if ((p->flags & PF_POLYPHONIC) && !(p->flags & PF_IGNORE_PATCH_CHANGE)) {
        error_box(
            text::wformat("ERROR. '%s' module XML file: pin id %d - Polyphonic parameters "
                          "need ignorePatchChange=true",
                          narrow(name_).c_str(), p->id));
      }
      // The first parameter with an id wins. Pins that name this id are then bound to that first
      // one.
      if (parameters_.count(p->id)) {
        error_box(text::wformat("ERROR. module XML file: parameter id %d used twice.", p->id));
        continue;
      }
      const int32_t id = p->id;
      parameters_[id] = std::move(p);
    }
  }
}

// Records that the element exists, apart from how many pins it holds. CreateDspUnit and
// CreateGuiObject test these marks to decide whether there is an object of that kind to make.
void Module_Info3::readPinsOfElement(const XmlNode& element, bool isGui) {
  if (isGui) {
    flags_ |= kModuleFlagGuiPins;
    guiPinsDescribed_ = true;
  } else {
    dspPinsDescribed_ = true;
  }
  readPinList(element.getChildren(), isGui);
}

// Groups may nest, and their pins land in the same flat map as the others; the grouping itself is
// not kept. Elements with other names are skipped.
void Module_Info3::readPinList(const std::vector<XmlNode*>& children, bool isGui) {
  for (const XmlNode* child : children) {
    if (child->name == u"Pin") {
      readPin(*child, isGui);
    } else if (child->name == u"Group") {
      readPinList(child->getChildren(), isGui);
    }
  }
}

// Gathers type, default, direction and flags from the attributes, then builds the pin and checks
// the combination. The messages do not reject the pin; only an id already used on the same side
// does.
void Module_Info3::readPin(const XmlNode& e, bool isGui) {
  const std::string file = narrow(libraryFileName_);
  const std::string display = narrow(name_);
  int32_t flags = isGui ? PF_GUI : 0;
  const int32_t id = string_to_int(attribute(e, u"id"));
  const CString name = attribute(e, u"name");
  const CString datatypeText = attribute(e, u"datatype");
  int32_t datatype = lookup(
      datatypeText, kDatatypes, DT_FLOAT,
      text::wformat("ERROR. module XML file (%s): pin id %d unknown datatype.", file.c_str(), id));
  CString defaultText = attribute(e, u"default");
  // An audio-rate pin holds volts, and its default is scaled by ten: "0.5" in the XML becomes 5.
  // An empty default stays empty instead of turning into 0. The pin becomes DT_VOLTS even when the
  // declared datatype is reported as wrong.
  if (attribute(e, u"rate") == u"audio") {
    if (!defaultText.empty())
      defaultText = float_to_string(static_cast<float>(string_to_double(defaultText) * 10.0), -1);
    datatype = DT_VOLTS;
    if (datatypeText != u"float") {
      error_box(text::wformat("ERROR. module XML file (%s): pin id %d audio-rate not supported.",
                              file.c_str(), id));
    }
  }
  // Anything but the exact text "out" makes an input, including a missing attribute.
  PlugDirection direction = DR_IN;
  if (attribute(e, u"direction") == u"out") {
    direction = DR_OUT;
    if (!defaultText.empty()) error_box(u"module data: default not supported on output pin");
  }
  static const struct {
    const char16_t* name;
    int32_t flag;
  } kFlags[] = {
      {u"private", PF_PRIVATE},
      {u"autoRename", PF_AUTO_RENAME},
      {u"isFilename", PF_FILENAME},
      {u"linearInput", PF_LINEAR_INPUT},
      {u"ignorePatchChange", PF_IGNORE_PATCH_CHANGE},
      {u"autoDuplicate", PF_AUTO_DUPLICATE},
      {u"isMinimised", PF_MINIMISED},
      {u"isPolyphonic", PF_POLYPHONIC},
      {u"autoConfigureParameter", PF_AUTO_CONFIGURE_PARAMETER},
      {u"noAutomation", PF_NO_AUTOMATION},
  };
  for (const auto& f : kFlags)
    if (flag_attribute(e, f.name)) flags |= f.flag;
  if (!attribute(e, u"isParameter").empty()) error_box(u"'isParameter' not allowed in pin XML");
  if (!attribute(e, u"automation").empty()) error_box(u"'automation' not allowed in pin XML");
  int32_t parameterId = -1;
  int32_t field = FT_VALUE;
  const CString parameterText = attribute(e, u"parameterId");
  // A parameterId binds the pin to the patch store and makes it private without the XML saying so.
  // Without one, parameterId stays -1 and parameterField is not read.
  if (!parameterText.empty()) {
    parameterId = string_to_int(parameterText);
    flags |= PF_PARAMETER | PF_PRIVATE;
    field = lookup(attribute(e, u"parameterField"), kParameterFields, FT_VALUE,
                   text::wformat("ERROR. module XML file (%s): pin id %d unknown Parameter Field "
                                 "ID.",
                                 file.c_str(), id));
  }
  const CString metadata = attribute(e, u"metadata");
  const CString notes = attribute(e, u"notes");
  const CString hostConnect = attribute(e, u"hostConnect");
  if (!hostConnect.empty()) {
    flags |= PF_HOST_CONNECTED | PF_PRIVATE;
    const int32_t code = lookup_host_control(hostConnect);
    // Only host controls in this code range have their datatype checked; other codes, whatever
    // lookup_host_control returns for an unknown name, pass without a message.
    if (code >= HC_PATCH_COMMANDS && code <= HC_HOLD_PEDAL && code != HC_PLACEHOLDER) {
      // Float is the rule for the range, with five integer controls and two text ones as
      // exceptions. A pin for HC_PROGRAM declared as float is therefore reported, yet still made.
      int32_t wanted = DT_FLOAT;
      if (code == HC_PATCH_COMMANDS || code == HC_MIDI_CHANNEL_IN || code == HC_PROGRAM ||
          code == HC_VOICE_VIRTUAL_VOICE_ID || code == HC_VOICE_ALLOCATION_MODE)
        wanted = DT_INT;
      if (code == HC_PROGRAM_NAMES_LIST || code == HC_PROGRAM_NAME) wanted = DT_STRING;
      if (datatype != wanted) {
        error_box(text::wformat(
            "ERROR. module XML file (%s): pin id %d Parameter Field ID wrong datatype.",
            file.c_str(), id));
      }
    }
  }
  // Audio and GUI pins are numbered separately, so both sides may have a pin 0. Within one side
  // the first pin with an id stays and the later one is dropped.
  auto& pins = isGui ? guiPins_ : dspPins_;
  if (pins.count(id)) {
    error_box(text::wformat("ERROR. module XML file: pin id %d used twice.", id));
    return;
  }
  auto pin =
      std::make_unique<InterfaceObject>(id, name, direction, static_cast<PlugDatatype>(datatype),
                                        defaultText, metadata, flags, CStringView());
  pin->setHint(notes);
  pin->setParameterIdField(parameterId);
  pin->setParameterFieldField(field);
  pin->setHostConnectNameField(hostConnect);
  const bool bound = (flags & PF_PARAMETER) != 0;
  // Every format starts with the module name and the pin id, in that order; further arguments
  // follow them. A failed check shows its message and reading goes on.
  auto check = [&](bool failed, const char* format, auto... more) {
    if (failed) error_box(text::wformat(format, display.c_str(), id, more...));
  };
  check(direction == DR_OUT && isGui && bound,
        "ERROR. '%s' module XML file: pin id %d - Can't have isParameter on output Gui Pin.");
  check(bound && !(flags & PF_PRIVATE),
        "ERROR. '%s' module XML file: pin id %d - Patch-store input pins must have private=true.");
  check(field != FT_VALUE && !isGui && bound,
        "ERROR. '%s' module XML file: pin id %d - parameterField not supported on Audio (DSP) "
        "pins");
  check(bound && !parameters_.count(parameterId),
        "ERROR. '%s' module XML file: pin id %d - parameter:%d not defined", parameterId);
  check(bound && (flags & PF_AUTO_DUPLICATE),
        "ERROR. '%s' module XML file: pin id %d - can't have both 'autoDuplicate' and "
        "'parameterId'");
  addPin(pins, std::move(pin));
}

// ---------------------------------------------------------------------------- the library

std::string Module_Info3::libraryPath() const {
  // Any folder stored with the name is dropped, so the file is looked up by its name, with "twm"
  // and the plug-in data folder passed to the path lookup.
  return document_file_path(file_name_part(libraryFileName_), u"twm", plugin_data_folder());
}

void Module_Info3::reportLoadFailure(const std::string& why) {
  user_message::show(Type::plain, text::wformat("Can't load TW Plugin(%s). (%s).", why.c_str(),
                                                libraryPath().c_str()));
}

// exchange returns the earlier value, so only the first factory failure of this type is shown,
// however often an object is asked for.
void Module_Info3::reportFactoryFailure(const std::string& why) {
  if (!factoryFailureShown_.exchange(true)) reportLoadFailure(why);
}

// Called by ensureLibrary with libraryLock_ held. Each way out leaves either library_ or
// loadFailed_ set, which is what keeps a second attempt from being made.
void Module_Info3::loadLibrary() {
  if (file_name_part(libraryFileName_).empty()) {
    reportLoadFailure("the description names no library file");
    loadFailed_ = true;
    return;
  }
  std::string error;
  const std::string path = libraryPath();
  {
    // The inner block ends the scope once the load returns, so the failure message below is shown
    // outside it.
    const foreign_code::Scope loading(kModuleLibrary, path, "as it was loaded");
    library_ = kernel::load_library_resident(path, &error);
  }
  if (library_) loadedPath_ = path;
  if (!library_) {
    reportLoadFailure(error.empty() ? std::string("not a module library") : error);
    loadFailed_ = true;
  }
}

// Returns 0 when the library is there, 1 when not. The lock lets one thread load while others wait
// for its outcome; after a failure later calls return 1 at once, without a new message.
int32_t Module_Info3::ensureLibrary() {
  std::lock_guard<std::mutex> lock(libraryLock_);
  if (!library_ && !loadFailed_) loadLibrary();
  return library_ ? 0 : 1;
}

// Loads the library if needed and returns a factory that the caller must release, or null after
// reporting the failure.
gmpi::IMpLibraryFactory* Module_Info3::getFactory() {
  if (ensureLibrary() != 0) return nullptr;
  void* address = nullptr;
  std::string error;
  if (get_proc_address(library_, gmpi::MP_FACTORY_EXPORT, &address) != 0) {
    // The symbol is searched a second time only to get the loader's error text, which
    // get_proc_address does not pass on.
    kernel::find_symbol(library_, gmpi::MP_FACTORY_EXPORT, &error);
    reportFactoryFailure(error.empty() ? std::string("no MP_GetFactory export") : error);
    return nullptr;
  }
  auto getFactoryEntry = reinterpret_cast<gmpi::MpGetFactoryFunction>(address);
  const std::string path = libraryPath();
  const foreign_code::Scope asking(kModuleLibrary, path, "in MP_GetFactory()");
  void* object = nullptr;
  if (guarded([&] { return getFactoryEntry(&object); }) != gmpi::MP_OK || !object) {
    reportFactoryFailure("MP_GetFactory gave no factory");
    return nullptr;
  }
  auto* unknown = static_cast<gmpi::IMpUnknown*>(object);
  void* factory = nullptr;
  const int32_t r =
      guarded([&] { return unknown->queryInterface(gmpi::MP_IID_FACTORY, &factory); });
  // Released whether or not the query succeeded: the factory interface obtained from it carries a
  // reference of its own.
  guarded([&] { return unknown->release(); });
  if (r != gmpi::MP_OK || !factory) {
    reportFactoryFailure("MP_GetFactory gave no module factory");
    return nullptr;
  }
  return static_cast<gmpi::IMpLibraryFactory*>(factory);
}

// Tests that a factory can be had, without making any module; failures are reported on the way by
// getFactory.
bool Module_Info3::checkLibrary() {
  gmpi::IMpLibraryFactory* factory = getFactory();
  if (!factory) return false;
  const foreign_code::Scope releasing(kModuleLibrary, libraryPath(), "in its factory");
  guarded([&] { return factory->release(); });
  return true;
}

// ---------------------------------------------------------------------------- objects

ug_base* Module_Info3::CreateDspUnit() {
  // The library is loaded before the pins are looked at, so a missing library is reported even for
  // a module without an audio part.
  if (ensureLibrary() != 0 || !dspPinsDescribed_) return nullptr;
  gmpi::IMpLibraryFactory* factory = getFactory();
  if (!factory) return nullptr;
  const foreign_code::Scope making(kModuleLibrary, libraryPath(), "in its factory");
  // The unit has to exist first, because the library's object is given the unit's host interface
  // as it is created. On failure the unit is deleted again.
  auto* unit = new ug_plugin3(this);
  void* object = nullptr;
  int32_t r = guarded([&] {
    return factory->createInstance(id_.c_str(), gmpi::MP_SUB_TYPE_AUDIO, unit->hostInterface(),
                                   &object);
  });
  void* audio = nullptr;
  if (r == gmpi::MP_OK && object) {
    auto* unknown = static_cast<gmpi::IMpUnknown*>(object);
    // The audio interface is asked for before the first reference is released; otherwise the
    // object could be gone by the time of the query.
    r = guarded([&] { return unknown->queryInterface(gmpi::MP_IID_AUDIO_MODULE, &audio); });
    guarded([&] { return unknown->release(); });
  }
  guarded([&] { return factory->release(); });
  if (r != gmpi::MP_OK || !audio) {
    if (!audioFailureShown_.exchange(true))
      user_message::show(Type::error,
                         text::wformat("Fail to instansiate module audio class (%s). check "
                                       "RegisterPlugin() matches XML file module id",
                                       narrow(id_).c_str()));
    delete unit;
    return nullptr;
  }
  unit->setModule(static_cast<gmpi::IMpAudioModule*>(audio));
  // Added to the flags the unit already has, not put in their place.
  unit->flags |= ugFlags_;
  return unit;
}

CVisualOb* Module_Info3::CreateGuiObject() {
  // Without a GUI element there is normally nothing to show. A type that names a graphics API but
  // no library file gets a placeholder instead.
  if (!guiPinsDescribed_) {
    if (libraryFileName_.empty() && graphicsApi_ != GRAPHICS_API_NONE)
      return new twm_gui_placeholder;
    return nullptr;
  }
  if (ensureLibrary() != 0) return nullptr;
  gmpi::IMpLibraryFactory* factory = getFactory();
  if (!factory) return nullptr;
  ui_plugin3_base* panel = nullptr;
  // Every API other than HWND, including none, gets the ui_plugin3 panel.
  if (graphicsApi_ == GRAPHICS_API_HWND) {
    panel = new ui_plugin3_hwnd(this);
  } else {
    panel = new ui_plugin3(this);
  }
  void* object = nullptr;
  const int32_t r = guarded([&] {
    return factory->createInstance(id_.c_str(), gmpi::MP_SUB_TYPE_GUI, panel->userInterfaceHost(),
                                   &object);
  });
  bool ok = false;
  if (r == gmpi::MP_OK && object) {
    auto* unknown = static_cast<gmpi::IMpUnknown*>(object);
    // The panel must fetch its interfaces before the object is released below; its answer alone
    // decides whether the GUI counts as made.
    ok = panel->queryPluginInterfaces(unknown);
    guarded([&] { return unknown->release(); });
  }
  guarded([&] { return factory->release(); });
  if (!ok) {
    if (!guiFailureShown_.exchange(true))
      user_message::show(Type::error,
                         u"Fail to instansiate module GUI class. check "
                         u"RegisterPlugin() matches XML file module id");
    // The half-made panel is taken down here, its children first, within a PanelScope that lasts
    // until the function returns.
    PanelScope scope;
    CVisualOb* visual = panel->asVisual();
    visual->DeleteOwnedChildren();
    delete visual;
    return nullptr;
  }
  return panel->asVisual();
}

void Module_Info3::showInfo() {
  gmpi::IMpLibraryFactory* factory = getFactory();
  if (!factory) return;
  // These values are shown if the library's call fails: a version of -1 prints as -0.000100, with
  // an empty text.
  int32_t version = -1;
  char16_t text[31] = {};
  guarded([&] { return factory->getSdkInformation(&version, 30, text); });
  guarded([&] { return factory->release(); });
  // The library is told 30 characters and the buffer has 31, so the last one is free for a
  // terminator that ends the text even if the library wrote none.
  text[30] = 0;
  // The version is an integer in ten-thousandths: 30000 is shown as 3.000000.
  user_message::show(Type::info, text::wformat("SDK3. ID: %s. SDK V%f, %s", narrow(id_).c_str(),
                                               version * 0.0001, narrow(to_cstring(text)).c_str()));
}
