/*
 * Drives one hosted VST plug-in through dispatch calls and answers the requests it makes in
 * return. loadPlugin ends with either a plug-in whose counts passed the limits or nothing loaded.
 * Parameter values and names are reached through the selected program, so work on a whole bank
 * selects each program in turn and then restores the earlier selection. Program names are also
 * cached at load, and unloading empties that cache. A display update requested from another thread
 * waits in a flag until idle takes it.
 */
#include "hosting/vst_hosted_plugin.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/user_settings.h"
#include "hosting/foreign_bounds.h"
#include "hosting/vst_fx_parameters.h"
#include "platform/user_message.h"

namespace {

// Copies `text` into a plug-in's buffer of `room` bytes, cut on a character, terminated.
void put_text(void* ptr, const std::string& text, size_t room) {
  // One byte is kept for the terminator: with room for 50, at most 49 bytes of text are copied,
  // fewer if the cut would split a character.
  if (!ptr || room == 0) return;
  const size_t n = text::utf8_prefix_length(text, room - 1);
  std::memcpy(ptr, text.data(), n);
  static_cast<char*>(ptr)[n] = 0;
}

// The plug-in's text in a zeroed buffer larger than it is allowed to write, read up to `limit`
// bytes.
std::string bounded(const char* buffer, size_t limit) {
  return std::string(buffer, strnlen(buffer, limit));
}

}  // namespace

VstHostedPlugin::~VstHostedPlugin() { unloadPlugin(); }

bool VstHostedPlugin::loadPlugin(const std::string& path) {
  // The old plug-in goes first, so a failed load leaves nothing loaded rather than the previous
  // one.
  unloadPlugin();
  std::string error;
  if (!load(path, error)) {
    std::string message;
    switch (failure()) {
      case Failure::library:
        message =
            text::format("Can't load VST Plugin(%s). (%s).", systemError().c_str(), path.c_str());
        break;
      case Failure::entry:
        message = text::format("Can't open VST Plugin. (Plugin Entrypoint call failed). (%s).",
                               path.c_str());
        break;
      case Failure::record:
        message = text::format("Can't open VST Plugin. (not a vst plugin). (%s).", path.c_str());
        break;
      default: message = error; break;
    }
    user_message::show(user_message::Type::error, text::from_utf8(message));
    return false;
  }
  loadedPath_ = path;
  // The counts are judged after opening and before readProgramNames, whose loop and list grow with
  // the number of programs.
  open();
  const std::string refusal = countsRefusal();
  if (!refusal.empty()) {
    unloadPlugin();
    user_message::show(user_message::Type::error,
                       text::from_utf8(text::format("Can't open VST Plugin. (%s). (%s).",
                                                    refusal.c_str(), path.c_str())));
    return false;
  }
  // Reading the names may select each program in turn, so the current one is noted first and
  // selected again afterwards.
  const int32_t current = getProgram();
  readProgramNames();
  setProgram(current);
  return true;
}

// Gives the first limit exceeded as text, or an empty string when the counts are acceptable. It
// reads effect() directly, so a plug-in must be loaded.
std::string VstHostedPlugin::countsRefusal() const {
  using namespace foreign_bounds;
  const vst::AEffect* e = effect();
  const auto more = [](const char* what, int64_t count, int64_t bound) {
    return text::format("reports %lld %s, more than %lld", static_cast<long long>(count), what,
                        static_cast<long long>(bound));
  };
  if (e->numParams > kHostedParameters) return more("parameters", e->numParams, kHostedParameters);
  if (e->numPrograms > kHostedPrograms) return more("programs", e->numPrograms, kHostedPrograms);
  if (e->numInputs > kHostedChannels) return more("inputs", e->numInputs, kHostedChannels);
  if (e->numOutputs > kHostedChannels) return more("outputs", e->numOutputs, kHostedChannels);
  // Multiplied in 64 bits, since two counts that pass alone could overflow 32 bits together. A
  // plug-in without programs counts as having one: 300 parameters and 0 programs make 300 values.
  const int64_t values = int64_t{std::max(e->numParams, 0)} * std::max<int64_t>(e->numPrograms, 1);
  if (values > kHostedProgramValues)
    return more("program values (programs times parameters)", values, kHostedProgramValues);
  return {};
}

void VstHostedPlugin::unloadPlugin() {
  // An open editor is closed first: the plug-in is not closed under its own editor.
  if (editorOpen_) closeEditor();
  // Idle calls are stopped while the plug-in still exists, so none is made for one already
  // unloaded.
  if (effect() && host_) host_->stopIdle();
  unload();
  loadedPath_.clear();
  programNames_.clear();
  needIdle_.store(false);
  displayAsked_.store(false);
  // closeEditor returns early without an effect and leaves the flag set; this clears it in that
  // case as well.
  editorOpen_ = false;
}

