#pragma once
// Builds whole project files the way the plug-in reads them: the header, the embedded files,
// the top container "Main" with the container the host sees and its modules, connections and
// pins, and the table of module descriptions. The tree is built with the real document classes
// (modules from the module registry, connections through the containers, container pins
// through the IO modules), then written through the archive writer at the chosen version.
// For example (scripts/check_doc_examples.sh builds and runs it as it stands):
//
//   projectkit::ProjectBuilder b;
//   auto& synth = b.container(u"Synth");
//   CUG* osc = synth.module(u"Oscillator");
//   CUG* vca = synth.module(u"VCA");
//   synth.connect(osc, u"Audio Out", vca, u"Signal");
//   synth.output(vca, u"Output");            // a container pin the host's output is wired to
//   b.write("demo.tw1");
//
// A module type, pin or file the builder cannot find throws std::invalid_argument with a message
// that names it: a pin the module does not have gives "module VCA has no pin Input".
//
// Types whose pins are not known to the registry yet can be described by the project itself
// (describe()); such descriptions travel in the document like an external module's.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <map>

#include "core/container.h"
#include "core/document_loader.h"
#include "core/document_version.h"
#include "core/embedded_file.h"
#include "core/handle_registry.h"
#include "core/module_info.h"
#include "gui/skin.h"
#include "hosting/module_info3.h"
#include "platform/archive.h"
#include "tools/project_writer/patch_writer.h"

class CPattSeq;
class CStepSeq;
class Ctl_VST_Plugin;
class PatchParameter_base;

namespace projectkit {

// The document header fields (version-gated, in file order).
struct ProjectHeader {
  CString title;
  int32_t flag6 = 0;  // kept unless embedded
  int32_t flag7 = 1;  // kept unless embedded (111000 and later)
  CString uniqueId = u"TWvr";
  CString text11;
  int32_t aboutNumber = 0;
  CString about;
  int32_t monoAllowed = 1;
  int32_t panelWidth = 400;
  int32_t panelHeight = 300;
  int32_t flags = 0;  // bit 0 synth, bit 1 stereo pairs, bit 3 wants time information
  int32_t programCount = 16;
  CString vendor;
  CString text18;
  CString product;
  // The skin part's flag: written as 1 when the project carries skins (ProjectBuilder::skins)
  // even when this is 0.
  int32_t skinFlag = 0;
  uint8_t byte22 = 0;
};

// A small document for building and loading: its handle registry draws handles from a
// counter, so files are reproducible.
class TestDocument : public IDocument {
 public:
  TestDocument();
  HandleRegistry registry;
  bool loaded = true;
  HandleRegistry& handleRegistry() override { return registry; }
  bool isLoaded() const override { return loaded; }
  void SetModified(bool) override {}
  void OpenView(CDocOb*, int32_t, const CString&, int32_t) override {}
  void OnDocObNotify(CDocOb*, int32_t, const void*) override {}
  void AddIdleClient(IdleClient*) override {}
  void RemoveIdleClient(IdleClient*) override {}
  CString GetUniqueIdText() const override { return uniqueId; }
  // Data files are read from disk by their name (a path), else from `media` by file name.
  std::unique_ptr<ByteFile> OpenDataFile(CStringView name, CStringView extension) override;
  // The window dialogs open over (tests set one).
  ui::Window* GetDialogOwner() override { return dialogOwner; }
  ui::Window* dialogOwner = nullptr;
  CString uniqueId;
  std::vector<std::pair<CString, std::vector<uint8_t>>> media;

