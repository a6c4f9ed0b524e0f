// Document pins: connection rules and their messages, spare pins, events along connections,
// plug order, container IO pairs, parameter copies of duplicated pins, set-up re-basing and the
// archive forms of the pin classes.

#include <gtest/gtest.h>

#include "core/connection_rules.h"
#include "core/doc_iterators.h"
#include "core/line.h"
#include "core/plug2.h"
#include "core/plug4.h"
#include "core/plug_io4.h"
#include "tests/support/objmodel_fakes.h"
#include "tests/support/objmodel_writer.h"

namespace {

using namespace objfake;

// A document with one container "Main" and modules made from small types.
struct Patch {
  // Members are destroyed in reverse order, so root, declared last, goes first, while the types,
  // document and patch manager its modules were given pointers to still exist. Keep root at the
  // end.
  FakeModuleType source{u"Source"}, sink{u"Sink"}, panel{u"Panel"}, mixer{u"Mixer"};
  FakeDocument doc;
  FakePatchManager patches;
  FakeContainer root{&container_type(), &io_module_type(), u"Main"};

  Patch() {
    root.document = &doc;
    root.patchManager = &patches;
    source.addPin(0, u"Signal", DR_OUT, DT_VOLTS);
    source.addPin(1, u"Text", DR_OUT, DT_STRING);
    // Choice is given no list of its own; the tests rely on it taking over the list of an input it
    // feeds.
    source.addPin(2, u"Choice", DR_OUT, DT_ENUM);
    source.addPin(3, u"Other", DR_OUT, DT_VOLTS);
    sink.addPin(0, u"In", DR_IN, DT_VOLTS);
    sink.addPin(1, u"Amount", DR_IN, DT_FLOAT, 0, u"2.5");
    sink.addPin(2, u"Midi", DR_IN, DT_MIDI);
    // The lists of Mode, Wide and Same are chosen against each other: Mode holds the values 1 and
    // 2, Same holds 1 and 2 under other names, and Wide adds a 3. Loose has a list matching none
    // of them, but carries the flag that lets it take any.
    sink.addPin(3, u"Mode", DR_IN, DT_ENUM, 0, u"1", u"x=1,y=2");
    sink.addPin(4, u"Loose", DR_IN, DT_ENUM, PF_ANY_ENUM_LIST, u"1", u"q=7");
    sink.addPin(5, u"Copy", DR_OUT, DT_FLOAT, PF_OUTPUT_VALUE, u"0");
    sink.addPin(6, u"Wide", DR_IN, DT_ENUM, 0, u"1", u"x=1,y=2,z=3");
    sink.addPin(7, u"Same", DR_IN, DT_ENUM, 0, u"1", u"p=1,q=2");
    panel.addGuiPin(0, u"Knob", DR_OUT, DT_VOLTS);
    panel.addGuiPin(1, u"Label", DR_IN, DT_ENUM, 0, u"0", u"a,b");
    mixer.addPin(0, u"Spare", DR_IN, DT_VOLTS, PF_AUTO_DUPLICATE | PF_AUTO_RENAME);
    mixer.addPin(1, u"Out", DR_OUT, DT_VOLTS);
  }
  // The module is allocated here and handed to root, so callers don't delete it. AddChild comes
  // before Setup because set-up has to find its surroundings through the parent; the parameter
  // test, for instance, reads what set-up created from the patch manager held by root.
  FakeModule* add(FakeModuleType& type, CString title = {}) {
    auto* m = new FakeModule(&type, std::move(title));
    root.AddChild(m);
    m->Setup(false);
    return m;
  }
};

TEST(ConnectionRules, EveryRefusalWithItsMessage) {
  Patch p;
  FakeModule* src = p.add(p.source);
  FakeModule* dst = p.add(p.sink);
  FakeModule* dst2 = p.add(p.sink);
  FakeModule* gui = p.add(p.panel);
  auto* sub = new FakeContainer(&container_type(), &io_module_type(), u"Sub");
  p.root.AddChild(sub);
  IPlug* freeIo = sub->plugNamed(u"Spare");

  // Already connected: an enumeration output to the list it rules, and a float input.
  p.root.Connect(src->plugNamed(u"Choice"), dst->plugNamed(u"Mode"));
  // Amount takes a single connection, and this one uses it up. The two cases below that pair
  // Amount of dst with Copy are refused for that reason, while the same pair with the unconnected
  // Amount of dst2 is accepted.
  p.root.Connect(src->plugNamed(u"Signal"), dst->plugNamed(u"Amount"));
  p.root.Connect(src->plugNamed(u"Signal"), dst->plugNamed(u"In"));

  // Each row is checked in the argument order given, and the order matters: with the full Amount
  // pin first the message speaks of one output, with it second of one input. A pin paired with
  // itself is refused with an empty message. Wide is refused because Choice already rules Mode's
  // values 1 and 2 and Wide also has 3; Same passes because values are compared and names are not.
  const struct {
    IPlug* a;
    IPlug* b;
    bool ok;
    const char16_t* message;
  } cases[] = {
      {dst->plugNamed(u"In"), dst->plugNamed(u"In"), false, u""},
      {src->plugNamed(u"Signal"), src->plugNamed(u"Other"), false,
       u"Can't connect. An output must go to an input (plugs on the left = Inputs, right = "
       u"Outputs"},
      {src->plugNamed(u"Signal"), dst2->plugNamed(u"Mode"), false,
       u"Can't connect different plug types (eg you can't connect a voltage p_to a filename)"},
      {src->plugNamed(u"Text"), dst2->plugNamed(u"Amount"), false,
       u"Can't connect different plug types (eg you can't connect a voltage p_to a filename)"},
      {gui->plugNamed(u"Knob"), dst2->plugNamed(u"In"), false,
       u"Can't connect different plug types (GUI->DSP)"},
      {dst->plugNamed(u"Amount"), dst2->plugNamed(u"Copy"), false,
       u"This type of plug accepts only one output"},
      {dst2->plugNamed(u"Copy"), dst->plugNamed(u"Amount"), false,
       u"This type of plug accepts only one input"},
      {src->plugNamed(u"Choice"), dst2->plugNamed(u"Wide"), false,
       u"These plug's lists are not compatible"},
      {src->plugNamed(u"Signal"), dst->plugNamed(u"In"), false,
       u"These two plugs are already connected"},
      // Accepted: same values under other names, a pin that takes any list, many connections
      // on audio and MIDI inputs and on outputs, a free IO pin of any type and direction.
      {src->plugNamed(u"Choice"), dst2->plugNamed(u"Same"), true, u""},
      {src->plugNamed(u"Choice"), dst2->plugNamed(u"Loose"), true, u""},
      {src->plugNamed(u"Other"), dst->plugNamed(u"In"), true, u""},
      {dst2->plugNamed(u"Copy"), dst2->plugNamed(u"Amount"), true, u""},
      {freeIo, src->plugNamed(u"Text"), true, u""},
      {src->plugNamed(u"Other"), freeIo, true, u""},
  };
  // canConnect only answers the question and makes no connection, so the rows don't influence one
  // another and each sees the three connections made above.
  for (const auto& c : cases) {
    // Starting from a non-empty text shows that canConnect clears the message when it accepts a
    // pair, and also when it refuses a pin paired with itself.
    CString message = u"stale";
    EXPECT_EQ(canConnect(c.a, c.b, message), c.ok) << text::to_utf8(c.message);
    EXPECT_EQ(message, c.message);
  }
  // Once either side of a pair is connected, the IO pin follows the ordinary rules.
  p.root.Connect(src->plugNamed(u"Other"), freeIo);
  CString refused;
  // The same pair was accepted in the table while the IO pin was free. Having been connected to
  // Other it is now a voltage pin, and Text is a string output.
  EXPECT_FALSE(canConnect(freeIo, src->plugNamed(u"Text"), refused));
  EXPECT_EQ(refused,
            u"Can't connect different plug types (eg you can't connect a voltage p_to a filename)");
  EXPECT_TRUE(dst->plugNamed(u"Midi")->acceptsMoreConnections());
  // Connect is called without asking canConnect first; the line is there to give the MIDI pin one
  // connection, so that the next check shows a second would still be welcome.
  p.root.Connect(src->plugNamed(u"Signal"), dst->plugNamed(u"Midi"));
  EXPECT_TRUE(dst->plugNamed(u"Midi")->acceptsMoreConnections());
}

TEST(Plugs, SparesDuplicateRenameAndGoAway) {
  Patch p;
  FakeModule* src = p.add(p.source);
  FakeModule* mix = p.add(p.mixer);
  ASSERT_EQ(mix->GetPlugCount(), 2);
  IPlug* spare = mix->plugNamed(u"Spare");
  EXPECT_TRUE(spare->isSpare());
  // One call sets off both flags of the pin: it takes the name of the output at the other end, and
  // a new spare is made to replace it. The pin object itself stays the same, so the pointer held
  // here now denotes the connected pin and not the spare.
  CLine2* line = p.root.Connect(src->plugNamed(u"Signal"), spare);
  EXPECT_EQ(spare->getName(), u"Signal");  // renamed after the other end
  EXPECT_FALSE(spare->isSpare());
  ASSERT_EQ(mix->GetPlugCount(), 3);
  IPlug* fresh = mix->plugNamed(u"Spare");
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->isUnusedSpare());
  // The order is now Signal, Spare, Out at indexes 0, 1 and 2. Signal and Spare share plug id 0,
  // so looking up by id alone would not tell them apart.
  EXPECT_EQ(mix->indexOf(fresh), 1);  // same plug id: kept before "Out" (plug id 1)

