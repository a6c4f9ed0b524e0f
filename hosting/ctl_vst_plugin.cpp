/*
 * Hosts one audio plug-in as a document object: it loads the library, wraps its parameters and
 * controller assignments for the GUI, and carries its programs and settings through the archive.
 * Each load runs through LoadPlugin, which ends in MakeParameters, so the assignment array is
 * rebuilt with the plug-in it belongs to. State read while the plug-in is missing is kept aside
 * and written back later. The assignment array is shared with the audio object and with automate,
 * which may run on the plug-in's own threads; it is withdrawn before it is replaced. What those
 * threads report is left in atomics and passed on to the GUI listeners by onIdle.
 */
#include "hosting/ctl_vst_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/conversion.h"
#include "core/document_version.h"
#include "core/module_info.h"
#include "core/module_registry.h"
#include "core/plugin_folders.h"
#include "engine/host_time.h"
#include "engine/tw_audio_master.h"
#include "gui/context_menu.h"
#include "hosting/vst_fx_parameters.h"
#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/user_message.h"

// SetPinCount looks the module type up by the name registered here, so the two texts must stay the
// same.
TW_IMPLEMENT_SERIAL(Ctl_VST_Plugin, CUG_with_patches, 1)
TW_REGISTER_DOCUMENT_CLASS(u"VST Plugin", create_Ctl_VST_Plugin);

CDocOb* create_Ctl_VST_Plugin(Module_Info* type) { return new Ctl_VST_Plugin(type); }

// Size and the offset of flags are what is compared. A reordering of other fields that keeps both
// would still compile, so a change to one record has to be made in the other by hand.
static_assert(sizeof(HostTimeInfo) == sizeof(vst::VstTimeInfo) &&
                  offsetof(HostTimeInfo, flags) == offsetof(vst::VstTimeInfo, flags),
              "the engine's time information is the plug-in interface's record");

