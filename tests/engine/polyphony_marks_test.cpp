// Graph-building services for polyphony: marks, voice ids, clones, voice mutes, program
// changes, and the messages that name a module.
#include <gtest/gtest.h>

#include "core/module_registry.h"
#include "engine/module_factory.h"
#include "engine/module_graph.h"
#include "engine/modules/ug_adder2.h"
#include "engine/tw_audio_master.h"
#include "engine/tw_exception.h"
#include "engine/ug_container.h"
#include "tests/support/engine_test_host.h"
#include "tests/support/test_modules.h"

namespace {

using tw_test::TestEngineHost;
using tw_test::ug_test_copy;

// The three members depend on their declaration order: host is built first because master takes
// it, and root goes first on teardown, while the master its modules point to still exists.
class GraphTest : public ::testing::Test {
 protected:
  GraphTest() : master(host) { root.master = &master; }
  // A module needs its master and its container before its plugs are made, and the plugs must
  // exist before setupPlugBuffers() runs. The tests that build other module types by hand repeat
  // this same order.
  ug_test_copy* add(ug_container& c) {
    auto* m = new ug_test_copy;
    m->master = &master;
    c.addModule(m);
    m->createPlugsFromPinList();
    m->setupPlugBuffers();
    return m;
  }
  ug_test_copy* add() { return add(root); }
  // Joins output plug 1 of a to input plug 0 of b. Wiring a second source to the same input puts
  // an adder in between, so the neighbour found through links may be an adder rather than the
  // module that was wired.
  static void wire(ug_base* a, ug_base* b) { connect_plugs(a->getPlug(1), b->getPlug(0)); }
  TestEngineHost host;
  TwAudioMaster master;
  ug_container root;
};

TEST_F(GraphTest, PolyphonyMarksSpreadDownAndUpButStopAtAggregators) {
  auto* src = add();
  auto* a = add();
  auto* b = add();
  auto* agg = add();
  auto* after = add();
  auto* feeder = add();
  wire(src, a);
  wire(a, b);
  wire(b, agg);
  wire(agg, after);
  connect_plugs(feeder->getPlug(1), a->getPlug(0));  // joins src through an adder
  agg->flags |= UG_FLAG_POLYPHONIC_AGGREGATOR;
  // The walk has to pass through the adder in front of a to reach b, and it ends at agg, so the
  // module behind agg stays unmarked.
  ModuleGraph::propagatePolyphonicDown(src);
  EXPECT_TRUE(b->flags & UG_FLAG_POLY_DOWNSTREAM);
  EXPECT_TRUE(b->getPlug(0)->flags & UPF_POLY_FED);
  EXPECT_TRUE(b->hasNonLinearPolyphonicInput());
  EXPECT_FALSE(after->flags & UG_FLAG_POLY_DOWNSTREAM);
  // The upward walk runs second because it relies on the downward marks. Both src and feeder reach
  // a through the same adder, but only src lies on the path marked before.
  ModuleGraph::propagatePolyphonicUp(b);
  EXPECT_TRUE(src->flags & UG_FLAG_POLY_UPSTREAM);
  EXPECT_FALSE(feeder->flags & UG_FLAG_POLY_UPSTREAM);  // not downstream of polyphony
}

TEST_F(GraphTest, VoiceIdReachedFromTwoVoicesBecomesZero) {
  auto* v1 = add();
  auto* v2 = add();
  auto* shared = add();
  auto* tail = add();
  wire(v1, shared);
  // The index works out to 0, the input that v1 already feeds, so this second wire brings in the
  // adder looked up below.
  connect_plugs(v2->getPlug(1), shared->getPlug(2 - 2));
  wire(shared, tail);
  ModuleGraph::setVoiceIdDown(v1, 1);
  EXPECT_EQ(v1->getVoiceId(), 1);
  EXPECT_EQ(tail->getVoiceId(), 1);
  // The second walk meets modules that already hold id 1. Two different ids cannot both stand, so
  // from the adder onwards each becomes 0, the id of a module shared between voices, while v1 and
  // v2 keep their own.
  ModuleGraph::setVoiceIdDown(v2, 2);
  EXPECT_EQ(v2->getVoiceId(), 2);
  ug_base* adder = shared->getPlug(0)->links.front()->from->owner;  // joins v1 and v2
  EXPECT_EQ(adder->getVoiceId(), 0);
  EXPECT_EQ(shared->getVoiceId(), 0);
  EXPECT_EQ(tail->getVoiceId(), 0);
  // Clears the shared mark on tail alone, so it can take id 3. The upward walk then finds shared
  // still at 0 and leaves it so.
  ModuleGraph::resetVoiceId(tail);
  ModuleGraph::setVoiceIdUp(tail, 3);
  EXPECT_EQ(tail->getVoiceId(), 3);
  EXPECT_EQ(shared->getVoiceId(), 0);  // shared stays shared
}

TEST_F(GraphTest, CloneCopiesPlugsAndIdentityButNotOpenOrSuspended) {
  auto* a = add();
  auto* b = add();
  wire(a, b);
  a->handle = 77;
  a->sortOrder = 12;
  // One flag that must survive cloning is set beside two that describe the running state of the
  // original, so a single clone shows both outcomes.
  a->flags |= UG_FLAG_OPEN | UG_FLAG_SUSPENDED | UG_FLAG_POLYPHONIC;
  std::unique_ptr<ug_base> c(a->clone());
  EXPECT_EQ(c->getCloneOriginal(), a);
  EXPECT_EQ(a->getNextClone(), c.get());
  EXPECT_EQ(c->handle, 77);
  EXPECT_EQ(c->sortOrder, 12);
  EXPECT_EQ(c->getParentContainer(), &root);
  EXPECT_EQ(c->plugList().size(), a->plugList().size());
  EXPECT_FALSE(c->flags & (UG_FLAG_OPEN | UG_FLAG_SUSPENDED));
  EXPECT_TRUE(c->flags & UG_FLAG_POLYPHONIC);
  // Its output joins the shared module the original feeds (through an adder).
  CUGLookupList lookup;
  // The lookup pairs the original with its clone, which lets cloneConnections() tell which module
  // stands for a. Since b is not in it, the clone is wired to b itself, and b's input now needs an
  // adder for two sources.
  lookup.Add(a, c.get());
  c->cloneConnections(a, lookup);
  EXPECT_TRUE(c->getPlug(1)->isConnected());
  ug_base* joined = b->getPlug(0)->links.front()->from->owner;
  EXPECT_NE(dynamic_cast<ug_adder2*>(joined), nullptr);
  // The clone is freed when this test ends but b lives on, so the links are cut while both ends
  // still exist.
  c->getPlug(1)->deleteConnections();
}

// A voice mute as an external module type would supply it: in, (spare), out, mute flag.
class Mute : public ug_base {
 public:
  ug_base* create() override { return new Mute; }
  // The values are plug indices: getPlug(2) in the test below is PN_OUT. PN_COUNT sizes the pin
  // table, so it must stay last.
  enum Pin : int32_t { PN_IN, PN_SPARE, PN_OUT, PN_MUTE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  float* in = nullptr;
  float spare = 0;
  float* out = nullptr;
  float muting = 0;
};
constexpr PinTable<Mute::PN_COUNT> Mute::pinTable() {
  return pin_table<Mute::PN_COUNT>({
      pin<&Mute::in>(PN_IN, u"In", DR_IN),
      pin<&Mute::spare>(PN_SPARE, u"Spare", DR_IN),
      pin<&Mute::out>(PN_OUT, u"Out", DR_OUT),
      pin<&Mute::muting>(PN_MUTE, u"Mute", DR_IN, u"0"),
  });
}
PinList Mute::pinList() const { return pin_list<&Mute::pinTable>(); }

// Supplies the local Mute for one id and passes other ids on to the registry, giving null for an
// unknown type. Other modules can thus still be created while this lookup is installed.
struct WithMute : AudioFactoryLookup {
  ug_factory findAudioFactory(CStringView id) const override {
    if (id == u"TW Voice Mute") return [] { return static_cast<ug_base*>(new Mute); };
    const Module_Info* type = ModuleRegistry::instance().find(id);
    return type ? type->GetDspFactory() : nullptr;
  }
};

TEST_F(GraphTest, VoiceMuteAndAdderGoBetweenPolyphonyAndSharedModules) {
  auto* poly = add();
  auto* shared = add();
  wire(poly, shared);
  poly->flags |= UG_FLAG_POLYPHONIC;
  // The inner catch checks the error code, then rethrows so that EXPECT_THROW still sees the
  // exception.
  EXPECT_THROW(
      {
        try {
          ModuleGraph::insertVoiceMute(poly);
        } catch (const TwException& e) {
          EXPECT_EQ(e.code, TW_EXCEPTION_NO_VOICE_MUTE);
          throw;
        }
      },
      TwException);
  ASSERT_TRUE(poly->getPlug(1)->isConnected());  // nothing changed

  WithMute lookup;
  // The lookup is installed by address and is a local object, so it is taken out again straight
  // after the call that needs it.
  set_audio_factory_lookup(&lookup);
  ModuleGraph::insertVoiceMute(poly);
  set_audio_factory_lookup(nullptr);
  // The single link from poly to shared has become poly, mute, adder, shared. The checks follow it
  // from both ends and meet at the adder's input, plug 1, which is also where shared's redirect
  // points.
  ASSERT_EQ(poly->getPlug(1)->links.size(), 1u);
  auto* mute = dynamic_cast<Mute*>(poly->getPlug(1)->links.front()->to->owner);
  ASSERT_NE(mute, nullptr);
  EXPECT_TRUE(mute->flags & UG_FLAG_VOICE_MUTE);
  auto* adder = dynamic_cast<ug_adder2*>(shared->getPlug(0)->links.front()->from->owner);
  ASSERT_NE(adder, nullptr);
  EXPECT_EQ(adder->getPlug(1)->links.front()->from, mute->getPlug(2));
  EXPECT_TRUE(adder->flags & UG_FLAG_POLYPHONIC_AGGREGATOR);
  EXPECT_EQ(shared->getPlug(0)->redirect, adder->getPlug(1));
}

class ProgramLog : public ug_test_copy {
 public:
  ug_base* create() override { return new ProgramLog; }
  void programChange(uint32_t time, int32_t program) override { programs.push_back(program); }
  std::vector<int32_t> programs;
};

TEST_F(GraphTest, ProgramChangeReachesTheModulesOfEveryVoice) {
  auto* first = new ProgramLog;
  auto* second = new ProgramLog;
  // The root already has voice 0, so this adds the second one. Its number, 1, is the voice id that
  // its module reports at the end.
  root.voices.push_back(new Voice(1));
  for (auto [voice, m] : {std::pair{root.voices[0], first}, std::pair{root.voices[1], second}}) {
    m->master = &master;
    root.addModuleToVoice(voice, m);
    m->createPlugsFromPinList();
    m->setupPlugBuffers();
  }
  root.setPatchContainer(&root);
  root.sortModules();
  master.attachMainContainer(&root);
  // The event goes to the container, not to a module, and carries program 5 at time 0, inside the
  // 32 samples processed next. Each module must log it exactly once.
  root.addEvent(master.eventPool().allocate(0, UET_PROG_CHANGE, 5));
  master.process(32);
  EXPECT_EQ(first->programs, std::vector<int32_t>{5});
  EXPECT_EQ(second->programs, std::vector<int32_t>{5});
  EXPECT_EQ(second->getVoiceId(), 1);
}

TEST_F(GraphTest, MessagesNameTheModule) {
  auto* m = add();
  EXPECT_EQ(m->getDebugPath(), u"tw_test::ug_test_copy");
  m->message(u"Something went wrong");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], u"tw_test::ug_test_copy : Something went wrong");
}

}  // namespace

