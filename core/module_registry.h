#pragma once
// ModuleRegistry: the process-wide map from unique id to module type (Module_Info), filled by
// the built-in catalogue, by the audio classes the module folders register by id, by module
// files a project carries and by the module descriptions stored in documents. It also holds the
// table of file types and folders for file dialogs and the list of project and library files
// seen while registering module files.
//
// Created on first use (not when the library loads). The built-in catalogue and the
// registrations the library enlisted (PendingRegistration) for one id are applied when
// that id is first looked up (or when every type is listed), in the order they were made: the
// catalogue's rows first, then the registrations in enlisting order; a registration without an
// id (RegistryHook) is applied when the registry is created. So opening a project builds the
// types it names, not all of them. Written by the GUI thread during start-up and the first
// project load; looked up also by the thread that builds audio graphs, which may apply a type's
// registrations too: lookups, registering and applying hold the registry's lock. An audio
// class's pins are listed the first time they are asked for (once, under the type's own once
// flag).

#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/module_info.h"
#include "platform/text.h"

class CArchive;
class CDocOb;
class ModuleRegistry;

namespace registration_detail {

// Ids are hashed on their ASCII characters only, so that a UTF-8 and a UTF-16 id hash alike
// without converting either (other characters only make collisions).
template <class Char>
constexpr uint32_t id_hash(std::basic_string_view<Char> id) {
  uint32_t h = 2166136261u;
  for (Char c : id) {
    const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
    if (unit < 0x80) h = (h ^ unit) * 16777619u;
  }
  return h;
}

}  // namespace registration_detail

// A registration of a class built in a higher layer (an audio, document or panel class, the
// module file handler): a constant object, enlisted by TW_ENLIST_REGISTRATION, which records it
// in the library's list of registrations at link time. Loading the library runs no code for it;
// the registry reads the list when it is created and applies the registrations in order: the
// order of the source files in the link, and within a file the order of the lines. The object
// is constant-initialised (constinit) and never written, so any thread may read it; it is applied
// under the registry's lock.
class PendingRegistration {
 public:
  // `apply` must reach the registry through its argument only (the registry may be under
  // construction); `order` is the registration's place in the list.
  using Apply = void (*)(ModuleRegistry& registry, const PendingRegistration& self, uint32_t order);
  PendingRegistration(const PendingRegistration&) = delete;
  PendingRegistration& operator=(const PendingRegistration&) = delete;

 protected:
  // With the id of the one type it registers or completes, it is applied when that id is first
  // looked up; without (null), when the registry is created.
  constexpr PendingRegistration(Apply apply, const char16_t* id)
      : apply_(apply),
        id_(id),
        idHash_(id ? registration_detail::id_hash(std::u16string_view(id)) : 0) {}
  ~PendingRegistration() = default;
  constexpr const char16_t* registered_id() const { return id_; }

 private:
  friend class ModuleRegistry;
  Apply apply_;
  const char16_t* id_;
  uint32_t idHash_;  // computed when compiling: the registry reads no id until it is looked up
};

namespace registration_detail {

// One entry of the list: the registration, the source file that enlisted it (by an address of
// its own) and the line. The linker gathers the entries of every file in section
// "tw_registrations", one file's entries together, in link order; a compiler may place one file's
// entries in any order, hence the line. The size is a multiple of the alignment a compiler may
// give a variable of it, so that none pads between the entries.
struct alignas(32) Entry {
  const PendingRegistration* registration;
  const void* file;
  uint32_t line;
};
static_assert(sizeof(Entry) == 32);

// The enlisted registrations in order (the registry's constructor).
std::vector<const PendingRegistration*> enlisted_in_order();

}  // namespace registration_detail

namespace {
// An address of each source file's own, which tells one file's entries from another's.
[[maybe_unused]] constexpr char tw_registering_file = 0;
}  // namespace

#define TW_REGISTRATION_CAT2(a, b) a##b
#define TW_REGISTRATION_CAT(a, b) TW_REGISTRATION_CAT2(a, b)
// Enlists a constinit registration object defined at namespace scope (once per line).
#define TW_ENLIST_REGISTRATION(object)                                                     \
  [[gnu::used,                                                                             \
    gnu::section("tw_registrations")]] static constinit const ::registration_detail::Entry \
  TW_REGISTRATION_CAT(tw_enlisted_, __LINE__) {                                            \
    &(object), &::tw_registering_file, __LINE__                                            \
  }