void VstHostedPlugin::setSampleRate(float rate) {
  dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
}
void VstHostedPlugin::setBlockSize(int32_t size) { dispatch(vst::effSetBlockSize, 0, size); }
// One opcode serves both resume and suspend: 1 switches processing on, 0 switches it off.
void VstHostedPlugin::resume() { dispatch(vst::effMainsChanged, 0, 1); }
void VstHostedPlugin::suspend() { dispatch(vst::effMainsChanged, 0, 0); }
void VstHostedPlugin::setProgram(int32_t program) { dispatch(vst::effSetProgram, 0, program); }
int32_t VstHostedPlugin::getProgram() { return static_cast<int32_t>(dispatch(vst::effGetProgram)); }

CString VstHostedPlugin::askText(int32_t opcode, int32_t index, size_t limit) {
  char buffer[1024] = {};
  dispatch(opcode, index, 0, buffer);
  return text::from_utf8(bounded(buffer, limit));
}

CString VstHostedPlugin::getProgramName() {
  if (!effect()) return {};
  return askText(vst::effGetProgramName, 0, 99);
}

void VstHostedPlugin::setProgramName(const CString& name) {
  // With an empty name list, as for a plug-in that reports no programs, nothing is sent.
  if (!effect() || programNames_.empty()) return;
  const int32_t current = getProgram();
  if (current >= 0 && static_cast<size_t>(current) < programNames_.size())
    programNames_[static_cast<size_t>(current)] = name;
  // The cached entry keeps the whole name, while the plug-in gets at most 49 bytes of UTF-8.
  char buffer[50] = {};
  put_text(buffer, text::to_utf8(name), sizeof buffer);
  dispatch(vst::effSetProgramName, 0, 0, buffer);
}

// Answers from the cache without calling the plug-in, so a name the plug-in changes by itself does
// not show until readProgramNames runs again.
CString VstHostedPlugin::getProgramNameAt(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= programNames_.size()) return {};
  return programNames_[static_cast<size_t>(index)];
}

// May leave another program selected than before; the caller has to restore the selection.
void VstHostedPlugin::readProgramNames() {
  programNames_.clear();
  if (!effect()) return;
  const intptr_t version = dispatch(vst::effGetVstVersion);
  const int32_t count = std::max(getNumPrograms(), 0);
  for (int32_t i = 0; i < count; ++i) {
    char buffer[1024] = {};
    bool named = false;
    // The indexed query needs no change of program, so it is tried first above version 1. An
    // answer other than 1 leads to the slower way: select the program, then ask for the current
    // name.
    if (version > 1) named = dispatch(vst::effGetProgramNameIndexed, i, -1, buffer) == 1;
    if (!named) {
      setProgram(i);
      // Removes whatever a refused indexed query may have written.
      std::memset(buffer, 0, sizeof buffer);
      dispatch(vst::effGetProgramName, 0, 0, buffer);
    }
    programNames_.push_back(text::from_utf8(bounded(buffer, 99)));
  }
}

int32_t VstHostedPlugin::getVstVersion() {
  return static_cast<int32_t>(dispatch(vst::effGetVstVersion));
}

bool VstHostedPlugin::canBeAutomated(int32_t index) {
  return dispatch(vst::effCanBeAutomated, index) == 1;
}

intptr_t VstHostedPlugin::setChunk(const void* data, int32_t size, bool program) {
  if (!data || size <= 0) return 0;
  // A copy followed by a zero byte that the size does not count: some plug-ins read a text
  // chunk up to its terminator rather than by its size.
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(data),
                            static_cast<const uint8_t*>(data) + size);
  copy.push_back(0);
  // Index 1 marks the chunk of a single program, 0 that of the bank. The copy dies on return, so
  // the plug-in has to take what it needs during the call.
  return dispatch(vst::effSetChunk, program ? 1 : 0, size, copy.data());
}

intptr_t VstHostedPlugin::vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) {
  return dispatch(vst::effVendorSpecific, index, value, ptr, opt);
}

CString VstHostedPlugin::getParameterName(int32_t index) {
  if (!effect()) return {};
  char buffer[1024] = {};
  dispatch(vst::effGetParamName, index, 0, buffer);
  // As signed values, bytes from 0x80 up are negative and end the name just as a zero does. A name
  // is therefore cut at its first non-ASCII character, and at 20 bytes at the latest.
  size_t n = 0;
  while (n < 20 && static_cast<signed char>(buffer[n]) >= 1) ++n;
  return text::from_utf8(std::string(buffer, n));
}

CString VstHostedPlugin::getParameterDisplay(int32_t index) {
  if (!effect()) return {};
  return askText(vst::effGetParamDisplay, index, 39);
}