  // Neither line nor spare may be used after this call, since the connection is deleted and the
  // pin it fed is removed with it.
  line->Delete();  // the connected duplicate is an unused spare again and is removed
  EXPECT_EQ(mix->GetPlugCount(), 2);
  // The count alone could not tell which of the two pins went; the missing name shows it was the
  // one that had been connected, leaving the newer spare in place.
  EXPECT_EQ(mix->plugNamed(u"Signal"), nullptr);
  EXPECT_EQ(mix->log.back(), "disconnect");
}

TEST(Plugs, OutputValuePinsCopyTheInputDefaultOnTheirFirstConnection) {
  Patch p;
  FakeModule* a = p.add(p.sink, u"A");
  FakeModule* b = p.add(p.sink, u"B");
  // Copy starts with the default "0" and carries PF_OUTPUT_VALUE, while Amount declares "2.5". The
  // value therefore travels against the direction of the connection, from input to output.
  p.root.Connect(a->plugNamed(u"Copy"), b->plugNamed(u"Amount"));
  EXPECT_EQ(a->plugNamed(u"Copy")->getDefault(), u"2.5");
}

TEST(Plugs, EnumerationConnectionsAnnounceListChanges) {
  Patch p;
  FakeModule* src = p.add(p.source, u"Src");
  FakeModule* dst = p.add(p.sink, u"Dst");
  IPlug* in = dst->plugNamed(u"Mode");
  p.root.Connect(src->plugNamed(u"Choice"), in);
  // The input sends DN_PLUG_LIST_CHANGED upstream; it reaches the output's module.
  bool fromInput = false;
  // The whole list is searched, because the module may have received other notifications for the
  // same connection and their order is not part of this test. A match needs the code, the input as
  // the sender and the output as the receiving pin.
  for (const auto& n : src->notifications)
    if (n.code == DN_PLUG_LIST_CHANGED && n.other == in && n.plug == src->plugNamed(u"Choice"))
      fromInput = true;
  EXPECT_TRUE(fromInput);
  // The output's list is the one of the input it feeds.
  EXPECT_EQ(src->plugNamed(u"Choice")->getEnumList(), u"x=1,y=2");
}