// A function run on the registry when it is created:
//   constinit const RegistryHook hook([](ModuleRegistry& r) { r.set_module_file_handler(&h); });
//   TW_ENLIST_REGISTRATION(hook);
class RegistryHook final : public PendingRegistration {
 public:
  constexpr explicit RegistryHook(void (*run)(ModuleRegistry& registry))
      : PendingRegistration(&apply, nullptr), run_(run) {}

 private:
  static void apply(ModuleRegistry& r, const PendingRegistration& self, uint32_t) {
    static_cast<const RegistryHook&>(self).run_(r);
  }
  void (*run_)(ModuleRegistry& registry);
};

struct FileTypeEntry {
  CString extension;  // without the dot
  CString description;
  CString folder;
};

// Registers the module types of one external module file (a library of an external module
// interface). The hosting layer installs one; without it module files are only listed.
class ModuleFileHandler {
 public:
  virtual ~ModuleFileHandler() = default;
  virtual void registerModuleFile(ModuleRegistry& registry, CStringView relativeFolder,
                                  CStringView fileName, const CString& fullPath) = 0;
};

class ModuleRegistry {
 public:
  using TypeMap = std::map<std::string, std::unique_ptr<Module_Info>>;

  static ModuleRegistry& instance();

  // Takes the type. An empty id: the type is deleted, false. A free id: registered, true. A
  // taken id: the message "RegisterModule Error. Module found twice. %s", the new type is
  // deleted and the first stays, false.
  bool RegisterModule(Module_Info* type);
  // The registered type of that (UTF-8) id, or a new one made by the id constructor.
  Module_Info* get_or_create(const std::string& narrowId);
  // Forms b, c and d: get_or_create of the record's id, then the matching fill.
  bool register_sdk2_record(const ModuleRecordSdk2* record);
  bool register_module(gui_info_callback info, gui_pin_callback pins, gui_factory factory);
  bool register_static_record(const ModuleRecordStatic* record);

  // Ids are matched exactly (case and spaces count). Null when not registered.
  Module_Info* find(CStringView id);
  // A new document object of the type, or null when the id is not registered.
  CDocOb* create_doc_ob(CStringView id);

  // ---- Late binding of classes built in higher layers ----
  // An audio class registered by id (the engine calls it for every class registered with
  // TW_REGISTER_AUDIO_MODULE and for its own modules). A catalogue type whose pins come from
  // its audio object gets the factory and the pins the object listed; a type whose pins come
  // from its registration record gets the factory only; an id the catalogue does not know
  // becomes a new built-in type. A second class for one id is refused with the duplicate
  // message.
  void attach_audio_class(CStringView id, dsp_factory factory, InterfaceObjectArray pins);
  // The same with the pins listed on first use (Module_Info::ReadPlugsFromDspLater): what the
  // engine's registrations do, so that loading the library builds no module object.
  void attach_audio_class(CStringView id, dsp_factory factory, dsp_pin_lister lister);
  // A built-in type registered with its audio class, with its catalogue data (form a or b): a
  // new type of that id. An id already registered (a catalogue row of its own, or a second
  // class) is refused with the duplicate message.
  void register_audio_class(CStringView id, dsp_factory factory, dsp_pin_lister lister,
                            const ModuleCatalogueData& data);
  // The document class of a built-in type (panel modules and others whose document class lives
  // in a higher layer). Registrations come in link order: for a type that registers
  // with its audio class later, the class waits for it. A second document class for one id is
  // refused with the duplicate message (the first stays).
  void attach_document_class(CStringView id, doc_factory factory);
  // The panel side (GUI pins and panel object) of a built-in type registered by callbacks; waits
  // for a type that registers with its audio class later, as above. A second panel side for one
  // id is refused with the duplicate message (the first stays).
  void attach_gui_side(CStringView id, gui_pin_callback pins, gui_factory factory);
  // The ids of the document classes and panel sides that still wait for their type once every
  // registration is applied (a panel control whose catalogue row is missing), in id order.
  std::vector<std::string> unclaimed_sides();

  // ---- Module descriptions of a document ----
  // Reads Module_Info references until a null one. A description whose id is free becomes the
  // registry's own entry (and outlives the document); one whose id is taken becomes a document
  // copy. Raises the archive's exceptions for bad input.
  void load_document_infos(CArchive& ar);
  // Hands the document copies to the caller (the loaded document keeps them as long as its
  // pins may refer to their pin descriptions) and empties the list.
  std::vector<std::unique_ptr<Module_Info>> take_document_infos();
  // Deletes the document copies (only safe once nothing refers to them).
  void delete_document_infos();

  bool is_loaded() const { return loaded_; }
  void set_loaded() { loaded_ = true; }

