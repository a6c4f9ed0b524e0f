// The built-in module catalogue's own rows, each registered when its id is first looked up in the
// registry (before the audio, document and panel classes of that id): the types that have no audio
// class to carry their data (panel-side types, records of pin tables, types whose audio class is
// not built) and those whose audio class attaches without catalogue data (with their document
// factory where the document class lives here in core). Every other built-in type registers with
// its audio class, in the module's own source file (TW_REGISTER_AUDIO_MODULE with its catalogue
// data; the module layers are linked whole, so none is dropped). Ids are part of the stored
// document format.
//
// Audio classes, and document and panel classes of higher layers, attach themselves to these
// rows by id (ModuleRegistry::attach_*); until its audio class is built, a type that should have
// one answers ModuleUnavailableError when asked for its audio object.

#include <iterator>

#include "core/container.h"
#include "core/module_registry.h"
#include "core/special_modules.h"

namespace {

using Audio = Module_Info::AudioSide;

// Direction is read from this column, not from the pin's name: in kBoolSplitterPins the pin called
// "In" is an OUT pin.
constexpr int32_t IN = DR_IN;
constexpr int32_t OUT = DR_OUT;

// Pin flags of the records below.
constexpr uint32_t kSparePin = PF_AUTO_RENAME | PF_AUTO_DUPLICATE | PF_SPARE_0x40;
// Either flag alone hides an unconnected pin in InterfaceObject::isShown; a connected one is shown
// in spite of them.
constexpr uint32_t kMinimisedPrivate = PF_MINIMISED | PF_PRIVATE;

// A pin's position in its table becomes its plug id, here 0 for "Spare" to 3 for "Show Controls".
// Inserting or reordering entries therefore renumbers the pins after them; this holds for each
// table below too.
const PinDescriptor kContainerPins[] = {
    {u"Spare", IN, DT_VOLTS, u"0", u"", kSparePin | PF_CONTAINER_IO,
     u"Connection to a module inside"},
    {u"Polyphony", IN, DT_ENUM, u"6", u"range 1,128", kMinimisedPrivate, u""},
    {u"MIDI Automation", IN, DT_BOOL, u"", u"", kMinimisedPrivate, u""},
    {u"Show Controls", IN, DT_ENUM, u"0", u"Off,On Panel,On Module", kMinimisedPrivate, u""},
};

// In this table and those down to kTextToFloatPins each pin has PF_GUI without
// PF_PARAMETER_REVERSED, which makes it panel-only: audio modules create no plug for it. That is
// why the rows using these tables say Audio::none.
const PinDescriptor kUiAnimationScaleDbPins[] = {
    {u"Animation Position", OUT, DT_FLOAT, u"", u"", PF_GUI, u""},
    {u"Db", IN, DT_FLOAT, u"", u"", PF_GUI, u""},
};

// "Spare" carries both automatic flags, so it counts as spare while unconnected and can be renamed
// only once it has a connection.
const PinDescriptor kBoolSplitterPins[] = {
    {u"In", OUT, DT_BOOL, u"", u"", PF_GUI, u""},
    {u"Spare", IN, DT_BOOL, u"", u"", PF_GUI | PF_AUTO_DUPLICATE | PF_AUTO_RENAME, u""},
};

// This "Spare" lacks PF_AUTO_DUPLICATE, so by its description it is never in the spare state and
// can be renamed even while unconnected.
const PinDescriptor kBoolsToListPins[] = {
    {u"Value", IN, DT_ENUM, u"", u"", PF_GUI, u""},
    {u"Spare", OUT, DT_BOOL, u"", u"", PF_GUI | PF_AUTO_RENAME, u""},
};

const PinDescriptor kEnumToIntTextPins[] = {
    {u"Value (List)", IN, DT_ENUM, u"", u"", PF_GUI, u""},
    {u"Choice", OUT, DT_INT, u"", u"", PF_GUI, u""},
    {u"Item List", OUT, DT_STRING, u"", u"", PF_GUI, u""},
};

// The mirror of kEnumToIntTextPins: the same three datatypes with each direction turned round. The
// order differs as well, so "Value (List)" is plug 2 here and plug 0 there.
const PinDescriptor kIntTextToEnumPins[] = {
    {u"Choice", IN, DT_INT, u"", u"", PF_GUI, u""},
    {u"Item List", IN, DT_STRING, u"", u"", PF_GUI, u""},
    {u"Value (List)", OUT, DT_ENUM, u"", u"", PF_GUI, u""},
};

// For a GUI pin hasAutoEnumList goes by the flag and not by the "{AUTO}" text, so the text alone
// would not give an automatic list.
const PinDescriptor kListToBoolsPins[] = {
    {u"Value", OUT, DT_ENUM, u"", u"{AUTO}", PF_GUI | PF_AUTO_ENUM_LIST, u""},
    {u"Spare", IN, DT_BOOL, u"", u"", PF_GUI | PF_AUTO_DUPLICATE | PF_AUTO_RENAME, u""},
};

const PinDescriptor kUiFloatScalerPins[] = {
    {u"Value Out", OUT, DT_FLOAT, u"", u"", PF_GUI, u""},
    {u"Multiply by", OUT, DT_FLOAT, u"", u"", PF_GUI, u""},
    {u"Add", OUT, DT_FLOAT, u"", u"", PF_GUI, u""},
    {u"Value In", IN, DT_FLOAT, u"", u"", PF_GUI, u""},
};

const PinDescriptor kIncrementPins[] = {
    {u"Value", IN, DT_ENUM, u"", u"", PF_GUI, u""},
    {u"Increment", IN, DT_BOOL, u"", u"", PF_GUI, u""},
    {u"Decrement", IN, DT_BOOL, u"", u"", PF_GUI, u""},
    {u"Wrap", OUT, DT_BOOL, u"", u"", PF_GUI, u""},
};

// Same names and plug ids as kIncrementPins, but "Increment" and "Decrement" are OUT here and IN
// there. The two tables are therefore not interchangeable, and each type keeps its own.
const PinDescriptor kIncrement2Pins[] = {
    {u"Value", IN, DT_ENUM, u"", u"", PF_GUI, u""},
    {u"Increment", OUT, DT_BOOL, u"", u"", PF_GUI, u""},
    {u"Decrement", OUT, DT_BOOL, u"", u"", PF_GUI, u""},
    {u"Wrap", OUT, DT_BOOL, u"", u"", PF_GUI, u""},
};

// "Name" and "Value" are both bound to a parameter. The notes text makes "Name" refer to the
// parameter's short name, while "Value", without notes, stays on the default field FT_VALUE. "List
// Out" is not parameter-bound.
const PinDescriptor kPatchMemListInPins[] = {
    {u"Name", OUT, DT_STRING, u"", u"", PF_GUI | PF_PARAMETER, u"{FT_SHORT_NAME}"},
    {u"Value", OUT, DT_ENUM, u"", u"", PF_GUI | PF_PARAMETER, u""},
    {u"List Out", IN, DT_ENUM, u"", u"", PF_GUI, u""},
};

// The list text starts with a comma, so its first entry is empty and "edit" is the second.
const PinDescriptor kSystemCommand2Pins[] = {
    {u"Trigger", OUT, DT_BOOL, u"", u"", PF_GUI, u""},
    {u"Command", OUT, DT_ENUM, u"", u",edit,explore,find,open,print,properties", PF_GUI, u""},
    {u"Filename", OUT, DT_STRING, u"", u"", PF_GUI, u""},
};

const PinDescriptor kTextToFloatPins[] = {
    {u"Value", IN, DT_FLOAT, u"", u"", PF_GUI, u""},
    {u"Text", OUT, DT_STRING, u"", u"", PF_GUI, u""},
    {u"Decimal Places", OUT, DT_ENUM, u"", u"", PF_GUI, u""},
};

// None of these pins has PF_GUI, so none is panel-only, in keeping with a row that expects an
// audio class. "Channel" and "Hidden Output" are private and "Send All On Patch Change" is
// minimised, which leaves only the two plain MIDI pins visible until one of the others is
// connected.
const PinDescriptor kPatchAutomatorPins[] = {
    {u"Channel", IN, DT_ENUM, u"", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
     PF_PRIVATE | PF_IGNORE_PATCH_CHANGE | PF_NONLINEAR_INPUT, u""},
    {u"MIDI In", IN, DT_MIDI, u"0", u"", 0, u""},
    {u"MIDI Out", OUT, DT_MIDI, u"", u"", 0, u""},
    {u"Hidden Output", OUT, DT_MIDI, u"0", u"", PF_PRIVATE, u""},
    {u"Send All On Patch Change", IN, DT_BOOL, u"0", u"", PF_MINIMISED, u""},
};

// One flat layout for all four registration forms; fields that a form does not use are null or 0.
// The row makers below fill it, and register_builtin_catalogue_row reads only the fields belonging
// to the row's form.
struct Row {
  // UTF-8, and not unique within the catalogue: "Container" and "TW Patch Automator" each have a
  // panel row and a record row.
  const char* id;
  RegistrationForm form;
  int32_t nameId;
  int32_t groupId;
  uint32_t flags;
  doc_factory docFactory;  // forms a and b
  const char16_t* menu;    // form c
  // Points at one of the static tables above and owns nothing; null for the audio and panel forms.
  const PinDescriptor* pins;
  size_t pinCount;
  Audio audio;  // pending: the audio class attaches itself by id
};

// Row makers, one per registration form: a (a type whose pins its audio class lists), b (a
// record with a pin table and a document factory), c (a panel-side type) and d (a record with a
// pin table that keeps the document factory).
constexpr Row audio_type(const char* id, int32_t nameId, int32_t groupId, uint32_t flags,
                         doc_factory docFactory = nullptr) {
  // Has no pin table, because the audio class brings the list, and is thus always marked as
  // waiting for that class.
  return {id,      RegistrationForm::audioType,
          nameId,  groupId,
          flags,   docFactory,
          nullptr, nullptr,
          0,       Audio::notBuilt};
}

// N is deduced from the table, so the stored pin count follows the table when a pin is added or
// removed. The caller states the audio side, since this form serves both panel-only types and
// "Container", which expects an audio class.
template <size_t N>
constexpr Row sdk2_record_type(const char* id, int32_t nameId, int32_t groupId, uint32_t flags,
                               doc_factory docFactory, const PinDescriptor (&pins)[N],
                               Audio audio) {
  return {id,   RegistrationForm::sdk2Record, nameId, groupId, flags, docFactory, nullptr, pins, N,
          audio};
}

// Name and group ids stay 0, as the menu path places the type instead.
constexpr Row panel_type(const char* id, uint32_t flags, const char16_t* menu) {
  return {id, RegistrationForm::panelType, 0, 0, flags, nullptr, menu, nullptr, 0, Audio::none};
}

template <size_t N>
constexpr Row static_record_type(const char* id, int32_t nameId, int32_t groupId, uint32_t flags,
                                 const PinDescriptor (&pins)[N]) {
  return {id,      RegistrationForm::staticRecord,
          nameId,  groupId,
          flags,   nullptr,
          nullptr, pins,
          N,       Audio::notBuilt};
}

// constinit makes the compiler reject a row that would need run-time initialisation, so the table
// is complete before any dynamic initialiser can look up an id. For an id with two rows both are
// needed: the panel row of "Container" carries the menu path, its record row the pins and the
// document factory.
constinit const Row kCatalogue[] = {
    panel_type("Container", kModuleFlagStructureView | kModuleFlagPanelView, u"Container"),
    audio_type("VST Plugin", 440, 32829,
               kModuleFlagStructureView | kModuleFlagPanelView | kModuleFlagHidden),
    panel_type("Image2", kModuleFlagStructureView | kModuleFlagPanelView, u"Sub-Controls/Image2"),
    panel_type("ImageJoystick", kModuleFlagStructureView | kModuleFlagPanelView,
               u"Sub-Controls/Joystick Image2"),
    panel_type("ImageTinted", kModuleFlagStructureView | kModuleFlagPanelView,
               u"Sub-Controls/Tinted Image2"),
    panel_type("Panel Group2", kModuleFlagPanelView, u"Controls/Panel Group2"),
    panel_type("TW Patch Automator",
               kModuleFlagNoPanelFrame | kModuleFlagStructureView | kModuleFlagPanelView,
               u"MIDI/Patch Automator"),
    sdk2_record_type("Container", 403, 0,
                     kModuleFlagStructureView | kModuleFlagKept2 | kModuleFlagKept1,
                     create_CContainer, kContainerPins, Audio::notBuilt),
    audio_type("Control Plugs", 521, 32829, kModuleFlagStructureView, create_CControlPlugs),
    audio_type("Multistage Env", 496, 32829, kModuleFlagStructureView | kModuleFlagPanelView),
    audio_type("Feedback Delay", 524, 324, kModuleFlagStructureView, create_CFeedbackDelay),
    audio_type("Freq Analyser", 468, 32828, kModuleFlagStructureView | kModuleFlagPanelView),
    audio_type("MIDI Automator", 490, 32829,
               kModuleFlagStructureView | kModuleFlagOwnAudioContainer, create_CMidiAutomator),
    audio_type("MIDI Monitor", 477, 292, kModuleFlagStructureView | kModuleFlagPanelView),
    audio_type("Monitor", 420, 324, kModuleFlagStructureView | kModuleFlagPanelView),
    static_record_type("TW Patch Automator", 415, 292,
                       kModuleFlagStructureView | kModuleFlagOwnAudioContainer,
                       kPatchAutomatorPins),
    audio_type("Plugin", 513, 32829, kModuleFlagStructureView),
    sdk2_record_type("UiAnimationScaleDb", 147, 131, kModuleFlagStructureView, create_CUG,
                     kUiAnimationScaleDbPins, Audio::none),
    sdk2_record_type("Bool Splitter", 137, 131, kModuleFlagStructureView, create_CUG,
                     kBoolSplitterPins, Audio::none),
    sdk2_record_type("Bools to List", 133, 131, kModuleFlagStructureView, create_CUG,
                     kBoolsToListPins, Audio::none),
    sdk2_record_type("Sdk2 Enum To IntText", 201, 131, kModuleFlagStructureView, create_CUG,
                     kEnumToIntTextPins, Audio::none),
    sdk2_record_type("Sdk2 IntText to Enum", 154, 131, kModuleFlagStructureView, create_CUG,
                     kIntTextToEnumPins, Audio::none),
    sdk2_record_type("List To Bools", 130, 131, kModuleFlagStructureView, create_CUG,
                     kListToBoolsPins, Audio::none),
    panel_type("TW FileDialog",
               kModuleFlagNoPanelFrame | kModuleFlagStructureView | kModuleFlagPanelView,
               u"Sub-Controls/File Dialog"),
    sdk2_record_type("UiFloatScaler", 145, 131, kModuleFlagStructureView, create_CUG,
                     kUiFloatScalerPins, Audio::none),
    sdk2_record_type("Increment", 32837, 32829, kModuleFlagStructureView, create_CUG,
                     kIncrementPins, Audio::none),
    sdk2_record_type("Increment2", 191, 144, kModuleFlagStructureView, create_CUG, kIncrement2Pins,
                     Audio::none),
    panel_type("ListEntry3", kModuleFlagStructureView | kModuleFlagPanelView,
               u"Sub-Controls/List Entry3"),
    panel_type("TW Popup Menu", kModuleFlagStructureView | kModuleFlagPanelView,
               u"Sub-Controls/Popup Menu"),
    sdk2_record_type("PatchMemListIn_B", 196, 32829, kModuleFlagStructureView, create_CUG,
                     kPatchMemListInPins, Audio::none),
    panel_type("TW Que Monitor", kModuleFlagStructureView | kModuleFlagPanelView,
               u"Special/Que Monitor"),
    sdk2_record_type("System Command2", 134, 131, kModuleFlagStructureView, create_CUG,
                     kSystemCommand2Pins, Audio::none),
    panel_type("TextEntry3", kModuleFlagStructureView | kModuleFlagPanelView,
               u"Sub-Controls/Text Entry3"),
    sdk2_record_type("Text To Float", 32841, 144, kModuleFlagStructureView, create_CUG,
                     kTextToFloatPins, Audio::none),
};

}  // namespace

