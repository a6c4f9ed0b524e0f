/*
 * Builds a project out of live module objects and serialises it at a chosen document version, and
 * reads such a project back. ContainerBuilder fills one container with modules, connections and
 * pin values, and files what the tree does not hold itself (programs, parameters, graphics, legacy
 * lists) in maps of the ProjectBuilder, keyed by container or object. ProjectBuilder::bytes() then
 * writes the header, lets a DocumentWriter walk the tree from the root with those maps at hand,
 * and closes with the table of types met on the way. load_project goes through the same header and
 * hands the rest to the tree reader.
 */
#include "tools/project_writer/project_builder.h"

#include <algorithm>
#include <stdexcept>

#include "core/archive_values.h"
#include "core/connection_rules.h"
#include "core/line.h"
#include "core/module_registry.h"
#include "core/plug2.h"
#include "core/plug4.h"
#include "core/plug_io4.h"
#include "core/special_modules.h"
#include "gui/control_ob.h"
#include "gui_modules/control.h"
#include "gui_modules/ctl_env_edit.h"
#include "gui_modules/ctl_freq_an.h"
#include "gui_modules/ctl_keyboard2.h"
#include "gui_modules/ctl_self_drawing.h"
#include "gui_modules/ctl_self_drawing2.h"
#include "gui_modules/ctl_soundfont_base.h"
#include "gui_modules/ctl_tty.h"
#include "gui_modules/ctl_wave_shape.h"
#include "gui_modules/drum_seq.h"
#include "gui_modules/step_seq.h"
#include "gui_modules/step_seq2.h"
#include "hosting/cplugin2.h"
#include "hosting/ctl_vst_plugin.h"
#include "hosting/module_info_plugin.h"
#include "hosting/xml_document.h"
#include "patch/patch_parameter.h"
#include "patch/patch_storage.h"
#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/user_message.h"
#include "tools/project_writer/patch_writer.h"