  // ---- File types ----
  // Resets the table to the built-in entries, every folder the plug-in's data folder.
  void init_file_types(CStringView folder = {});
  // The entry of that extension (case ignored); an unknown extension gets a new entry
  // described as "<ext> Files" with the default entry's folder.
  const FileTypeEntry& get_file_type(CStringView extension);
  // The folder a file dialog last chose a file of that extension in.
  void set_file_type_folder(CStringView extension, const CString& folder);

  // ---- Module files ----
  // Lists "tw1", "dll" and "so" files (as "<relative folder>\<file name>") and hands module
  // libraries ("twp", "twm") to the module file handler.
  void scan_module_file(CStringView relativeFolder, CStringView fileName, const CString& fullPath);
  const std::vector<CString>& path_list() const { return pathList_; }
  void set_module_file_handler(ModuleFileHandler* handler) { fileHandler_ = handler; }

  // Every type (applies the registrations not yet applied).
  const TypeMap& types();
  // Applies every registration not yet applied.
  void apply_all();

 private:
  friend class PendingRegistration;
  ModuleRegistry();
  // A catalogue row or an enlisted registration waiting for its id's first lookup.
  struct Waiting {
    uint32_t hash;
    uint32_t order;                       // catalogue rows first, then enlisting order
    const PendingRegistration* enlisted;  // null: the catalogue row `order`
    bool applied;
  };
  // Applies what waits for that id (UTF-8 or UTF-16), in order. Lock held.
  template <class Char>
  void apply_waiting(std::basic_string_view<Char> id);
  void apply_waiting_entry(size_t at);
  Module_Info* find_locked(CStringView id);
  // Sets the factory of a type (a new built-in type for an id not yet known); null for a second
  // class of one id (refused with the duplicate message).
  Module_Info* attach_factory(CStringView id, dsp_factory factory);
  ModuleRegistry(const ModuleRegistry&) = delete;
  ModuleRegistry& operator=(const ModuleRegistry&) = delete;

  std::vector<CString> pathList_;
  bool loaded_ = false;
  std::deque<FileTypeEntry> fileTypes_;
  TypeMap types_;
  // Document and panel sides attached before their type registered, by id.
  struct WaitingSides {
    doc_factory docFactory = nullptr;
    bool guiSide = false;
    gui_pin_callback guiPins = nullptr;
    gui_factory guiFactory = nullptr;
  };
  std::map<std::string, WaitingSides> waitingSides_;
  // The ids that were given a document class, and a panel side, through the calls above.
  std::set<std::string> documentClasses_;
  std::set<std::string> guiSides_;
  std::vector<std::unique_ptr<Module_Info>> documentCopies_;
  ModuleFileHandler* fileHandler_ = nullptr;
  // Sorted by (hash, order); `waitingCount_` of them not applied yet.
  std::vector<Waiting> waiting_;
  size_t waitingCount_ = 0;
  // Applying a registration registers through the public calls, hence recursive.
  std::recursive_mutex lock_;
};

// The built-in catalogue's own rows, in registration order (for tests and tools): the types
// that register without an audio class of their own (panel-side types, records, types whose
// audio class is not built or whose document class lives in core). The other built-in types
// register with their audio class (engine/module_factory.h). Each row as written: its string
// ids and flags before the registry's merge rules, the menu path of a panel-side type (form c),
// and whether the type is to have an audio side at all.
struct CatalogueEntry {
  const char* id;
  RegistrationForm form;
  int32_t nameId;
  int32_t groupId;
  uint32_t flags;
  const char16_t* menu;  // form c, else null
  bool audio;            // false: a panel-only type (Module_Info::AudioSide::none)
};
const CatalogueEntry* builtin_catalogue(size_t* count);
// The number of the catalogue's rows, and the id of one (UTF-8).
size_t builtin_catalogue_rows();
const char* builtin_catalogue_id(size_t row);
// Registers one row of the catalogue into a registry (the registry does this when the row's id
// is first looked up).
void register_builtin_catalogue_row(ModuleRegistry& registry, size_t row);