TEST(Plugs, GuiInputsReportALostConnectionDownstream) {
  Patch p;
  FakeModule* a = p.add(p.panel, u"A");
  FakeModule* b = p.add(p.panel, u"B");
  CLine2* line = p.root.Connect(a->plugNamed(u"Knob"), b->plugNamed(u"Label"));
  line->Delete();
  // This must be an ASSERT: the next line calls back(), which is undefined on an empty container,
  // so the test has to stop here if nothing arrived.
  ASSERT_FALSE(b->notifications.empty());
  EXPECT_EQ(b->notifications.back().code, DN_GUI_INPUT_DISCONNECTED);
}

TEST(Plugs, PlugOrder) {
  // The two types get the same pins and differ only in the 0x1000 bit of their flags, so any
  // difference in order between the modules comes from that bit.
  FakeModuleType plain(u"Plain", 0x180), own(u"Own", 0x1180);
  for (FakeModuleType* t : {&plain, &own}) {
    t->addPin(0, u"D0", DR_IN, DT_VOLTS);
    t->addPin(2, u"D2", DR_OUT, DT_VOLTS);
    t->addPin(3, u"IO", DR_IN, DT_VOLTS, PF_CONTAINER_IO | PF_AUTO_DUPLICATE);
    t->addGuiPin(1, u"G1", DR_IN, DT_FLOAT);
    t->addGuiPin(4, u"G4", DR_IN, DT_FLOAT);
  }
  auto names = [](FakeModule& m) {
    std::vector<CString> v;
    for (IPlug* q : m.plugs) v.push_back(q->getName());
    return v;
  };
  // The pins already exist after construction, in their final order; no container or Setup call is
  // needed to read them.
  FakeModule a(&plain), b(&own);
  // Without the bit, GUI pins come first and the others follow, each group by ascending id.
  EXPECT_EQ(names(a), (std::vector<CString>{u"G1", u"G4", u"D0", u"D2", u"IO"}));
  // With the bit, both kinds are merged by id: 0, 1, 2, 4. The container IO pin has id 3 but still
  // comes last, after G4, so the IO rule outranks the id in both orders.
  EXPECT_EQ(names(b), (std::vector<CString>{u"D0", u"G1", u"D2", u"G4", u"IO"}));
}

