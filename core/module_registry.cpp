/*
 * Keeps a table of module types keyed by UTF-8 id and fills it on demand. The constructor sorts
 * catalogue rows and enlisted registrations into waiting_; looking up or registering an id first
 * runs apply_waiting, which applies what waits for that id through the same public calls. Document
 * and panel classes that arrive before their type are parked in waitingSides_ until
 * register_audio_class collects them. Type lookups and registrations share one recursive lock,
 * because applying an entry re-enters these methods. Document descriptions and the file type table
 * are kept here too.
 */
#include "core/module_registry.h"

#include <algorithm>
#include <utility>

#include "core/conversion.h"
#include "core/doc_ob.h"
#include "core/plugin_folders.h"
#include "platform/archive.h"
#include "platform/linked_rows.h"
#include "platform/user_message.h"

namespace {

// Folds A to Z only, so "WAV" becomes "wav" while accented letters stay as they are and the result
// does not depend on the locale.
CString lower_ascii(CStringView s) {
  CString out(s);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

void report_duplicate(const std::string& id) {
  user_message::show(user_message::Type::plain,
                     text::wformat("RegisterModule Error. Module found twice. %s", id.c_str()));
}

using registration_detail::id_hash;

bool same_id(std::u16string_view a, std::u16string_view b) { return a == b; }
bool same_id(std::string_view a, std::string_view b) { return a == b; }
// Compares without converting where it can. With equal lengths the ASCII prefix is walked:
// reaching the end means equal, and two differing ASCII characters mean different. A non-ASCII
// character at the stopping point, or unequal lengths, needs the full conversion, since "é" is one
// UTF-16 unit but two UTF-8 bytes.
bool same_id(std::u16string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    size_t i = 0;
    while (i < a.size() && a[i] < 0x80 && static_cast<unsigned char>(b[i]) < 0x80 &&
           a[i] == static_cast<unsigned char>(b[i]))
      ++i;
    if (i == a.size()) return true;
    if (a[i] < 0x80 && static_cast<unsigned char>(b[i]) < 0x80) return false;
  }
  return text::to_utf8(a) == b;
}
bool same_id(std::string_view a, std::u16string_view b) { return same_id(b, a); }

}  // namespace

ModuleRegistry& ModuleRegistry::instance() {
  // Destroyed at process exit, deleting every registered type.
  static ModuleRegistry registry;
  return registry;
}

TW_LINKED_ROWS(registration_detail::Entry, tw_registrations, linked_registrations)

std::vector<const PendingRegistration*> registration_detail::enlisted_in_order() {
  std::vector<const Entry*> entries;
  for (const Entry& e : linked_registrations()) entries.push_back(&e);
  // One file's entries lie together: in the order of their lines.
  for (auto run = entries.begin(); run != entries.end();) {
    const void* file = (*run)->file;
    const auto end =
        std::find_if(run, entries.end(), [&](const Entry* e) { return e->file != file; });
    std::sort(run, end, [](const Entry* x, const Entry* y) { return x->line < y->line; });
    run = end;
  }
  std::vector<const PendingRegistration*> list;
  list.reserve(entries.size());
  for (const Entry* e : entries) list.push_back(e->registration);
  return list;
}

// Registrations get the registry as an argument because instance() cannot be entered again while
// its static object is still being built.
ModuleRegistry::ModuleRegistry() {
  init_file_types();
  // The catalogue's rows and the registrations with an id wait for their id's first lookup.
  const std::vector<const PendingRegistration*> enlisted = registration_detail::enlisted_in_order();
  const size_t rows = builtin_catalogue_rows();
  size_t count = rows;
  for (const PendingRegistration* r : enlisted)
    if (r->id_) ++count;
  waiting_.reserve(count);
  for (size_t i = 0; i < rows; ++i)
    waiting_.push_back({id_hash(std::string_view(builtin_catalogue_id(i))),
                        static_cast<uint32_t>(i), nullptr, false});
  // Enlisted entries are numbered after the catalogue rows: with 3 rows, the entry at index 2 gets
  // order 5. Entries without an id use up a number too, so the order always matches the place in
  // the list.
  for (size_t i = 0; i < enlisted.size(); ++i)
    if (const PendingRegistration* r = enlisted[i]; r->id_)
      waiting_.push_back({r->idHash_, static_cast<uint32_t>(rows + i), r, false});
  // Sorting by hash allows the binary search in apply_waiting; order as the second key makes
  // entries of one id apply in the order they were made.
  std::sort(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.order < b.order;
  });
  // The waiting list is complete and sorted before the hooks below run, since a hook may look up
  // or register an id. It is not resized afterwards, so indexes and references into it stay valid
  // while entries are applied.
  waitingCount_ = waiting_.size();
  // The others now, in order.
  for (size_t i = 0; i < enlisted.size(); ++i)
    if (const PendingRegistration* r = enlisted[i]; !r->id_)
      r->apply_(*this, *r, static_cast<uint32_t>(rows + i));
}