namespace gui_pin_detail {

// A panel pin stored without pointers: texts as offsets into the table's text array (kNoText: a
// null text).
struct PackedPin {
  uint16_t name, defaultValue, metadata, notes;
  int32_t direction;
  int32_t datatype;
  uint32_t flags;
};
inline constexpr uint16_t kNoText = 0xFFFF;

template <size_t N, size_t Chars>
struct PackedTable {
  PackedPin pins[N];
  char16_t text[Chars];
};

constexpr size_t text_chars(const char16_t* t) {
  if (!t) return 0;
  size_t n = 0;
  while (t[n]) ++n;
  return n + 1;
}

template <const auto& Table>
constexpr size_t table_chars() {
  size_t n = 0;
  for (const PinDescriptor& p : Table)
    n += text_chars(p.name) + text_chars(p.defaultValue) + text_chars(p.metadata) +
         text_chars(p.notes);
  if (n >= kNoText) throw "a panel pin table's texts exceed 64K characters";
  return n + 1;
}

template <size_t N, size_t Chars>
constexpr uint16_t put_text(PackedTable<N, Chars>& out, size_t& used, const char16_t* t) {
  if (!t) return kNoText;
  const size_t at = used;
  for (size_t i = 0; i < text_chars(t); ++i) out.text[used++] = t[i];
  return static_cast<uint16_t>(at);
}

template <const auto& Table>
constexpr auto pack() {
  constexpr size_t n = std::size(Table);
  PackedTable<n, table_chars<Table>()> out{};
  size_t used = 0;
  for (size_t i = 0; i < n; ++i) {
    const PinDescriptor& p = Table[i];
    out.pins[i].name = put_text(out, used, p.name);
    out.pins[i].defaultValue = put_text(out, used, p.defaultValue);
    out.pins[i].metadata = put_text(out, used, p.metadata);
    out.pins[i].notes = put_text(out, used, p.notes);
    out.pins[i].direction = p.direction;
    out.pins[i].datatype = p.datatype;
    out.pins[i].flags = p.flags;
  }
  return out;
}

// The stored form of a constexpr table: no pointer, so it stays in read-only data.
template <const auto& Table>
inline constexpr auto kPacked = pack<Table>();

}  // namespace gui_pin_detail

// A panel type's pin table (a constexpr array, stored packed) as the registry's pin callback.
template <const auto& Table>
bool gui_pin_table(int32_t index, PinDescriptor& pin) {
  if (index < 0 || static_cast<size_t>(index) >= std::size(Table)) return false;
  const auto& t = gui_pin_detail::kPacked<Table>;
  const gui_pin_detail::PackedPin& p = t.pins[index];
  const auto text = [](uint16_t at) {
    return at == gui_pin_detail::kNoText ? nullptr : gui_pin_detail::kPacked<Table>.text + at;
  };
  pin = {text(p.name),     p.direction, p.datatype,   text(p.defaultValue),
         text(p.metadata), p.flags,     text(p.notes)};
  return true;
}

// Panel types attach their pin table (and panel factory, once there is one) to their built-in
// type by id, from their own source file:
//   constexpr PinDescriptor kSliderGuiPins[] = {...};
//   TW_REGISTER_PANEL_SIDE(u"Slider", kSliderGuiPins, nullptr);
class PanelSideRegistration final : public PendingRegistration {
 public:
  constexpr PanelSideRegistration(const char16_t* id, gui_pin_callback pins, gui_factory factory)
      : PendingRegistration(&apply, id), pins_(pins), factory_(factory) {}

 private:
  static void apply(ModuleRegistry& r, const PendingRegistration& self, uint32_t) {
    const auto& me = static_cast<const PanelSideRegistration&>(self);
    r.attach_gui_side(me.registered_id(), me.pins_, me.factory_);
  }
  gui_pin_callback pins_;
  gui_factory factory_;
};
#define TW_REGISTER_PANEL_SIDE(id, table, factory)                                           \
  static constinit const PanelSideRegistration TW_REGISTRATION_CAT(tw_panel_reg_, __LINE__)( \
      id, &gui_pin_table<table>, factory);                                                   \
  TW_ENLIST_REGISTRATION(TW_REGISTRATION_CAT(tw_panel_reg_, __LINE__))

// Document classes of later layers attach themselves to their built-in type by id:
//   TW_REGISTER_DOCUMENT_CLASS(u"Slider", create_Ctl_Slider);
class DocumentClassRegistration final : public PendingRegistration {
 public:
  constexpr DocumentClassRegistration(const char16_t* id, doc_factory factory)
      : PendingRegistration(&apply, id), factory_(factory) {}

 private:
  static void apply(ModuleRegistry& r, const PendingRegistration& self, uint32_t) {
    const auto& me = static_cast<const DocumentClassRegistration&>(self);
    r.attach_document_class(me.registered_id(), me.factory_);
  }
  doc_factory factory_;
};
#define TW_REGISTER_DOCUMENT_CLASS(id, factory)                                                \
  static constinit const DocumentClassRegistration TW_REGISTRATION_CAT(tw_doc_reg_, __LINE__)( \
      id, factory);                                                                            \
  TW_ENLIST_REGISTRATION(TW_REGISTRATION_CAT(tw_doc_reg_, __LINE__))