TEST(Plugs, DestroyingAModuleDeletesItsConnectionsAndTellsTheOtherEnds) {
  std::vector<std::string> journal;
  Patch p;
  FakeModule* src = p.add(p.source, u"Src");
  FakeModule* dst = p.add(p.sink, u"Dst");
  // Both modules write to one journal, which would also show an entry from Src if the module being
  // destroyed were told about its own lost connections.
  src->journal = dst->journal = &journal;
  p.root.Connect(src->plugNamed(u"Signal"), dst->plugNamed(u"In"));
  p.root.Connect(src->plugNamed(u"Other"), dst->plugNamed(u"In"));
  // Connections are children of the container as well: two modules and two lines make four.
  ASSERT_EQ(p.root.GetChildCount(), 4);
  // Connecting may already have written entries, so they are dropped to leave just those caused by
  // the deletion.
  journal.clear();
  src->Delete();
  // Deleting Src takes its two lines along, so of the four children only Dst remains. Src must not
  // be used from here on.
  EXPECT_EQ(p.root.GetChildCount(), 1);
  EXPECT_EQ(dst->plugNamed(u"In")->getConnectionCount(), 0);
  EXPECT_EQ(journal, (std::vector<std::string>{"Dst:disconnect", "Dst:disconnect"}));
}

// ---- container IO pairs ----

TEST(IoPins, ASpareIoPinPairsAcrossTheContainerBoundary) {
  Patch p;
  FakeModule* src = p.add(p.source, u"Src");
  auto* sub = new FakeContainer(&container_type(), &io_module_type(), u"Sub");
  p.root.AddChild(sub);
  auto* outerSpare = dynamic_cast<CPlugIO4*>(sub->plugNamed(u"Spare"));
  ASSERT_NE(outerSpare, nullptr);
  // The pin passes this test while neither side of its pair is connected. Further down, when both
  // the outer and the inner pin have a connection, it no longer does.
  EXPECT_TRUE(outerSpare->ioPartnerTest());

  // The spare has no fixed direction, type or name until now. It takes the opposite direction of
  // the output it meets, plus its datatype and name, and the partner inside the container is
  // created during the same call.
  p.root.Connect(src->plugNamed(u"Signal"), outerSpare);
  EXPECT_EQ(outerSpare->getDirection(), DR_IN);
  EXPECT_EQ(outerSpare->getDatatype(), DT_VOLTS);
  EXPECT_EQ(outerSpare->getName(), u"Signal");
  CPlugIO4* inner = outerSpare->getPartner();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->getPartner(), outerSpare);
  // The partner faces the other way: a signal that enters the container through the outer input
  // leaves the inner pin as an output towards the modules inside.
  EXPECT_EQ(inner->getDirection(), DR_OUT);
  EXPECT_EQ(inner->getName(), u"Signal");
  auto* io = dynamic_cast<CUG*>(inner->getOwner());
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->GetParent(), sub);  // the container made its IO module
  EXPECT_EQ(io->GetModuleInfo(), &io_module_type());
  // Each side keeps a spare for the next connection.
  EXPECT_NE(sub->GetLastSparePlug(), nullptr);
  EXPECT_NE(sub->GetLastSparePlug(), outerSpare);
  EXPECT_NE(io->GetLastSparePlug(), nullptr);
  EXPECT_NE(io->GetLastSparePlug(), inner);

  // Inside, the inner pin feeds a module; from outside the destinations pass the pair.
  auto* dst = new FakeModule(&p.sink, u"Inside");
  sub->AddChild(dst);
  sub->Connect(inner, dst->plugNamed(u"In"));
  EXPECT_FALSE(outerSpare->ioPartnerTest());
  // The walk goes from Signal to the outer pin, crosses to its partner and follows the connection
  // to In. The pins of the pair are passed through and not reported, so the result holds a single
  // real destination.
  it_plug_destinations it(src->plugNamed(u"Signal"));
  std::vector<IPlug*> reached;
  for (it.first(); !it.isDone(); it.next()) reached.push_back(it.currentItem());
  EXPECT_EQ(reached, (std::vector<IPlug*>{dst->plugNamed(u"In")}));
  EXPECT_EQ(inner->followToDirection(DR_IN), dst->plugNamed(u"In"));

  // Renaming one side renames its partner.
  outerSpare->setName(u"Audio");
  EXPECT_EQ(inner->getName(), u"Audio");
}

TEST(IoPins, ConnectingToAnInputPassesDefaultAndDatatypeToThePartner) {
  Patch p;
  FakeModule* dst = p.add(p.sink, u"Dst");
  auto* sub = new FakeContainer(&container_type(), &io_module_type(), u"Sub");
  p.root.AddChild(sub);
  auto* outerSpare = dynamic_cast<CPlugIO4*>(sub->plugNamed(u"Spare"));
  // This is the mirror case of the test above: the spare meets an input, so the outer pin becomes
  // an output and its partner an input. The default goes to the partner because that is the end
  // where a value now enters, "2.5" being Amount's own default.
  p.root.Connect(outerSpare, dst->plugNamed(u"Amount"));
  EXPECT_EQ(outerSpare->getDirection(), DR_OUT);
  EXPECT_EQ(outerSpare->getDatatype(), DT_FLOAT);
  CPlugIO4* inner = outerSpare->getPartner();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->getDirection(), DR_IN);
  EXPECT_EQ(inner->getDatatype(), DT_FLOAT);
  EXPECT_EQ(inner->getDefault(), u"2.5");
  EXPECT_EQ(inner->getName(), u"Amount");
}

