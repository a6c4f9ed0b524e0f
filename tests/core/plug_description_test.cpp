// Pin description chains: decorators added and removed as values change, kind order, the
// panel-side binding of SDK2 pins, and every description class read back from the archive.

#include <gtest/gtest.h>

#include "core/gui_pin_values.h"
#include "core/interface_object.h"
#include "core/line.h"
#include "core/plug4.h"
#include "core/value_binding.h"
#include "tests/support/objmodel_fakes.h"
#include "tests/support/objmodel_writer.h"

namespace {

using namespace objfake;

// Walks from the outermost decorator inwards until getInner() returns null. The base description
// reports 100, so an undecorated pin gives {100}.
std::vector<int32_t> chain_kinds(IPlug* pin) {
  std::vector<int32_t> kinds;
  for (auto* e = pin->firstDescription(); e; e = e->getInner()) kinds.push_back(e->getKind());
  return kinds;
}

// One module with an input, a plain output, an output that holds a value and a GUI pin. type and
// doc are declared before root, so they are destroyed after it and stay valid while the tree is
// torn down.
struct Fixture {
  FakeModuleType type{u"Filter"};
  FakeDocument doc;
  FakeContainer root{&container_type(), &io_module_type(), u"Main"};
  FakeModule* module = nullptr;

  Fixture() {
    root.document = &doc;
    type.addPin(0, u"Cutoff", DR_IN, DT_FLOAT, 0, u"5");
    type.addPin(1, u"Out", DR_OUT, DT_VOLTS);
    type.addPin(2, u"Level", DR_OUT, DT_FLOAT, PF_OUTPUT_VALUE, u"0");
    type.addGuiPin(3, u"Mode", DR_IN, DT_ENUM, 0, u"0", u"a,b");
    module = new FakeModule(&type);
    root.AddChild(module);
  }
};

TEST(PlugDecorators, DefaultComesAndGoesWithTheDeclaredValue) {
  Fixture f;
  IPlug* cutoff = f.module->plugNamed(u"Cutoff");
  // Setting the value the type already declares adds no decorator and does not notify the module.
  cutoff->setDefault(u"5");
  EXPECT_EQ(chain_kinds(cutoff), (std::vector<int32_t>{100}));
  EXPECT_TRUE(f.module->log.empty());

  // 7 differs from the declared 5, so a default decorator (40) is put in front of the base and the
  // module is told once.
  cutoff->setDefault(u"7");
  EXPECT_EQ(chain_kinds(cutoff), (std::vector<int32_t>{40, 100}));
  EXPECT_EQ(cutoff->getDefault(), u"7");
  EXPECT_EQ(f.module->log, (std::vector<std::string>{"value-changed"}));

  cutoff->setDefaultQuiet(u"8");  // the module is not told
  EXPECT_EQ(f.module->log.size(), 1u);
  EXPECT_EQ(cutoff->getDefault(), u"8");

  cutoff->setDefault(u"5");  // back to the declared default: the decorator removes itself
  EXPECT_EQ(chain_kinds(cutoff), (std::vector<int32_t>{100}));
  EXPECT_EQ(cutoff->getDefault(), u"5");
}

// A module that answers a new value by storing its own again through the same pin (as one
// does that clamps a choice to what it has), guarding against its own answer.
class ClampingModule : public FakeModule {
 public:
  using FakeModule::FakeModule;
  // The base call comes first so that the outer change is logged. The flag is then raised around
  // the answer, so the nested notification returns at once and is not logged.
  void OnPlugValueChanged(IPlug* p) override {
    if (answering_) return;
    FakeModule::OnPlugValueChanged(p);
    answering_ = true;
    if (p->getDefault() == u"300") p->setDefault(answer);
    answering_ = false;
  }
  CString answer;

