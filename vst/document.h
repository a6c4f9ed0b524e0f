#pragma once
// The document of one plug-in instance: the patch (the top container "Main" with every module,
// connection and nested container below it), loaded from the project the library carries as
// its resource "TW1" 165, and the settings of the project's header: the text of the unique id,
// the about, vendor and product texts, whether mono input is allowed, the flag word (bit 0
// synth, bit 1 stereo output pairs, bit 3 time information), the program count and the panel
// size. The document is the handle registry of its objects and the document interface they
// reach (IDocument). GUI thread.

#include <cstdint>
#include <memory>
#include <string>

#include "core/doc_interfaces.h"
#include "core/document_loader.h"
#include "core/embedded_file.h"
#include "core/handle_registry.h"
#include "platform/archive.h"
#include "platform/text.h"

class CContainer;
class CTonweaverAppBase;
class CTonweaverAppVST;

class CTonweaverDocBase : public IDocument {
 public:
  explicit CTonweaverDocBase(CTonweaverAppBase* app);
  // The top container and everything in it.
  ~CTonweaverDocBase() override;
  CTonweaverDocBase(const CTonweaverDocBase&) = delete;
  CTonweaverDocBase& operator=(const CTonweaverDocBase&) = delete;

  // Flag word bits.
  static constexpr int32_t kFlagSynth = 1;
  static constexpr int32_t kFlagStereoPairs = 2;
  static constexpr int32_t kFlagTimeInfo = 8;
  // Programs a host may select (patch memory keeps 128).
  static constexpr int32_t kMaxPrograms = 128;

  // Reads a document archive: the version (a newer one than this system writes is refused with
  // a message), the embedded files (handed to the application), the header, the top container
  // and the module descriptions; then the tree is set up. `embedded`: a project the library
  // carries (the texts a stand-alone project keeps are not kept). False when the version or
  // the header refuses the document; the archive's exceptions pass through for damaged input.
  bool LoadArchive(CArchive& ar, bool embedded);
  // A new empty project: the top container "Main".
  bool CreateRoot();
  // Deletes the patch.
  virtual void DeleteContents();

  CContainer* GetTopContainer() const;
  // The container the host sees: the first enabled container module inside the top container.
  CContainer* GetRootContainer() const;
  // The four characters of the unique-id text (padded with spaces) as a 32-bit code.
  int32_t GetUniqueId() const;
  static int32_t unique_id_of(CStringView text);

  const CString& UniqueIdText() const { return uniqueIdText_; }
  const CString& AboutText() const { return aboutText_; }
  const CString& ProductText() const { return productText_; }
  const CString& VendorText() const { return vendorText_; }
  const CString& Title() const { return title_; }
  bool MonoAllowed() const { return monoAllowed_; }
  int32_t Flags() const { return flags_; }
  int32_t ProgramCount() const { return programCount_; }
  int32_t PanelWidth() const { return panelWidth_; }
  int32_t PanelHeight() const { return panelHeight_; }
  int32_t Version() const { return version_; }
  CTonweaverAppBase* App() const { return app_; }

  // ---- IDocument ----
  HandleRegistry& handleRegistry() override { return registry_; }
  bool isLoaded() const override { return loaded_; }
  void SetModified(bool) override {}
  void OpenView(CDocOb*, int32_t, const CString&, int32_t) override {}
  void OnDocObNotify(CDocOb*, int32_t, const void*) override {}
  void AddIdleClient(IdleClient* client) override;
  void RemoveIdleClient(IdleClient* client) override;
  bool GetQueueFill(bool toAudio, QueueFill& fill) override;
  CString GetUniqueIdText() const override { return uniqueIdText_; }
  // The application's road to the audio side while its engine exists.
  IDspMessageSink* GetDspMessageSink() override;
  // The file chooser over the editor (vst/file_dialog.h).
  void ChooseFile(bool forReading, const CString& extension, const CString& defaultName,
                  FileAnswer answer) override;
  void BrowseForFile(bool open, const CString& extension, const CString& name,
                     FileAnswer answer) override;
  // A short name in the data folder with the extension (see vst/file_services.h).
  CString CompleteFilePath(const CString& path, const CString& extension) override;
  // The application's data files (the data folder, then the project's embedded copy); without an
  // application, the project's embedded copy.
  std::unique_ptr<ByteFile> OpenDataFile(CStringView name, CStringView extension) override;
  CString GetAboutText() const override { return aboutText_; }
  // The about box over the editor (it never waits); without an open editor the about text goes
  // to the user as a message. Nothing when the text is empty.
  void ShowAbout() override;
  // The top-level window of the instance's open editor (null while it is closed).
  ui::Window* GetDialogOwner() override;
  double GetSampleRate() const override;

 protected:
  std::unique_ptr<LoadedDocument> tree_;

 private:
  CTonweaverAppBase* app_;
  EmbeddedFileList media_;  // the project's media files, kept when there is no application
  CString uniqueIdText_;
  CString aboutText_;
  CString productText_;
  CString vendorText_;
  CString standaloneText6_;  // kept only by a load that is not embedded
  CString standaloneText11_;
  CString standaloneText18_;
  bool monoAllowed_ = false;
  int32_t flags_ = 0;
  int32_t programCount_ = 64;
  int32_t panelWidth_ = 400;
  int32_t panelHeight_ = 300;
  HandleRegistry registry_;
  CString title_;
  int32_t version_ = 115800;
  bool loaded_ = false;
  bool flag6_ = false;
  bool flag7_ = false;
};

class CTonweaverDocVST : public CTonweaverDocBase {
 public:
  explicit CTonweaverDocVST(CTonweaverAppVST* app);

  // Loads the project carried by the library at the path: 1 when a top container was read. A
  // library without the resource shows "%s: Can't find plugin resource data. (%s)" (the
  // library's name without extension, and its path with ".dat" for its extension); a damaged
  // project shows what the reader found. 0 then.
  int32_t LoadEmbeddedProject(const std::string& libraryPath);
  // The project's bytes (unscrambled) read as the document; `name` is the library's name for
  // the message of a damaged project. 1 when a top container was read.
  int32_t LoadProjectBytes(const std::vector<uint8_t>& bytes, const std::string& name);
  // The project bytes as stored (scrambled) are undone in place.
  static void Unscramble(std::vector<uint8_t>& bytes);

  void DeleteContents() override;
  IPluginShell* GetPluginShell() override;

 private:
  // The project (unscrambled) read from the file as the document; see LoadProjectBytes.
  int32_t LoadProjectFile(ByteFile& file, const std::string& name);

  CTonweaverAppVST* appVst_;
};