CString VstHostedPlugin::getParameterLabel(int32_t index) {
  if (!effect()) return {};
  return askText(vst::effGetParamLabel, index, 39);
}

CString VstHostedPlugin::getEffectName() {
  if (!effect()) return {};
  CString name;
  // Version 1 plug-ins are not asked. They, and those that answer with an empty name, are called
  // after their file: "/plugins/Synth.so" gives "Synth".
  if (getVstVersion() > 1) name = askText(vst::effGetEffectName, 0, 99);
  if (name.empty()) name = text::from_utf8(std::filesystem::path(loadedPath_).stem().string());
  return name;
}

int32_t VstHostedPlugin::getParameterCount() {
  if (!effect()) return 0;
  const int32_t reported = std::clamp(effect()->numParams, 0, foreign_bounds::kHostedParameters);
  // The name comes from the plug-in itself, so this method makes dispatch calls; loops over
  // parameters fetch the count once beforehand.
  const CString name = getEffectName();
  if (name == u"SampleTank") return 0;  // reports parameters it does not have
  // At most the first 1000 parameters are offered here; a lower reported count stands.
  if (name == u"GakStoar Delta") return std::min(1000, reported);
  return reported;
}

bool VstHostedPlugin::canDo(const char* capability) {
  if (!effect() || !capability) return false;
  // For this one id the answer is yes without asking the plug-in.
  if (std::strcmp(capability, "sendVstMidiEvent") == 0 && getUniqueId() == vst::fourcc("RNBW"))
    return true;
  char buffer[50] = {};
  put_text(buffer, capability, sizeof buffer);
  // Only 1 means yes; "don't know" (0) and "no" (-1) both give false.
  return dispatch(vst::effCanDo, 0, 0, buffer) == 1;
}

std::vector<uint8_t> VstHostedPlugin::saveParameterFile(bool bank) {
  if (!effect()) return {};
  vst_fx::FxParameterFile file;
  file.fxId = getUniqueId();
  file.fxVersion = effect()->version;
  const int32_t current = getProgram();
  const int32_t count = getParameterCount();
  const int32_t first = bank ? 0 : current;
  // A bank runs from 0 to the program count less one, but never has fewer than one record: with 0
  // programs reported, first and last are both 0.
  const int32_t last = bank ? std::max(getNumPrograms(), 1) - 1 : current;
  for (int32_t p = first; p <= last; ++p) {
    // The name and the values read below are those of the selected program, so the selection has
    // to come first.
    if (bank) setProgram(p);
    vst_fx::FxProgram program;
    program.name = text::to_utf8(getProgramName());
    // Cut on a character to 27 bytes, so the 28-byte field in the file still ends with a zero.
    program.name.resize(text::utf8_prefix_length(program.name, 27));
    for (int32_t i = 0; i < count; ++i) program.values.push_back(parameter(i));
    file.programs.push_back(std::move(program));
  }
  if (bank) setProgram(current);
  return vst_fx::write_fx_parameters(file, bank);
}

bool VstHostedPlugin::loadParameterFile(std::span<const uint8_t> bytes, bool bank,
                                        std::string& error) {
  if (!effect()) {
    error = "no plug-in is loaded";
    return false;
  }
  vst_fx::FxParameterFile file;
  // The file is decoded and checked in full before the plug-in is changed, so a rejected file
  // leaves it as it was.
  if (!vst_fx::read_fx_parameters(bytes, bank, getUniqueId(), file, error)) return false;
  const int32_t current = getProgram();
  // Programs beyond what the plug-in has are dropped: a bank of 128 loaded into a plug-in with 64
  // sets 64. With a shorter bank the remaining programs keep their values.
  const size_t programs = bank
                              ? std::min<size_t>(file.programs.size(),
                                                 static_cast<size_t>(std::max(getNumPrograms(), 1)))
                              : 1;
  const size_t count = static_cast<size_t>(getParameterCount());
  for (size_t p = 0; p < programs; ++p) {
    if (bank) setProgram(static_cast<int32_t>(p));
    const vst_fx::FxProgram& program = file.programs[p];
    setProgramName(text::from_utf8(program.name));
    // The shorter side ends the loop, so parameters without a value in the file stay as they are.
    for (size_t i = 0; i < std::min(count, program.values.size()); ++i)
      setParameter(static_cast<int32_t>(i), program.values[i]);
  }
  if (bank) setProgram(current);
  return true;
}

void VstHostedPlugin::getEditorRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  left = 0;
  top = 0;
  right = 20;
  bottom = 20;
  // The plug-in answers with a pointer to a rectangle of its own, which is copied at once. If it
  // gives none, 20 by 20 stands.
  vst::ERect* rect = nullptr;
  dispatch(vst::effEditGetRect, 0, 0, &rect);
  if (rect) {
    left = rect->left;
    top = rect->top;
    right = rect->right;
    bottom = rect->bottom;
  }
}