namespace {

constexpr int32_t kPluginFlag = 0x40;  // the repeated signal pins
// The name by which a plug-in marks an index without a parameter; MakeParameters makes no object
// for it.
constexpr const char* kInvalidIndex = "invalid index";

// The text after the last "\" or "/" (the whole text without one).
CString last_part(CStringView path) {
  // "C:\Plugs/a.dll" gives "a.dll"; a path that ends in a separator gives an empty text.
  const size_t cut = path.find_last_of(u"\\/");
  return CString(cut == CStringView::npos ? path : path.substr(cut + 1));
}

// Works on its own copy and changes A to Z alone: two names that differ in the case of an accented
// letter stay different.
CString lower_ascii(CString s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// Project paths may use backslashes; the file functions here are given forward slashes and UTF-8.
std::string file_system_path(CString path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  return text::to_utf8(path);
}

void could_not_open(const std::string& reason) {
  user_message::show(user_message::Type::warning,
                     text::wformat("Couldn't open file: %s", reason.c_str()));
}

// A count read from the archive that needs at least `bytesEach` bytes per element.
int32_t read_count(CArchive& ar, uint64_t bytesEach) {
  // The check comes before the caller allocates, so a damaged count fails here instead of asking
  // for a huge buffer. The product is taken in 64 bits, so a large count cannot wrap to a small
  // one. With `bytesEach` 0 there is no check of size, and the caller has to make its own, as
  // ReadState does.
  int32_t n = 0;
  ar >> n;
  if (n < 0) throw CArchiveException(CArchiveException::genericException, {}, "negative count");
  if (bytesEach > 0) ar.CheckAvailable(static_cast<uint64_t>(n) * bytesEach);
  return n;
}

}  // namespace

Ctl_VST_Plugin::Ctl_VST_Plugin() = default;

Ctl_VST_Plugin::Ctl_VST_Plugin(IModuleType* type) : CUG_with_patches(type) {}

Ctl_VST_Plugin::~Ctl_VST_Plugin() {
  // Panel objects that still listen (deleted after the module) never call it again.
  const std::vector<IPluginGui*> clients = std::move(clients_);
  // A client that answers onHostGone with removeClient then searches an empty list, and the loop
  // over the local copy is not disturbed.
  clients_.clear();
  for (IPluginGui* client : clients) client->onHostGone();
  // Idle time ends before the plug-in is closed, because onIdle calls into it.
  StopIdle();
  plugin_.unloadPlugin();
}

// ---- locating and loading ----

void Ctl_VST_Plugin::LocatePlugin() {
  // The comparison takes the file name alone, without regard to ASCII case, and the first match
  // wins. With "Synth.DLL" wanted and "plugs\synth.dll" in the list, SetDllPath loads it and
  // dllName_ becomes "synth.dll", the spelling saved from then on.
  const CString wanted = lower_ascii(dllName_);
  for (const CString& path : ModuleRegistry::instance().path_list()) {
    if (lower_ascii(last_part(path)) == wanted) {
      SetDllPath(path);
      return;
    }
  }
  // Not among the project's libraries: nothing is loaded (a file of that name that the data
  // folder may hold is not the project's), and the message says so.
  if (!dllName_.empty())
    user_message::show(user_message::Type::error,
                       text::wformat("Can't load VST Plugin. (the project does not carry the "
                                     "plug-in \"%s\").",
                                     text::to_utf8(dllName_).c_str()));
}

void Ctl_VST_Plugin::SetDllPath(const CString& path) {
  // Folders in the given path are dropped: the file is looked for by its last part in the plug-in
  // data folder. Kept state belongs to the plug-in before and goes with it, which is why ReadState
  // calls this before it makes its own. An empty path leaves the module without a plug-in. The
  // result of the load is not passed on; callers ask plugin_.isLoaded().
  const CString name = last_part(path);
  dllPath_ = plugin_data_folder() + text::to_utf8(name);
  StopIdle();
  plugin_.unloadPlugin();
  parameters_.clear();
  kept_.reset();
  keptChunkState_.reset();
  dllName_ = name;
  if (!path.empty()) LoadPlugin(dllPath_);
}

bool Ctl_VST_Plugin::LoadPlugin(const std::string& path) {
  // The plug-in's threads report changes into the assignments (automate): those of the plug-in
  // before are withdrawn once it is closed, so that the next one's threads find none until its
  // own are made.
  plugin_.unloadPlugin();
  publishAutomateTargets(false);
  if (!plugin_.loadPlugin(path)) return false;
  uniqueId_ = plugin_.getUniqueId();
  MakeParameters();
  // Idle passes while the plug-in is loaded: they take what it asks for from its own threads
  // (with the project being read there is no document yet: Setup starts them).
  StartIdle();
  return true;
}

// The path is used as given, where SetDllPath keeps its last part and looks in the data folder.
// State kept for the plug-in before is dropped even if the load then fails.
bool Ctl_VST_Plugin::LoadPluginFile(const std::string& path) {
  StopIdle();
  plugin_.unloadPlugin();
  parameters_.clear();
  kept_.reset();
  keptChunkState_.reset();
  dllName_ = last_part(text::from_utf8(path));
  dllPath_ = path;
  return LoadPlugin(path);
}

// Names a plug-in without loading it, and leaves the module with no parameters, assignments or
// kept state.
void Ctl_VST_Plugin::SetDllName(const CString& name) {
  StopIdle();
  plugin_.unloadPlugin();
  parameters_.clear();
  kept_.reset();
  keptChunkState_.reset();
  // Withdrawn before the array is freed, since automate reads the published pointer from other
  // threads.
  publishAutomateTargets(false);
  assignments_.reset();
  assignmentCount_ = 0;
  dllName_ = last_part(name);
}

void Ctl_VST_Plugin::MakeParameters() {
  // Each parameter object was given the address of its assignment, so the objects go before the
  // array is replaced.
  parameters_.clear();
  const int32_t n = std::max(plugin_.getParameterCount(), 0);
  parameters_.resize(static_cast<size_t>(n));
  // One assignment per plug-in index, also for indexes that get no parameter object below, so that
  // index i means the same in both lists.
  assignments_.reset(n > 0 ? new VstControllerAssignment[static_cast<size_t>(n)] : nullptr);
  assignmentCount_ = n;
  for (int32_t i = 0; i < n; ++i) {
    assignments_[static_cast<size_t>(i)].index = i;
    const CString name = plugin_.getParameterName(i);
    // Unnamed parameters are accepted up to index 32 and left out from 33 on. The entry then stays
    // null, so code that walks parameters_ has to test each pointer.
    if (name == text::from_utf8(kInvalidIndex) || (name.empty() && i > 32)) continue;
    parameters_[static_cast<size_t>(i)] =
        std::make_unique<parameter_vst>(this, i, &assignments_[static_cast<size_t>(i)]);
  }
  // Published last, once each assignment carries its index, so that another thread does not meet a
  // half-made array.
  publishAutomateTargets(true);
}

// Null for an index out of range. The pointer holds until the next load or SetDllName, which
// replace the array.
VstControllerAssignment* Ctl_VST_Plugin::Assignment(int32_t index) {
  if (index < 0 || index >= assignmentCount_) return nullptr;
  return &assignments_[static_cast<size_t>(index)];
}

// ---- the archive ----

void Ctl_VST_Plugin::Serialize(CArchive& ar) {
  // Loading only; WriteState is the storing side. The base part, present from version 50 on, is
  // CUG's own form and not that of CUG_with_patches.
  require_loading(ar);
  const int32_t version = get_document_version();
  if (version >= 50) CUG::Serialize(ar);
  ReadState(ar, version);
}

// Order in the archive: name, id, four header numbers, the bank, one record per program, the
// controllers, the panel rectangle. Everything is read even where it cannot be applied, so that
// the archive stands at the right place for whatever follows. WriteState and WriteKeptState must
// keep the same order and the same version limits.
void Ctl_VST_Plugin::ReadState(CArchive& ar, int32_t version) {
  require_loading(ar);
  dllName_ = ar.ReadString();
  uniqueId_ = 0;
  // Read before LocatePlugin: a successful load replaces it with the plug-in's own id, while a
  // missing plug-in leaves it for WriteState to write back.
  if (version > 54) ar >> uniqueId_;
  LocatePlugin();

  int32_t chunkFlag = 0;
  ar >> chunkFlag;
  // No size check yet: what a record needs depends on the chunk flag and the version, and is
  // checked before the records are read.
  const int32_t storedParameters = read_count(ar, 0);
  const int32_t storedPrograms = read_count(ar, 0);
  int32_t current = 0;
  ar >> current;
  const bool chunks = chunkFlag != 0;

  const bool loaded = plugin_.isLoaded();
  kept_.reset();
  KeptState* keep = nullptr;
  // Without the plug-in the values have nowhere to go; they are collected here in the shape in
  // which WriteKeptState writes them.
  if (!loaded) {
    kept_ = std::make_unique<KeptState>();
    keep = kept_.get();
    keep->chunkFlag = chunkFlag != 0 ? 1 : 0;
    keep->parameters = storedParameters;
    keep->programs = storedPrograms;
    keep->current = current;
  }
  // A plug-in that reports no programs counts as having one, as in WriteState, which writes one
  // record for it.
  const int32_t ownPrograms = std::max(plugin_.getNumPrograms(), 1);
  // Values and chunks mean something only to a plug-in of the same shape, so programs, form and
  // parameter count must all agree. Names are set without this, for the programs that exist.
  const bool fits = loaded && storedPrograms == ownPrograms &&
                    chunks == plugin_.programsAreChunks() &&
                    storedParameters == plugin_.getParameterCount();

  // The bank chunk is applied last, after the names and the current program: a plug-in that
  // loads a preset of its own when a program is selected would otherwise lose it.
  std::vector<uint8_t> bank;
  if (version > 38 && chunks) {
    const int32_t size = read_count(ar, 1);
    bank = ar.ReadBytes(static_cast<size_t>(size));
  }

  // Each record holds at least its name's length byte and its values.
  if (!chunks) ar.CheckAvailable(static_cast<uint64_t>(storedParameters) * 4);
  // The smallest size of one record: 41 bytes with 10 parameters, 5 for a chunk before version 39,
  // otherwise 1. It is at least 1, so the division below is defined. With 1000 bytes left and 41 a
  // record, 24 programs pass and 25 fail. Asking for one byte more than remains lets the archive
  // raise its own error.
  const uint64_t recordBytes =
      1 + (chunks ? (version < 39 ? 4 : 0) : static_cast<uint64_t>(storedParameters) * 4);
  if (static_cast<uint64_t>(storedPrograms) > ar.BytesRemaining() / recordBytes)
    ar.CheckAvailable(ar.BytesRemaining() + 1);  // endOfFile
  std::vector<float> values;
  for (int32_t p = 0; p < storedPrograms; ++p) {
    const CString name = ar.ReadString();
    if (keep) keep->names.push_back(name);
    // The archive may hold more programs than the plug-in has; the surplus is read and not
    // applied.
    const bool own = loaded && p < plugin_.getNumPrograms();
    if (own) {
      // Selected first, because the name, the values and the program chunk set below go to the
      // selected program.
      plugin_.setProgram(p);
      plugin_.setProgramName(name);
    }
    if (!chunks) {
      values.resize(static_cast<size_t>(storedParameters));
      for (float& v : values) ar >> v;
      if (keep) keep->values.insert(keep->values.end(), values.begin(), values.end());
      if (fits && own)
        for (int32_t i = 0; i < storedParameters; ++i)
          plugin_.setParameter(i, values[static_cast<size_t>(i)]);
    } else if (version < 39) {
      const int32_t size = read_count(ar, 1);
      std::vector<uint8_t> chunk = ar.ReadBytes(static_cast<size_t>(size));
      if (fits && own && size > 0) plugin_.setChunk(chunk.data(), size, true);
      // Empty chunks are kept too, so that a chunk's position stays its program's number.
      if (keep) keep->chunks.push_back(std::move(chunk));
    }
  }

  // Read from version 42 on, but applied for versions 64 to 110999 alone; otherwise the
  // assignments stay as MakeParameters made them. Indexes without a parameter object are passed
  // over.
  if (version > 41) {
    const int32_t count = read_count(ar, 4);
    for (int32_t i = 0; i < count; ++i) {
      int32_t controller = -1;
      ar >> controller;
      if (keep) keep->controllers.push_back(controller);
      if (version >= 64 && version < 111000 && i < assignmentCount_ &&
          parameters_[static_cast<size_t>(i)])
        assignments_[static_cast<size_t>(i)].controller.store(controller);
    }
  }
  if (version > 110999)
    ar >> panelRect_.left >> panelRect_.top >> panelRect_.right >> panelRect_.bottom;

  // Reading the names may select every program: before the current program is selected.
  if (loaded) plugin_.readProgramNames();
  if (loaded && current >= 0 && current < plugin_.getNumPrograms()) plugin_.setProgram(current);
  if (fits && !bank.empty())
    plugin_.setChunk(bank.data(), static_cast<int32_t>(bank.size()), false);
  if (keep) keep->bank = std::move(bank);
}

// The storing side of ReadState, with the same order and version limits. It needs the plug-in
// itself for the values, so it selects programs while it writes and restores the current one at
// the end.
void Ctl_VST_Plugin::WriteState(CArchive& ar, int32_t version) {
  ar << CStringView(dllName_);
  // A project saved without its plug-in keeps the id it was read with.
  if (version > 54) ar << (plugin_.isLoaded() ? plugin_.getUniqueId() : uniqueId_);
  const bool loaded = plugin_.isLoaded();
  if (!loaded && kept_) {
    WriteKeptState(ar, version);
    return;
  }
  const bool chunks = loaded && plugin_.programsAreChunks();
  // With no plug-in and nothing kept, the header is four zeros and no program records follow.
  const int32_t parameters = loaded ? plugin_.getParameterCount() : 0;
  const int32_t programs = loaded ? std::max(plugin_.getNumPrograms(), 1) : 0;
  const int32_t current = loaded ? plugin_.getProgram() : 0;
  ar << int32_t{chunks ? 1 : 0} << parameters << programs << current;

  // The bytes belong to the plug-in, so they are written at once, before another call can replace
  // them. Index 1 asks for the current program, 0 for the whole bank. A missing chunk, or one too
  // large for the 32-bit count, is written as length 0, so the reader still finds a count.
  auto write_chunk = [&](bool programOnly) {
    void* data = nullptr;
    const intptr_t size = plugin_.dispatch(vst::effGetChunk, programOnly ? 1 : 0, 0, &data);
    const int32_t n = data && size > 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : 0;
    ar << n;
    if (n > 0) ar.Write(data, static_cast<size_t>(n));
  };
  // Taken before the loop below selects other programs, so it holds the plug-in as it stands now.
  if (chunks && version > 38) write_chunk(false);
  // Writing selects every program in turn. A plug-in that loads a preset of its own when a
  // program is selected would lose the current program's unsaved changes: they are kept here
  // (its program chunk, or its values) and put back once the current program is selected again.
  std::vector<uint8_t> currentChunk;
  std::vector<float> currentValues;
  if (chunks) {
    void* data = nullptr;
    const intptr_t size = plugin_.dispatch(vst::effGetChunk, 1, 0, &data);
    if (data && size > 0 && size <= INT32_MAX)
      currentChunk.assign(static_cast<const uint8_t*>(data),
                          static_cast<const uint8_t*>(data) + size);
  } else {
    for (int32_t i = 0; i < parameters; ++i) currentValues.push_back(plugin_.parameter(i));
  }
  for (int32_t p = 0; p < programs; ++p) {
    plugin_.setProgram(p);
    ar << CStringView(plugin_.getProgramName());
    if (!chunks) {
      for (int32_t i = 0; i < parameters; ++i) ar << plugin_.parameter(i);
    } else if (version < 39) {
      write_chunk(true);
    }
  }
  if (loaded) {
    plugin_.setProgram(current);
    if (!currentChunk.empty())
      plugin_.setChunk(currentChunk.data(), static_cast<int32_t>(currentChunk.size()), true);
    for (int32_t i = 0; i < static_cast<int32_t>(currentValues.size()); ++i)
      plugin_.setParameter(i, currentValues[static_cast<size_t>(i)]);
  }
  if (version > 41) {
    ar << assignmentCount_;
    for (int32_t i = 0; i < assignmentCount_; ++i)
      ar << assignments_[static_cast<size_t>(i)].controller.load();
  }
  if (version > 110999)
    ar << panelRect_.left << panelRect_.top << panelRect_.right << panelRect_.bottom;
}

void Ctl_VST_Plugin::WriteKeptState(CArchive& ar, int32_t version) const {
  const KeptState& k = *kept_;
  const bool chunks = k.chunkFlag != 0;
  ar << k.chunkFlag << k.parameters << k.programs << k.current;
  auto write_bytes = [&](const std::vector<uint8_t>& bytes) {
    ar << static_cast<int32_t>(bytes.size());
    if (!bytes.empty()) ar.Write(bytes.data(), bytes.size());
  };
  // A named object, so that the choice below yields a reference; a temporary in its place would
  // make it copy each chunk.
  static const std::vector<uint8_t> kNone;
  if (chunks && version > 38) write_bytes(k.bank);
  const size_t perProgram = static_cast<size_t>(k.parameters);
  for (size_t p = 0; p < static_cast<size_t>(k.programs); ++p) {
    ar << CStringView(p < k.names.size() ? k.names[p] : CString());
    if (!chunks) {
      for (size_t i = 0; i < perProgram; ++i) {
        // The values of all programs lie in one list: with 10 parameters, parameter 3 of program 2
        // is at 23.
        const size_t at = p * perProgram + i;
        ar << (at < k.values.size() ? k.values[at] : 0.0f);
      }
    } else if (version < 39) {
      write_bytes(p < k.chunks.size() ? k.chunks[p] : kNone);
    }
  }
  if (version > 41) {
    ar << static_cast<int32_t>(k.controllers.size());
    for (int32_t c : k.controllers) ar << c;
  }
  if (version > 110999)
    ar << panelRect_.left << panelRect_.top << panelRect_.right << panelRect_.bottom;
}

// ---- CUG ----

void Ctl_VST_Plugin::Setup(bool loaded) {
  CUG_with_patches::Setup(loaded);
  // Before the test for a plug-in, so the crossing has the rate even when nothing is loaded.
  noteSampleRate();
  if (!plugin_.isLoaded()) return;
  StartIdle();
  // The module's signal pins follow the plug-in's channel counts; pins already there within the
  // count keep their connections.
  SetPinCount(DR_IN, plugin_.getNumInputs());
  SetPinCount(DR_OUT, plugin_.getNumOutputs());
  if (IPlug* midiOut = GetPlugById(ug_vst_plugin::PN_MIDI_OUT))
    midiOut->setMark(!plugin_.canDo("sendVstMidiEvent"));
}

// The first pin of the module type with this direction and the repeat flag serves as the pattern,
// and the module's pins with its id are counted against `count`. With four pins and a count of 2
// the last two go; with two pins and a count of 4 two are made. A negative count acts as 0.
// Without the type or the pattern nothing changes.
void Ctl_VST_Plugin::SetPinCount(int32_t direction, int32_t count) {
  Module_Info* type = ModuleRegistry::instance().find(u"VST Plugin");
  if (!type) return;
  InterfaceObject* description = nullptr;
  for (int32_t n = 0; InterfaceObject* pin = type->GetPlugAt(n); ++n) {
    if (pin->getDirection() == direction && (pin->getFlags() & kPluginFlag)) {
      description = pin;
      break;
    }
  }
  if (!description) return;
  const int32_t id = description->getPlugId();
  // Collected in a list of its own, because RemovePlug and AddPlug change plugs_.
  std::vector<IPlug*> made;
  for (IPlug* plug : plugs_)
    if (plug->getPlugId() == id) made.push_back(plug);
  for (size_t i = static_cast<size_t>(std::max(count, 0)); i < made.size(); ++i) {
    // Disconnected while still part of the module, so that no line is left holding a removed pin.
    made[i]->disconnectAll();
    RemovePlug(made[i]);
  }
  for (int32_t i = static_cast<int32_t>(made.size()); i < count; ++i) {
    IPlug* plug = CreatePlug(description);
    AddPlug(plug);
    plug->setup(false);
  }
}

int32_t Ctl_VST_Plugin::OnCommand(int32_t viewKind, int32_t command) {
  if (command == kCommandPanelEdit) {
    OpenPanelWindow();
    return 1;
  }
  return CUG_with_patches::OnCommand(viewKind, command);
}

void Ctl_VST_Plugin::BuildContextMenu(int32_t viewKind, IContextMenuBuilder* builder,
                                      CVisualOb* target, int32_t x, int32_t y) {
  CUG_with_patches::BuildContextMenu(viewKind, builder, target, x, y);
  if (!builder || !plugin_.isLoaded()) return;
  builder->addItemWithId(target, kCommandPanelEdit, u"Panel Edit...", 99, 0);
  builder->addItemWithId(target, 34909, u"Load Bank", 100, 0);
  builder->addItemWithId(target, 34910, u"Save Bank", 100, 0);
  builder->addItemWithId(target, 34911, u"Load Inst", 100, 0);
  builder->addItemWithId(target, 34912, u"Save Inst", 100, 0);
  builder->addItemWithId(target, kCommandAutomation, u"Automation...", 100, 0);
}

void Ctl_VST_Plugin::OpenPanelWindow() {
  if (plugin_.isLoaded()) OpenPatchView();
}

DocRect Ctl_VST_Plugin::GetPlacement(int32_t viewKind) {
  // The panel rectangle is held here and not in the base, because this class reads and writes it
  // with the plug-in's state.
  return viewKind == kPanelView ? panelRect_ : CUG_with_patches::GetPlacement(viewKind);
}

void Ctl_VST_Plugin::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind != kPanelView) return CUG_with_patches::SetPlacement(viewKind, rect);
  // An unchanged rectangle sends no notification, so a view that sets it again in answer to one
  // does not start another.
  if (rect == panelRect_) return;
  panelRect_ = rect;
  notify(DN_PLACEMENT, kPanelView);
}