namespace {

// Stands in for the module that drives the voice parameters and records only the active changes.
// The other two setters are empty, so calls to them leave no trace in the log.
class SetterLog : public ug_test_copy, public VoiceParameterSetter {
 public:
  ug_base* create() override { return new SetterLog; }
  void setVoiceActive(uint32_t time, int32_t voice, float active) override {
    calls.push_back({time, voice, active});
  }
  void setVoiceId(uint32_t, int32_t, int32_t) override {}
  void setVoiceGate(uint32_t, int32_t, float) override {}
  struct Call {
    uint32_t time;
    int32_t voice;
    float active;
  };
  std::vector<Call> calls;
};

TEST_F(GraphTest, DeactivateAndSuspendEventsEndAReleasedVoice) {
  auto* head = add();
  auto* setter = new SetterLog;
  setter->master = &master;
  root.addModule(setter);
  setter->createPlugsFromPinList();
  setter->setupPlugBuffers();
  root.parameterSetter = setter;
  Voice* voice = root.voices[0];
  // Only head is marked polyphonic, which makes it part of the voice; setter stays a shared module
  // and must outlast the suspension.
  head->flags |= UG_FLAG_POLYPHONIC;
  root.sortModules();
  master.attachMainContainer(&root);
  voice->releaseTime = Voice::kHeld;  // key still held: both events do nothing
  head->addEvent(master.eventPool().allocate(3, UET_DEACTIVATE_VOICE, 0, 0, 0, 0, voice));
  // Covers samples 0 to 7, so the event at 3 is handled here.
  master.process(8);
  EXPECT_TRUE(setter->calls.empty());
  EXPECT_EQ(voice->state, 1);

  // The release at 5 now lies before both events. The next 8 samples, 8 to 15, take in the
  // deactivation at 10 and then the suspension at 12.
  voice->releaseTime = 5;
  head->addEvent(master.eventPool().allocate(10, UET_DEACTIVATE_VOICE, 0, 0, 0, 0, voice));
  head->addEvent(master.eventPool().allocate(12, UET_SUSPEND, 0, 0, 0, 0, voice));
  master.process(8);
  // One call in total: the event sent while the key was held added none, and neither did the
  // suspension. The logged time is that of the event, 10, not the start of the block, 8.
  ASSERT_EQ(setter->calls.size(), 1u);
  EXPECT_EQ(setter->calls[0].time, 10u);
  EXPECT_EQ(setter->calls[0].active, 0.0f);
  EXPECT_EQ(voice->state, 0);
  EXPECT_TRUE(head->isSuspended());
  EXPECT_FALSE(setter->isSuspended());  // shared modules stay
}

}  // namespace