 private:
  bool answering_ = false;
};

TEST(PlugDecorators, AModuleMaySetThePinAgainWhileBeingTold) {
  // When the answer is 5, the nested call removes the decorator while the outer setDefault is
  // still on the stack. The outer call must therefore not rely on that decorator once it has
  // notified the module.
  const struct {
    const char16_t* before;  // the value already set, if any
    const char16_t* answer;
    std::vector<int32_t> chain;
  } cases[] = {
      {nullptr, u"5", {100}},  // its answer is the declared default: the decorator goes
      {u"7", u"5", {100}},
      {nullptr, u"9", {40, 100}},
      {u"7", u"9", {40, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::to_utf8(c.answer) + (c.before ? " after a value" : ""));
    Fixture f;
    auto* module = new ClampingModule(&f.type);
    f.root.AddChild(module);
    module->answer = c.answer;
    IPlug* cutoff = module->plugNamed(u"Cutoff");
    if (c.before) cutoff->setDefault(c.before);
    // Drops the entry left by the earlier value, so the log checked below covers only the call
    // with 300.
    module->log.clear();

    cutoff->setDefault(u"300");
    EXPECT_EQ(cutoff->getDefault(), c.answer);
    EXPECT_EQ(chain_kinds(cutoff), c.chain);
    EXPECT_EQ(module->log, (std::vector<std::string>{"value-changed"}));
  }
}

TEST(PlugDecorators, OnlyInputsGuiPinsAndValueOutputsTakeDefaults) {
  Fixture f;
  IPlug* out = f.module->plugNamed(u"Out");
  // This output lacks PF_OUTPUT_VALUE, so the call is ignored and the default stays empty. Level
  // carries the flag and keeps its 3.
  out->setDefault(u"3");
  EXPECT_EQ(out->getDefault(), u"");
  IPlug* level = f.module->plugNamed(u"Level");
  level->setDefault(u"3");
  EXPECT_EQ(level->getDefault(), u"3");
}

TEST(PlugDecorators, RenamingKeepsOneDecoratorAndNotifiesOnlyOnceLoaded) {
  Fixture f;
  IPlug* cutoff = f.module->plugNamed(u"Cutoff");
  struct Watch : Notifiable {
    std::vector<CString> names;
    void onNotify(Notifier* s, int32_t code, intptr_t data) override {
      // For DN_TITLE the data argument is the address of a CString holding the new name. The cast
      // is valid under that code only, and the string is copied.
      if (code == DN_TITLE) names.push_back(*reinterpret_cast<const CString*>(data));
      if (code == DN_DESTROYING) s->unsubscribe(this);
    }
  } watch;
  static_cast<CPlug4*>(cutoff)->subscribe(&watch);

  // While the document is still loading, the name changes but neither the subscriber nor the
  // module hears of it.
  f.doc.loaded = false;
  cutoff->setName(u"Freq");
  EXPECT_TRUE(watch.names.empty());
  EXPECT_TRUE(f.module->log.empty());

  f.doc.loaded = true;
  cutoff->setName(u"Pitch");
  // Unlike the default decorator, the one for names stays when the declared value returns, and
  // this rename is still announced: two renames after loading, two notices.
  cutoff->setName(u"Cutoff");  // the declared name: the decorator stays
  EXPECT_EQ(chain_kinds(cutoff), (std::vector<int32_t>{20, 100}));
  EXPECT_EQ(cutoff->getName(), u"Cutoff");
  EXPECT_EQ(watch.names, (std::vector<CString>{u"Pitch", u"Cutoff"}));
  EXPECT_EQ(f.module->log, (std::vector<std::string>{"plugs-changed", "plugs-changed"}));
}

TEST(PlugDecorators, ChainsStayInKindOrderWhateverTheOrderOfChanges) {
  Fixture f;
  IPlug* cutoff = f.module->plugNamed(u"Cutoff");
  // The changes arrive as plug id (50), default (40) and name (20), the reverse of kind order, so
  // plain insertion in front or at the end could not pass both this check and the next one.
  cutoff->setPlugId(9);
  cutoff->setDefault(u"1");
  cutoff->setName(u"X");
  EXPECT_EQ(chain_kinds(cutoff), (std::vector<int32_t>{20, 40, 50, 100}));
  EXPECT_EQ(cutoff->getPlugId(), 9);
  // Kind 30 has to land between 20 and 40, inside the existing chain.
  cutoff->addDecorator(new Plug_decorator_sdk2);
  EXPECT_EQ(chain_kinds(cutoff), (std::vector<int32_t>{20, 30, 40, 50, 100}));
  // Removing a decorator that is not in the chain, or the base, changes nothing.
  Plug_decorator_namable stranger;
  cutoff->removeDecorator(&stranger);
  cutoff->removeDecorator(cutoff->baseDescription());
  EXPECT_EQ(chain_kinds(cutoff), (std::vector<int32_t>{20, 30, 40, 50, 100}));
  // Taking out a middle decorator joins 30 to 50, and the default falls back to the declared 5.
  cutoff->removeDecorator(cutoff->findDecorator(kKindDefault));
  EXPECT_EQ(chain_kinds(cutoff), (std::vector<int32_t>{20, 30, 50, 100}));
  EXPECT_EQ(cutoff->getDefault(), u"5");
}

TEST(PlugDecorators, GuiDefaultsReachThePanel) {
  Fixture f;
  // The handle is what ties the notice to this module, so it is set before the default changes.
  f.module->setHandle(77);
  IPlug* mode = f.module->plugNamed(u"Mode");  // a GUI pin without a panel-side variable
  mode->setDefault(u"1");
  ASSERT_EQ(f.doc.notices.size(), 1u);
  EXPECT_EQ(f.doc.notices[0].moduleHandle, 77);
  EXPECT_EQ(f.doc.notices[0].plugId, 3);
  EXPECT_EQ(f.doc.notices[0].defaultText, u"1");
}

// A panel module with SDK2 pins: an enumeration output and an input that follows it.
struct Sdk2Fixture {
  FakeModuleType srcType{u"Source"}, dstType{u"Sink"};
  FakeDocument doc;
  FakePatchManager patches;
  FakeContainer root{&container_type(), &io_module_type(), u"Main"};
  // src, dst, out and in are plain pointers into the tree under root, and the fixture does not
  // delete them.
  FakeModule* src;
  FakeModule* dst;
  IPlug* out;
  IPlug* in;

  Sdk2Fixture() {
    root.document = &doc;
    root.patchManager = &patches;
    srcType.addGuiPin(0, u"Choice", DR_OUT, DT_ENUM, PF_SDK2, u"1", u"a,b,c");
    dstType.addGuiPin(0, u"Follow", DR_IN, DT_ENUM, PF_SDK2, u"0", u"a,b,c");
    src = new FakeModule(&srcType);
    dst = new FakeModule(&dstType);
    root.AddChild(src);
    root.AddChild(dst);
    out = src->GetPlug(0);
    in = dst->GetPlug(0);
    // The pins are connected before either module is set up, and the source is set up first. The
    // test below relies on the input being attached by the time the constructor returns.
    root.Connect(out, in);
    src->Setup(false);
    dst->Setup(false);
  }
};

TEST(PlugDecorators, Sdk2PinsBindPanelValuesAcrossTheirConnection) {
  Sdk2Fixture f;
  // No decorator is added by hand: PF_SDK2 in the pin's declaration is enough to put kind 30 in
  // the chain.
  EXPECT_EQ(chain_kinds(f.out), (std::vector<int32_t>{30, 100}));
  // An enumeration is held as a short, and the cast succeeds only for exactly this variable type.
  // Its first value, 1, comes from the declared default text.
  auto* variable = dynamic_cast<variable_base<short, MetaData_enum>*>(f.out->getGuiVariable());
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->getValue(), 1);
  EXPECT_EQ(variable->getMetaData().getEnumList(), u"a,b,c");
  auto* control = dynamic_cast<control_std<short, MetaData_enum>*>(f.in->getGuiControl());
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->isAttached());
  // The control refers to the very variable that the source pin exposes, so a value set there is
  // seen at the input without any copying between pins.
  EXPECT_EQ(control->typedVariable(), variable);