ug_base* Ctl_VST_Plugin::CreateDspUnit() {
  ug_base* twin = CUG_with_patches::CreateDspUnit();
  // The audio object borrows these three; this module stays their owner. The array it gets is the
  // present one and is replaced when another plug-in is loaded. The cast also covers a base that
  // returned null or an object of another class.
  if (auto* module = dynamic_cast<ug_vst_plugin*>(twin)) {
    module->setPlugin(&plugin_);
    module->setControllerAssignments(assignments_.get(), assignmentCount_);
    module->setCrossing(&crossing_);
  }
  noteSampleRate();
  return twin;
}

void Ctl_VST_Plugin::noteSampleRate() {
  // Puts the rate where getSampleRate can read it from the plug-in's other threads without
  // touching the document. Without a document it is 44100; a fraction is cut off.
  IDocument* doc = GetDocument();
  crossing_.setSampleRate(static_cast<int32_t>(doc ? doc->GetSampleRate() : 44100.0));
}

// automate loads the count first and the pointer second. Publishing stores them the other way
// round, so a thread that sees the new count also sees the array. Withdrawing sets the count to 0
// first; a thread that already has the former count may then find null, which it tests for.
void Ctl_VST_Plugin::publishAutomateTargets(bool publish) {
  if (publish) {
    automateTargets_.store(assignments_.get(), std::memory_order_release);
    automateTargetCount_.store(assignmentCount_, std::memory_order_release);
  } else {
    automateTargetCount_.store(0, std::memory_order_release);
    automateTargets_.store(nullptr, std::memory_order_release);
  }
}