void VstHostedPlugin::openEditor(void* window) {
  if (!effect()) return;
  dispatch(vst::effEditOpen, 0, 0, window);
  if (host_) host_->startIdle();
  // Set after the open call, so idle sends nothing to an editor that is still being opened.
  editorOpen_ = true;
}

void VstHostedPlugin::closeEditor() {
  if (!effect()) return;
  // Cleared before the call, so an idle pass during it does not reach an editor that is closing.
  editorOpen_ = false;
  dispatch(vst::effEditClose);
}

bool VstHostedPlugin::idle() {
  takeRequests();
  if (editorOpen_) dispatch(vst::effEditIdle);
  // effIdle is repeated on each pass while the plug-in answers 1; another answer ends it until
  // audioMasterNeedIdle sets the flag again.
  if (needIdle_.load() && dispatch(vst::effIdle) != 1) needIdle_.store(false);
  return true;
}

void VstHostedPlugin::takeRequests() {
  // Reading and clearing are one step, so a request arriving later is kept for the next pass.
  // Several requests before one pass give a single update.
  if (displayAsked_.exchange(false) && host_ && effect()) host_->updateDisplay();
}

bool VstHostedPlugin::guiSideCallHere() const {
  // Both tests are needed: this thread must be inside a dispatch to the plug-in, and it must not
  // be in an audio call.
  return dispatchingHere() && !(host_ && host_->audioCallHere());
}

void VstHostedPlugin::editorTop() { dispatch(vst::effEditTop); }
void VstHostedPlugin::editorSleep() { dispatch(vst::effEditSleep); }

intptr_t VstHostedPlugin::answerHost(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                     float opt) {
  using namespace vst;
  // These requests can come before a host is set, so cases that use host_ test it and otherwise
  // fall back to a plain answer.
  switch (opcode) {
    case audioMasterAutomate:
      if (host_) host_->automate(index, opt);
      return 0;
    case audioMasterVersion: return 2200;
    // Idle calls and display updates touch the module's panel side: at once in its own call of
    // the plug-in; from any other thread (the plug-in's own, our audio thread) the request is
    // noted, and the module's idle pass, which runs while the plug-in is loaded, takes it.
    case audioMasterIdle:
      if (host_ && guiSideCallHere()) host_->startIdle();
      return 0;
    case audioMasterWantMidi: return 1;
    case audioMasterGetTime:
      // The pointer travels as an integer, so 0 tells the plug-in that there is no time
      // information.
      return host_ ? reinterpret_cast<intptr_t>(host_->getTimeInfo(static_cast<int32_t>(value)))
                   : 0;
    case audioMasterProcessEvents:
      if (host_ && ptr) host_->processEvents(static_cast<const VstEvents*>(ptr));
      return 0;
    case audioMasterSetTime:
      if (host_) host_->setTime(static_cast<const VstTimeInfo*>(ptr));
      return 1;
    case audioMasterTempoAt: return 1200000;
    case audioMasterGetParameterQuantization: return 1;
    case audioMasterNeedIdle:
      // The flag is set from whichever thread asks; only starting the idle calls is limited to the
      // panel side.
      needIdle_.store(true);
      if (host_ && guiSideCallHere()) host_->startIdle();
      return 0;
    case audioMasterGetSampleRate: return host_ ? host_->getSampleRate() : 0;
    case audioMasterGetBlockSize: return host_ ? host_->getBlockSize() : 0;
    case audioMasterGetVendorString:
      // The vendor text comes from the user's settings and can have any length, so it is cut to
      // the room the interface grants.
      put_text(ptr, user_settings().hosted_vendor, kVstMaxVendorStrLen);
      return 0;
    case audioMasterGetProductString: put_text(ptr, kProductName, kVstMaxProductStrLen); return 0;
    case audioMasterGetVendorVersion: return 1;
    case audioMasterGetLanguage: return 1;
    // The plug-in's folder; the string lives as long as the plug-in is loaded.
    case audioMasterGetDirectory: return reinterpret_cast<intptr_t>(directory().c_str());
    case audioMasterUpdateDisplay:
      if (host_ && guiSideCallHere()) {
        host_->updateDisplay();
      } else {
        displayAsked_.store(true);
      }
      return 0;
    // File choosers here never block, so a plug-in's request cannot be answered in its call:
    // nothing is written into its record.
    case audioMasterOpenFileSelector: return 0;
    // An opcode not handled above gets 0, which a plug-in takes as not supported.
    default: return 0;
  }
}