namespace projectkit {

namespace {

// Casting to void pointer gives the address of the complete object, so one object reached through
// different base classes has one key. With plain base pointers the addresses could differ, and the
// writer would store the object twice.
const void* key_of(const CObject* object) { return dynamic_cast<const void*>(object); }

[[noreturn]] void fail(const std::string& what) { throw std::invalid_argument(what); }

// The persistent type id of a float patch parameter.
constexpr int32_t kFloatParameterType = 6;
// The persistent type id of a text (file name) patch parameter.
constexpr int32_t kTextParameterType = 1;
// The persistent type id of a list (enumeration) patch parameter.
constexpr int32_t kListParameterType = 0;

// The n-th pin of that name for "<name>#<n>" (n from 1), else the first of the name.
IPlug* nth_pin(CUG* module, CStringView name) {
  // A '#' that ends the name or is followed by anything but digits counts as part of an ordinary
  // pin name, and the whole name is looked up.
  const size_t hash = name.find_last_of(u'#');
  if (hash == CStringView::npos || hash + 1 == name.size()) return module->GetPlugByName(name);
  int n = 0;
  for (size_t i = hash + 1; i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return module->GetPlugByName(name);
    n = n * 10 + (name[i] - u'0');
  }
  // For "In#2" the base is "In" and n starts at 2: the first pin called "In" brings it to 1, the
  // second to 0 and is returned. "In#0" drops below zero at the first match and so finds nothing,
  // as does a number beyond the pins of that name.
  const CStringView base = name.substr(0, hash);
  for (IPlug* p : module->Plugs())
    if (p->getName() == base && --n == 0) return p;
  return nullptr;
}

// A module as messages name it: its title, else its type's name, else its type's id.
std::string module_name(CUG* module) {
  CString name = module->GetTitle();
  Module_Info* type = module->GetModuleType();
  if (name.empty() && type) name = type->GetName();
  if (name.empty() && type) name = type->GetUniqueId();
  return text::to_utf8(name);
}

// Turns an absent module or pin into an exception that names it, so callers can use the result
// without testing for null.
IPlug* pin_named(CUG* module, CStringView name) {
  if (!module) fail("no module");
  IPlug* pin = nth_pin(module, name);
  if (!pin) fail("module " + module_name(module) + " has no pin " + text::to_utf8(name));
  return pin;
}

void write_rect(CArchive& ar, const DocRect& r) { ar << r.left << r.top << r.right << r.bottom; }
void write_point(CArchive& ar, const DocPoint& p) { ar << p.x << p.y; }

}  // namespace

// ---- TestDocument ----

TestDocument::TestDocument() : registry([this] { return next_++; }) {}

// The disk comes first; a file that cannot be opened there is sought among the embedded ones by
// its last path part, so both "kits/a.wav" and "kits\a.wav" match an embedded "a.wav". The result
// is null when neither place has it.
std::unique_ptr<ByteFile> TestDocument::OpenDataFile(CStringView name, CStringView) {
  try {
    return std::make_unique<DiskFile>(text::to_utf8(name), DiskFile::modeRead);
  } catch (const std::exception&) {}
  const size_t slash = name.find_last_of(u"/\\");
  const CStringView fileName = slash == CStringView::npos ? name : name.substr(slash + 1);
  for (const auto& [embedded, bytes] : media) {
    if (embedded == fileName) return std::make_unique<MemoryFile>(bytes.data(), bytes.size());
  }
  return nullptr;
}

// ---- ContainerBuilder ----

CUG* ContainerBuilder::module(CStringView typeId, CStringView title) {
  Module_Info* type = project_.typeFor(typeId);
  if (!type) fail("unknown module type " + text::to_utf8(typeId));
  // Types with a document factory make their own object, the others go through create_CUG. Until
  // AddChild below, the raw pointer belongs to this function, which is why the failure path
  // deletes it before throwing.
  CDocOb* object = type->GetDocFactory() ? type->CreateDocOb() : create_CUG(type);
  auto* module = dynamic_cast<CUG*>(object);
  if (!module) {
    delete object;
    fail("module type " + text::to_utf8(typeId) + " makes no module");
  }
  container_->AddChild(module);
  module->Setup(false);
  if (!title.empty()) module->SetTitle(CString(title));
  return module;
}

Ctl_VST_Plugin* ContainerBuilder::vstPlugin(const std::string& libraryPath, CStringView title,
                                            int32_t inputs, int32_t outputs) {
  Module_Info* type = project_.typeFor(u"VST Plugin");
  if (!type || !type->GetDocFactory()) fail("the \"VST Plugin\" module is not registered");
  std::vector<uint8_t> bytes;
  try {
    bytes = files::read_file(libraryPath);
  } catch (const std::exception& e) {
    fail("cannot read " + libraryPath + ": " + e.what());
  }
  auto* module = dynamic_cast<Ctl_VST_Plugin*>(type->CreateDocOb());
  if (!module) fail("the \"VST Plugin\" document class is not the hosting one");
  // Giving both counts skips loading the library: the name is set and the pins are made by hand
  // further down. A negative value in either one has LoadPluginFile open the library instead. The
  // file's bytes are read in both cases, because the project embeds them.
  const bool load = inputs < 0 || outputs < 0;
  if (!load) {
    module->SetDllName(text::from_utf8(libraryPath));
  } else if (!module->LoadPluginFile(libraryPath)) {
    // The loader's reason when the library itself could not be loaded.
    const std::string why = module->Plugin().systemError();
    delete module;
    fail("cannot load the plug-in " + libraryPath + (why.empty() ? "" : ": " + why));
  }
  // DllName() is asked after SetDllName or LoadPluginFile has run, so the library is embedded
  // under the name the module itself reports.
  project_.embed(module->DllName(), std::move(bytes));
  container_->AddChild(module);
  module->Setup(false);
  if (!load) {
    module->SetPinCount(DR_IN, inputs);
    module->SetPinCount(DR_OUT, outputs);
  }
  if (!title.empty()) module->SetTitle(CString(title));
  return module;
}

// Works like module(), except that the caller chooses the factory, so a type can be given a
// document class other than the one it would make itself.
CUG* ContainerBuilder::moduleOfClass(CStringView typeId, CDocOb* (*factory)(Module_Info*),
                                     CStringView title) {
  Module_Info* type = project_.typeFor(typeId);
  if (!type) fail("unknown module type " + text::to_utf8(typeId));
  CDocOb* object = factory(type);
  auto* module = dynamic_cast<CUG*>(object);
  if (!module) {
    delete object;
    fail("the document class for " + text::to_utf8(typeId) + " makes no module");
  }
  container_->AddChild(module);
  module->Setup(false);
  if (!title.empty()) module->SetTitle(CString(title));
  return module;
}

ContainerBuilder& ContainerBuilder::container(CStringView title) {
  auto* sub = dynamic_cast<CContainer*>(module(u"Container", title));
  if (!sub) fail("the \"Container\" type makes no container");
  // The nested builder is held by pointer, so the reference returned here stays valid when further
  // containers make the vector grow. It lives as long as this builder does.
  subs_.push_back(std::unique_ptr<ContainerBuilder>(new ContainerBuilder(project_, sub)));
  return *subs_.back();
}

CLine2* ContainerBuilder::connect(CUG* from, CStringView outPin, CUG* to, CStringView inPin) {
  IPlug* a = pin_named(from, outPin);
  IPlug* b = pin_named(to, inPin);
  CString message;
  // The rule check comes before Connect so that a refused link throws with the reason canConnect
  // left in the message, and the container stays unchanged.
  if (!canConnect(a, b, message)) fail("cannot connect: " + text::to_utf8(message));
  return container_->Connect(a, b);
}

// Leads a module's pin out of the container by wiring it to the IO module's last spare pin, and
// returns that pin's partner. The spare pin is fetched before Connect and its partner afterwards.
// A container without an IO module fails cleanly, since the cast of a null pointer is null.
IPlug* ContainerBuilder::output(CUG* from, CStringView pin) {
  auto* io = dynamic_cast<CUG*>(container_->FindIoModule());
  CPlugIO4* spare = io ? io->GetLastSparePlug() : nullptr;
  if (!spare) fail("the container has no IO module");
  container_->Connect(pin_named(from, pin), spare);
  return spare->getPartner();
}

// The mirror image of output(): here the spare pin is the source and the module's pin the
// destination.
IPlug* ContainerBuilder::input(CUG* to, CStringView pin) {
  auto* io = dynamic_cast<CUG*>(container_->FindIoModule());
  CPlugIO4* spare = io ? io->GetLastSparePlug() : nullptr;
  if (!spare) fail("the container has no IO module");
  container_->Connect(spare, pin_named(to, pin));
  return spare->getPartner();
}

void ContainerBuilder::set(CUG* module, CStringView pin, CStringView value) {
  pin_named(module, pin)->setDefault(CString(value));
}

// The map entry made here is what turns the container into a keeper of its own parameters, so call
// this before adding them; those added earlier were filed under the root. Calling it again
// replaces the current program and the names but leaves the parameters in place.
void ContainerBuilder::programs(int32_t current, std::vector<std::pair<int32_t, CString>> names) {
  ProgramMemory& memory = project_.programs_[container_];
  memory.current = current;
  memory.names = std::move(names);
}

void ContainerBuilder::parameter(CUG* module, int32_t parameterId, CStringView name,
                                 std::vector<float> values, float minimum, float maximum) {
  if (values.empty()) fail("a parameter needs a value");
  // Just two places are considered: this container if it has a programs() entry, else the root.
  // Containers in between are not searched, even if they have entries of their own.
  CContainer* owner = project_.programs_.count(container_) ? container_ : project_.root_.get();
  ParameterValues p;
  p.module = module;
  p.parameterId = parameterId;
  p.name = CString(name);
  p.minimum = minimum;
  p.maximum = maximum;
  p.values = std::move(values);
  // The handle comes from the document's registry, whose generator counts upwards, so each
  // parameter added to the project gets a fresh one.
  p.handle = project_.document_.registry.newHandle();
  project_.programs_[owner].parameters.push_back(std::move(p));
}

void ContainerBuilder::meterParameter(CUG* module, int32_t parameterId, CStringView name) {
  parameter(module, parameterId, name, {0.0f});
  // parameter() has just appended to the list this same rule selects, so back() is the new entry.
  // Repeating the test is sound because parameter() adds a map entry for no container but the
  // owner it picked.
  CContainer* owner = project_.programs_.count(container_) ? container_ : project_.root_.get();
  project_.programs_[owner].parameters.back().isPrivate = true;
}

void ContainerBuilder::listParameter(CUG* module, int32_t parameterId, CStringView name,
                                     CStringView list, std::vector<int32_t> choices) {
  if (choices.empty()) fail("a list parameter needs a choice");
  CContainer* owner = project_.programs_.count(container_) ? container_ : project_.root_.get();
  ParameterValues p;
  p.module = module;
  p.parameterId = parameterId;
  p.name = CString(name);
  p.isList = true;
  p.list = CString(list);
  p.choices = std::move(choices);
  p.handle = project_.document_.registry.newHandle();
  project_.programs_[owner].parameters.push_back(std::move(p));
}

// Unlike the number and list parameters this takes a single value, which may be empty; the writer
// repeats it for every program.
void ContainerBuilder::textParameter(CUG* module, int32_t parameterId, CStringView name,
                                     CStringView value, CStringView extension) {
  CContainer* owner = project_.programs_.count(container_) ? container_ : project_.root_.get();
  ParameterValues p;
  p.module = module;
  p.parameterId = parameterId;
  p.name = CString(name);
  p.isText = true;
  p.text = CString(value);
  p.extension = CString(extension);
  p.handle = project_.document_.registry.newHandle();
  project_.programs_[owner].parameters.push_back(std::move(p));
}

// The entries are kept for any version, but containerFields writes them from version 95321 on.
void ContainerBuilder::graphic(DocRect rect, int32_t value) {
  project_.graphics_[container_].push_back({rect, value});
}

CUG* ContainerBuilder::controlObject(CStringView typeId, DocRect rect,
                                     std::vector<std::array<int32_t, 3>> legacyEntries) {
  Module_Info* type = project_.typeFor(typeId);
  if (!type) fail("unknown module type " + text::to_utf8(typeId));
  // The object is a control_ob whatever document class the type would make through its factory.
  // Its entries cannot be stored in it, so they wait in legacyLists_ under its address until the
  // writer reaches it.
  auto* object = new control_ob(type);
  container_->AddChild(object);
  object->Setup(false);
  object->SetPlacement(kPanelView, rect);
  project_.legacyLists_[object] = std::move(legacyEntries);
  return object;
}

// ---- ProjectBuilder ----

ProjectBuilder::ProjectBuilder(int32_t version) : version_(version) {
  Module_Info* containerType = ModuleRegistry::instance().find(u"Container");
  root_.reset(new CContainer(containerType));
  root_->SetTitle(u"Main");
  root_->SetDocument(&document_);
  root_->Setup(false);
  main_.reset(new ContainerBuilder(*this, root_.get()));
}

ProjectBuilder::~ProjectBuilder() {
  // The builders point into the tree, so they go before it. Resetting the root here, and not
  // leaving it to member destruction, lets the modules go while the described types and the
  // document they refer to still exist.
  main_.reset();
  root_.reset();
}

Module_Info* ProjectBuilder::typeFor(CStringView id) {
  // The project's own descriptions are searched before the registry, so a described type hides a
  // registered one with the same id.
  for (auto& d : described_)
    if (d->GetUniqueId() == id) return d.get();
  return ModuleRegistry::instance().find(id);
}

Module_Info& ProjectBuilder::describe(CStringView id, const std::vector<PinSpec>& pins,
                                      uint32_t flags) {
  auto type = std::make_unique<Module_Info>(CString(id), 0, 0, nullptr, nullptr, flags);
  type->SetRegistered(false);
  InterfaceObjectArray list;
  for (size_t i = 0; i < pins.size(); ++i) {
    const PinSpec& p = pins[i];
    // Each pin is numbered by its place in the given list, from 0, so reordering the specs
    // renumbers the pins.
    list.push_back(std::make_unique<InterfaceObject>(static_cast<int32_t>(i), p.name, p.direction,
                                                     p.datatype, p.defaultText, p.extraText,
                                                     p.flags, CStringView()));
  }
  type->ReadPlugsFromDsp(std::move(list));
  described_.push_back(std::move(type));
  // The vector holds pointers, so this reference survives later descriptions being added.
  return *described_.back();
}

Module_Info3& ProjectBuilder::describeXml(CStringView libraryFileName, CStringView xml) {
  XmlDocument document;
  if (document.load(xml) == XmlDocument::npos || !document.root()) {
    fail("no module element in the XML text: " + text::to_utf8(document.options.errorText));
  }
  return describe3(Module_Info3::describeFromXml(libraryFileName, *document.root()));
}

Module_Info3& ProjectBuilder::describe3(std::unique_ptr<Module_Info3> type) {
  type->SetRegistered(false);
  // The reference is taken before the move, which leaves the pointer empty while the object itself
  // stays where it is.
  auto& kept = *type;
  described_.push_back(std::move(type));
  return kept;
}

void ProjectBuilder::embed(CStringView name, std::vector<uint8_t> bytes) {
  embedded_.push_back(std::make_unique<imbedded_file>(CString(name), std::move(bytes)));
}

void register_module_library(const std::string& path) {
  const std::string file = kernel::library_file_path(path);
  // For a path without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
  // is the name.
  const std::string name = file.substr(file.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (extension != "twm" && extension != "twp")
    throw std::runtime_error(path + ": not a module library's name (they end in .twm)");
  std::string error;
  void* library = kernel::load_library_resident(file, &error);
  if (!library) throw std::runtime_error("cannot load the module library " + path + ": " + error);
  // A module library exports the entry of its interface: "MP_GetFactory" (version 3),
  // "makeModule" (2) or "main" (1).
  const bool version3 = kernel::find_symbol(library, gmpi::MP_FACTORY_EXPORT) != nullptr;
  const bool older =
      kernel::find_symbol(library, "makeModule") || kernel::find_symbol(library, "main");
  // The handle served just to look up the exports; the registry scan below is given the path and
  // not this handle.
  kernel::free_library(library);
  if (!version3 && !older)
    throw std::runtime_error(path +
                             ": not a module library (it exports none of MP_GetFactory, "
                             "makeModule and main)");
  // What the registry says of the library is part of the reason when no module of it comes out.
  std::vector<user_message::Message> said;
  {
    // The messages are copied out before the capture ends with this block. They become part of the
    // exception's text if nothing was registered, and are shown in the ordinary way if something
    // was.
    user_message::Capture capture;
    ModuleRegistry::instance().scan_module_file(u"", text::from_utf8(name), text::from_utf8(file));
    said = capture.messages();
  }
  bool registered = version3;  // a version-3 library registers nothing: the project describes it
  // Success is judged by the registry's contents: a plug-in type that carries this file's path is
  // enough, so one registered from the same file by an earlier call counts too.
  for (const auto& [id, type] : ModuleRegistry::instance().types()) {
    auto* plugin = dynamic_cast<Module_Info_Plugin*>(type.get());
    if (plugin && plugin->getFilePath() == text::from_utf8(file)) registered = true;
  }
  if (!registered) {
    std::string why = path + ": no module of the library could be registered";
    why += said.empty() ? "." : ":";
    for (const user_message::Message& m : said) why.append(" ").append(text::to_utf8(m.text));
    throw std::runtime_error(why);
  }
  for (const user_message::Message& m : said) user_message::show(m.type, m.text, m.caption);
}

std::vector<uint8_t> ProjectBuilder::bytes() {
  MemoryFile file;
  {
    // The inner block destroys the archive before Detach() takes the bytes, so anything its
    // destructor still writes is included.
    CArchive ar(file, CArchive::store);
    write_project_header(ar, version_, header_, embedded_, &skins_);
    // The writer keeps pointers to this map and the others, so they have to outlive the walk and
    // be set before it starts.
    const auto declared = declaredParameters();
    DocumentWriter writer(ar, version_, &programs_);
    writer.setGraphics(&graphics_);
    writer.setLegacyLists(&legacyLists_);
    writer.setDeclaredParameters(&declared);
    writer.object(root_.get());
    if (version_ > 10 && version_ < 16) ar << CStringView();
    // The table has to follow the tree, because the list of types fills up while the tree is being
    // written.
    if (version_ > 110000) writer.descriptionTable();
  }
  return file.Detach();
}

void ProjectBuilder::write(const std::string& path) { files::write_file_atomic(path, bytes()); }

std::map<const CContainer*, std::vector<PatchParameter_base*>>
ProjectBuilder::declaredParameters() {
  std::map<const CContainer*, std::vector<PatchParameter_base*>> out;
  // Older documents give a parameter record no owner module to file it under.
  if (version_ >= 111000) collectDeclared(root_.get(), out);
  return out;
}

void ProjectBuilder::collectDeclared(
    CContainer* container, std::map<const CContainer*, std::vector<PatchParameter_base*>>& out) {
  // Where the plug-in files the parameters of this container's modules: the nearest container
  // with a patch memory of its own.
  CContainer* keeper = container;
  // The climb ends at a container with an entry in programs_ or a patch automator of its own, or
  // at the topmost one, whose parent is no container.
  while (!programs_.count(keeper) && !keeper->HasPatchAutomator()) {
    auto* parent = dynamic_cast<CContainer*>(keeper->GetParent());
    if (!parent) break;
    keeper = parent;
  }
  // Tells whether the builder was given values for this parameter. Those win over the module's
  // declared one; without the check the same module and id would be written twice.
  auto given = [this](const CUG* module, int32_t id) {
    for (const auto& [c, memory] : programs_)
      for (const ParameterValues& p : memory.parameters)
        if (p.module == module && p.parameterId == id) return true;
    return false;
  };
  for (CDocOb* child : container->Children()) {
    if (auto* sub = dynamic_cast<CContainer*>(child)) {
      // The nested container works out its own keeper, which may well be the same one, and its
      // parameters join those already in the map.
      collectDeclared(sub, out);
      continue;
    }
    // Connections and other children that are no modules give null at each of the next steps and
    // drop out at the manager test. So do modules whose type comes from the registry and was not
    // described by this project.
    auto* module = dynamic_cast<CUG*>(child);
    IModuleType* type = module ? module->GetModuleInfo() : nullptr;
    const bool described = type && std::any_of(described_.begin(), described_.end(),
                                               [type](const auto& d) { return d.get() == type; });
    IDocPatchManager* manager = described ? module->GetPatchManager() : nullptr;
    if (!manager) continue;
    for (int32_t n = 0; const ModuleParameterInfo* info = type->GetParameterAt(n); ++n) {
      if (given(module, info->id)) continue;
      if (PatchParameter_base* p = manager->FindParameter(module, info->id))
        out[keeper].push_back(p);
    }
  }
}

// ---- header ----

void write_project_header(CArchive& ar, int32_t v, const ProjectHeader& h,
                          const EmbeddedFileList& embedded, SkinList* skins) {
  // The stream has no field names or lengths, so load_project must repeat these version tests in
  // the same order. A limit changed on one side alone shifts every field after it.
  ar << v;
  if (v > 82) {
    ar.WriteCount(static_cast<uint32_t>(embedded.size()));
    for (const auto& f : embedded) {
      ar.WriteNewObjectTag("imbedded_file", 1);
      ar << CStringView(f->GetName()) << f->GetSize();
      ar.Write(f->GetBytes().data(), f->GetBytes().size());
    }
  }
  if (v > 15 && v < 49) ar << CStringView();
  // Versions 21 to 47 have a block of 180 bytes here, which load_project reads past without using.
  if (v > 20 && v < 48) {
    const std::vector<uint8_t> zeros(180, 0);
    ar.Write(zeros.data(), zeros.size());
  }
  ar << CStringView(h.title);
  if (v > 8) ar << h.flag6;
  if (v >= 111000) ar << h.flag7;
  if (v > 19 && v < 94960) ar << int32_t{0};
  if (v > 44) ar << int32_t{0};
  if (v > 55) ar << CStringView(h.uniqueId);
  if (v > 61) ar << CStringView(h.text11);
  if (v > 57) ar << h.aboutNumber << CStringView(h.about);
  if (v > 63) ar << h.monoAllowed;
  if (v > 56) ar << h.panelWidth << h.panelHeight;
  if (v > 68) ar << h.flags << h.programCount;
  if (v > 70) ar << CStringView(h.vendor);
  if (v > 85) ar << CStringView(h.text18);
  if (v > 68 && v < 94400) ar << CStringView();
  if (v > 68) ar << CStringView(h.product);
  if (v > 55) {
    // A list with at least one skin overrides the header's own flag with 1. Without one the
    // header's flag goes out as given.
    const bool carriesSkins = skins && skins->SkinCount() > 0;
    ar << int32_t(carriesSkins ? 1 : h.skinFlag);
    if (carriesSkins) {
      // Serialize is handed just the archive, so the version it writes for is set through this
      // scope for the length of the call.
      ScopedDocumentVersion scoped(v);
      skins->Serialize(ar);
    } else if (h.skinFlag != 0 && v > 58) {
      ar << int32_t{0};  // a skin part without skins
    }
  }
  if (v > 95272) ar << h.byte22;
}

// ---- DocumentWriter ----

bool DocumentWriter::backReference(const void* key) {
  // An object met before is written as the number its tag received the first time. False means
  // that nothing was written and the caller must now write the object in full.
  auto it = written_.find(key);
  if (it == written_.end()) return false;
  ar_.WriteObjectRef(it->second);
  return true;
}

void DocumentWriter::object(CDocOb* object) {
  if (!object) return ar_.WriteObjectRef(0);
  if (backReference(key_of(object))) return;
  const CRuntimeClass* cls = object->GetRuntimeClass();
  const uint32_t schema = dynamic_cast<CContainer*>(object) ? 95 : 1;
  // The object is remembered before its fields are written, because the graph has cycles: a pin
  // writes its connections, and a connection writes the pins at both its ends. Coming back to an
  // unfinished object must give a reference, or the recursion would not end.
  remember(key_of(object), ar_.WriteNewObjectTag(cls->m_className, schema));
  // These tests go from the special to the general. Nearly all the classes below are also CUGs, so
  // moving the plain CUG branch up would write them without their rectangles, steps or plug-in
  // state.
  if (auto* line = dynamic_cast<CLine2*>(object)) {
    if (version_ > 36) docObFields(line);
    pin(line->GetFrom());
    pin(line->GetTo());
  } else if (auto* container = dynamic_cast<CContainer*>(object)) {
    containerFields(container);
  } else if (auto* sequencer = dynamic_cast<CPattSeq*>(object)) {
    patternSequencer(sequencer);
  } else if (auto* legacy = dynamic_cast<CStepSeq*>(object)) {
    legacyStepSequencer(legacy);
  } else if (auto* control = dynamic_cast<control_ob_base*>(object)) {
    cugFields(control);
    ar_.WriteObjectRef(0);  // the object reference, which readers do not use
    write_rect(ar_, control->GetPlacement(kPanelView));
    if (dynamic_cast<control_ob*>(object)) {
      // Both arms of the conditional need one type, so without a map this is a default-made
      // iterator that must not be compared; hence the pointer test comes first in the next
      // condition.
      auto entries = legacyLists_ ? legacyLists_->find(control) : decltype(legacyLists_->end()){};
      if (legacyLists_ && entries != legacyLists_->end())
        for (const auto& e : entries->second) ar_ << e[0] << e[1] << e[2];
      // The list has no count, so -1 ends it, even when it is empty. An entry must therefore not
      // begin with that value.
      ar_ << int32_t{-1};
    }
  } else if (auto* panel = dynamic_cast<CUG2*>(object)) {
    cugFields(panel);
    write_rect(ar_, panel->GetPlacement(kPanelView));
  } else if (dynamic_cast<Ctl_Env_Edit*>(object) || dynamic_cast<Ctl_Soundfont_base*>(object) ||
             dynamic_cast<Ctl_tty*>(object) || dynamic_cast<Ctl_FreqAn*>(object)) {
    // The self-drawing panel modules: the panel rectangle from 111000 on.
    auto* module = static_cast<CUG*>(object);
    cugFields(module);
    if (version_ >= 111000) write_rect(ar_, module->GetPlacement(kPanelView));
  } else if (auto* drawn = dynamic_cast<Ctl_SelfDrawing*>(object)) {
    // A self-drawing control module: the panel rectangle from 111000 on.
    cugFields(drawn);
    if (version_ >= 111000) write_rect(ar_, drawn->GetPlacement(kPanelView));
  } else if (auto* shaper = dynamic_cast<Ctl_WaveShape*>(object)) {
    // The wave-shape editors: the panel rectangle from 95271 on.
    cugFields(shaper);
    if (version_ >= 95271) write_rect(ar_, shaper->GetPlacement(kPanelView));
  } else if (dynamic_cast<Ctl_SelfDrawing2*>(object) || dynamic_cast<Ctl_Keyboard2*>(object)) {
    // The self-drawing plain modules: always the panel rectangle.
    auto* module = static_cast<CUG*>(object);
    cugFields(module);
    write_rect(ar_, module->GetPlacement(kPanelView));
  } else if (auto* control = dynamic_cast<CControl*>(object)) {
    // The built-in control modules: the module, then the panel rectangle.
    cugFields(control);
    write_rect(ar_, control->GetPlacement(kPanelView));
  } else if (auto* plugin = dynamic_cast<CPlugin*>(object)) {
    cugFields(plugin);
    if (version_ < 111000) ar_ << CStringView(plugin->GetModuleId());
    if (dynamic_cast<CPlugin2*>(object)) write_rect(ar_, plugin->GetPlacement(kPanelView));
  } else if (auto* hosted = dynamic_cast<Ctl_VST_Plugin*>(object)) {
    // Before version 50 the common module fields are left out, and the record consists of what
    // WriteState writes.
    if (version_ >= 50) cugFields(hosted);
    hosted->WriteState(ar_, version_);
  } else if (auto* module = dynamic_cast<CUG*>(object)) {
    cugFields(module);
  } else {
    docObFields(object);
  }
}

namespace {

void write_step(CArchive& ar, int32_t version, const SeqStep& s, bool withTie) {
  ar << s.note << s.velocity << s.modulation << s.stepValue;
  if (withTie && version >= 23) ar << int32_t{s.tie ? 1 : 0};
  // Version 14 alone has one more integer after each step, with or without ties.
  if (version == 14) ar << int32_t{0};
}

}  // namespace

void DocumentWriter::patternSequencer(CPattSeq* seq) {
  cugFields(seq);
  const DocRect rect = seq->GetPlacement(kPanelView);
  // The rectangle's place depends on the version: here before 18, after the chain from 111000 on,
  // and in the versions between this method does not write it at all.
  if (version_ < 18) write_rect(ar_, rect);
  ar_ << int32_t{0} << seq->tempo() << int32_t{seq->listMode() ? 1 : 0};
  ar_ << int32_t{CPattSeq::kListSize};
  for (int32_t i = 0; i < CPattSeq::kListSize; ++i) ar_ << seq->chainEntry(i);
  if (version_ >= 25) ar_ << seq->currentPattern();
  if (version_ >= 111000) write_rect(ar_, rect);
  // Each pattern is its length followed by that many steps: one mask per step for a drum
  // sequencer, a step record including the tie for a CStepSeq2.
  for (int32_t p = 0; p < CPattSeq::kPatterns; ++p) {
    const int32_t length = seq->patternLength(p);
    ar_ << length;
    for (int32_t i = 0; i < length; ++i) {
      if (auto* drum = dynamic_cast<CDrumSeq*>(seq)) {
        ar_ << drum->stepMask(p, i);
      } else if (auto* step = dynamic_cast<CStepSeq2*>(seq)) {
        write_step(ar_, version_, step->step(p, i), true);
      }
    }
  }
}

void DocumentWriter::legacyStepSequencer(CStepSeq* seq) {
  cugFields(seq);
  write_rect(ar_, seq->GetPlacement(kPanelView));
  // The order differs from patternSequencer: the pattern count and tempo lead, the steps carry no
  // ties, and the list mode and list come after the patterns.
  ar_ << int32_t{CPattSeq::kPatterns} << seq->tempo();
  for (int32_t p = 0; p < CPattSeq::kPatterns; ++p) {
    const int32_t length = seq->patternLength(p);
    ar_ << length;
    for (int32_t i = 0; i < length; ++i) write_step(ar_, version_, seq->step(p, i), false);
  }
  ar_ << int32_t{seq->listMode() ? 1 : 0} << int32_t{CPattSeq::kListSize};
  for (int32_t i = 0; i < CPattSeq::kListSize; ++i) ar_ << seq->listEntry(i);
}

void DocumentWriter::docObFields(CDocOb* object) {
  if (version_ > 110000) {
    moduleType(object->GetModuleInfo());
    ar_ << object->getHandle();
  }
  // Versions before 59 have an object reference at this point, written as null.
  if (version_ < 59) ar_.WriteObjectRef(0);
}

void DocumentWriter::cugFields(CUG* module) {
  if (version_ > 36) docObFields(module);
  const auto& pins = module->Plugs();
  // The count is a plain 32-bit integer above version 110000 and the archive's own count format up
  // to there.
  if (version_ > 110000) {
    ar_ << static_cast<int32_t>(pins.size());
  } else {
    ar_.WriteCount(static_cast<uint32_t>(pins.size()));
  }
  // Writing a pin follows its connections to the pins at their other ends. A pin can thus be
  // stored in full inside another module's record, and then appears as a reference in its own
  // module's list.
  for (IPlug* p : pins) pin(p);
  ar_ << CStringView(module->GetTitle());
  ar_ << static_cast<int16_t>(module->GetDisabledFlag() ? 1 : 0);
  if (version_ > 36) write_rect(ar_, module->GetStructureRect());
}

void DocumentWriter::containerFields(CContainer* c) {
  cugFields(c);
  const int32_t v = version_;
  std::vector<CDocOb*> order;
  if (v > 9) {
    // Reading puts every non-connection at the head: write them in reverse to keep the order.
    const auto& children = c->Children();
    // Children A, line1, B, line2 go out as B, A, line1, line2; connections keep their own order.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (!dynamic_cast<CLine2*>(*it)) order.push_back(*it);
    for (CDocOb* child : children)
      if (dynamic_cast<CLine2*>(child)) order.push_back(child);
    if (v > 95269) {
      if (v > 111340) ar_ << static_cast<uint8_t>(c->GetPanelGroupFlag() ? 1 : 0);
      auto memory = programs_ ? programs_->find(c) : decltype(programs_->end()){};
      const bool hasMemory = programs_ && memory != programs_->end();
      auto declared = declared_ ? declared_->find(c) : decltype(declared_->end()){};
      const bool hasDeclared = declared_ && declared != declared_->end();
      if (hasMemory || hasDeclared) {
        ar_.WriteNewObjectTag("CPatchManager", 1);
        patchfix::ManagerRecord record;
        // A container may have declared parameters without an entry in programs_; this empty
        // memory then supplies the default program and no names.
        static const ProgramMemory kNone;
        const ProgramMemory& given = hasMemory ? memory->second : kNone;
        record.program = given.current;
        record.names = given.names;
        for (const ParameterValues& p : given.parameters) {
          patchfix::ParameterRecord r;
          r.handle = p.handle;
          r.name = p.name;
          // The module's first appearance may be here, before the container's list of modules.
          r.owner = [this, module = p.module](CArchive&) { object(module); };
          r.parameterId = p.parameterId;
          r.voices = 1;
          // With one voice, each branch below must supply exactly kParameterPrograms values, since
          // the record states the slots but no total.
          r.slots = kParameterPrograms;
          r.isPrivate = p.isPrivate;
          r.ignoreProgramChange = p.isPrivate;
          if (p.isText) {
            r.ignoreProgramChange = true;
            const auto* b = reinterpret_cast<const uint8_t*>(p.text.data());
            // The value is the raw 16-bit characters without a terminator, so a text of 3 takes 6
            // bytes. Each program gets the same copy.
            r.values.assign(kParameterPrograms,
                            std::vector<uint8_t>(b, b + p.text.size() * sizeof(char16_t)));
            r.metadata = [extension = p.extension](CArchive& ar) {
              archive_write_wstring(ar, extension);
            };
            record.parameters.emplace_back(kTextParameterType, std::move(r));
            continue;
          }
          if (p.isList) {
            for (int32_t program = 0; program < kParameterPrograms; ++program) {
              // Programs past the end of the list take the first choice, not the last: with
              // choices 4 and 7, program 0 gets 4, program 1 gets 7 and program 2 onwards gets 4
              // again.
              const size_t i = static_cast<size_t>(program) < p.choices.size() ? program : 0;
              const auto* b = reinterpret_cast<const uint8_t*>(&p.choices[i]);
              r.values.emplace_back(b, b + sizeof(int32_t));
            }
            r.metadata = [list = p.list](CArchive& ar) { archive_write_wstring(ar, list); };
            record.parameters.emplace_back(kListParameterType, std::move(r));
            continue;
          }
          for (int32_t program = 0; program < kParameterPrograms; ++program) {
            // The same rule as for lists: a single value serves all programs, and a short list
            // falls back to its first value.
            const size_t i = static_cast<size_t>(program) < p.values.size() ? program : 0;
            r.values.push_back(patchfix::float_bytes(p.values[i]));
          }
          r.metadata = [lo = p.minimum, hi = p.maximum](CArchive& ar) { ar << lo << hi; };
          record.parameters.emplace_back(kFloatParameterType, std::move(r));
        }
        if (hasDeclared)
          for (PatchParameter_base* p : declared->second)
            record.parameters.push_back(declaredRecord(p));
        patchfix::patch_manager_fields(ar_, v, record);
      } else {
        ar_.WriteObjectRef(0);  // no patch manager of its own
      }
    }
    // Before 95321 the children are counted; from there on a null reference ends the list instead.
    if (v < 95321) ar_ << static_cast<int32_t>(order.size());
    for (CDocOb* child : order) object(child);
    // Graphics join the same list after the children. That works in the null-terminated layout
    // alone, because the count written for older versions covers just the children.
    if (auto g = graphics_ ? graphics_->find(c) : decltype(graphics_->end()){};
        graphics_ && g != graphics_->end() && v >= 95321) {
      for (const auto& [r, value] : g->second) {
        ar_.WriteNewObjectTag("CGraphicObject", 1);
        ar_ << value;
        ar_.WriteObjectRef(0);
        ar_ << r.left << r.top << r.right << r.bottom;
      }
    }
    if (v >= 95321) ar_.WriteObjectRef(0);
  } else {
    // Up to version 9 the children go out in tree order, with no patch manager and no graphics.
    order.assign(c->Children().begin(), c->Children().end());
    ar_.WriteCount(static_cast<uint32_t>(order.size()));
    for (CDocOb* child : order) object(child);
  }
  if (v > 94950) write_rect(ar_, c->GetPlacement(kPanelView));
  write_rect(ar_, c->GetViewRect(kPanelView));
  write_rect(ar_, c->GetViewRect(kStructureView));
  if (v > 27) {
    write_point(ar_, c->GetViewOrigin(kPanelView));
    write_point(ar_, c->GetViewOrigin(kStructureView));
  }
  if (v > 8) ar_ << c->GetOpenViews();
  if (v > 47) ar_ << CStringView(c->GetSkinName());
  // This range stops where the patch manager part above starts, at 95270; the two do not occur
  // together.
  if (v > 49 && v < 95270) {
    ar_.WriteCount(0);
    ar_ << int32_t{0};
  }
  if (v > 94950) {
    ar_ << static_cast<uint8_t>(c->HidesSparePins() ? 1 : 0);
    if (v > 110000) write_point(ar_, c->GetPanelOrigin());
  }
}

std::pair<int32_t, patchfix::ParameterRecord> DocumentWriter::declaredRecord(
    PatchParameter_base* p) {
  // The plug stays unset and is written as a null reference. The owner and metadata callbacks hold
  // plain pointers into the tree, so the record has to be written while the tree is alive, as
  // containerFields does at once.
  patchfix::ParameterRecord r;
  r.handle = p->getHandle();
  r.name = p->getName();
  r.ignoreProgramChange = p->ownIgnoreProgramChange();
  r.automation = p->getAutomationId();
  r.sysex = p->getAutomationSysex();
  r.isPrivate = p->isPrivate();
  r.owner = [this, module = p->getOwner()](CArchive&) { object(module); };
  r.parameterId = p->getParameterId();
  r.polyphonic = p->isPolyphonic();
  r.polyphonicGate = p->isPolyphonicGate();
  r.voices = p->voiceCount();
  r.slots = p->slotCount();
  for (int32_t voice = 0; voice < r.voices; ++voice) {
    const PatchStorageBase* s = p->storage(voice);
    for (int32_t slot = 0; slot < r.slots; ++slot) {
      const auto* bytes = static_cast<const uint8_t*>(s ? s->data(slot) : nullptr);
      // A voice without storage or a slot without data gives an empty value, as does a negative
      // size. The value is still appended, because skipping it would break the voices times slots
      // count.
      const int32_t n = bytes ? s->size(slot) : 0;
      r.values.emplace_back(bytes, bytes + std::max(n, 0));
    }
  }
  r.metadata = [p](CArchive& ar) { p->writeRecordMetadata(ar); };
  return {static_cast<int32_t>(p->guiTypeId()), std::move(r)};
}

void DocumentWriter::pin(IPlug* p) {
  if (!p) return ar_.WriteObjectRef(0);
  if (backReference(key_of(p->asObject()))) return;
  // The older layout stores each pin as a CPlug2, whatever its real class, with just its id and
  // default value; connections join it from version 36 on.
  if (version_ <= 110000) {
    remember(key_of(p->asObject()), ar_.WriteNewObjectTag("CPlug2", 2));
    ar_ << static_cast<int16_t>(p->getPlugId()) << CStringView(p->getDefault());
    if (version_ >= 36) {
      ar_.WriteCount(static_cast<uint32_t>(p->getConnections().size()));
      for (CLine2* line : p->getConnections()) object(line);
    }
    return;
  }
  const CRuntimeClass* cls = p->asObject()->GetRuntimeClass();
  remember(key_of(p->asObject()), ar_.WriteNewObjectTag(cls->m_className, 1));
  description(p->firstDescription());
  ar_.WriteCount(static_cast<uint32_t>(p->getConnections().size()));
  for (CLine2* line : p->getConnections()) object(line);
  if (auto* io = dynamic_cast<CPlugIO4*>(p)) {
    ar_ << static_cast<int16_t>(io->getDirection()) << static_cast<int16_t>(io->getDatatype());
    // This pin was remembered above, so a partner that leads back to it meets a reference and the
    // recursion stops.
    pin(io->getPartner());
  }
}

void DocumentWriter::description(IPlugDescriptionDecorator* e) {
  if (!e) return ar_.WriteObjectRef(0);
  if (auto* io = dynamic_cast<InterfaceObject*>(e)) return interfaceObject(io);
  if (backReference(key_of(e->asObject()))) return;
  const CRuntimeClass* cls = e->asObject()->GetRuntimeClass();
  remember(key_of(e->asObject()), ar_.WriteNewObjectTag(cls->m_className, 1));
  if (dynamic_cast<PlugDescriptionSelfContained*>(e)) {
    ar_ << e->getPlugId(nullptr) << static_cast<uint8_t>(e->isMinimised(nullptr) ? 1 : 0)
        << CStringView(e->getName(nullptr)) << e->getDatatype(nullptr) << e->getDirection(nullptr);
    return;
  }
  // The inner description goes between this one's tag and its own field. For a name around a
  // default around an InterfaceObject, the tags run from the outside in and the fields from the
  // inside out: the InterfaceObject's fields, the default, the name.
  description(e->getInner());
  if (dynamic_cast<Plug_decorator_namable*>(e)) {
    ar_ << CStringView(e->getName(nullptr));
  } else if (dynamic_cast<Plug_decorator_default*>(e)) {
    ar_ << CStringView(e->getDefault(nullptr));
  } else if (dynamic_cast<Plug_decorator_autoduplicate*>(e)) {
    ar_ << e->getPlugId(nullptr);
  } else if (auto* sdk2 = dynamic_cast<Plug_decorator_sdk2*>(e)) {
    if (version_ >= 111380) ar_ << sdk2->ownParameterId();
  }
}

void DocumentWriter::interfaceObject(InterfaceObject* p) {
  // Both a type's pin lists and a pin's description chain lead here. Whichever comes first stores
  // the fields, and the other gets a reference.
  if (backReference(key_of(p))) return;
  remember(key_of(p), ar_.WriteNewObjectTag("InterfaceObject", 1));
  ar_ << static_cast<int32_t>(p->getDirection()) << CStringView(p->getName())
      << CStringView(p->getDefault()) << CStringView(p->getExtraText()) << p->getFlags()
      << static_cast<int32_t>(p->getDatatype()) << p->getPlugId() << p->getParameterId()
      << p->getParameterField() << CStringView(p->getHostConnectName());
}

void DocumentWriter::moduleType(IModuleType* type) {
  if (!type) return ar_.WriteObjectRef(0);
  auto* info = dynamic_cast<Module_Info*>(type);
  if (!info) fail("only registry module types can be written");
  if (backReference(key_of(info))) return;
  auto* v3 = dynamic_cast<Module_Info3*>(info);
  remember(key_of(info), ar_.WriteNewObjectTag(v3 ? "Module_Info3" : "Module_Info", 1));
  // Types are listed in the order of their first full record, once each, because a repeated type
  // has already returned as a reference.
  types_.push_back(info);
  ar_ << CStringView(info->GetUniqueId()) << info->GetNameId() << info->GetGroupId()
      << static_cast<int32_t>(info->GetFlags());
  // Each list is its count followed by entries until the getter returns null, so the count
  // functions and the getters must agree on the length.
  ar_ << info->DspPinCount();
  for (int32_t n = 0; InterfaceObject* p = info->GetPlugAt(n); ++n) interfaceObject(p);
  ar_ << info->GuiPinCount();
  for (int32_t n = 0; InterfaceObject* p = info->GetGuiPlugAt(n); ++n) interfaceObject(p);
  ar_ << info->ParameterCount();
  for (int32_t n = 0; const ModuleParameterInfo* p = info->GetParameterAt(n); ++n)
    ar_ << p->id << p->datatype << static_cast<int32_t>(p->flags);
  if (v3) {
    ar_ << static_cast<int32_t>(v3->GetUgFlags()) << v3->GetGraphicsApi()
        << CStringView(v3->GetLibraryFileName()) << static_cast<uint8_t>(v3->HasGuiPart() ? 1 : 0)
        << static_cast<uint8_t>(v3->HasAudioPart() ? 1 : 0);
  }
}

void DocumentWriter::descriptionTable() {
  for (IModuleType* type : types_)
    ar_.WriteObjectRef(written_.at(key_of(dynamic_cast<Module_Info*>(type))));
  ar_.WriteObjectRef(0);
}

// ---- reading ----

LoadedProject load_project(const std::vector<uint8_t>& bytes, IDocument& document) {
  LoadedProject p;
  MemoryFile file{std::vector<uint8_t>(bytes)};
  CArchive ar(file, CArchive::load);
  // The version comes first because every later test depends on it. Unknown numbers and those from
  // 115801 on are refused before anything else is read.
  const int32_t v = ar.Read<int32_t>();
  p.version = v;
  if (!is_document_version(v)) throw std::runtime_error("not a Tonweaver project");
  if (v >= 115801) throw std::runtime_error("document from a newer version");
  // The skin and tree readers below receive no version argument, so this scope stays open until
  // the function returns.
  ScopedDocumentVersion scoped(v);
  ProjectHeader& h = p.header;
  if (v > 82) p.embedded = read_embedded_files(ar);
  // The modules that read data files find the embedded ones while the tree loads.
  if (auto* test = dynamic_cast<TestDocument*>(&document)) {
    // Files are appended and not replaced. If two projects are loaded into one TestDocument,
    // OpenDataFile returns the earlier of two embedded files with the same name.
    for (const auto& f : p.embedded) test->media.emplace_back(f->GetFileName(), f->GetBytes());
  }
  // Reads whose result is dropped stand for the placeholders that write_project_header puts in;
  // they keep the position right for the fields after them.
  if (v > 15 && v < 49) ar.ReadString();
  if (v > 20 && v < 48) ar.ReadBytes(180);
  h.title = ar.ReadString();
  if (v > 8) ar >> h.flag6;
  if (v >= 111000) ar >> h.flag7;
  if (v > 19 && v < 94960) ar.Read<int32_t>();
  if (v > 44) ar.Read<int32_t>();
  if (v > 55) h.uniqueId = ar.ReadString();
  if (v > 61) h.text11 = ar.ReadString();
  if (v > 57) {
    ar >> h.aboutNumber;
    h.about = ar.ReadString();
  }
  if (v > 63) ar >> h.monoAllowed;
  if (v > 56) ar >> h.panelWidth >> h.panelHeight;
  if (v > 68) ar >> h.flags >> h.programCount;
  if (v > 70) h.vendor = ar.ReadString();
  if (v > 85) h.text18 = ar.ReadString();
  if (v > 68 && v < 94400) ar.ReadString();
  if (v > 68) h.product = ar.ReadString();
  if (v > 55) {
    ar >> h.skinFlag;
    if (h.skinFlag != 0) {
      p.skins = std::make_unique<SkinList>();
      p.skins->Serialize(ar);
    }
  }
  if (v > 95272) ar >> h.byte22;
  // The tree follows the header directly in the archive, so this works only if every field above
  // has been read to its exact length.
  p.tree = load_document_tree(ar, document);
  return p;
}

}  // namespace projectkit