TEST(IoPins, RemovingOnePinOfAPairRemovesItsPartner) {
  Patch p;
  FakeModule* src = p.add(p.source, u"Src");
  auto* sub = new FakeContainer(&container_type(), &io_module_type(), u"Sub");
  p.root.AddChild(sub);
  auto* outer = dynamic_cast<CPlugIO4*>(sub->plugNamed(u"Spare"));
  // Counted with the spare still free. Connecting adds a fresh spare, one more pin, and deleting
  // the line takes the used pin away again, so the count must come back to this number.
  const int32_t subPins = sub->GetPlugCount();
  CLine2* line = p.root.Connect(src->plugNamed(u"Signal"), outer);
  // The module is fetched before the line is deleted, because the way to it leads through outer,
  // which no longer exists afterwards. The IO module itself stays, with one pin less than was
  // counted while connected.
  auto* io = dynamic_cast<CUG*>(outer->getPartner()->getOwner());
  const int32_t ioPins = io->GetPlugCount();
  line->Delete();  // the outer pin is an unused spare again: it goes, and takes its partner
  EXPECT_EQ(io->GetPlugCount(), ioPins - 1);
  EXPECT_EQ(sub->GetPlugCount(), subPins);
}

// A cycle of IO pairs, built by hand: S -> X1 | X2 -> {Y1, D}; Y1 | Y2 -> X1 (back).
TEST(IoPins, DestinationWalksStopOnCyclesAndReportRepeatedDestinations) {
  FakeModuleType t(u"T");
  InterfaceObject* ioDesc = t.addPin(0, u"io", DR_IN, DT_VOLTS, PF_CONTAINER_IO);
  InterfaceObject* outDesc = t.addPin(1, u"out", DR_OUT, DT_VOLTS);
  InterfaceObject* inDesc = t.addPin(2, u"in", DR_IN, DT_VOLTS);
  // The pins have no owner and refer to descriptions held by t, which is declared first and so
  // outlives them.
  CPlug4 s(nullptr, outDesc), d(nullptr, inDesc);
  CPlugIO4 x1(nullptr, ioDesc), x2(nullptr, ioDesc), y1(nullptr, ioDesc), y2(nullptr, ioDesc);
  CPlugIO4 z1(nullptr, ioDesc), z2(nullptr, ioDesc);
  // The pairs are linked before any line is drawn, so that each connection already sees a complete
  // pair and no partner has to be made by a container.
  CPlugIO4::link(&x1, &x2);
  CPlugIO4::link(&y1, &y2);
  CPlugIO4::link(&z1, &z2);
  new CLine2(&s, &x1);
  new CLine2(&x2, &y1);
  new CLine2(&x2, &d);
  new CLine2(&y2, &x1);
  auto walk = [&] {
    std::vector<IPlug*> reached;
    it_plug_destinations it(&s);
    for (it.first(); !it.isDone(); it.next()) reached.push_back(it.currentItem());
    return reached;
  };
  // The walk runs from X1 to X2, on to Y1 and Y2 and back to X1, where it has to stop because that
  // pair was already entered. D is found once on the way, from X2.
  EXPECT_EQ(walk(), (std::vector<IPlug*>{&d}));
  // A second path to the same input through another pair: reported twice.
  new CLine2(&s, &z1);
  new CLine2(&z2, &d);
  // S now also reaches D through Z1 and Z2. Pairs already passed are remembered, but destinations
  // are not filtered, so callers that need distinct inputs must drop duplicates themselves.
  EXPECT_EQ(walk(), (std::vector<IPlug*>{&d, &d}));
  // The other walks through pairs end too, from every pin in every direction.
  for (CPlugIO4* pin : {&x1, &x2, &y1, &y2, &z1, &z2}) {
    // The results are ignored here and below; the point is that each call returns at all on a
    // cyclic graph instead of recursing without end.
    for (int32_t direction : {DR_IN, DR_OUT}) pin->followToDirection(direction);
    pin->forwardEvent(pin, DN_PLUG_LIST_CHANGED);
    pin->forwardEventDownstream(pin, DN_PLUG_LIST_CHANGED);
    pin->getEnumList();
    pin->getRange();
    pin->isGuiPlug();
  }
}

// ---- duplicated parameter pins, external module kinds, set-up ----