// The list is built on the first call and not changed afterwards, so the returned pointer stays
// valid while the program runs. `count` is written unconditionally and must not be null.
const CatalogueEntry* builtin_catalogue(size_t* count) {
  static const std::vector<CatalogueEntry> entries = [] {
    std::vector<CatalogueEntry> list;
    // Pin tables and document factories are not copied. The last value tells whether the row
    // expects an audio class: false for the panel row of "Container", true for its record row.
    for (const Row& r : kCatalogue)
      list.push_back({r.id, r.form, r.nameId, r.groupId, r.flags, r.menu, r.audio != Audio::none});
    return list;
  }();
  *count = entries.size();
  return entries.data();
}

// Counts rows, not distinct ids, so an id with two rows counts twice.
size_t builtin_catalogue_rows() { return std::size(kCatalogue); }

// The row is not range-checked; it must be below builtin_catalogue_rows().
const char* builtin_catalogue_id(size_t row) { return kCatalogue[row].id; }

// Handles exactly one row, so an id that stands in two rows needs one call for each. Each form
// leaves `type` at the registry's entry for the id, which the last step then marks if its audio
// class is still to come.
void register_builtin_catalogue_row(ModuleRegistry& registry, size_t row) {
  const Row& r = kCatalogue[row];
  Module_Info* type = nullptr;
  switch (r.form) {
    case RegistrationForm::audioType: {
      type = new Module_Info(text::from_utf8(r.id), r.nameId, r.groupId, r.docFactory, nullptr,
                             r.flags);
      // A refused registration ends here, so the pending mark is not set on whatever the registry
      // holds under that id.
      if (!registry.RegisterModule(type)) return;
      // Looked up again so that the mark below goes to the entry that later lookups of this id
      // will find.
      type = registry.find(text::from_utf8(r.id));
      break;
    }
    case RegistrationForm::sdk2Record: {
      // The record itself lives only for this call, but the id and pin table it points to are
      // static.
      const ModuleRecordSdk2 record{0,         r.id,         r.nameId,
                                    r.groupId, r.docFactory, nullptr,
                                    r.flags,   r.pins,       static_cast<int32_t>(r.pinCount)};
      registry.register_sdk2_record(&record);
      type = registry.find(text::from_utf8(r.id));
      break;
    }
    case RegistrationForm::panelType: {
      const GuiModuleInfo info{r.id, r.menu, r.flags};
      // Fetches or creates the entry instead of registering a new one, so a type already present
      // under this id gains its panel data. The result is used without a null test, unlike the
      // lookups in the other forms.
      type = registry.get_or_create(r.id);
      type->InitFromCallbacks(info, nullptr, nullptr);
      break;
    }
    case RegistrationForm::staticRecord: {
      // The row's document factory is not passed on; static_record_type leaves it null anyway.
      const ModuleRecordStatic record{
          r.id, r.nameId, r.groupId, nullptr, r.flags, r.pins, static_cast<int32_t>(r.pinCount)};
      registry.register_static_record(&record);
      type = registry.find(text::from_utf8(r.id));
      break;
    }
  }
  // Three conditions guard the mark: the lookup found a type, the row expects an audio class, and
  // none has attached yet. "Monitor" without its class becomes pending; "Bool Splitter" never
  // does, since its row says Audio::none, and a type that already has a factory is left alone.
  if (type && r.audio == Audio::notBuilt && !type->GetDspFactory()) type->SetAudioPending(true);
}