  variable->setValue(2);
  EXPECT_EQ(control->getValue(), 2);
  EXPECT_EQ(f.out->getValueText(), u"2");  // an SDK2 output answers with its variable

  // An SDK2 pin writes its default into the variable, so no notice is posted to the document, in
  // contrast to the GUI pin without a variable in the test above.
  f.out->setDefault(u"0");  // a default reaches the variable
  EXPECT_EQ(variable->getValue(), 0);
  EXPECT_TRUE(f.doc.notices.empty());

  // The next line still reads through control, so releasing the binding has to leave that object
  // alive.
  f.in->releaseGuiBinding();
  EXPECT_FALSE(control->isAttached());
  // The input announced its enumeration list downstream to its own module.
  ASSERT_FALSE(f.dst->notifications.empty());
  EXPECT_EQ(f.dst->notifications.back().code, DN_PLUG_LIST_CHANGED);
}

TEST(PlugDecorators, GuiValuesConvertByDatatype) {
  // Text goes into a variable and is read back. Booleans are parsed as numbers, so -3 is non-zero
  // and gives 1, while the word true has no number in it and gives 0. Floats come back with two
  // decimals, 0.5 as 0.50.
  const struct {
    int32_t datatype;
    const char16_t* text;
    const char16_t* back;
  } cases[] = {{DT_ENUM, u"3", u"3"},    {DT_STRING, u"x.wav", u"x.wav"}, {DT_BOOL, u"-3", u"1"},
               {DT_BOOL, u"true", u"0"}, {DT_FLOAT, u"0.5", u"0.50"},     {DT_INT, u"42", u"42"}};
  for (const auto& c : cases) {
    std::unique_ptr<generic_feature> v(make_gui_variable(c.datatype, nullptr, c.text, {}, {}));
    ASSERT_NE(v, nullptr) << c.datatype;
    CString text;
    ASSERT_TRUE(gui_variable_text(v.get(), c.datatype, text));
    EXPECT_EQ(text, c.back) << c.datatype;
  }
  // Datatypes without a panel value yield null, so a caller has to check the result.
  EXPECT_EQ(make_gui_variable(DT_MIDI, nullptr, u"", {}, {}), nullptr);
  EXPECT_EQ(make_gui_control(DT_BLOB, nullptr), nullptr);
  std::unique_ptr<generic_feature> f(make_gui_variable(DT_FLOAT, nullptr, u"1", {}, {}));
  // DT_VOLTS accepts the variable made for DT_FLOAT. DT_INT needs another variable type, so the
  // call reports false.
  EXPECT_TRUE(set_gui_variable_from_text(f.get(), DT_VOLTS, u"2.5"));
  EXPECT_FALSE(set_gui_variable_from_text(f.get(), DT_INT, u"2"));  // wrong variable type
}