bool Ctl_VST_Plugin::IsDisabled() { return !plugin_.isLoaded() || CUG_with_patches::IsDisabled(); }

void Ctl_VST_Plugin::TitleFromPlugin() {
  if (plugin_.isLoaded()) SetTitle(plugin_.getEffectName());
}

// ---- programs ----

void Ctl_VST_Plugin::OnPatchesChanged() {
  CUG_with_patches::OnPatchesChanged();
  NotifyPatchesChanged();
  // The program selector shows the current program's number and name.
  notifyHostParameter(VstHostParameter::kProgram, FT_VALUE);
  notifyHostParameter(VstHostParameter::kProgramName, FT_VALUE);
  if (clients_.empty()) return;  // nobody to tell: the plug-in is not asked
  for (auto it = parameters_.rbegin(); it != parameters_.rend(); ++it)
    if (*it) (*it)->refresh();
}

int32_t Ctl_VST_Plugin::GetPluginVersion() {
  return plugin_.effect() ? plugin_.effect()->version : 0;
}

void Ctl_VST_Plugin::SetCurrentProgram(int32_t program) {
  plugin_.setProgram(program);
  SetModified();
  OnPatchesChanged();
}

void Ctl_VST_Plugin::SetCurrentProgramName(const CString& name) {
  // An unchanged name sends nothing, so a GUI that writes back the name it was just told does not
  // cause another round.
  if (name == GetCurrentProgramName()) return;
  plugin_.setProgramName(name);
  NotifyPatchesChanged();
  notifyHostParameter(VstHostParameter::kProgramName, FT_VALUE);
  // The list contains this name, so its listeners are told as well.
  notifyHostParameter(VstHostParameter::kProgramNamesList, FT_VALUE);
}