// A nested lookup of the same id finds its entries already marked and goes straight to the type
// table, which is what ends the recursion.
template <class Char>
void ModuleRegistry::apply_waiting(std::basic_string_view<Char> id) {
  if (waitingCount_ == 0) return;
  const uint32_t hash = id_hash(id);
  auto at = std::lower_bound(waiting_.begin(), waiting_.end(), hash,
                             [](const Waiting& w, uint32_t h) { return w.hash < h; });
  // All of the id's entries are marked before any is applied: applying one looks the id up.
  size_t mine[16];
  size_t n = 0;
  for (; at != waiting_.end() && at->hash == hash && n < std::size(mine); ++at) {
    if (at->applied) continue;
    // An equal hash is only a hint: ids that differ just in non-ASCII characters share one, so the
    // text is compared as well.
    const bool match = at->enlisted
                           ? same_id(id, std::u16string_view(at->enlisted->id_))
                           : same_id(id, std::string_view(builtin_catalogue_id(at->order)));
    if (!match) continue;
    at->applied = true;
    --waitingCount_;
    mine[n++] = static_cast<size_t>(at - waiting_.begin());
  }
  for (size_t i = 0; i < n; ++i) apply_waiting_entry(mine[i]);
  // More than the array holds (never for the built-in types): the rest in a second round.
  if (n == std::size(mine)) apply_waiting(id);
}

void ModuleRegistry::apply_waiting_entry(size_t at) {
  const Waiting& w = waiting_[at];
  if (w.enlisted) {
    w.enlisted->apply_(*this, *w.enlisted, w.order);
  } else {
    register_builtin_catalogue_row(*this, w.order);
  }
}

void ModuleRegistry::apply_all() {
  const std::lock_guard hold(lock_);
  // Runs in hash order across ids. Applying one id may apply others on the way, hence the check of
  // each entry and the early stop once the count reaches zero.
  for (size_t i = 0; i < waiting_.size() && waitingCount_ != 0; ++i) {
    const Waiting& w = waiting_[i];
    if (w.applied) continue;
    if (w.enlisted) {
      apply_waiting(std::u16string_view(w.enlisted->id_));
    } else {
      apply_waiting(std::string_view(builtin_catalogue_id(w.order)));
    }
  }
}

const ModuleRegistry::TypeMap& ModuleRegistry::types() {
  apply_all();
  return types_;
}

bool ModuleRegistry::RegisterModule(Module_Info* type) {
  const std::lock_guard hold(lock_);
  // Ownership is taken at once, so each refusal below deletes the type. A caller must not touch
  // its pointer after false.
  std::unique_ptr<Module_Info> owned(type);
  if (!owned || owned->GetUniqueId().empty()) return false;
  const std::string id = owned->GetNarrowId();
  // Whatever already waits for this id goes in first and so keeps the id; the type passed in is
  // then the duplicate.
  apply_waiting(std::string_view(id));
  auto [it, inserted] = types_.try_emplace(id);
  if (inserted) {
    it->second = std::move(owned);
    return true;
  }
  report_duplicate(id);
  return false;
}

Module_Info* ModuleRegistry::get_or_create(const std::string& narrowId) {
  const std::lock_guard hold(lock_);
  apply_waiting(std::string_view(narrowId));
  // The subscript inserts an empty slot for a new id, which is filled before the lock is released.
  // An existing type is returned as it is, so a record for a known id refills that type with no
  // duplicate message.
  auto& slot = types_[narrowId];
  if (!slot) slot = std::make_unique<Module_Info>(text::from_utf8(narrowId));
  return slot.get();
}

bool ModuleRegistry::register_sdk2_record(const ModuleRecordSdk2* record) {
  get_or_create(record->id ? record->id : "")->InitFromSdk2Record(*record);
  return true;
}

bool ModuleRegistry::register_module(gui_info_callback info, gui_pin_callback pins,
                                     gui_factory factory) {
  // Zeroed first, so that fields the callback leaves alone read as null or zero.
  GuiModuleInfo filled{};
  info(filled);
  get_or_create(filled.id ? filled.id : "")->InitFromCallbacks(filled, pins, factory);
  return true;
}

