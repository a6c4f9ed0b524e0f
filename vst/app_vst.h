#pragma once
// The application object of the plug-in: the base application with the document loaded from
// the project the library carries, the wiring of the patch to the host's inputs and outputs,
// and the engine's requests answered through the plug-in object (host callback, time
// information, the host I/O modules, the host's block size). Held by value in TwVst.
// Panel side (see app_base.h).

#include <memory>
#include <string>

#include "vst/app_base.h"
#include "vst/document.h"

class CContainer;
class TwVst;

// Adds "VST Output" and "VST Input" to the top container and connects every audio and MIDI pin
// of the root container (the container the host sees, inside the top one) that is not a spare:
// audio outputs and inputs to the modules' last (spare) audio pins, the MIDI output to "MIDI
// In", the MIDI input to "MIDI Out". GUI thread.
void connect_host_io(CContainer& top, CContainer& root);

class CTonweaverAppVST : public CTonweaverAppBase {
 public:
  explicit CTonweaverAppVST(TwVst* plugin);
  // Stops audio, then deletes the document.
  ~CTonweaverAppVST() override;

  // The base start; records the calling thread as the GUI thread; loads the document from the
  // library's own file; marks the module registry loaded. False when the library's path is
  // unknown or the document does not load.
  bool InitInstance() override;
  // Replaces the document by one loaded from the library at the path.
  bool LoadDocument(const std::string& libraryPath);
  // Stops audio and deletes the document.
  void DeleteDocument();
  // connect_host_io for the document (once, at construction).
  void ConnectHostIo();

  CTonweaverDocBase* GetDocument() override { return document_.get(); }
  CTonweaverDocVST* Document() const { return document_.get(); }
  void GetDocumentTexts(CString& vendor, CString& second) override;
  bool UpdateBlockSize() override;
  bool BlockMayBeRunning() const override;
  IPluginShell* PluginShell() const;
  TwVst* Plugin() const { return plugin_; }
  // The text hosted plug-ins receive as the host's vendor.
  const CString& HostedVendor() const { return hostedVendor_; }

  // ---- EngineHost ----
  intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
  const HostTimeInfo* getHostTimeInfo(int32_t flags) override;
  void setVstInput(ug_vst_in* module) override;
  void setVstOutput(ug_vst_out* module) override;
  bool isReplacing() override;
  int32_t getProgramCount() override;
  void onAudioProgramChange(int32_t program) override;

  // Tests and twpack's check: the library whose project the next instances load, in place of
  // the library's own file (empty: the library's own file). Not for the product.
  static void SetProjectLibraryForTesting(const std::string& path);

 private:
  TwVst* plugin_;
  std::unique_ptr<CTonweaverDocVST> document_;
  CString hostedVendor_ = u"Tonweaver";
};
