#include "vst/document.h"

#include "gui_modules/dlg_vst_about.h"
#include "platform/ui/window.h"
#include "vst/tw_vst.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/container.h"
#include "core/document_version.h"
#include "core/embedded_file.h"
#include "core/module_registry.h"
#include "core/plugin_folders.h"
#include "gui/skin.h"
#include "gui_modules/dlg_vst_about.h"
#include "platform/byte_file.h"
#include "platform/deferred_bytes.h"
#include "platform/resources.h"
#include "platform/ui/window.h"
#include "platform/user_message.h"
#include "vst/app_base.h"
#include "vst/app_vst.h"
#include "vst/file_dialog.h"
#include "vst/file_services.h"
#include "vst/tw_view.h"
#include "vst/tw_vst.h"

namespace {

// The file name of a path without its extension, and the path with ".dat" for its extension.
void library_names(const std::string& path, std::string& stem, std::string& datPath) {
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && dot > nameStart;
  stem = path.substr(nameStart, hasExtension ? dot - nameStart : std::string::npos);
  datPath = (hasExtension ? path.substr(0, dot) : path) + ".dat";
}

// A run of the embedded project read when first needed: the section stays open while a run of
// it is waiting (its file is the library, open with its own descriptor).
class DeferredProjectBytes final : public DeferredBytes {
 public:
  DeferredProjectBytes(std::shared_ptr<const resources::SectionReader> section, uint64_t at,
                       size_t count)
      : section_(std::move(section)), at_(at), count_(count) {}

  bool Read(std::vector<uint8_t>& out) const override {
    out.resize(count_);
    if (!section_->read(at_, out.data(), count_)) {
      out.clear();
      return false;
    }
    resources::unscramble_project(out, at_);
    return true;
  }

 private:
  std::shared_ptr<const resources::SectionReader> section_;
  uint64_t at_;
  size_t count_;
};

// The embedded project as stored (scrambled), read from the library a piece at a time through a
// small buffer, each piece unscrambled as it is read: the whole project is never copied (a copy
// of fresh memory costs more than reading it). Long runs (the skin's images) are left in the
// file until they are used.
class ScrambledProjectFile final : public ByteFile, public DeferringFile {
 public:
  ScrambledProjectFile(std::shared_ptr<const resources::SectionReader> section, std::string path)
      : section_(std::move(section)), path_(std::move(path)) {}

  std::shared_ptr<const DeferredBytes> Defer(size_t count) override {
    if (count < kDeferBytes || position_ > section_->size() || count > section_->size() - position_)
      return nullptr;
    auto run = std::make_shared<const DeferredProjectBytes>(section_, position_, count);
    position_ += count;
    return run;
  }

  size_t Read(void* buffer, size_t count) override {
    // Most reads are a few bytes that the buffer holds: kept short, the rest out of line.
    const uint64_t offset = position_ - bufferStart_;
    if (position_ >= bufferStart_ && offset <= bufferFill_ && count - 1 < bufferFill_ - offset) {
      const uint8_t* from = buffer_.data() + offset;
      switch (count) {
        case 1: *static_cast<uint8_t*>(buffer) = *from; break;
        case 2: std::memcpy(buffer, from, 2); break;
        case 4: std::memcpy(buffer, from, 4); break;
        case 8: std::memcpy(buffer, from, 8); break;
        default: std::memcpy(buffer, from, count); break;
      }
      position_ += count;
      return count;
    }
    return ReadOutsideBuffer(buffer, count);
  }