bool ModuleRegistry::register_static_record(const ModuleRecordStatic* record) {
  get_or_create(record->id ? record->id : "")->InitFromStaticRecord(*record);
  return true;
}

Module_Info* ModuleRegistry::find(CStringView id) {
  const std::lock_guard hold(lock_);
  return find_locked(id);
}

Module_Info* ModuleRegistry::find_locked(CStringView id) {
  apply_waiting(id);
  auto it = types_.find(text::to_utf8(id));
  return it == types_.end() ? nullptr : it->second.get();
}

CDocOb* ModuleRegistry::create_doc_ob(CStringView id) {
  Module_Info* type = find(id);
  return type ? type->CreateDocOb() : nullptr;
}

// Types registered with a pin table keep it; the others describe their pins by their object.
void ModuleRegistry::attach_audio_class(CStringView id, dsp_factory factory,
                                        InterfaceObjectArray pins) {
  // Held across both steps, so no other thread can find the type through the registry between
  // getting its factory and getting its pins.
  const std::lock_guard hold(lock_);
  if (Module_Info* type = attach_factory(id, factory))
    if (!type->DspPinsDescribed()) type->ReadPlugsFromDsp(std::move(pins));
}

void ModuleRegistry::attach_audio_class(CStringView id, dsp_factory factory,
                                        dsp_pin_lister lister) {
  const std::lock_guard hold(lock_);
  if (Module_Info* type = attach_factory(id, factory))
    if (!type->DspPinsDescribed()) type->ReadPlugsFromDspLater(lister);
}

void ModuleRegistry::register_audio_class(CStringView id, dsp_factory factory,
                                          dsp_pin_lister lister, const ModuleCatalogueData& data) {
  const std::lock_guard hold(lock_);
  auto* type =
      new Module_Info(CString(id), data.nameId, data.groupId, nullptr, factory, data.flags);
  // On success the registry owns the type and the pointer remains usable; on failure it has
  // already been deleted.
  if (!RegisterModule(type)) return;
  if (data.form == RegistrationForm::sdk2Record) type->SetFlags(data.flags);
  type->ReadPlugsFromDspLater(lister);
  // The document and panel classes of the type that registered before it did.
  if (waitingSides_.empty()) return;
  // Example: a document class of order 5 is applied before its audio class of order 9. It finds no
  // type and is parked, then the audio class registers the type and picks it up here.
  const auto waiting = waitingSides_.find(type->GetNarrowId());
  if (waiting == waitingSides_.end()) return;
  if (waiting->second.docFactory) type->SetDocFactory(waiting->second.docFactory);
  // Tested by its flag and not by its pointers, because a panel side may be attached with a null
  // factory.
  if (waiting->second.guiSide)
    type->AttachGuiSide(waiting->second.guiPins, waiting->second.guiFactory);
  waitingSides_.erase(waiting);
}

Module_Info* ModuleRegistry::attach_factory(CStringView id, dsp_factory factory) {
  Module_Info* type = find(id);
  if (!type) {
    auto* added = new Module_Info(CString(id), 0, 0, nullptr, factory, kModuleFlagStructureView);
    // The lookup found nothing, but an empty id is still refused, and the new type is then gone.
    return RegisterModule(added) ? added : nullptr;
  }
  // An existing factory means that a class was attached earlier; it stays and the caller gets
  // null, so the pins are left alone too.
  if (type->GetDspFactory()) {
    report_duplicate(type->GetNarrowId());
    return nullptr;
  }
  type->SetDspFactory(factory);
  type->SetAudioPending(false);
  return type;
}

void ModuleRegistry::attach_document_class(CStringView id, doc_factory factory) {
  const std::lock_guard hold(lock_);
  // The id stays in this set after a parked class has been collected, so a second class is refused
  // whether the first one is still waiting or not.
  if (const std::string narrow = text::to_utf8(id); !documentClasses_.insert(narrow).second) {
    report_duplicate(narrow);
    return;
  }
  if (Module_Info* type = find(id)) {
    type->SetDocFactory(factory);
  } else {
    // The document class and the panel side of one id share this entry, whichever comes first.
    waitingSides_[text::to_utf8(id)].docFactory = factory;
  }
}

void ModuleRegistry::attach_gui_side(CStringView id, gui_pin_callback pins, gui_factory factory) {
  const std::lock_guard hold(lock_);
  if (const std::string narrow = text::to_utf8(id); !guiSides_.insert(narrow).second) {
    report_duplicate(narrow);
    return;
  }
  if (Module_Info* type = find(id)) {
    type->AttachGuiSide(pins, factory);
  } else {
    WaitingSides& waiting = waitingSides_[text::to_utf8(id)];
    waiting.guiSide = true;
    waiting.guiPins = pins;
    waiting.guiFactory = factory;
  }
}