TEST(Plugs, DuplicatingAParameterPinCopiesItsParameterUnderTheNextId) {
  // Declared before the Patch, so it is destroyed after the container whose module uses it.
  FakeModuleType ext(u"Ext");
  Patch p;
  ext.addGuiPin(0, u"Value", DR_OUT, DT_FLOAT, PF_SDK2 | PF_PARAMETER | PF_AUTO_DUPLICATE);
  ext.FindGuiPlug(0)->setParameterIdField(0);
  ext.addGuiPin(1, u"Other", DR_OUT, DT_FLOAT, PF_SDK2 | PF_PARAMETER);
  // Id 3 leaves a gap after 0, so the check below can tell one above the largest id (4) from the
  // next free id (1).
  ext.FindGuiPlug(1)->setParameterIdField(3);
  ModuleParameterInfo declared;
  declared.id = 0;
  declared.name = u"Value";
  declared.datatype = DT_FLOAT;
  declared.flags = 0x1000000 | PF_POLYPHONIC;
  *ext.GetOrAddParameter(0) = declared;
  FakeModule* m = p.add(ext, u"Ext");
  FakeModule* sink = p.add(p.panel, u"Sink");
  // Set-up made the declared parameter; what follows is the duplicate's.
  ASSERT_EQ(p.patches.created.size(), 1u);
  EXPECT_EQ(p.patches.created[0].id, 0);
  // Cleared so that the entry found after connecting can only be the one made for the duplicate.
  p.patches.created.clear();
  IPlug* spare = m->plugNamed(u"Value");
  EXPECT_EQ(spare->getParameterId(), -1);  // a spare carries no parameter yet
  p.root.Connect(spare, sink->plugNamed(u"Label"));
  EXPECT_EQ(spare->getParameterId(), 4);  // one above the largest id on the module (3)
  ASSERT_EQ(p.patches.created.size(), 1u);
  EXPECT_EQ(p.patches.created[0].id, 4);
  EXPECT_EQ(p.patches.created[0].name, u"Value");
  EXPECT_EQ(p.patches.created[0].flags, declared.flags);
  EXPECT_NE(std::find(p.patches.mappers.begin(), p.patches.mappers.end(), spare),
            p.patches.mappers.end());
  IPlug* next = m->GetLastSparePlug() ? nullptr : nullptr;
  // The connected pin has no auto-rename flag and keeps its name, so two pins are called "Value"
  // now. The new spare is told apart by excluding the known pointer.
  for (IPlug* q : m->plugs)
    if (q != spare && q->getName() == u"Value") next = q;
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->isSpare());
  EXPECT_EQ(next->getParameterId(), -1);
}

TEST(Plugs, VersionThreeModulesNumberNewSparesAfterTheirLastPin) {
  FakeModuleType v3(u"V3");
  Patch p;
  v3.kind = 2;
  v3.addPin(0, u"In", DR_IN, DT_VOLTS, PF_AUTO_DUPLICATE);
  v3.addPin(5, u"Out", DR_OUT, DT_VOLTS);
  FakeModule* src = p.add(p.source);
  FakeModule* m = p.add(v3);
  p.root.Connect(src->plugNamed(u"Signal"), m->plugNamed(u"In"));
  ASSERT_EQ(m->GetPlugCount(), 3);
  // The ids in use are 0 and 5, so the new spare gets 6 and stands last. For the mixer above the
  // new spare instead repeated the id of its original and was placed before Out.
  EXPECT_EQ(m->plugs.back()->getPlugId(), 6);
}

TEST(Plugs, SetupReplacesTheBaseWithTheRegistrysAndRegistersHostControls) {
  FakeModuleType reg(u"Reg");
  Patch p;
  reg.addPin(1, u"Registry In", DR_IN, DT_VOLTS, PF_HOST_CONNECTED);
  reg.addGuiPin(2, u"Registry Gui", DR_IN, DT_FLOAT);
  // Patch::add is avoided because it would run Setup. The module already has its own pins from
  // reg, and these stay without set-up, which matters for the count of host controls at the end.
  auto* m = new FakeModule(&reg);
  p.root.AddChild(m);
  // Pins as a document brings them: their own copies of older descriptions.
  auto dspOld =
      std::make_unique<InterfaceObject>(1, u"Old In", DR_IN, DT_VOLTS, u"", u"", 0, CStringView());
  auto guiOld = std::make_unique<InterfaceObject>(2, u"Old Gui", DR_IN, DT_FLOAT, u"", u"", PF_GUI,
                                                  CStringView());
  // The first two pins borrow descriptions that the test keeps in unique_ptrs, whereas the third
  // is given one of its own with no other holder. Set-up has to replace both kinds.
  auto* a = new CPlug4(m, dspOld.get());
  auto* b = new CPlug4(m, guiOld.get());
  auto* c = new CPlug4(m, new PlugDescriptionSelfContained(1, u"Own", DT_VOLTS, DR_IN));
  a->setDefault(u"3");  // a decorator stays in front of the new base
  for (IPlug* q : {static_cast<IPlug*>(a), static_cast<IPlug*>(b), static_cast<IPlug*>(c)})
    m->InsertPlug(q);
  for (IPlug* q : {static_cast<IPlug*>(a), static_cast<IPlug*>(b), static_cast<IPlug*>(c)})
    q->setup(true);
  EXPECT_EQ(a->baseDescription(), reg.FindPlug(1));
  EXPECT_EQ(a->getName(), u"Registry In");
  EXPECT_EQ(a->getDefault(), u"3");
  // The GUI flag of the old description decides which of the registry's two lists is searched,
  // here the GUI one for id 2.
  EXPECT_EQ(b->baseDescription(), reg.FindGuiPlug(2));
  EXPECT_EQ(c->baseDescription(), reg.FindPlug(1));  // the pin's own base was released
  // "Registry In" is host-connected: registered under its name (no host-connect name set).
  EXPECT_EQ(std::count(p.patches.hostControls.begin(), p.patches.hostControls.end(),
                       CString(u"Registry In")),
            2);
  // Deleted by hand while the old descriptions are still alive; they are declared after p and
  // would otherwise be gone before its modules.
  m->Delete();
}