  // A read the buffer does not hold (or of nothing): refills the buffer, or reads a large piece
  // straight into the caller's memory.
  [[gnu::noinline]] size_t ReadOutsideBuffer(void* buffer, size_t count) {
    const uint64_t length = section_->size();
    if (position_ >= length || count == 0) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, length - position_));
    auto* out = static_cast<uint8_t*>(buffer);
    if (n >= kBufferBytes) {  // large pieces (images) straight into the caller's memory
      fetch(position_, out, n);
    } else {
      if (position_ < bufferStart_ || position_ + n > bufferStart_ + bufferFill_) {
        const size_t fill =
            static_cast<size_t>(std::min<uint64_t>(kBufferBytes, length - position_));
        buffer_.resize(kBufferBytes);
        bufferFill_ = 0;  // nothing valid in the buffer should the read fail
        fetch(position_, buffer_.data(), fill);
        bufferStart_ = position_;
        bufferFill_ = fill;
      }
      std::memcpy(out, buffer_.data() + (position_ - bufferStart_), n);
    }
    position_ += n;
    return n;
  }
  void Write(const void*, size_t) override {
    throw CFileException(CFileException::accessDenied, path_, 0, "the project is read only");
  }
  uint64_t GetPosition() const override { return position_; }
  uint64_t GetLength() const override { return section_->size(); }
  uint64_t Seek(int64_t offset, SeekPosition from) override {
    int64_t base = 0;
    if (from == current) base = static_cast<int64_t>(position_);
    if (from == end) base = static_cast<int64_t>(section_->size());
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0)
      throw CFileException(CFileException::badSeek, path_);
    position_ = static_cast<uint64_t>(base + offset);
    return position_;
  }
  std::string GetFilePath() const override { return path_; }

 private:
  static constexpr size_t kBufferBytes = 8192;
  // Shorter runs are read at once: their bytes cost little more than the run's record (about
  // 64 bytes of heap). The skin's small images (a few hundred bytes each) wait too: a plug-in that
  // only opens never reads them.
  static constexpr size_t kDeferBytes = 128;

  void fetch(uint64_t at, uint8_t* out, size_t n) {
    if (!section_->read(at, out, n))
      throw CFileException(CFileException::hardIO, path_, errno, "cannot read the project");
    resources::unscramble_project({out, n}, at);
  }

  std::shared_ptr<const resources::SectionReader> section_;
  std::string path_;
  std::vector<uint8_t> buffer_;
  uint64_t bufferStart_ = 0;
  size_t bufferFill_ = 0;
  uint64_t position_ = 0;
};

}  // namespace

// ---- CTonweaverDocBase ----

CTonweaverDocBase::CTonweaverDocBase(CTonweaverAppBase* app) : app_(app) {}

CTonweaverDocBase::~CTonweaverDocBase() { tree_.reset(); }

void CTonweaverDocBase::DeleteContents() {}

CContainer* CTonweaverDocBase::GetTopContainer() const { return tree_ ? tree_->root() : nullptr; }

CContainer* CTonweaverDocBase::GetRootContainer() const {
  return host_facing_container(GetTopContainer());
}

int32_t CTonweaverDocBase::unique_id_of(CStringView text) {
  CString padded(text);
  padded += u"    ";
  uint32_t id = 0;
  for (size_t i = 0; i < 4; ++i) id = id * 256u + static_cast<uint32_t>(padded[i]);
  return static_cast<int32_t>(id);
}

int32_t CTonweaverDocBase::GetUniqueId() const { return unique_id_of(uniqueIdText_); }

double CTonweaverDocBase::GetSampleRate() const {
  return app_ ? app_->GetSampleRate() : IDocument::GetSampleRate();
}

IDspMessageSink* CTonweaverDocBase::GetDspMessageSink() { return app_ ? app_->DspSink() : nullptr; }

std::unique_ptr<ByteFile> CTonweaverDocBase::OpenDataFile(CStringView name, CStringView extension) {
  if (app_) return app_->OpenDataFile(name, extension);
  // Without an application (a tool reading the project as the plug-in would), the plug-in's data
  // folder is not known: an absolute name is opened as it is, else the project's embedded copy.
  bool absolute = false;
  const std::string path = document_file_path(name, extension, std::string(), &absolute);
  if (absolute) {
    try {
      return std::make_unique<DiskFile>(path, DiskFile::modeRead);
    } catch (const CFileException&) {}
  }
  return open_embedded_copy(media_, name, extension);
}

CString CTonweaverDocBase::CompleteFilePath(const CString& path, const CString& extension) {
  return text::from_utf8(resolve_file_path(path, extension));
}

void CTonweaverDocBase::AddIdleClient(IdleClient* client) {
  if (app_) app_->AddIdleClient(client);
}