// The answer points into chunkBuffer_ and holds until the next call; a caller that needs it longer
// copies it, as CopyPatch does. The plug-in's own memory is not handed out, because a later call
// may replace it. On failure the size is 0 and the pointer null.
int32_t Ctl_VST_Plugin::GetChunk(const uint8_t** data, bool programOnly) {
  *data = nullptr;
  if (!plugin_.isLoaded()) return 0;
  void* chunk = nullptr;
  const intptr_t size = plugin_.dispatch(vst::effGetChunk, programOnly ? 1 : 0, 0, &chunk);
  if (!chunk || size <= 0 || size > INT32_MAX) return 0;
  const auto* bytes = static_cast<const uint8_t*>(chunk);
  chunkBuffer_.assign(bytes, bytes + size);
  *data = chunkBuffer_.data();
  return static_cast<int32_t>(size);
}

int32_t Ctl_VST_Plugin::SetChunk(const void* data, int32_t size, bool programOnly) {
  if (!plugin_.isLoaded() || !data || size <= 0) return 0;
  return static_cast<int32_t>(plugin_.setChunk(data, size, programOnly));
}

// The layout that read expects: id, form, program, then either the bank or the name and values,
// then the assignments as index and controller. The single pair (3, 7) is written as 1, 3, 7. A
// change here needs the same change in read.
void Ctl_VST_Plugin::ChunkState::write(CArchive& ar) const {
  ar << uniqueId << int32_t{chunks ? 1 : 0} << program;
  if (chunks) {
    ar << static_cast<int32_t>(bank.size());
    if (!bank.empty()) ar.Write(bank.data(), bank.size());
  } else {
    ar << CStringView(name) << static_cast<int32_t>(values.size());
    for (float v : values) ar << v;
  }
  ar << static_cast<int32_t>(assigned.size());
  for (const auto& [index, controller] : assigned) ar << index << controller;
}

void Ctl_VST_Plugin::ChunkState::read(CArchive& ar) {
  ar >> uniqueId;
  // Held as a number until it is checked: anything but 0 or 1 stops the reading before the rest is
  // taken in the wrong form.
  const int32_t form = ar.Read<int32_t>();
  ar >> program;
  if (form != 0 && form != 1)
    throw CArchiveException(CArchiveException::genericException, {}, "unknown plug-in state");
  chunks = form == 1;
  if (chunks) {
    bank = ar.ReadBytes(static_cast<size_t>(read_count(ar, 1)));
  } else {
    name = ar.ReadString();
    values.resize(static_cast<size_t>(read_count(ar, 4)));
    for (float& v : values) {
      ar >> v;
      // Infinities and NaN are refused here, before LoadChunkState could hand them to the plug-in.
      if (!std::isfinite(v))
        throw CArchiveException(CArchiveException::genericException, {}, "a value is not a number");
    }
  }
  // A pair is two 32-bit numbers, hence 8 bytes each.
  assigned.resize(static_cast<size_t>(read_count(ar, 8)));
  for (auto& [index, controller] : assigned) ar >> index >> controller;
}