// ---- archive forms ----

objfix::PinFields cutoff_fields() {
  // The values differ from one another where they could be confused, such as plug id 3 and
  // parameter id 2, so a reader that swaps two fields is caught.
  objfix::PinFields p;
  p.direction = DR_IN;
  p.name = u"Cutoff";
  p.defaultText = u"5";
  p.extraText = u"10,0,10,0";
  p.flags = PF_HOST_CONNECTED | PF_PRIVATE;
  p.datatype = DT_FLOAT;
  p.plugId = 3;
  p.parameterId = 2;
  p.parameterField = FT_RANGE_HI;
  p.hostConnectName = u"Voice/Pitch";
  return p;
}

TEST(PlugDescriptionArchive, InterfaceObjectReadsEveryStoredField) {
  auto bytes = objfix::build([](CArchive& ar) { objfix::interface_object(ar, cutoff_fields()); });
  objfix::LoadSession s(bytes, 115800);
  auto* io = s.read<InterfaceObject>();
  EXPECT_EQ(io->getDirection(), DR_IN);
  EXPECT_EQ(io->getName(), u"Cutoff");
  EXPECT_EQ(io->getDefault(), u"5");
  EXPECT_EQ(io->getExtraText(), u"10,0,10,0");
  EXPECT_EQ(io->getFlags(), PF_HOST_CONNECTED | PF_PRIVATE);  // stored flags, no rule applied
  EXPECT_EQ(io->getDatatype(), DT_FLOAT);
  EXPECT_EQ(io->getPlugId(), 3);
  EXPECT_EQ(io->getParameterId(), 2);
  EXPECT_EQ(io->getParameterField(), FT_RANGE_HI);
  EXPECT_EQ(io->getHostConnectName(), u"Voice/Pitch");
  // The field set above supplies neither a hint nor a variable, so both must come back empty.
  EXPECT_EQ(io->getHint(), u"");
  EXPECT_EQ(io->getVariablePtr(), nullptr);
  // Nothing may be left over. A reader that takes one field too few or too many would shift
  // whatever follows it in a real archive.
  EXPECT_EQ(s.file.BytesRemaining(), 0u);
}