std::vector<std::string> ModuleRegistry::unclaimed_sides() {
  const std::lock_guard hold(lock_);
  // Needed first: parked sides appear only when their registrations are applied, and a type still
  // waiting may collect some of them.
  apply_all();
  std::vector<std::string> ids;
  for (const auto& [id, sides] : waitingSides_) ids.push_back(id);
  return ids;
}

void ModuleRegistry::load_document_infos(CArchive& ar) {
  while (CObject* object = ar.ReadObject(TW_RUNTIME_CLASS(Module_Info))) {
    auto* type = static_cast<Module_Info*>(object);
    // The table owns the descriptions; one listed twice is refused by the archive.
    ar.ClaimObject(type);
    // Taken over only after the claim, so if the claim throws, nothing here deletes the object.
    std::unique_ptr<Module_Info> owned(type);
    const std::string id = type->GetNarrowId();
    const std::lock_guard hold(lock_);
    // Lets a built-in type of this id register first, so a stored description cannot take its
    // place and becomes a document copy.
    if (!id.empty()) apply_waiting(std::string_view(id));
    // A description with an empty id is never entered in the table; it is kept as a document copy.
    auto it = id.empty() ? types_.end() : types_.find(id);
    if (!id.empty() && it == types_.end()) {
      type->SetRegistered(true);
      types_.emplace(id, std::move(owned));
    } else {
      type->SetRegistered(false);
      documentCopies_.push_back(std::move(owned));
    }
  }
}

std::vector<std::unique_ptr<Module_Info>> ModuleRegistry::take_document_infos() {
  return std::exchange(documentCopies_, {});
}

void ModuleRegistry::delete_document_infos() { documentCopies_.clear(); }

void ModuleRegistry::init_file_types(CStringView) {
  const CString folder = text::from_utf8(plugin_data_folder());
  // The first row matters: get_file_type takes the folder for unknown extensions from the front
  // entry. Searches stop at the first match, so "*" yields "default" and not the last row.
  static const struct {
    const char16_t* description;
    const char16_t* extension;
  } kTypes[] = {
      {u"default", u"*"},       {u"Wave Files", u"wav"},      {u"Tonweaver Files", u"tw1"},
      {u"MIDI Files", u"mid"},  {u"SoundFont Files", u"sf2"}, {u"Plugin", u"dll"},
      {u"VST Bank", u"fxb"},    {u"VST Inst", u"fxp"},        {u"Image Files", u"bmp"},
      {u"Image Files", u"png"}, {u"Embeddable Files", u"*"},
  };
  fileTypes_.clear();
  for (const auto& t : kTypes) fileTypes_.push_back({t.extension, t.description, folder});
}

const FileTypeEntry& ModuleRegistry::get_file_type(CStringView extension) {
  const CString wanted = lower_ascii(extension);
  for (const FileTypeEntry& e : fileTypes_)
    if (lower_ascii(e.extension) == wanted) return e;
  // Asking for "TXT" adds "TXT Files" with the extension as typed, and a later "txt" finds that
  // entry. Appending to a deque leaves references returned earlier valid; init_file_types ends
  // them by clearing the table.
  fileTypes_.push_back(
      {CString(extension), CString(extension) + u" Files", fileTypes_.front().folder});
  return fileTypes_.back();
}

void ModuleRegistry::set_file_type_folder(CStringView extension, const CString& folder) {
  // Called for its side effect: it adds a missing entry, so the loop below has one to change. For
  // "*" that is the front entry, whose folder later unknown extensions inherit.
  get_file_type(extension);
  const CString wanted = lower_ascii(extension);
  for (FileTypeEntry& e : fileTypes_)
    if (lower_ascii(e.extension) == wanted) {
      e.folder = folder;
      return;
    }
}

void ModuleRegistry::scan_module_file(CStringView relativeFolder, CStringView fileName,
                                      const CString& fullPath) {
  const CString extension = file_extension(fileName);
  CString listed(relativeFolder);
  listed += u'\\';
  listed += fileName;
  // For example, folder "fx" and file "a.dll" are listed as "fx\a.dll".
  if (extension == u"tw1" || extension == u"dll" || extension == u"so") pathList_.push_back(listed);
  // Module libraries are not added to the list, and with no handler installed they are passed
  // over.
  if ((extension == u"twp" || extension == u"twm") && fileHandler_)
    fileHandler_->registerModuleFile(*this, relativeFolder, fileName, fullPath);
}