// False means that nothing was written. Unlike WriteState it selects no other program: a plug-in
// with chunks gives its whole bank, one without gives the name and values of the current program
// alone.
bool Ctl_VST_Plugin::SaveChunkState(CArchive& ar) {
  if (!plugin_.isLoaded()) {
    // The state read while the plug-in was missing goes back as it came.
    if (keptChunkState_) keptChunkState_->write(ar);
    return keptChunkState_ != nullptr;
  }
  ChunkState state;
  state.uniqueId = plugin_.getUniqueId();
  state.chunks = plugin_.programsAreChunks();
  state.program = plugin_.getProgram();
  if (state.chunks) {
    void* data = nullptr;
    const intptr_t size = plugin_.dispatch(vst::effGetChunk, 0, 0, &data);
    if (data && size > 0 && size <= INT32_MAX)
      state.bank.assign(static_cast<const uint8_t*>(data),
                        static_cast<const uint8_t*>(data) + size);
  } else {
    state.name = plugin_.getProgramName();
    for (int32_t i = 0; i < ParameterCount(); ++i) state.values.push_back(plugin_.parameter(i));
  }
  for (int32_t i = 0; i < assignmentCount_; ++i) {
    const int32_t controller = assignments_[static_cast<size_t>(i)].controller.load();
    // -1 stands for no controller and is left out; LoadChunkState gives -1 to the indexes it does
    // not find.
    if (controller != -1) state.assigned.emplace_back(i, controller);
  }
  state.write(ar);
  return true;
}

void Ctl_VST_Plugin::LoadChunkState(CArchive& ar) {
  // Everything is read and checked first: a damaged entry changes nothing.
  auto state = std::make_unique<ChunkState>();
  state->read(ar);
  if (!plugin_.isLoaded()) {
    // Held for SaveChunkState, which writes it back unchanged as long as the plug-in is missing.
    keptChunkState_ = std::move(state);
    return;
  }
  if (state->uniqueId != plugin_.getUniqueId()) return;  // another plug-in keeps its own state
  const ChunkState& s = *state;
  const bool fits = s.chunks == plugin_.programsAreChunks() &&
                    (s.chunks || static_cast<int32_t>(s.values.size()) == ParameterCount());
  if (fits) {
    // The program is selected before the bank and values are set, because a plug-in may load a
    // preset of its own on selection and overwrite them.
    if (s.program >= 0 && s.program < plugin_.getNumPrograms()) plugin_.setProgram(s.program);
    if (!s.bank.empty())
      plugin_.setChunk(s.bank.data(), static_cast<int32_t>(s.bank.size()), false);
    if (!s.chunks && plugin_.getNumPrograms() > 0 && s.name != plugin_.getProgramName())
      plugin_.setProgramName(s.name);
    for (size_t i = 0; i < s.values.size(); ++i)
      plugin_.setParameter(static_cast<int32_t>(i), s.values[i]);
  }
  // The assignments are applied even if the values did not fit. Starting from -1 clears what the
  // state does not mention: with three parameters and the one pair (1, 74) the wanted list is -1,
  // 74, -1. Indexes out of range are dropped, and of two pairs with one index the later wins.
  std::vector<int32_t> controllers(static_cast<size_t>(assignmentCount_), -1);
  for (const auto& [index, controller] : s.assigned)
    if (index >= 0 && index < assignmentCount_)
      controllers[static_cast<size_t>(index)] = controller;
  bool reassigned = false;
  for (int32_t i = 0; i < assignmentCount_; ++i) {
    VstControllerAssignment& a = assignments_[static_cast<size_t>(i)];
    // An index without a parameter object gets no controller, whatever the state says.
    const int32_t controller =
        parameters_[static_cast<size_t>(i)] ? controllers[static_cast<size_t>(i)] : -1;
    if (a.controller.load() == controller) continue;
    a.controller.store(controller);
    reassigned = true;
    notifyClients(i, FT_AUTOMATION, &controller, 4);
  }
  // The audio object reads the assignments again when this notification reaches it.
  if (reassigned) SendUiNotify(UN_ASSIGNMENTS_CHANGED, 0);
  updateDisplay();
}

// Copies the current program to each target from first to last, both included. With "Lead"
// selected and targets 2 and 3, program 2 becomes "(Copy 1) Lead" and program 3 "(Copy 2) Lead".
// If first is greater than last nothing happens.
void Ctl_VST_Plugin::CopyPatch(int32_t first, int32_t last) {
  if (!plugin_.isLoaded()) return;
  const CString name = GetCurrentProgramName();
  int32_t counter = 1;
  for (int32_t target = first; target <= last; ++target) {
    const int32_t current = GetCurrentProgram();
    // The plug-in is first asked to copy by itself, which needs interface version 2. If it does
    // not, the source is read here, while it is still the selected program.
    const bool copied =
        plugin_.getVstVersion() >= 2 && plugin_.dispatch(vst::effCopyProgram, target) != 0;
    std::vector<uint8_t> chunk;
    std::vector<float> values;
    if (!copied) {
      if (UsesChunks()) {
        const uint8_t* data = nullptr;
        const int32_t size = GetChunk(&data, true);
        if (data && size > 0) chunk.assign(data, data + size);
      } else {
        values.resize(static_cast<size_t>(std::max(plugin_.getParameterCount(), 0)));
        for (size_t i = 0; i < values.size(); ++i)
          values[i] = plugin_.parameter(static_cast<int32_t>(i));
      }
    }
    plugin_.setProgram(target);
    // A plug-in may refuse the selection. Writing then would change the program still selected, so
    // the target is skipped and uses up no copy number.
    if (plugin_.getProgram() == target) {
      if (!copied) {
        if (!chunk.empty())
          plugin_.setChunk(chunk.data(), static_cast<int32_t>(chunk.size()), true);
        for (size_t i = 0; i < values.size(); ++i)
          plugin_.setParameter(static_cast<int32_t>(i), values[i]);
      }
      SetCurrentProgramName(text::wformat("(Copy %d) %s", counter, text::to_utf8(name).c_str()));
      ++counter;
    }
    // Back to the source, which the next pass reads again; this also tells the listeners.
    SetCurrentProgram(current);
  }
}