// A pin whose chain is namable -> default -> autoduplicate -> sdk2? no: kinds in order
// namable(20), sdk2(30), default(40), autoduplicate(50), base.
std::vector<uint8_t> decorated_pin(int32_t version) {
  // Each decorator writes its inner description before its own field. Objects therefore open from
  // the outside in, and their fields follow from the inside out: 12, 7, the SDK2 field, then the
  // name. Reordering these lines breaks the format.
  return objfix::build([version](CArchive& ar) {
    objfix::begin(ar, "CPlug4");
    objfix::begin(ar, "Plug_decorator_namable");
    objfix::begin(ar, "Plug_decorator_sdk2");
    objfix::begin(ar, "Plug_decorator_default");
    objfix::begin(ar, "Plug_decorator_autoduplicate");
    // A plain decorator with no field of its own. It reports 100 like the base, which is why the
    // chain read back ends in two entries of 100.
    objfix::begin(ar, "PlugDescriptionDecorator");
    objfix::interface_object(ar, cutoff_fields());
    objfix::autoduplicate_field(ar, 12);
    objfix::default_field(ar, u"7");
    objfix::sdk2_field(ar, version, 4);
    objfix::namable_field(ar, u"Renamed");
    ar.WriteCount(0);  // no connections
  });
}

TEST(PlugDescriptionArchive, DecoratedChainReadsBackAtTheSdk2Gate) {
  // One version on each side of the gate. Below 111380 the SDK2 decorator keeps -1 as its
  // parameter id, and from 111380 on it reads 4.
  for (int32_t version : {111379, 111380}) {
    objfix::LoadSession s(decorated_pin(version), version);
    auto* pin = s.read<CPlug4>();
    EXPECT_EQ(chain_kinds(pin), (std::vector<int32_t>{20, 30, 40, 50, 100, 100}));
    // The outer decorators win over the base: Renamed over Cutoff, 7 over 5 and 12 over 3. The
    // host connection has no decorator here, so the base value passes through.
    EXPECT_EQ(pin->getName(), u"Renamed");
    EXPECT_EQ(pin->getDefault(), u"7");
    EXPECT_EQ(pin->getPlugId(), 12);
    EXPECT_EQ(pin->getHostConnectName(), u"Voice/Pitch");
    auto* sdk2 = dynamic_cast<Plug_decorator_sdk2*>(pin->findDecorator(kKindSdk2));
    ASSERT_NE(sdk2, nullptr);
    EXPECT_EQ(sdk2->ownParameterId(), version >= 111380 ? 4 : -1) << version;
    EXPECT_EQ(s.file.BytesRemaining(), 0u) << version;
  }
}