void CTonweaverDocBase::RemoveIdleClient(IdleClient* client) {
  if (app_) app_->RemoveIdleClient(client);
}

bool CTonweaverDocBase::GetQueueFill(bool toAudio, QueueFill& fill) {
  if (!app_) return false;
  if (toAudio) {
    // Unread bytes against one block of the queue; past it, the queue holds more blocks.
    TwAudioMaster* engine = app_->Engine();
    if (!engine) return false;
    const GuiToDspQueue& queue = engine->guiQueue();
    const int32_t size = GuiToDspQueue::kBlockBytes;
    fill.readable = std::min(queue.readable(), size - 1);
    fill.size = size;
    fill.fifoMode = queue.readable() < size;
    return true;
  }
  const interThreadQue& queue = app_->audioToGui().queue();
  fill.readable = queue.ringReadable();
  fill.size = queue.fifoSize();
  fill.fifoMode = queue.isFifoMode();
  return true;
}

bool CTonweaverDocBase::CreateRoot() {
  Module_Info* type = ModuleRegistry::instance().find(u"Container");
  auto top = std::make_unique<CContainer>(type);
  top->SetTitle(u"Main");
  top->SetDocument(this);
  top->Setup(false);
  tree_ = std::make_unique<LoadedDocument>(std::move(top), std::vector<std::unique_ptr<CObject>>{});
  loaded_ = true;
  return true;
}

bool CTonweaverDocBase::LoadArchive(CArchive& ar, bool embedded) {
  if (!ar.IsLoading()) throw CArchiveException(CArchiveException::writeOnly);
  loaded_ = false;
  const int32_t v = ar.Read<int32_t>();
  if (!is_document_version(v))
    throw std::runtime_error("not a Tonweaver project: it does not begin with a version number");
  if (v >= 115801) {
    version_ = kNewestDocumentVersion;
    const float shown = static_cast<float>(v) * 0.01f;
    user_message::show(
        user_message::Type::info,
        text::wformat("Load Cancelled.  File created by a newer version of Tonweaver (V%.2f). See "
                      "Tonweaver web site for latest version.",
                      static_cast<double>(shown)));
    return false;
  }
  version_ = v;
  ScopedDocumentVersion scoped(v);
  if (v > 82) {
    EmbeddedFileList files = read_embedded_files(ar);
    if (app_) {
      app_->TakeEmbeddedFiles(std::move(files));
    } else {
      // Without an application (a tool reading the project as the plug-in would) the media
      // files stay here, for OpenDataFile.
      std::erase_if(files, [](const auto& f) { return !is_media_file(f->GetFileName()); });
      media_ = std::move(files);
    }
  }
  if (v > 15 && v < 49) ar.ReadString();
  if (v > 20 && v < 48) ar.ReadBytes(180);
  CString title = ar.ReadString();
  if (!embedded) title_ = title;
  if (v > 8) {
    const int32_t x = ar.Read<int32_t>();
    if (!embedded) flag6_ = x != 0;
  }
  if (v >= 111000) {
    const int32_t x = ar.Read<int32_t>();
    if (!embedded) flag7_ = x != 0;
  }
  if (v > 19 && v < 94960) ar.Read<int32_t>();
  if (v > 44) ar.Read<int32_t>();
  if (v > 55) uniqueIdText_ = ar.ReadString();
  if (v > 61) {
    CString text = ar.ReadString();
    if (!embedded) standaloneText11_ = text;
  }
  if (v > 57) {
    ar.Read<int32_t>();
    aboutText_ = ar.ReadString();
  }
  monoAllowed_ = v > 63 ? ar.Read<int32_t>() != 0 : true;
  if (v > 56) {
    panelWidth_ = ar.Read<int32_t>();
    panelHeight_ = ar.Read<int32_t>();
  }
  flags_ = v > 68 ? ar.Read<int32_t>() : 0;
  programCount_ = v > 68 ? ar.Read<int32_t>() : 16;
  if (programCount_ < 1) programCount_ = 1;
  if (programCount_ > kMaxPrograms) programCount_ = kMaxPrograms;
  vendorText_ = v > 70 ? ar.ReadString() : CString();
  if (v > 85) {
    CString text = ar.ReadString();
    if (!embedded) standaloneText18_ = text;
  }
  if (v > 68 && v < 94400) ar.ReadString();
  // The product text is kept for an embedded project too: it is what the host shows as the
  // product's name.
  if (v > 68) productText_ = ar.ReadString();
  // The skin list joins the process's skins (a skin already held keeps its content).
  if (v > 55 && ar.Read<int32_t>() != 0) get_skin_list().Serialize(ar);
  if (v > 95272) ar.Read<uint8_t>();
  tree_ = load_document_tree(ar, *this);
  version_ = kNewestDocumentVersion;
  loaded_ = true;
  return true;
}