// ---- archive forms ----

objfix::PinFields io_fields() {
  objfix::PinFields f;
  f.name = u"Spare";
  f.flags = PF_CONTAINER_IO | PF_AUTO_DUPLICATE;
  f.datatype = DT_VOLTS;
  return f;
}

TEST(PlugArchive, IoPinsReadDirectionDatatypeAndASymmetricPartner) {
  auto bytes = objfix::build([](CArchive& ar) {
    // The number returned for this object is kept so that its partner, written inside it before it
    // is complete, can refer back to it.
    const uint32_t a = objfix::begin(ar, "CPlugIO4");
    objfix::interface_object(ar, io_fields());
    ar.WriteCount(0);
    objfix::plugio4_fields(ar, DR_OUT, DT_MIDI);
    objfix::begin(ar, "CPlugIO4");  // the partner, new here
    objfix::interface_object(ar, io_fields());
    ar.WriteCount(0);
    objfix::plugio4_fields(ar, DR_IN, DT_MIDI);
    ar.WriteObjectRef(a);
  });
  objfix::LoadSession s(bytes, 115800);
  auto* a = s.read<CPlugIO4>();
  EXPECT_EQ(a->getDirection(), DR_OUT);
  EXPECT_EQ(a->getDatatype(), DT_MIDI);
  ASSERT_NE(a->getPartner(), nullptr);
  EXPECT_EQ(a->getPartner()->getPartner(), a);
  EXPECT_EQ(a->getPartner()->getDirection(), DR_IN);
  EXPECT_EQ(s.file.BytesRemaining(), 0u);

  // A partner that already has another partner is not taken.
  auto hostile = objfix::build([](CArchive& ar) {
    objfix::begin(ar, "CPlugIO4");
    objfix::interface_object(ar, io_fields());
    ar.WriteCount(0);
    objfix::plugio4_fields(ar, DR_OUT, DT_VOLTS);
    objfix::begin(ar, "CPlugIO4");  // b: partner c
    objfix::interface_object(ar, io_fields());
    ar.WriteCount(0);
    objfix::plugio4_fields(ar, DR_IN, DT_VOLTS);
    objfix::begin(ar, "CPlugIO4");  // c: no partner
    objfix::interface_object(ar, io_fields());
    ar.WriteCount(0);
    objfix::plugio4_fields(ar, DR_IN, DT_VOLTS);
    ar.WriteObjectRef(0);
  });
  objfix::LoadSession h(hostile, 115800);
  auto* first = h.read<CPlugIO4>();
  EXPECT_EQ(first->getPartner(), nullptr);
}