void Ctl_VST_Plugin::SaveBankFile(bool programOnly, const CString& path) {
  if (!plugin_.isLoaded() || path.empty()) return;
  IDocument* doc = GetDocument();
  const CString target = doc ? doc->CompleteFilePath(path, programOnly ? u"fxp" : u"fxb") : path;
  try {
    // The contents are made before the write starts, so a failure in the plug-in's part leaves an
    // existing file as it was.
    files::write_file_atomic(file_system_path(target), plugin_.saveParameterFile(!programOnly));
  } catch (const CFileException& e) {
    // Caught ahead of the general case because it may carry a system error number, whose text is
    // shown; without one the exception's own text is used.
    could_not_open(e.m_osError ? std::strerror(e.m_osError) : e.what());
  } catch (const std::exception& e) {
    could_not_open(e.what());
  }
}

void Ctl_VST_Plugin::LoadBankFile(bool programOnly, const CString& path) {
  if (!plugin_.isLoaded() || path.empty()) return;
  IDocument* doc = GetDocument();
  const CString source = doc ? doc->CompleteFilePath(path, programOnly ? u"fxp" : u"fxb") : path;
  std::vector<uint8_t> bytes;
  try {
    // Read completely before the plug-in is touched: an unreadable file changes nothing in it.
    bytes = files::read_file(file_system_path(source));
  } catch (const CFileException& e) {
    could_not_open(e.m_osError ? std::strerror(e.m_osError) : e.what());
    return;
  } catch (const std::exception& e) {
    could_not_open(e.what());
    return;
  }
  std::string error;
  if (!plugin_.loadParameterFile(bytes, !programOnly, error))
    user_message::show(user_message::Type::plain, text::from_utf8(error));
  plugin_.readProgramNames();
}

// ---- idle time and editor ----

bool Ctl_VST_Plugin::onIdle() {
  // Reports that automate left from any thread are passed on here, so the listeners are called in
  // idle time and not on the plug-in's thread. The flag spares the walk over the assignments when
  // nothing was reported.
  if (automatePending_.load(std::memory_order_acquire)) refreshChangedParameters();
  return plugin_.idle();
}

void Ctl_VST_Plugin::SetEditorActive(bool active) {
  if (active) {
    plugin_.editorTop();
  } else {
    plugin_.editorSleep();
  }
}

// Runs the plug-in for one short piece to see whether it writes its outputs. False, with both
// answers false, means there is no plug-in or it has no outputs.
bool Ctl_VST_Plugin::TestPlugin(bool& leavesOutputs, bool& known) {
  leavesOutputs = false;
  known = false;
  vst::AEffect* effect = plugin_.effect();
  if (!effect || effect->numOutputs < 1) return false;
  float silence[8] = {};
  float preset[8];
  // The outputs start at a value far above any normal signal; if sample 1 is still above 100
  // afterwards, the plug-in did not write it. All outputs share this buffer, as all inputs share
  // the silent one. Seven samples are asked for and the buffers hold eight.
  std::fill(std::begin(preset), std::end(preset), 1.24e8f);
  std::vector<float*> ins(static_cast<size_t>(std::max(plugin_.getNumInputs(), 0)) + 1, silence);
  std::vector<float*> outs(static_cast<size_t>(plugin_.getNumOutputs()) + 1, preset);
  plugin_.setSampleRate(44100.0f);
  plugin_.setBlockSize(8);
  plugin_.resume();
  plugin_.setSampleRate(44100.0f);
  plugin_.setBlockSize(8);
  if (effect->processReplacing) effect->processReplacing(effect, ins.data(), outs.data(), 7);
  plugin_.suspend();
  leavesOutputs = preset[1] > 100.0f;
  const std::string name = text::to_utf8(plugin_.getEffectName());
  // `rfind` with position 0 tests the beginning of the name, so that entry matches with any
  // ending; the others must match as a whole.
  known = name == "Model-E" || name.rfind("Pro-52", 0) == 0 || name == "Native Instruments B4" ||
          name == "Mono One" || name == "SampleTank" || name == "MetroGnome";
  return true;
}

// ---- VST_HostApp ----

// The plug-in's calls from any thread. Only a call from inside the audio object's own call of
// the plug-in (ug_vst_plugin::callingModule) reaches the audio object, its engine and the host:
// the GUI side deletes those when audio stops, whatever other threads do. Other calls meet the
// crossing, which this module owns.

void Ctl_VST_Plugin::processEvents(const vst::VstEvents* events) {
  if (ug_vst_plugin* module = ug_vst_plugin::callingModule(&plugin_))
    module->onPluginMidiOut(events);
  else
    crossing_.queueMidi(events);
}

namespace {
// The record a call answers when it is not the engine's (it stays valid on the calling thread
// until that thread's next call).
thread_local vst::VstTimeInfo t_timeAnswer;
}  // namespace

const vst::VstTimeInfo* Ctl_VST_Plugin::getTimeInfo(int32_t filter) {
  if (ug_vst_plugin* module = ug_vst_plugin::callingModule(&plugin_)) {
    if (const vst::VstTimeInfo* time = module->hostTime(filter)) return time;
  } else {
    // What the audio object last had; it asks the host again at its next piece.
    crossing_.wantTime(filter);
    if (crossing_.readTime(t_timeAnswer)) return &t_timeAnswer;
  }
  // Reached when neither source had a record. The plug-in gets a record in every case: here one
  // with no flags set, 44100 as the rate and a tempo of 120.
  t_timeAnswer = {};
  t_timeAnswer.sampleRate = 44100.0;
  t_timeAnswer.tempo = 120.0;
  return &t_timeAnswer;
}

int32_t Ctl_VST_Plugin::getSampleRate() {
  if (ug_vst_plugin::callingModule(&plugin_)) {
    IDocument* doc = GetDocument();
    return static_cast<int32_t>(doc ? doc->GetSampleRate() : 44100.0);
  }
  // The document is the GUI side's (its tree is still being linked while the plug-in loads).
  const int32_t rate = crossing_.sampleRate();
  // A negative rate gives 44100, the same figure noteSampleRate uses without a document.
  return rate >= 0 ? rate : 44100;
}

