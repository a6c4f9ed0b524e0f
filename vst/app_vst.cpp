/*
 * Ties the application object to a plug-in instance: it loads the project document from a library
 * file, wires the document to the host's audio and MIDI, and forwards the engine's host requests
 * to plugin_. InitInstance prepares the registry and the skin before it loads the document, since
 * loading creates modules. The document must outlive the audio graph built from it, so audio is
 * stopped before the document is deleted. The forwarding methods accept a null plugin_ and then
 * answer with a fixed default or do nothing.
 */
#include "vst/app_vst.h"

#include <mutex>

#include "core/container.h"
#include "core/cug.h"
#include "core/module_registry.h"
#include "core/plug.h"
#include "platform/kernel.h"
#include "vst/file_services.h"
#include "vst/tw_vst.h"

namespace {

std::mutex g_testLibraryMutex;
std::string g_testLibrary;

// Returns a copy made under the lock, so the caller's path stays valid if the test path is changed
// afterwards. The lock is released before the system is asked.
std::string project_library() {
  {
    std::lock_guard<std::mutex> guard(g_testLibraryMutex);
    if (!g_testLibrary.empty()) return g_testLibrary;
  }
  return kernel::own_library_path();
}

CUG* add_host_module(CContainer& top, CStringView id) {
  CDocOb* object = ModuleRegistry::instance().create_doc_ob(id);
  auto* module = dynamic_cast<CUG*>(object);
  if (!module) {
    // The registry may return nothing or an object that is not a CUG. It has not been given to the
    // container yet, so it is deleted here; deleting null does nothing.
    delete object;
    return nullptr;
  }
  top.AddChild(module);
  module->Setup(false);
  return module;
}

IPlug* last_plug(CUG* module) {
  const int32_t n = module->GetPlugCount();
  return n > 0 ? module->GetPlug(n - 1) : nullptr;
}

}  // namespace

CTonweaverAppVST::CTonweaverAppVST(TwVst* plugin) : plugin_(plugin) {}

// Audio stops here while this class still exists, so the virtual calls made on the way reach its
// own versions; the base destructor then finds no engine. The document goes after that, because
// releasing the graph still uses its container.
CTonweaverAppVST::~CTonweaverAppVST() {
  try {
    StopAudio();
  } catch (...) {}
  document_.reset();
}

void CTonweaverAppVST::SetProjectLibraryForTesting(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_testLibraryMutex);
  g_testLibrary = path;
}

bool CTonweaverAppVST::InitInstance() {
  if (!CTonweaverAppBase::InitInstance()) return false;
  hostedVendor_ = u"Tonweaver";
  RecordGuiThread();
  install_default_skin();
  const std::string path = project_library();
  if (path.empty()) return false;
  const bool loaded = LoadDocument(path);
  // Set whether or not the document loaded. From here on TakeEmbeddedFiles skips module libraries,
  // so this has to come after LoadDocument.
  ModuleRegistry::instance().set_loaded();
  return loaded;
}

bool CTonweaverAppVST::LoadDocument(const std::string& libraryPath) {
  // The old document is deleted before the new one is made, so the two do not exist side by side.
  document_.reset();
  document_ = std::make_unique<CTonweaverDocVST>(this);
  return document_->LoadEmbeddedProject(libraryPath) == 1;
}

void CTonweaverAppVST::DeleteDocument() {
  StopAudio();
  document_.reset();
}

void connect_host_io(CContainer& top, CContainer& root) {
  CUG* out = add_host_module(top, u"VST Output");
  CUG* in = add_host_module(top, u"VST Input");
  if (!out || !in) return;
  // A copy: connecting never changes the root's pins, but the walk must not depend on it.
  const std::vector<IPlug*> plugs = root.Plugs();
  for (IPlug* plug : plugs) {
    if (plug->isSpare()) continue;
    const int32_t datatype = plug->getDatatype();
    // The direction is seen from the root: its output pins feed "VST Output", and its other pins
    // are fed by "VST Input".
    const bool output = plug->getDirection() == DR_OUT;
    IPlug* other = nullptr;
    if (datatype == DT_VOLTS) {
      // The last pin is looked up anew for each audio pin, so a pin the module gained from the
      // connection before is taken into account.
      other = output ? last_plug(out) : last_plug(in);
    } else if (datatype == DT_MIDI) {
      other = output ? out->GetPlugByName(u"MIDI In") : in->GetPlugByName(u"MIDI Out");
    }
    // Pins of other data types, or without a matching pin on the host module, stay unconnected.
    if (!other) continue;
    if (output) {
      // The source goes first and the destination second, which is why the arguments swap with the
      // direction.
      top.Connect(plug, other);
    } else {
      top.Connect(other, plug);
    }
  }
}

void CTonweaverAppVST::ConnectHostIo() {
  CContainer* top = document_ ? document_->GetTopContainer() : nullptr;
  CContainer* root = document_ ? document_->GetRootContainer() : nullptr;
  if (top && root) connect_host_io(*top, *root);
}

void CTonweaverAppVST::GetDocumentTexts(CString& vendor, CString& second) {
  // Both texts stay as the caller passed them; GetVendorString passes empty ones and so falls back
  // to the default vendor.
  if (!document_) return;
  vendor = document_->VendorText();
  second.clear();
}

bool CTonweaverAppVST::UpdateBlockSize() {
  // StartAudio calls this after storing the engine and before building the graph. Without a
  // plug-in the size is chosen for blocks of 1024.
  if (TwAudioMaster* engine = Engine())
    engine->chooseBlockSize(plugin_ ? plugin_->hostBlockSize() : 1024);
  return true;
}

bool CTonweaverAppVST::BlockMayBeRunning() const { return plugin_ && plugin_->blockRunning(); }

IPluginShell* CTonweaverAppVST::PluginShell() const { return plugin_; }

intptr_t CTonweaverAppVST::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt) {
  return plugin_ ? plugin_->callHost(opcode, index, value, ptr, opt) : 0;
}

const HostTimeInfo* CTonweaverAppVST::getHostTimeInfo(int32_t flags) {
  return plugin_ ? plugin_->hostTimeInfo(flags) : nullptr;
}

void CTonweaverAppVST::setVstInput(ug_vst_in* module) {
  if (plugin_) plugin_->setVstInput(module);
}

void CTonweaverAppVST::setVstOutput(ug_vst_out* module) {
  if (plugin_) plugin_->setVstOutput(module);
}

bool CTonweaverAppVST::isReplacing() { return !plugin_ || plugin_->replacingCall(); }

int32_t CTonweaverAppVST::getProgramCount() { return plugin_ ? plugin_->numPrograms() : 128; }

void CTonweaverAppVST::onAudioProgramChange(int32_t program) {
  if (plugin_) plugin_->setProgramFromAudio(program);
}
