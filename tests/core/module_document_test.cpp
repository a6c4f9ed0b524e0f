// Module and container documents: children order and traversals, new sub-containers and their
// IO module, set-up making parameters, queue messages, plug positions, paths, programs through
// the patch-manager seam, and the special modules' archive gates and messages.

#include <gtest/gtest.h>

#include <cstring>

#include "core/container.h"
#include "core/conversion.h"
#include "core/document_version.h"
#include "core/line.h"
#include "core/module_registry.h"
#include "core/special_modules.h"
#include "tests/support/objmodel_fakes.h"
#include "tests/support/objmodel_writer.h"
#include "tests/support/project_builder.h"

namespace {

using namespace objfake;

// Builds a message body: the words in the machine's own byte order, then the tail as raw bytes.
// For example {7, 3} with "abc" gives 4 + 4 + 3 = 11 bytes.
std::vector<uint8_t> payload_of(std::initializer_list<int32_t> words, std::string tail = {}) {
  std::vector<uint8_t> bytes;
  for (int32_t w : words) {
    uint8_t b[4];
    std::memcpy(b, &w, 4);
    bytes.insert(bytes.end(), b, b + 4);
  }
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// Programs kept in memory, enough to see what the container asks of its patch manager.
class MemoryPatchManager : public IDocPatchManager {
 public:
  // Only the id is recorded, in call order. The null result means that module set-up has to cope
  // with getting no parameter back.
  PatchParameter_base* GetOrCreateParameter(CDocOb*, const ModuleParameterInfo& d) override {
    created.push_back(d.id);
    return nullptr;
  }
  void CreatePatchMemMapper(IPlug*) override {}
  PatchParameter_base* GetHostControl(const CString&, bool) override { return nullptr; }
  // Counts only the call with id -1, which a module makes for all its parameters when it goes;
  // removal of a single id is not recorded.
  void RemoveParameters(CDocOb* o, int32_t id) override {
    if (id == -1) removed.push_back(o);
  }
  void SetOwner(IDocContainer* o) override { owner = o; }
  int32_t GetProgram() const override { return current; }
  void SetProgram(int32_t program) override { current = program; }
  // A negative program means the current one, here and in SetProgramName: with current at 3,
  // program -1 reads the name of 3. A program without a name gives an empty text.
  CString GetProgramName(int32_t program) const override {
    auto it = names.find(program < 0 ? current : program);
    return it == names.end() ? CString() : it->second;
  }
  void SetProgramName(const CString& name, int32_t program) override {
    names[program < 0 ? current : program] = name;
  }
  // Only the range is logged and no names are copied, so the names a test finds after a copy were
  // set by the container itself.
  void CopyProgram(int32_t first, int32_t last) override { copies.emplace_back(first, last); }

  IDocContainer* owner = nullptr;
  int32_t current = 0;
  std::map<int32_t, CString> names;
  std::vector<std::pair<int32_t, int32_t>> copies;
  std::vector<int32_t> created;
  std::vector<CDocOb*> removed;
};

// Types outlive the modules resting on their pin descriptions: declared first.
struct Tree {
  FakeModuleType type{u"Thing"};
  FakeModuleType panel{u"Panel", 0x180};
  FakeDocument doc;
  FakeContainer root{&container_type(), nullptr, u"Main"};
  Tree() {
    root.document = &doc;
    type.addPin(0, u"In", DR_IN, DT_VOLTS);
    type.addPin(1, u"Out", DR_OUT, DT_VOLTS);
  }
  // Set-up follows AddChild because the module reaches the patch manager through its parent;
  // before that it would have nowhere to make its parameters.
  FakeModule* add(CString title) {
    auto* m = new FakeModule(&type, std::move(title));
    root.AddChild(m);
    m->Setup(false);
    return m;
  }
};

TEST(ContainerDocument, ChildrenOrderAndTraversals) {
  Tree t;
  FakeModule* m1 = t.add(u"m1");
  FakeModule* m2 = t.add(u"m2");
  CLine2* l1 = t.root.Connect(m1->plugNamed(u"Out"), m2->plugNamed(u"In"));
  CLine2* l2 = t.root.Connect(m2->plugNamed(u"Out"), m1->plugNamed(u"In"));
  // Modules go in at the front, so the later m2 comes first, while connections go to the back in
  // the order they were made.
  EXPECT_EQ(t.root.Children(), (std::deque<CDocOb*>{m2, m1, l1, l2}));
  EXPECT_EQ(t.root.GetFirstModule(), m2);
  EXPECT_EQ(t.root.GetNextModule(m2), m1);
  // Two connections still follow m1 in the list, but the module traversal passes over them.
  EXPECT_EQ(t.root.GetNextModule(m1), nullptr);

  // Registration runs from the tail: the later connection takes a disputed handle first.
  for (CDocOb* o : t.root.Children()) t.doc.registry.remove(o);
  // The removal loop has left these objects unregistered, so both can be given 77 without the
  // registry knowing of the clash until RegisterHandle runs.
  l2->setHandle(77);
  m1->setHandle(77);
  t.root.RegisterHandle();
  // Walking l2, l1, m1, m2 gives l2 the number first; m1 then finds it taken and has to draw
  // another.
  EXPECT_EQ(l2->getHandle(), 77);
  EXPECT_NE(m1->getHandle(), 77);

  // Destroying the container erases every child's handle.
  const int32_t h = m2->getHandle();
  {
    auto* sub = dynamic_cast<CContainer*>(ModuleRegistry::instance().create_doc_ob(u"Container"));
    t.root.AddChild(sub);
    sub->Setup(false);
    // Setting up an empty container has created its IO module, the only child.
    ASSERT_EQ(sub->GetChildCount(), 1);
    CUG* io = dynamic_cast<CUG*>(sub->GetChildAt(0));
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->GetModuleInfo(), ModuleRegistry::instance().find(u"IO Mod"));
    // The new IO module sits 20 units right of and below its default rectangle.
    EXPECT_EQ(io->GetPlacement(kStructureView), (DocRect{20, 20, 20, 20}));
    EXPECT_EQ(sub->FindIoModule(), io);
    // Saved now, since the IO module is destroyed together with its container and cannot be asked
    // afterwards.
    const int32_t ioHandle = io->getHandle();
    EXPECT_EQ(t.doc.registry.find(ioHandle), io);
    sub->Delete();
    EXPECT_EQ(t.doc.registry.find(ioHandle), nullptr);
  }
  // Deleting the sub-container must not touch the handles of modules outside it.
  EXPECT_EQ(t.doc.registry.find(h), m2);
}

TEST(ModuleDocument, SetupMakesTheTypesParametersAndRemovalDropsThem) {
  Tree t;
  auto manager = std::make_unique<MemoryPatchManager>();
  // Taken before the move: the container owns the manager afterwards, and this pointer is good
  // only while the container keeps it.
  MemoryPatchManager* pm = manager.get();
  t.root.SetPatchManager(std::move(manager));
  EXPECT_EQ(pm->owner, static_cast<IDocContainer*>(&t.root));
  ModuleParameterInfo p;
  // Id 4 is added before 2, so the order checked below cannot come from the order of insertion.
  p.id = 4;
  *t.type.GetOrAddParameter(4) = p;
  p.id = 2;
  *t.type.GetOrAddParameter(2) = p;
  FakeModule* m = t.add(u"m");
  EXPECT_EQ(pm->created, (std::vector<int32_t>{2, 4}));  // in id order
  m->Delete();
  // The module is already gone; its address is only compared, not followed.
  EXPECT_EQ(pm->removed, (std::vector<CDocOb*>{m}));
}

TEST(ModuleDocument, PlugPositionsPathsNamesAndMessages) {
  Tree t;
  FakeModuleType& panel = t.panel;
  panel.addGuiPin(0, u"G0", DR_IN, DT_FLOAT);
  panel.addGuiPin(1, u"G1", DR_IN, DT_FLOAT);
  panel.addPin(2, u"A", DR_IN, DT_VOLTS);
  panel.addPin(3, u"Spare", DR_IN, DT_VOLTS, PF_AUTO_DUPLICATE);
  panel.addPin(4, u"List", DR_IN, DT_ENUM, 0, u"0", u"{AUTO}");
  auto* m = new FakeModule(&panel, u"Knob");
  auto* sub = new FakeContainer(&container_type(), nullptr, u"Sub");
  t.root.AddChild(sub);
  sub->AddChild(m);
  EXPECT_EQ(m->GetDspPlugIndex(m->plugNamed(u"G0")), -1);
  // Positions count only the pins that take part in processing. The two panel pins and the
  // auto-duplicating spare have none and give -1, so A, the third pin, is 0 and List, the fifth,
  // is 1.
  EXPECT_EQ(m->GetDspPlugIndex(m->plugNamed(u"A")), 0);
  EXPECT_EQ(m->GetDspPlugIndex(m->plugNamed(u"Spare")), -1);
  EXPECT_EQ(m->GetDspPlugIndex(m->plugNamed(u"List")), 1);
  // The path starts below the outermost container, whose title "Main" does not appear.
  EXPECT_EQ(m->GetPath(), u"/Sub/Knob");
  EXPECT_EQ(sub->GetPath(), u"/Sub");
  EXPECT_EQ(m->GetPlugNamesText(m->plugNamed(u"List"), u"x"), u"<none>");
  EXPECT_EQ(m->GetPlugNamesText(m->plugNamed(u"A"), u"x"), u"x");
  // The last argument counts matches from 0, so 1 is the second float input and 2 is past the end.
  // Panel pins are included in this search.
  EXPECT_EQ(m->FindPlugByType(DR_IN, DT_FLOAT, 1), m->plugNamed(u"G1"));
  EXPECT_EQ(m->FindPlugByType(DR_IN, DT_FLOAT, 2), nullptr);

  // "refr" twice: Refresh twice, the mark cleared.
  struct Counting : FakeModule {
    using FakeModule::FakeModule;
    int refreshed = 0;
    void Refresh() override { ++refreshed; }
  } counting(&t.type);
  counting.refreshPending = true;
  counting.OnMessage(read_fourcc("refr"), {});
  // The mark is already cleared by the first message, yet this one must refresh too: the refresh
  // does not depend on the mark.
  counting.OnMessage(read_fourcc("refr"), {});
  EXPECT_EQ(counting.refreshed, 2);
  EXPECT_FALSE(counting.refreshPending);

  // "pat2" selects a program through the container's patch manager.
  auto manager = std::make_unique<MemoryPatchManager>();
  MemoryPatchManager* pm = manager.get();
  t.root.SetPatchManager(std::move(manager));
  const auto program = payload_of({5});
  // The module sits in Sub, which has no patch manager, so the message has to find the root's.
  m->OnMessage(read_fourcc("pat2"), program);
  EXPECT_EQ(pm->current, 5);
  // Two bytes cannot hold the four-byte program number. Reading it anyway would run past the end
  // of the span.
  m->OnMessage(read_fourcc("pat2"), std::span<const uint8_t>(program.data(), 2));  // short: ignored
  EXPECT_EQ(pm->current, 5);
}

TEST(ContainerDocument, ProgramsGoThroughThePatchManager) {
  Tree t;
  auto manager = std::make_unique<MemoryPatchManager>();
  MemoryPatchManager* pm = manager.get();
  t.root.SetPatchManager(std::move(manager));
  pm->names[0] = u"Lead";
  // The source is the current program, 0 in a new manager, so "Lead" is the name copied. The copy
  // number is counted from the first target: 5 gets 1 and 7 gets 3.
  t.root.CopyPatch(5, 7);
  EXPECT_EQ(pm->names[5], u"(Copy 1) Lead");
  EXPECT_EQ(pm->names[6], u"(Copy 2) Lead");
  EXPECT_EQ(pm->names[7], u"(Copy 3) Lead");
  // The range goes to the manager in one call, not one per program.
  EXPECT_EQ(pm->copies, (std::vector<std::pair<int32_t, int32_t>>{{5, 7}}));
  t.root.SetCurrentProgram(3);
  t.root.SetCurrentProgramName(u"Bass");
  EXPECT_EQ(t.root.GetCurrentProgram(), 3);
  EXPECT_EQ(t.root.GetProgramName(3), u"Bass");

  // "Ignore Program Change" (position 3) is inherited from the enclosing container.
  auto* sub = new FakeContainer(&container_type(), nullptr, u"Sub");
  t.root.AddChild(sub);
  EXPECT_FALSE(sub->GetIgnoreProgramChange());
  // Only the enclosing container's pin is changed; the sub-container's own stays as it was.
  t.root.GetPlug(3)->setDefault(u"1");
  EXPECT_TRUE(sub->GetIgnoreProgramChange());
  // Without a patch manager of its own a sub-container changes no program.
  sub->SetCurrentProgram(9);
  // Still 3 from the call on the root. A "pat2" message from a module inside a sub-container does
  // reach the root's manager, but a direct call on the sub-container does not.
  EXPECT_EQ(pm->current, 3);
}

TEST(SpecialModules, ArchiveGatesAndMessages) {
  // A plug-in module carries its module id below version 111000.
  for (int32_t v : {110999, 111000}) {
    // The two versions lie directly on either side of the gate, and the same tree is written and
    // read back in each.
    tw_test::ProjectBuilder b(v);
    auto& s = b.container(u"Synth");
    auto* plugin = new CPlugin(ModuleRegistry::instance().find(u"Plugin"));
    s.self().AddChild(plugin);
    plugin->Setup(false);
    plugin->SetModuleId(u"No Such Library Module");
    tw_test::TestDocument doc;
    tw_test::LoadedProject loaded = tw_test::load_project(b.bytes(), doc);
    auto* read = dynamic_cast<CPlugin*>(loaded.tree->hostContainer()->GetFirstModule());
    ASSERT_NE(read, nullptr) << v;
    if (v < 111000) {
      EXPECT_EQ(read->GetModuleId(), u"No Such Library Module");
      // An unknown id becomes the "Plugin" type; without described pins it is disabled.
      EXPECT_EQ(read->GetModuleInfo(), ModuleRegistry::instance().find(u"Plugin"));
    } else {
      // The id was set before saving, so an empty text shows that it is not carried from this
      // version on.
      EXPECT_EQ(read->GetModuleId(), u"");
    }
  }
  FakeModuleType undescribed(u"Undescribed");
  CPlugin plugin(&undescribed);
  EXPECT_TRUE(plugin.IsDisabled());
  // The pin is added to the type after the module was built, and the answer changes: IsDisabled
  // looks at the type when called rather than keeping a result from construction.
  undescribed.addPin(0, u"In", DR_IN, DT_VOLTS);
  EXPECT_FALSE(plugin.IsDisabled());

  // "sdk" hands its bytes to the panel object; a size beyond the payload is dropped.
  struct Listener : Notifiable {
    std::vector<std::string> got;
    // The data argument carries a pointer to the message. The bytes are copied into a string at
    // once, so nothing here relies on the message outliving the call.
    void onNotify(Notifier*, int32_t code, intptr_t data) override {
      if (code != DN_SDK_MESSAGE) return;
      auto* m = reinterpret_cast<const SdkMessage*>(data);
      got.push_back(std::to_string(m->value) + ":" + std::string(m->bytes, m->bytes + m->size));
    }
  } listener;
  CUG2 panel(ModuleRegistry::instance().find(u"Image2"));
  panel.subscribe(&listener);
  // The first word is the value and the second the byte count, which matches the three bytes that
  // follow and gives "7:abc".
  panel.OnMessage(read_fourcc("sdk "), payload_of({7, 3}, "abc"));
  panel.OnMessage(read_fourcc("sdk "), payload_of({7, 4}, "abc"));
  // A negative size passes a plain upper limit check, so it has to be refused separately; taken as
  // unsigned it would be a huge length.
  panel.OnMessage(read_fourcc("sdk "), payload_of({7, -1}, "abc"));
  EXPECT_EQ(listener.got, (std::vector<std::string>{"7:abc"}));
  // This listener ignores the destruction notice instead of leaving on it, so it unsubscribes
  // before the panel goes.
  panel.unsubscribe(&listener);

  // Control plugs keep no features and ignore "refr".
  CControlPlugs plugs(ModuleRegistry::instance().find(u"Control Plugs"));
  FeatureInfo info;
  EXPECT_FALSE(plugs.getFeatureInfo(0, info));
  plugs.refreshPending = true;
  plugs.OnMessage(read_fourcc("refr"), {});
  // The mark set by hand survives, whereas the ordinary module above had it cleared by the same
  // message.
  EXPECT_TRUE(plugs.refreshPending);
  EXPECT_EQ(plugs.OnCommand(0, 34922), 1);
  CUG plain(ModuleRegistry::instance().find(u"ADSR"));
  // An ordinary module does have a feature at index 0, which shows that the false result above is
  // particular to control plugs.
  ASSERT_TRUE(plain.getFeatureInfo(0, info));
  EXPECT_EQ(info.name, u"Short Name");
}

}  // namespace