TEST(PlugArchive, OldPinsAtTheConnectionListGate) {
  for (int32_t version : {35, 36}) {
    auto bytes = objfix::build([version](CArchive& ar) {
      objfix::begin(ar, "CPlug2");
      objfix::plug2_fields(ar, 1, u"0.75");
      // Archives of version 35 hold no connection list for this class and those from 36 on do. The
      // check for zero remaining bytes catches a reader that places this boundary one version off.
      if (version >= 36) ar.WriteCount(0);
    });
    objfix::LoadSession s(bytes, version);
    auto* pin = s.read<CPlug2>();
    EXPECT_EQ(pin->getPlugId(), 1);
    EXPECT_EQ(pin->getDefault(), u"0.75");
    EXPECT_EQ(pin->getValueText(), u"0.75");
    EXPECT_EQ(s.file.BytesRemaining(), 0u) << version;

    // Its description is the module type's pin of that number.
    FakeModuleType t(u"Old");
    t.addPin(0, u"A", DR_IN, DT_VOLTS);
    t.addPin(1, u"Level", DR_OUT, DT_ENUM, PF_PRIVATE, u"", u"a,b");
    FakeModule owner(&t);
    // The stored pin holds just a number and a value; name, direction and flags are looked up
    // through the owner's type, where number 1 is "Level".
    pin->setOwner(&owner);
    EXPECT_EQ(pin->getName(), u"Level");
    EXPECT_EQ(pin->getDirection(), DR_OUT);
    EXPECT_TRUE(pin->isPrivate());
    EXPECT_TRUE(pin->isShown());
    EXPECT_EQ(pin->getParameterId(), -1);
    // The owner lives inside the loop body and is destroyed before the session that holds the pin,
    // so the link has to be cut first.
    pin->setOwner(nullptr);
  }
  // Any stored schema is accepted for this class.
  auto schema7 = objfix::build([](CArchive& ar) {
    ar.WriteNewObjectTag("CPlug2", 7);
    objfix::plug2_fields(ar, 9, u"x");
    ar.WriteCount(0);
  });
  objfix::LoadSession s(schema7, 115800);
  auto* pin = s.read<CPlug2>();
  EXPECT_EQ(pin->getName(), u"");  // no type: the empty description
}

TEST(PlugArchive, RunTimePinsReadTheirOwnBase) {
  auto bytes = objfix::build([](CArchive& ar) {
    objfix::begin(ar, "CPlugSdk2Dynamic");
    objfix::begin(ar, "Plug_decorator_sdk2");
    // The bases are nested: the decorator wraps this self-contained description, so its fields
    // come first and the decorator's own field follows. Id, name and direction are then read
    // through the decorator.
    objfix::self_contained(ar, 4, false, u"Dyn", DT_FLOAT, DR_OUT);
    objfix::sdk2_field(ar, 115800, 1);
    ar.WriteCount(0);
  });
  objfix::LoadSession s(bytes, 115800);
  auto* pin = s.read<CPlugSdk2Dynamic>();
  EXPECT_EQ(pin->getName(), u"Dyn");
  EXPECT_EQ(pin->getPlugId(), 4);
  EXPECT_EQ(pin->getDirection(), DR_OUT);
  EXPECT_TRUE(pin->isSdk2Plug());
  EXPECT_TRUE(pin->holdsValue());
  EXPECT_EQ(s.file.BytesRemaining(), 0u);
}

TEST(PlugArchive, ClassesAreRegisteredUnderTheirNamesAndSchemas) {
  const struct {
    const char* name;
    uint32_t schema;
  } classes[] = {{"CDocOb", 1},
                 {"CLine2", 1},
                 {"CPlug4", 1},
                 {"CPlugIO4", 1},
                 {"CPlugSdk2Dynamic", 1},
                 {"CPlug2", VERSIONABLE_SCHEMA | 2},
                 {"InterfaceObject", 1},
                 {"PlugDescriptionDecorator", 1},
                 {"Plug_decorator_namable", 1},
                 {"Plug_decorator_sdk2", 1},
                 {"Plug_decorator_default", 1},
                 {"Plug_decorator_autoduplicate", 1},
                 {"PlugDescriptionSelfContained", 1}};
  for (const auto& c : classes) {
    // Archives name classes by these strings, so a class that is renamed or missing from the
    // registry could no longer be loaded from existing documents.
    const CRuntimeClass* cls = CRuntimeClass::FromName(c.name);
    ASSERT_NE(cls, nullptr) << c.name;
    EXPECT_EQ(cls->m_schema, c.schema) << c.name;
    std::unique_ptr<CObject> made(cls->CreateObject());
    EXPECT_NE(made, nullptr) << c.name;
  }
}

TEST(PlugArchive, ACountBeyondTheRemainingBytesIsRefused) {
  auto bytes = objfix::build([](CArchive& ar) {
    objfix::begin(ar, "CPlug4");
    ar.WriteObjectRef(0);
    // No connection follows the count of 2147483647, so the reader must give up with an
    // end-of-file error before trusting the number.
    ar.WriteCount(0x7FFFFFFF);
  });
  objfix::LoadSession s(bytes, 115800);
  EXPECT_EQ(objfix::archive_error([&] { s.read<CPlug4>(); }), CArchiveException::endOfFile);
}

TEST(PlugArchive, AnotherSchemaIsRefusedForOrdinaryClasses) {
  auto bytes = objfix::build([](CArchive& ar) {
    // The rest of the record is well formed, so the schema, 2 where 1 is registered, is the sole
    // reason for the refusal. CPlug2 above accepts 7 because it is registered as versionable.
    ar.WriteNewObjectTag("CPlug4", 2);
    ar.WriteObjectRef(0);
    ar.WriteCount(0);
  });
  objfix::LoadSession s(bytes, 115800);
  EXPECT_EQ(objfix::archive_error([&] { s.read<CPlug4>(); }), CArchiveException::badSchema);
}

}  // namespace