void CTonweaverDocBase::ShowAbout() {
  if (aboutText_.empty()) return;
  if (ui::Window* owner = GetDialogOwner()) {
    (new dlg_vst_about(*owner, aboutText_))->start(nullptr);
    return;
  }
  user_message::show(user_message::Type::info, aboutText_, productText_);
}

void CTonweaverDocBase::ChooseFile(bool forReading, const CString& extension,
                                   const CString& defaultName, FileAnswer answer) {
  file_dialog::browse_for_file(GetDialogOwner(), forReading, extension, defaultName,
                               std::move(answer));
}

void CTonweaverDocBase::BrowseForFile(bool open, const CString& extension, const CString& name,
                                      FileAnswer answer) {
  file_dialog::browse_for_file(GetDialogOwner(), open, extension, name, std::move(answer));
}

ui::Window* CTonweaverDocBase::GetDialogOwner() {
  auto* vstApp = dynamic_cast<CTonweaverAppVST*>(app_);
  TwVst* plugin = vstApp ? vstApp->Plugin() : nullptr;
  tw_vst_editor* editor = plugin ? plugin->editor() : nullptr;
  if (!editor || !editor->isOpen()) return nullptr;
  ui::Window* w = editor->view()->GetWnd();
  return w ? w->topLevel() : nullptr;
}

// ---- CTonweaverDocVST ----

CTonweaverDocVST::CTonweaverDocVST(CTonweaverAppVST* app) : CTonweaverDocBase(app), appVst_(app) {}

void CTonweaverDocVST::DeleteContents() { tree_.reset(); }

IPluginShell* CTonweaverDocVST::GetPluginShell() {
  return appVst_ ? appVst_->PluginShell() : nullptr;
}

void CTonweaverDocVST::Unscramble(std::vector<uint8_t>& bytes) {
  resources::unscramble_project(bytes);
}

int32_t CTonweaverDocVST::LoadEmbeddedProject(const std::string& libraryPath) {
  DeleteContents();
  auto project = std::make_shared<resources::SectionReader>();
  const resources::Status status = resources::open_resource(libraryPath, resources::kProjectType,
                                                            resources::kProjectId, *project);
  std::string stem, datPath;
  library_names(libraryPath, stem, datPath);
  if (status != resources::Status::ok) {
    user_message::show(
        user_message::Type::warning,
        text::wformat("%s: Can't find plugin resource data. (%s)", stem.c_str(), datPath.c_str()));
    return 0;
  }
  ScrambledProjectFile file(std::move(project), libraryPath);
  return LoadProjectFile(file, stem);
}

int32_t CTonweaverDocVST::LoadProjectBytes(const std::vector<uint8_t>& bytes,
                                           const std::string& name) {
  MemoryFile file(bytes.data(), bytes.size());
  return LoadProjectFile(file, name);
}

int32_t CTonweaverDocVST::LoadProjectFile(ByteFile& file, const std::string& name) {
  DeleteContents();
  try {
    CArchive ar(file, CArchive::load);
    if (!LoadArchive(ar, true)) return 0;
  } catch (const std::exception& e) {
    DeleteContents();
    user_message::show(
        user_message::Type::error,
        text::wformat("%s: The embedded project cannot be read (%s).", name.c_str(), e.what()));
    return 0;
  }
  return GetTopContainer() ? 1 : 0;
}