int32_t Ctl_VST_Plugin::getBlockSize() {
  if (ug_vst_plugin* module = ug_vst_plugin::callingModule(&plugin_))
    return module->getSubBlockSize();
  if (const int32_t size = crossing_.blockSize(); size > 0) return size;
  return 96;  // no engine: the block size plug-ins were told before there was one
}

bool Ctl_VST_Plugin::openFileSelector(bool, const CString&, CString&) { return false; }

void Ctl_VST_Plugin::updateDisplay() {
  OnPatchesChanged();
  if (!plugin_.isLoaded()) return;
  // Read again before the list is announced, since notifyHostParameter fetches the value at the
  // moment it tells the listeners.
  plugin_.readProgramNames();
  notifyHostParameter(VstHostParameter::kProgramNamesList, FT_VALUE);
}

void Ctl_VST_Plugin::automate(int32_t index, float value) {
  // Count before pointer, the reverse of how publishAutomateTargets stores them.
  const int32_t count = automateTargetCount_.load(std::memory_order_acquire);
  VstControllerAssignment* targets = automateTargets_.load(std::memory_order_acquire);
  if (!targets || index < 0 || index >= count) return;
  VstControllerAssignment& a = targets[static_cast<size_t>(index)];
  // The value is stored before its flag and the flag before the module's, so the idle pass that
  // sees a flag also sees what it announces. Several reports between two passes leave the last
  // value.
  a.automated.store(value, std::memory_order_relaxed);
  a.automatePending.store(true, std::memory_order_release);
  automatePending_.store(true, std::memory_order_release);
  if (ug_vst_plugin* module = ug_vst_plugin::callingModule(&plugin_)) module->refreshIfProcessing();
}

// ---- IGuiHost ----

int32_t Ctl_VST_Plugin::addClient(IPluginGui* client) {
  // A client added twice is told twice, and removeClient takes out one entry at a time.
  if (client) clients_.push_back(client);
  return 0;
}

int32_t Ctl_VST_Plugin::removeClient(IPluginGui* client) {
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it != clients_.end()) clients_.erase(it);
  return 0;
}

// Handles from 0 are the plug-in's parameters; those from kFirstHandle on are the host's own, so
// kFirstHandle + 2 is hostParameters_[2]. The return value is 0 even for an unknown handle, and a
// parameter left out by MakeParameters also gives null, so callers test `*out`.
int32_t Ctl_VST_Plugin::getParameter(int32_t handle, IGuiHostParameter** out) {
  *out = nullptr;
  if (handle >= 0 && handle < ParameterCount())
    *out = parameters_[static_cast<size_t>(handle)].get();
  else if (handle >= VstHostParameter::kFirstHandle &&
           handle < VstHostParameter::kFirstHandle + VstHostParameter::kCount)
    *out = &hostParameters_[handle - VstHostParameter::kFirstHandle];
  return 0;
}

int32_t Ctl_VST_Plugin::createParameterIterator(int32_t, IGuiHostParameterIterator** out) {
  *out = new VstParameterIterator(this);
  return 0;
}

void Ctl_VST_Plugin::tellClients(int32_t handle, int32_t field, int32_t voice, const void* data,
                                 int32_t size) {
  // A listener may remove itself or others while it is told: the walk goes on after the one
  // just told, wherever it now stands; one removed before its turn is not told.
  for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(clients_.size()); ++i) {
    IPluginGui* client = clients_[static_cast<size_t>(i)];
    client->onParameterUpdate(handle, field, voice, data, size);
    if (i < static_cast<ptrdiff_t>(clients_.size()) && clients_[static_cast<size_t>(i)] == client)
      continue;
    // With A, B, C in the list and B being told: if B removes A, B is found at 0 and C is next; if
    // B removes itself, the index steps back to 0 and C, now at 1, is next. The index is signed
    // because removing the first client takes it to -1.
    auto at = std::find(clients_.begin(), clients_.end(), client);
    i = at == clients_.end() ? i - 1 : at - clients_.begin();
  }
}

void Ctl_VST_Plugin::notifyClients(int32_t handle, int32_t field, const void* data, int32_t size) {
  tellClients(handle, field, 0, data, size);
}

void Ctl_VST_Plugin::notifyHostParameter(int32_t handle, int32_t field, int32_t voice) {
  if (clients_.empty()) return;
  IGuiHostParameter* parameter = nullptr;
  getParameter(handle, &parameter);
  if (!parameter) return;
  // The bytes live for the length of this call, so a listener that wants them later copies them.
  // An empty value is told as null with size 0.
  std::vector<uint8_t> value;
  parameter->getField(field, voice, &value);
  tellClients(handle, field, voice, value.empty() ? nullptr : value.data(),
              static_cast<int32_t>(value.size()));
}

void Ctl_VST_Plugin::refreshChangedParameters() {
  // Cleared before the walk: a report that comes in meanwhile sets it again and is found by the
  // next pass, where clearing it afterwards would lose that report.
  automatePending_.store(false, std::memory_order_relaxed);
  for (int32_t i = 0; i < assignmentCount_; ++i) {
    VstControllerAssignment& a = assignments_[static_cast<size_t>(i)];
    // Each flag is taken and cleared in one step, so a report made right after it raises the flag
    // anew.
    const bool fromMidi = a.changed.exchange(false, std::memory_order_acq_rel);
    const bool reported = a.automatePending.exchange(false, std::memory_order_acq_rel);
    if (!fromMidi && !reported) continue;
    parameter_vst* parameter =
        i < ParameterCount() ? parameters_[static_cast<size_t>(i)].get() : nullptr;
    // One refresh answers both kinds of change. Without a parameter object, or for a report alone,
    // the listeners are told the reported value directly.
    if (fromMidi && parameter) {
      parameter->refresh();
    } else if (reported) {
      const float value = a.automated.load(std::memory_order_relaxed);
      notifyClients(i, FT_NORMALIZED, &value, 4);
      if (parameter) {
        const CString display = parameter->getDisplayText();
        // The size is in bytes, two for each UTF-16 unit: "50%" is sent as 6.
        notifyClients(i, FT_VALUE, display.data(), static_cast<int32_t>(2 * display.size()));
      }
    }
  }
}