 private:
  int32_t next_ = 1000;
};

class ProjectBuilder;

// A module's float patch parameter as the patch memory stores it: the name hosts show, its
// range and a value per program.
struct ParameterValues {
  CUG* module = nullptr;
  int32_t parameterId = 0;
  CString name;
  float minimum = 0.0f;
  float maximum = 10.0f;
  std::vector<float> values;  // program 0 on; the programs past the list take the first value
  int32_t handle = 0;
  // Kept off the host's parameter list (a meter's reading), and the same in every program.
  bool isPrivate = false;
  // A text parameter (a file name): its value in every program and its file extension.
  bool isText = false;
  CString text;
  CString extension;
  // A list parameter: its entries (enumeration text) and a choice per program (as `values`).
  bool isList = false;
  CString list;
  std::vector<int32_t> choices;
};

// Programs of a container's own patch memory.
struct ProgramMemory {
  int32_t current = 0;
  std::vector<std::pair<int32_t, CString>> names;
  std::vector<ParameterValues> parameters;
};

class ContainerBuilder {
 public:
  // A module of a registered type (or of a type described by the project), added and set up.
  CUG* module(CStringView typeId, CStringView title = {});
  // A sub-container (with its IO module).
  ContainerBuilder& container(CStringView title);
  // A connection from an output pin to an input pin (pins by name).
  CLine2* connect(CUG* from, CStringView outPin, CUG* to, CStringView inPin);
  // A container pin fed from inside by the module's output, or feeding the module's input;
  // answers the container's own pin.
  IPlug* output(CUG* from, CStringView pin);
  IPlug* input(CUG* to, CStringView pin);
  // A pin's own default text.
  void set(CUG* module, CStringView pin, CStringView value);
  // Patch memory of this container's own, written with it: the current program and program
  // names (index, name). Parameters are made by the modules' set-up when the project loads.
  void programs(int32_t current, std::vector<std::pair<int32_t, CString>> names);
  // An archived panel rectangle (class "CGraphicObject") written among the children; reading
  // leaves it to the archive.
  void graphic(DocRect rect, int32_t value = 0);
  // A control object of older documents (class "control_ob") of a registered type, at a panel
  // rectangle, with the entries of its legacy list (three int32 each, ended by -1 when written).
  CUG* controlObject(CStringView typeId, DocRect rect,
                     std::vector<std::array<int32_t, 3>> legacyEntries = {});
  // A "VST Plugin" module hosting the VST 2.x plug-in at `libraryPath` (a path without a slash:
  // the file in the current folder): the plug-in is loaded (the module's signal plugs follow its
  // channels; one that cannot be loaded throws, with the loader's reason) and the project
  // carries the library under its file name. Its repeated pins are named with the position among
  // their namesakes: "Signal Out#2" is the second "Signal Out" (connect, output, input and set take
  // that form). With `inputs` and `outputs` given (not -1), the plug-in is not loaded here (a
  // plug-in we did not write runs only in processes of its own): the module gets that many signal
  // plugs and stores no programs, so the plug-in starts from its own state where the project plays.
  Ctl_VST_Plugin* vstPlugin(const std::string& libraryPath, CStringView title = {},
                            int32_t inputs = -1, int32_t outputs = -1);
  // A module of a registered type whose document object is made by `factory` (a document class
  // older documents hold for the type), added and set up.
  CUG* moduleOfClass(CStringView typeId, CDocOb* (*factory)(Module_Info*), CStringView title = {});
  // A float patch parameter of a module of this container with its name and values per
  // program, stored in this container's patch memory when it has programs of its own (call
  // programs() first), else in the top container's, which it then shares. The parameters of a
  // module whose type the project describes (describe(), describeXml()) that are not given here
  // are stored as its description makes them: its names and defaults travel in no other way.
  void parameter(CUG* module, int32_t parameterId, CStringView name, std::vector<float> values,
                 float minimum = 0.0f, float maximum = 10.0f);
  // A meter's reading: a float parameter stored like parameter()'s, 0 in every program, which
  // ignores program changes and is private (the host's list leaves it out).
  void meterParameter(CUG* module, int32_t parameterId, CStringView name);
  // A list parameter (a "List Entry"'s choice) with its entries as enumeration text ("Sine,
  // Saw, ...") and a choice per program, stored like parameter()'s.
  void listParameter(CUG* module, int32_t parameterId, CStringView name, CStringView list,
                     std::vector<int32_t> choices);
  // A text parameter (a file name with its extension) with one value for every program, stored
  // like parameter()'s; it ignores program changes.
  void textParameter(CUG* module, int32_t parameterId, CStringView name, CStringView value,
                     CStringView extension);
  CContainer& self() { return *container_; }