TEST(PlugDescriptionArchive, SelfContainedStoresAndLoads) {
  PlugDescriptionSelfContained original(6, u"Gain", DT_INT, DR_OUT, true);
  MemoryFile file;
  {
    // The inner scope ends the archive before Detach takes the bytes for loading.
    CArchive ar(file, CArchive::store);
    ar.WriteObject(&original);
  }
  objfix::LoadSession s(file.Detach(), 115800);
  auto* d = s.read<PlugDescriptionSelfContained>();
  // This description answers from its own fields, so it can be asked with a null pin.
  EXPECT_EQ(d->getPlugId(nullptr), 6);
  EXPECT_EQ(d->getName(nullptr), u"Gain");
  EXPECT_EQ(d->getDatatype(nullptr), DT_INT);
  EXPECT_EQ(d->getDirection(nullptr), DR_OUT);
  EXPECT_TRUE(d->isMinimised(nullptr));
  EXPECT_FALSE(d->isShown(nullptr));
  EXPECT_TRUE(d->holdsValue(nullptr));
  EXPECT_EQ(d->getRange(nullptr), PinRange(10, 0, 10, 0));
  EXPECT_EQ(d->getParameterId(nullptr), -1);

  PlugDescriptionSelfContained fresh;  // as the archive creates it
  EXPECT_EQ(fresh.getPlugId(nullptr), -1);
  EXPECT_EQ(fresh.getDatatype(nullptr), DT_FLOAT);
  EXPECT_EQ(fresh.getDirection(nullptr), DR_IN);
}

TEST(PlugDescriptionArchive, HostileChains) {
  // An inner object that is not a description leaves the inner pointer null.
  {
    auto bytes = objfix::build([](CArchive& ar) {
      objfix::begin(ar, "Plug_decorator_default");
      // A container sits where the inner description belongs. It still has to be read in full, so
      // that the text field after it is found and gives x.
      objfix::archived_container(ar);
      objfix::default_field(ar, u"x");
    });
    objfix::LoadSession s(bytes, 115800);
    auto* d = s.read<Plug_decorator_default>();
    EXPECT_EQ(d->getInner(), nullptr);
    EXPECT_EQ(d->getDefault(nullptr), u"x");
  }
  // A decorator whose inner is itself, or one decorator in two chains, is refused.
  {
    auto bytes = objfix::build([](CArchive& ar) {
      // begin returns the object's reference number, which is written back as its own inner. If
      // that were accepted, a walk along the chain would never end.
      const uint32_t self = objfix::begin(ar, "PlugDescriptionDecorator");
      ar.WriteObjectRef(self);
    });
    objfix::LoadSession s(bytes, 115800);
    EXPECT_THROW(s.read<PlugDescriptionDecorator>(), CArchiveException);
  }
  {
    auto bytes = objfix::build([](CArchive& ar) {
      objfix::begin(ar, "CPlug4");
      // The first pin contains the decorator itself, and the second only refers back to it by
      // number. The first read must therefore succeed before the second can be refused.
      const uint32_t shared = objfix::begin(ar, "Plug_decorator_namable");
      objfix::interface_object(ar, cutoff_fields());
      objfix::namable_field(ar, u"A");
      ar.WriteCount(0);
      objfix::begin(ar, "CPlug4");
      ar.WriteObjectRef(shared);
      ar.WriteCount(0);
    });
    objfix::LoadSession s(bytes, 115800);
    s.read<CPlug4>();
    EXPECT_THROW(s.read<CPlug4>(), CArchiveException);
  }
  // Every cut of a decorated pin fails cleanly with an archive error.
  const auto full = decorated_pin(115800);
  // Starts at an empty file and stops one byte short of the full length, which is the only length
  // that loads. A new session per cut keeps one failure from affecting the next.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    objfix::LoadSession s(bytes, 115800);
    EXPECT_THROW(s.read<CPlug4>(), CArchiveException) << cut;
  }
}

TEST(PlugDescriptionArchive, ReadersOnlyLoad) {
  MemoryFile file;
  CArchive store(file, CArchive::store);
  InterfaceObject io;
  Plug_decorator_namable namable;
  CPlug4 pin;
  // The casts give the list a single element type. These three classes refuse a storing archive
  // with writeOnly, unlike PlugDescriptionSelfContained, which is stored and loaded above.
  for (CObject* o :
       {static_cast<CObject*>(&io), static_cast<CObject*>(&namable), static_cast<CObject*>(&pin)}) {
    EXPECT_EQ(objfix::archive_error([&] { o->Serialize(store); }), CArchiveException::writeOnly);
  }
}

}  // namespace