 private:
  friend class ProjectBuilder;
  ContainerBuilder(ProjectBuilder& project, CContainer* container)
      : project_(project), container_(container) {}
  ProjectBuilder& project_;
  CContainer* container_;
  std::vector<std::unique_ptr<ContainerBuilder>> subs_;
};

// A pin of a type described by the project.
struct PinSpec {
  CString name;
  PlugDirection direction = DR_IN;
  PlugDatatype datatype = DT_VOLTS;
  CString defaultText;
  CString extraText;
  int32_t flags = 0;
};

class ProjectBuilder {
 public:
  explicit ProjectBuilder(int32_t version = kNewestDocumentVersion);
  ~ProjectBuilder();
  ProjectBuilder(const ProjectBuilder&) = delete;
  ProjectBuilder& operator=(const ProjectBuilder&) = delete;

  ProjectHeader& header() { return header_; }
  // "Main", the top container.
  ContainerBuilder& main() { return *main_; }
  // A container inside "Main" (the first one is the container the host sees).
  ContainerBuilder& container(CStringView title) { return main_->container(title); }
  // A module type the project describes itself (unregistered; flags as given, plus 0x1000).
  Module_Info& describe(CStringView id, const std::vector<PinSpec>& pins, uint32_t flags = 0x100);
  // A version-3 external module type the project describes (written as "Module_Info3"), from
  // its XML form (a "module" element with "Parameters", "Audio" and "GUI"); throws
  // std::invalid_argument when the text holds no element.
  Module_Info3& describeXml(CStringView libraryFileName, CStringView xml);
  Module_Info3& describe3(std::unique_ptr<Module_Info3> type);
  void embed(CStringView name, std::vector<uint8_t> bytes);
  // The skins the project carries in its document (images and font categories); none at first.
  // The list reads no files.
  SkinList& skins() { return skins_; }

  int32_t version() const { return version_; }
  std::vector<uint8_t> bytes();
  void write(const std::string& path);

  // The in-memory tree (for tests that compare what was built with what loads).
  CContainer& root() { return *root_; }
  Module_Info* typeFor(CStringView id);

 private:
  friend class ContainerBuilder;
  int32_t version_;
  ScopedDocumentVersion building_{kNewestDocumentVersion};
  TestDocument document_;
  ProjectHeader header_;
  std::vector<std::unique_ptr<Module_Info>> described_;
  EmbeddedFileList embedded_;
  SkinList skins_;
  std::unique_ptr<CContainer> root_;
  std::unique_ptr<ContainerBuilder> main_;
  std::map<const CContainer*, ProgramMemory> programs_;
  std::map<const CContainer*, std::vector<std::pair<DocRect, int32_t>>> graphics_;
  std::map<const CUG*, std::vector<std::array<int32_t, 3>>> legacyLists_;

  // The parameters of modules of described types that parameter() did not give, by the
  // container whose patch memory keeps them.
  std::map<const CContainer*, std::vector<PatchParameter_base*>> declaredParameters();
  void collectDeclared(CContainer* container,
                       std::map<const CContainer*, std::vector<PatchParameter_base*>>& out);
};

// Registers the external module library at `path` with the module registry, as the plug-in
// registers the libraries a project carries, so that the writer knows the types of a version-1
// or version-2 library (a version-3 library registers nothing: the project describes its types,
// ProjectBuilder::describeXml). A path without a slash is the file in the current folder. Throws
// std::runtime_error naming the file and the reason: the loader's when it cannot be loaded; for a
// name that does not end in ".twm" or ".twp" (the plug-in registers only those); for a library
// that exports none of the entries of a module library ("MP_GetFactory", "makeModule", "main");
// and, with what the registry said, when no module of a version-1 or version-2 library could be
// registered.
void register_module_library(const std::string& path);

// ---- Writing the document format (used by the builder; fixtures may call them directly) ----

// Writes the header fields of the version in file order, the embedded files and the skin list
// (when `skins` holds any) among them.
void write_project_header(CArchive& ar, int32_t version, const ProjectHeader& header,
                          const EmbeddedFileList& embedded, SkinList* skins = nullptr);
// Writes a document object in full (or a back reference): modules, containers, connections.
class DocumentWriter {
 public:
  DocumentWriter(CArchive& ar, int32_t version,
                 const std::map<const CContainer*, ProgramMemory>* programs = nullptr)
      : ar_(ar), version_(version), programs_(programs) {}
  // Archived panel rectangles to write among a container's children (with their int32 field).
  void setGraphics(const std::map<const CContainer*, std::vector<std::pair<DocRect, int32_t>>>* g) {
    graphics_ = g;
  }
  // The legacy lists of control objects.
  void setLegacyLists(const std::map<const CUG*, std::vector<std::array<int32_t, 3>>>* lists) {
    legacyLists_ = lists;
  }
  // Parameters to store in a container's patch memory as they are (name, values, metadata):
  // those of module types the project describes, whose descriptions travel without them.
  void setDeclaredParameters(
      const std::map<const CContainer*, std::vector<PatchParameter_base*>>* declared) {
    declared_ = declared;
  }
  void object(CDocOb* object);
  void pin(IPlug* pin);
  void description(IPlugDescriptionDecorator* element);
  void interfaceObject(InterfaceObject* pin);
  void moduleType(IModuleType* type);
  // The table of every module description written so far, ending with a null reference.
  void descriptionTable();

 private:
  bool backReference(const void* key);
  void remember(const void* key, uint32_t index) { written_.emplace(key, index); }
  void docObFields(CDocOb* object);
  void cugFields(CUG* module);
  void containerFields(CContainer* container);
  // A patch parameter's document record as it stands (persistent type id and record).
  std::pair<int32_t, patchfix::ParameterRecord> declaredRecord(PatchParameter_base* p);
  // The pattern sequencers' forms (which their classes only read).
  void patternSequencer(CPattSeq* sequencer);
  void legacyStepSequencer(CStepSeq* sequencer);

  CArchive& ar_;
  int32_t version_;
  const std::map<const CContainer*, ProgramMemory>* programs_;
  const std::map<const CContainer*, std::vector<std::pair<DocRect, int32_t>>>* graphics_ = nullptr;
  const std::map<const CUG*, std::vector<std::array<int32_t, 3>>>* legacyLists_ = nullptr;
  const std::map<const CContainer*, std::vector<PatchParameter_base*>>* declared_ = nullptr;
  std::map<const void*, uint32_t> written_;
  std::vector<IModuleType*> types_;
};

// ---- Reading projects back ----

// A loaded project: header, embedded files and tree. The document version is restored when
// the read ends.
struct LoadedProject {
  int32_t version = 0;
  ProjectHeader header;
  EmbeddedFileList embedded;
  // The skin list the project carries (read into a list of its own, reading no files).
  std::unique_ptr<SkinList> skins;
  std::unique_ptr<LoadedDocument> tree;
  CContainer* root() const { return tree ? tree->root() : nullptr; }
};
// Reads a project file's bytes into `document` the way the plug-in's document does (header
// fields read and kept, embedded files returned). Raises the archive's exceptions.
LoadedProject load_project(const std::vector<uint8_t>& bytes, IDocument& document);

}  // namespace projectkit
