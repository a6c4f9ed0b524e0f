// The patch manager: programs and their names, copying, owning and finding parameters, host
// controls, listeners and the host, iteration, and old records without an owner.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/notifier.h"
#include "patch/dsp_messages.h"
#include "patch/host_control.h"
#include "patch/patch_manager.h"
#include "patch/typed_patch_parameter.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/user_message.h"
#include "tests/support/patch_fakes.h"

namespace {

using patchfake::parameter_info;
using patchfake::PatchWorld;

// The flag floatParameter sets unless told otherwise. CreationTakesTheDescription leaves it out
// and expects isPersistent() to be false.
constexpr uint32_t kPersistent = 0x1000000;

// Writes container notifications into the same journal as the fake audio sink, listener and shell,
// so the order between these different receivers can be compared as one list.
class Observer : public Notifiable {
 public:
  void onNotify(Notifier*, int32_t code, intptr_t) override {
    if (journal) journal->push_back("container " + std::to_string(code));
  }
  // Not owned. While it is null, notifications are ignored.
  std::vector<std::string>* journal = nullptr;
};

// Text fields hold UTF-16 units without a terminator, so the length comes from the byte count: six
// bytes are three characters.
std::u16string text_of(const std::vector<uint8_t>& b) {
  return std::u16string(reinterpret_cast<const char16_t*>(b.data()), b.size() / 2);
}

class PatchManagerTest : public ::testing::Test {
 protected:
  // Both members refer into world, which works because members are initialised in the order of
  // their declaration and world stands before them.
  PatchManagerTest() : osc(world.addModule(u"Osc")), manager(*world.manager) {}
  // A float parameter named F and its id, with default 1 and the default range of 0 to 10. Asking
  // twice for the same owner and id gives the same parameter.
  PatchParameterFloat* floatParameter(objfake::FakeModule* owner, int32_t id,
                                      uint32_t flags = kPersistent) {
    return static_cast<PatchParameterFloat*>(manager.GetOrCreateParameter(
        owner, parameter_info(id, DT_FLOAT, text::wformat("F%d", id), u"1", flags)));
  }
  // Module types outlive the modules made of them.
  objfake::FakeModuleType filterType{u"Filter"};
  objfake::FakeModuleType sdkType{u"Ext"};
  PatchWorld world;
  objfake::FakeModule* osc;
  CPatchManager& manager;
};

// The order matters to the receivers: the audio side hears first, then the container, then the
// listeners, and the host last, when the stored state is already the new one.
TEST_F(PatchManagerTest, SetProgramRunsItsStepsInOrder) {
  auto* kept = floatParameter(osc, 0);
  // The 0x2 makes this parameter ignore program changes, so the journal must not mention it.
  auto* fixed = floatParameter(osc, 1, kPersistent | 0x2);
  // Stores into program 9 while program 0 is selected, and before the journal is connected, so it
  // leaves no entry.
  kept->setValue(9, 4.0f);
  auto* program = manager.GetHostControl(u"Program", true);
  std::vector<std::string> journal;
  Observer observer;
  observer.journal = &journal;
  world.root->subscribe(&observer);
  world.root->audioRunning = true;
  world.root->sink.journal = &journal;
  world.listener.journal = &journal;
  world.document.shell.journal = &journal;

  manager.SetProgram(9);
  const std::string k = std::to_string(kept->getHandle());
  const std::string h = std::to_string(program->getHandle());
  // The kept parameter sends two updates, for fields 0 and 15, and the "Program" control one. No
  // entry carries the handle of the fixed parameter.
  EXPECT_EQ(journal,
            (std::vector<std::string>{"send setp 9", "container 28", "update " + k + " field 0",
                                      "update " + k + " field 15", "update " + h + " field 0",
                                      "shell-program 9", "host-display"}));
  EXPECT_EQ(world.root->sink.messages[0].handle, world.root->getHandle());
  EXPECT_EQ(world.root->sink.messages[0].length(), 4);
  // 4 in the range of 0 to 10 is 0.4 normalised.
  EXPECT_EQ(kept->getNormalized(), 0.4f) << "the newly current value";
  // Its values are always taken from slot 0, whichever program is selected.
  EXPECT_EQ(fixed->effectiveProgram(), 0);
  // The observer is local to this test while the container lives on in the fixture, so it has to
  // be taken off before it is destroyed.
  world.root->unsubscribe(&observer);
}

// Only the message to the audio side depends on audio running. The two updates are those of the
// single parameter, for its fields 0 and 15.
TEST_F(PatchManagerTest, SetProgramWithoutAudioStillStoresAndTells) {
  floatParameter(osc, 0);
  manager.SetProgram(4);
  EXPECT_EQ(manager.GetProgram(), 4);
  EXPECT_TRUE(world.root->sink.messages.empty());
  EXPECT_EQ(world.listener.updates.size(), 2u);
  EXPECT_EQ(world.document.shell.currentProgram, 4);
  EXPECT_EQ(world.document.shell.displayUpdates, 1);
}

TEST_F(PatchManagerTest, ProgramNames) {
  struct Row {
    int32_t program;
    const char16_t* name;
  };
  // Without a stored name the text is made from the program number plus one, padded to three
  // places: 9 gives "Patch  10" and 999 gives "Patch 1000". -1 stands for the current program,
  // which is 0 here.
  for (const Row& r : {Row{0, u"Patch   1"}, Row{9, u"Patch  10"}, Row{127, u"Patch 128"},
                       Row{999, u"Patch 1000"}, Row{-1, u"Patch   1"}}) {
    EXPECT_EQ(manager.GetProgramName(r.program), r.name) << r.program;
  }
  manager.SetProgramName(u"Bass", 3);
  manager.SetProgramName(u"Far", 500);
  // -9 is stored under its own number. Only -1 means the current program, as the renaming of
  // program 0 to "Lead" below shows.
  manager.SetProgramName(u"Below", -9);
  EXPECT_EQ(manager.GetProgramName(3), u"Bass");
  EXPECT_EQ(manager.GetProgramName(500), u"Far");
  EXPECT_EQ(manager.GetProgramName(-9), u"Below");
  manager.SetProgramName(u"Lead", -1);
  EXPECT_EQ(manager.GetProgramName(0), u"Lead");

  auto* list = manager.GetHostControl(u"ProgramNamesList", true);
  CString expected;
  // The list counts from 1 and puts a comma behind every name, the last one too. Names stored for
  // 500 and -9 do not appear in it.
  for (int32_t p = 0; p < 128; ++p)
    expected += text::wformat("%d:", p + 1) + manager.GetProgramName(p) + u",";
  const CString value = text_of(list->getField(FT_VALUE, 0, -1));
  EXPECT_EQ(value, expected);
  EXPECT_EQ(value.substr(0, 30), u"1:Lead,2:Patch   2,3:Patch   3");
  EXPECT_NE(value.find(u",4:Bass,"), CString::npos);
  EXPECT_EQ(value.substr(value.size() - 14), u"128:Patch 128,");
}

// The list control shows all names and is refreshed by any renaming. The control for the current
// name, and the host, hear of it only when the current program is the one renamed.
TEST_F(PatchManagerTest, RenamingRefreshesTheRightControls) {
  auto* list = manager.GetHostControl(u"ProgramNamesList", true);
  auto* current = manager.GetHostControl(u"ProgramName", true);
  // Drops updates from the creation of the two controls, so that the counts below belong to the
  // renaming.
  world.listener.updates.clear();
  const int32_t displays = world.document.shell.displayUpdates;
  manager.SetProgramName(u"Other", 7);
  ASSERT_EQ(world.listener.updates.size(), 1u);
  EXPECT_EQ(world.listener.updates[0].handle, list->getHandle());
  EXPECT_EQ(world.document.shell.displayUpdates, displays)
      << "another program: the host is not called";
  world.listener.updates.clear();
  manager.SetProgramName(u"This", 0);
  ASSERT_EQ(world.listener.updates.size(), 2u);
  EXPECT_EQ(world.listener.updates[1].handle, current->getHandle());
  EXPECT_EQ(text_of(world.listener.updates[1].data), u"This");
  EXPECT_EQ(world.document.shell.displayUpdates, displays + 1);
}

// A bank chunk carries 128 names; the controls that show them, and the host, hear of the new
// names once per load, not once per name (the list control rebuilds all 128 names each time).
TEST_F(PatchManagerTest, LoadingABankAnnouncesItsNamesOnce) {
  auto* list = manager.GetHostControl(u"ProgramNamesList", true);
  auto* current = manager.GetHostControl(u"ProgramName", true);
  manager.SetProgramName(u"Zero", 0);
  manager.SetProgramName(u"Seven", 7);
  MemoryFile file;
  {
    // The archive goes out of scope before the bytes are detached from its file.
    CArchive ar(file, CArchive::store);
    manager.SaveChunk(ar, false);
  }
  const std::vector<uint8_t> bank = file.Detach();
  // Renames both programs after saving, so the old names can only come back from the bank.
  manager.SetProgramName(u"Other", 0);
  manager.SetProgramName(u"Other", 7);
  world.listener.updates.clear();
  const int32_t displays = world.document.shell.displayUpdates;
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    // Cut inside the names: the names read so far are still announced, once.
    MemoryFile in(std::vector<uint8_t>(bank.begin(), bank.begin() + (cut ? 200 : bank.size())));
    CArchive ar(in, CArchive::load);
    manager.LoadChunk(ar, false);
    EXPECT_EQ(manager.GetProgramName(0), u"Zero");
    if (!cut) {
      EXPECT_EQ(manager.GetProgramName(7), u"Seven");
    }
    int32_t listUpdates = 0, currentUpdates = 0;
    for (const auto& u : world.listener.updates) {
      // Each comparison adds 0 or 1, which counts the updates for one control.
      listUpdates += u.handle == list->getHandle();
      currentUpdates += u.handle == current->getHandle();
    }
    EXPECT_EQ(listUpdates, 1);
    EXPECT_EQ(currentUpdates, 1);
    // One for the current program's new name, one at the end of the load.
    EXPECT_EQ(world.document.shell.displayUpdates, displays + 2);
    // Puts both counts back to where they were, so the second round is held to the same numbers as
    // the first.
    world.listener.updates.clear();
    world.document.shell.displayUpdates = displays;
  }
}

// The source is not an argument: it is the selected program, here 2. The two arguments are the
// first and last target, both included, so 5, 6 and 7 change while 4 and 8 keep the default 1.
TEST_F(PatchManagerTest, CopyProgramCopiesTheCurrentValues) {
  auto* a = floatParameter(osc, 0);
  auto* b = floatParameter(osc, 1);
  manager.SetProgram(2);
  a->setValue(2, 3.0f);
  b->setValue(2, 4.0f);
  manager.CopyProgram(5, 7);
  for (int32_t p : {5, 6, 7}) {
    EXPECT_EQ(a->getValue(0, p), 3.0f);
    EXPECT_EQ(b->getValue(0, p), 4.0f);
  }
  EXPECT_EQ(a->getValue(0, 8), 1.0f);
  EXPECT_EQ(a->getValue(0, 4), 1.0f);
}

// A parameter is identified by its owner together with its id. The id alone is not unique, since
// each module numbers its own parameters.
TEST_F(PatchManagerTest, ParametersAreFoundByOwnerAndId) {
  auto* env = world.addModule(u"Env");
  auto* a = floatParameter(osc, 0);
  auto* b = floatParameter(env, 0);
  EXPECT_NE(a, b) << "two modules with the same parameter id stay apart";
  EXPECT_EQ(manager.FindParameter(osc, 0), a);
  EXPECT_EQ(manager.FindParameter(env, 0), b);
  EXPECT_EQ(floatParameter(osc, 0), a) << "asking again finds the same parameter";
  EXPECT_EQ(manager.parameterCount(), 2);
  EXPECT_EQ(manager.FindParameter(osc, 1), nullptr);

  // A fresh parameter has the id -1. It does belong to osc, yet looking for -1 must not find it,
  // because that id means none was given.
  auto legacy = std::make_unique<PatchParameterFloat>();
  legacy->setOwner(osc);  // parameter id -1
  manager.AddParameter(std::move(legacy));
  EXPECT_EQ(manager.FindParameter(osc, -1), nullptr) << "a negative id finds nothing";
}

TEST_F(PatchManagerTest, CreationTakesTheDescription) {
  // The flags must arrive as private, polyphonic, polyphonic gate and ignoring program changes.
  // The persistent flag is missing, and such a parameter gets one slot where others get 128.
  auto* p = manager.GetOrCreateParameter(
      osc, parameter_info(3, DT_ENUM, u"Wave", u"2", 0x20000 | 0x400000 | 0x800000 | 0x2,
                          u"Sine,Saw,Square"));
  auto* e = dynamic_cast<PatchParameterEnum*>(p);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getName(), u"Wave");
  EXPECT_TRUE(e->isPrivate());
  EXPECT_FALSE(e->isPersistent());
  EXPECT_TRUE(e->isPolyphonic());
  EXPECT_TRUE(e->isPolyphonicGate());
  EXPECT_TRUE(e->ignoresProgramChange());
  EXPECT_EQ(e->voiceCount(), 128);
  EXPECT_EQ(e->slotCount(), 1);
  // The default is stored for each voice up to the last. As an item index, 2 is the third entry,
  // "Square".
  EXPECT_EQ(e->getValue(127, 0), 2);
  EXPECT_EQ(e->metadata().getEnumList(), u"Sine,Saw,Square");
  EXPECT_EQ(e->getValueText(), u"Square");
  EXPECT_TRUE(manager.CollectVstParameters().empty())
      << "private parameters stay out of the host's list";

  sdkType.kind = 1;
  auto* ext = world.addModule(u"Ext", nullptr, &sdkType);
  // The last text of the description depends on the type: a list of items for an enum, a file
  // extension for a text parameter.
  auto* t = manager.GetOrCreateParameter(
      ext, parameter_info(0, DT_STRING, u"File", u"a.wav", kPersistent, u"wav"));
  EXPECT_TRUE(t->ownerIsSdk1());
  EXPECT_EQ(static_cast<PatchParameterText*>(t)->metadata().getFileExtension(), u"wav");
  // Only this parameter is listed, although the manager also holds the private enum.
  EXPECT_EQ(manager.CollectVstParameters(), std::vector<PatchParameter_base*>{t});
}

// Modules and parameters share one registry of handles, so a parameter may clash with a module as
// well as with another parameter.
TEST_F(PatchManagerTest, HandlesStayUnique) {
  auto* a = floatParameter(osc, 0);
  // A parameter arriving with a handle that another object holds gets a new one.
  auto clash = std::make_unique<PatchParameterFloat>();
  clash->setOwner(osc);
  clash->setParameterId(5);
  clash->setHandle(osc->getHandle());
  // Kept before the move. The manager owns the parameter from then on and the pointer stays good
  // until it is removed.
  PatchParameter_base* raw = clash.get();
  manager.AddParameter(std::move(clash));
  EXPECT_NE(raw->getHandle(), osc->getHandle());
  EXPECT_EQ(world.document.registry.find(raw->getHandle()), raw);
  EXPECT_EQ(world.document.registry.find(osc->getHandle()), osc);

  // Entering every parameter keeps stored handles unless they clash.
  HandleRegistry fresh;
  // The module goes in first and thereby claims its handle, as the parameters are entered into a
  // registry that is already in use.
  fresh.add(osc);
  const int32_t kept = a->getHandle();
  manager.EnumerateParameters(fresh);
  EXPECT_EQ(fresh.find(kept), a);
  EXPECT_EQ(fresh.find(raw->getHandle()), raw);

  // Removal takes the parameters out of the registry.
  const int32_t h = a->getHandle();
  manager.RemoveParameters(osc, 0);
  EXPECT_EQ(world.document.registry.find(h), nullptr);
  EXPECT_EQ(manager.FindParameter(osc, 0), nullptr);
  EXPECT_EQ(manager.parameterCount(), 1);
  // With -1 in place of an id, all parameters of the owner go, here the one with id 5 that is
  // left.
  manager.RemoveParameters(osc, -1);
  EXPECT_EQ(manager.parameterCount(), 0);
}

// Listeners hear every change, whereas the host is told only about parameters that have an index
// in its list.
TEST_F(PatchManagerTest, ListenersAndTheHost) {
  auto* p = floatParameter(osc, 0);
  patchfake::Listener second;
  manager.addClient(&second);
  p->setHostParameterIndex(3);
  p->setNormalized(0.5f);
  EXPECT_FALSE(second.updates.empty());
  ASSERT_FALSE(world.document.shell.automated.empty());
  // The host gets its own index and the normalised value, not the handle or the real value.
  EXPECT_EQ(world.document.shell.automated.back(), (std::pair<int32_t, float>{3, 0.5f}));
  // Needed before the end of the test in any case, since the listener is local and the manager
  // outlives it.
  manager.removeClient(&second);
  second.updates.clear();
  p->setNormalized(0.25f);
  EXPECT_TRUE(second.updates.empty());
  // A parameter outside the host's list is never passed to the host.
  auto* q = floatParameter(osc, 1);
  const size_t before = world.document.shell.automated.size();
  q->setNormalized(0.5f);
  EXPECT_EQ(world.document.shell.automated.size(), before);
}

TEST_F(PatchManagerTest, PanelAccessByHandleAndIterator) {
  auto* sub = world.addContainer(u"Sub");
  auto* env = world.addModule(u"Env", sub);
  auto* a = floatParameter(osc, 0);
  auto* b = floatParameter(env, 0);
  auto* c = floatParameter(env, 1);
  IGuiHostParameter* view = nullptr;
  manager.getParameter(b->getHandle(), &view);
  EXPECT_EQ(PatchParameter_base::fromGuiHostParameter(view), b);
  // The pointer still holds the result of the previous call, so a null here shows that a failed
  // search clears it.
  manager.getParameter(osc->getHandle(), &view);
  EXPECT_EQ(view, nullptr) << "a module is no parameter";

  // Walks the parameters below a handle in the way a panel does: first, then current and next
  // until isDone reports the end. The end is tested before the first access, which makes an empty
  // result possible.
  auto visit = [&](int32_t handle) {
    std::vector<PatchParameter_base*> seen;
    IGuiHostParameterIterator* it = nullptr;
    manager.createParameterIterator(handle, &it);
    bool done = false;
    for (it->first(), it->isDone(&done); !done; it->next(), it->isDone(&done)) {
      IGuiHostParameter* current = nullptr;
      it->current(&current);
      seen.push_back(PatchParameter_base::fromGuiHostParameter(current));
    }
    // The caller has to give the iterator back. The parameters collected belong to the manager and
    // stay good.
    it->release();
    return seen;
  };
  EXPECT_EQ(visit(env->getHandle()), (std::vector<PatchParameter_base*>{b, c}));
  // The handle of a container covers the modules inside it. Sub has no parameters of its own and
  // gives the two of Env, the root gives all three, and an unknown handle gives an empty walk.
  EXPECT_EQ(visit(sub->getHandle()), (std::vector<PatchParameter_base*>{b, c}));
  EXPECT_EQ(visit(osc->getHandle()), std::vector<PatchParameter_base*>{a});
  EXPECT_EQ(visit(world.root->getHandle()).size(), 3u);
  EXPECT_TRUE(visit(123456).empty());
}

TEST_F(PatchManagerTest, OldRecordsAreAdoptedByTheirModule) {
  // A module type whose pin 2 is bound to parameter 4.
  objfake::FakeModuleType& type = filterType;
  InterfaceObject* pin = type.addPin(2, u"Cutoff", DR_IN, DT_FLOAT, PF_PARAMETER);
  pin->setParameterIdField(4);
  type.addPin(3, u"Res", DR_IN, DT_FLOAT);
  auto* filter = world.addModule(u"Filter", nullptr, &type);

  // Records older than 111000 name the pin, not the owner (filed under no owner).
  auto byPin = std::make_unique<PatchParameterFloat>();
  // Only the pin links this record to the module, since it has neither an owner nor a parameter
  // id.
  byPin->setPlug(filter->plugNamed(u"Cutoff"));
  byPin->setName(u"Cutoff");
  PatchParameter_base* old = byPin.get();
  manager.AddParameter(std::move(byPin));
  auto byName = std::make_unique<PatchParameterFloat>();
  byName->setPlug(filter->plugNamed(u"Res"));
  byName->setName(u"Resonance");
  PatchParameter_base* oldByName = byName.get();
  manager.AddParameter(std::move(byName));
  ASSERT_EQ(manager.parameterCount(), 2);

  // The module's set-up asks for its parameters: the old records are taken, none is duplicated.
  auto* p = manager.GetOrCreateParameter(filter, parameter_info(4, DT_FLOAT, u"Cutoff", u"3"));
  auto* q = manager.GetOrCreateParameter(filter, parameter_info(5, DT_FLOAT, u"Resonance", u"0.5"));
  EXPECT_EQ(p, old);
  EXPECT_EQ(q, oldByName);
  EXPECT_EQ(manager.parameterCount(), 2);
  EXPECT_EQ(p->getOwner(), filter);
  EXPECT_EQ(p->getParameterId(), 4);
  EXPECT_EQ(manager.FindParameter(filter, 4), p);
  EXPECT_EQ(manager.FindParameter(filter, 5), q);
  // The records had no values, so every program starts from the default in the description, 3.
  EXPECT_EQ(static_cast<PatchParameterFloat*>(p)->getValue(0, 100), 3.0f)
      << "storage from the description's default";
  EXPECT_EQ(manager.GetOrCreateParameter(filter, parameter_info(4, DT_FLOAT, u"Cutoff")), p);
  // Another module's set-up does not take them.
  auto* other = world.addModule(u"Other", nullptr, &type);
  // The other module has the same type, id and name. Ownership is what keeps the adopted record
  // out of its reach.
  EXPECT_NE(manager.GetOrCreateParameter(other, parameter_info(4, DT_FLOAT, u"Cutoff")), p);
}

// ---- host controls ----

TEST_F(PatchManagerTest, HostControlsAreMadeOncePerName) {
  user_message::Capture messages;
  auto* program = manager.GetHostControl(u"Program", true);
  ASSERT_NE(program, nullptr);
  // With true a missing control is created, with false it is only looked up, so "ProgramName"
  // gives null further down.
  EXPECT_EQ(manager.GetHostControl(u"Program", true), program);
  EXPECT_EQ(manager.GetHostControl(u"Program", false), program);
  EXPECT_EQ(program->getName(), u"Program");
  EXPECT_EQ(program->getHostControlName(), u"Program");
  EXPECT_EQ(program->getOwner(), world.root.get());
  EXPECT_TRUE(program->isPrivate());
  EXPECT_FALSE(program->isPersistent());
  EXPECT_EQ(world.document.registry.find(program->getHandle()), program);
  EXPECT_EQ(manager.GetHostControl(u"ProgramName", false), nullptr);
  // This placeholder and the empty name mean that no control is wanted, so both give null without
  // a message.
  EXPECT_EQ(manager.GetHostControl(u"XXXXXXXXXX", true), nullptr);
  EXPECT_EQ(manager.GetHostControl(u"", true), nullptr);
  EXPECT_TRUE(messages.texts().empty());
  // Names are compared with their case. A wrong one is reported to the user once and adds no
  // parameter.
  EXPECT_EQ(manager.GetHostControl(u"program", true), nullptr);
  ASSERT_EQ(messages.messages().size(), 1u);
  EXPECT_EQ(messages.messages()[0].text,
            u"ERROR. module XML: parameter id 'program' unknown HOST CONTROL.");
  EXPECT_EQ(messages.messages()[0].type, user_message::Type::error);
  EXPECT_EQ(manager.parameterCount(), 1);
  EXPECT_TRUE(manager.CollectVstParameters().empty());
}

// These controls come from GetHostControl but are ordinary parameters: they have a counterpart on
// the audio side and isHostControl() is false. The table also holds the two velocity names and the
// pedal, whose parameter name differs from the one asked for.
TEST_F(PatchManagerTest, VoiceValueControls) {
  struct Row {
    const char16_t* name;
    const char16_t* parameterName;
    bool polyphonic, gate, isInt;
    float minimum, maximum;
    int32_t automation;
  };
  const Row rows[] = {
      {u"Voice/Trigger", u"Voice/Trigger", true, false, false, 0, 10, 0x18000000},
      {u"Voice/Gate", u"Voice/Gate", true, true, false, 0, 10, 0x14000000},
      {u"Voice/Pitch", u"Voice/Pitch", true, false, false, 0, 10, 0x07000000},
      {u"Voice/VelocityKeyOn", u"Voice/VelOn", true, false, false, 0, 10, 0x15000000},
      {u"Voice/VelocityKeyOff", u"Voice/VelOff", true, false, false, 0, 10, 0x16000000},
      {u"Voice/Aftertouch", u"Voice/Aftertouch", true, false, false, 0, 10, 0x17000000},
      {u"Voice/VirtualVoiceId", u"Voice/VirtualVoiceId", true, true, true, 0, 10, 0x1B000000},
      {u"Voice/Active", u"Voice/Active", true, false, false, 0, 10, 0x19000000},
      {u"Bender", u"Bender", false, false, false, -1, 1, 0x06000000},
      {u"HoldPedal", u"Hold Pedal", false, false, false, 0, 10, 0x02000040},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(text::to_utf8(r.name));
    PatchParameter_base* p = manager.GetHostControl(r.name, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), r.parameterName);
    EXPECT_EQ(p->isPolyphonic(), r.polyphonic);
    EXPECT_EQ(p->isPolyphonicGate(), r.gate);
    EXPECT_EQ(p->getAutomationId(), r.automation);
    // A polyphonic control keeps one value for each of the 128 voices, the others a single one.
    EXPECT_EQ(p->voiceCount(), r.polyphonic ? 128 : 1);
    EXPECT_TRUE(p->needsDspParameter());
    EXPECT_FALSE(p->isHostControl());
    // The voice id is the only whole-number control in the table. The rest must be float
    // parameters.
    if (r.isInt) {
      auto* i = dynamic_cast<PatchParameterInt*>(p);
      ASSERT_NE(i, nullptr);
      EXPECT_EQ(i->metadata().maximum, static_cast<int>(r.maximum));
    } else {
      auto* f = dynamic_cast<PatchParameterFloat*>(p);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->metadata().minimum, r.minimum);
      EXPECT_EQ(f->metadata().maximum, r.maximum);
    }
  }
}

TEST_F(PatchManagerTest, ProgramControlSelectsPrograms) {
  auto* program = manager.GetHostControl(u"Program", true);
  // The normalised value is held to 0 to 1, multiplied by the last program, 127, and cut to a
  // whole number: 0.5 gives 63.5 and so program 63.
  for (auto [x, expected] : {std::pair{1.0f, 127}, std::pair{0.5f, 63}, std::pair{0.0f, 0},
                             std::pair{3.0f, 127}, std::pair{-1.0f, 0}}) {
    program->setNormalized(x);
    EXPECT_EQ(manager.GetProgram(), expected) << x;
    int32_t v = -1;
    std::memcpy(&v, program->getField(FT_VALUE, 0, -1).data(), 4);
    EXPECT_EQ(v, expected);
  }
  const int32_t five = 5;
  world.listener.updates.clear();
  // A raw write is the program number itself, without scaling. Program -1 addresses the control's
  // single value.
  program->setField(FT_VALUE, &five, 4, 0, -1);
  EXPECT_EQ(manager.GetProgram(), 5);
  EXPECT_EQ(world.document.shell.currentProgram, 5);
  ASSERT_FALSE(world.listener.updates.empty());
  EXPECT_EQ(world.listener.updates[0].handle, program->getHandle())
      << "the control tells its listeners";
  EXPECT_EQ(program->getFieldSize(FT_VALUE, 0, -1), 4);
  // The name of the current program through its control.
  auto* name = manager.GetHostControl(u"ProgramName", true);
  const std::u16string text = u"Pad";
  // Six bytes are the three characters of "Pad" without a terminator. The name goes to program 5
  // because that is the one selected just above.
  name->setField(FT_VALUE, text.data(), 6, 0, -1);
  EXPECT_EQ(manager.GetProgramName(5), u"Pad");
  EXPECT_EQ(text_of(name->getField(FT_VALUE, 0, -1)), u"Pad");
  EXPECT_EQ(name->getFieldSize(FT_VALUE, 0, -1), 6);
}

// A plug-in that shows the host 8 programs is never on program 8 or above, whichever way the
// program comes: selected, reported by the audio side, or written to the "Program" control (as a
// number, or normalised as an assigned controller moves it). Nothing is sent, stored or told
// but the program there is, to the listeners of the control that was written; the program list
// offers the 8.
TEST_F(PatchManagerTest, ProgramsStayWithinThoseTheHostSees) {
  auto* kept = floatParameter(osc, 0);
  kept->setValue(7, 3.0f);
  auto* program = manager.GetHostControl(u"Program", true);
  auto* list = manager.GetHostControl(u"ProgramNamesList", true);
  world.document.shell.programCount = 8;
  world.root->audioRunning = true;
  // Starts from the last permitted program. Everything recorded up to here is then dropped, so
  // what follows must leave the record of messages and host calls empty.
  manager.SetProgram(7);
  world.root->sink.messages.clear();
  world.listener.updates.clear();
  const int32_t displays = world.document.shell.displayUpdates;

  // Numbers out of range are ignored and not moved to the nearest program: -1 would otherwise end
  // at program 0.
  manager.SetProgram(8);
  manager.SetProgram(127);
  manager.SetProgram(-1);
  manager.FollowAudioProgram(8, 0);
  manager.FollowAudioProgram(100, 1);
  // The full travel now covers 8 programs, so 1.0 means program 7, which is already selected.
  program->setNormalized(1.0f);
  for (const int32_t typed : {8, 9, 127, 128, -3}) program->setField(FT_VALUE, &typed, 4, 0, -1);
  EXPECT_EQ(manager.GetProgram(), 7);
  EXPECT_EQ(world.document.shell.currentProgram, 7);
  EXPECT_EQ(world.document.shell.displayUpdates, displays);
  EXPECT_TRUE(world.root->sink.messages.empty()) << "the audio side hears nothing";
  EXPECT_EQ(kept->getNormalized(), 0.3f);
  // One normalised write and five numbers make six. Each is answered with the program there is, so
  // that a panel showing the number just typed returns to the true one.
  ASSERT_EQ(world.listener.updates.size(), 6u) << "one for each write to the control";
  for (const auto& u : world.listener.updates) {
    EXPECT_EQ(u.handle, program->getHandle());
    int32_t told = -1;
    ASSERT_EQ(u.data.size(), 4u);
    std::memcpy(&told, u.data.data(), 4);
    EXPECT_EQ(told, 7) << "the program there is";
  }
  const CString names = text_of(list->getField(FT_VALUE, 0, -1));
  EXPECT_EQ(names.substr(0, 20), u"1:Patch   1,2:Patch ");
  EXPECT_EQ(names.substr(names.size() - 12), u"8:Patch   8,");
  // The list must follow the number of programs the host sees; a ninth entry would offer a program
  // that cannot be selected.
  EXPECT_EQ(names.find(u"9:"), CString::npos);

  // The last program the host sees, and the first, are selected as before.
  const int32_t zero = 0;
  program->setField(FT_VALUE, &zero, 4, 0, -1);
  EXPECT_EQ(manager.GetProgram(), 0);
  manager.SetProgram(7);
  EXPECT_EQ(manager.GetProgram(), 7);
  EXPECT_EQ(world.document.shell.currentProgram, 7);
  EXPECT_EQ(kept->getNormalized(), 0.3f);
}

// Writing one of these controls acts on the manager or the container: channel and voice mode are
// stored and sent to the audio side, while a command is carried out once and not kept.
TEST_F(PatchManagerTest, ChannelModeAndCommands) {
  world.root->audioRunning = true;
  auto* channel = manager.GetHostControl(u"MidiChannelIn", true);
  auto* mode = manager.GetHostControl(u"VoiceAllocationMode", true);
  auto* commands = manager.GetHostControl(u"PatchCommands", true);
  EXPECT_EQ(channel->getName(), u"Midi Channel In");
  const int32_t seven = 7;
  channel->setField(FT_VALUE, &seven, 4, 0, -1);
  EXPECT_EQ(manager.GetMidiChannel(), 7);
  mode->setField(FT_VALUE, &seven, 4, 0, -1);
  EXPECT_EQ(manager.GetVoiceAllocationMode(), 7);
  const auto setc = world.root->sink.withId(patch_msg::setc);
  const auto mono = world.root->sink.withId(patch_msg::mono);
  ASSERT_EQ(setc.size(), 1u);
  ASSERT_EQ(mono.size(), 1u);
  // The message is addressed to the container by its handle and carries the number as its four
  // bytes of data.
  EXPECT_EQ(setc[0].handle, world.root->getHandle());
  EXPECT_EQ(setc[0].length(), 4);
  EXPECT_EQ(setc[0].intAt(0), 7);
  EXPECT_EQ(mono[0].intAt(0), 7);

  const int32_t three = 3;
  // The item list below starts at 1 with "Copy Patch", so 3 is "Save Inst". The container gets the
  // number as it is.
  commands->setField(FT_VALUE, &three, 4, 0, -1);
  EXPECT_EQ(world.root->commands, std::vector<int32_t>{3});
  int32_t v = -1;
  std::memcpy(&v, commands->getField(FT_VALUE, 0, -1).data(), 4);
  EXPECT_EQ(v, 0) << "a one-shot command reads 0";
  EXPECT_EQ(text_of(commands->getField(FT_ENUM_LIST, 0, -1)),
            u"Copy Patch=1,Load Inst,Save Inst,Load Bank,Save Bank");

  // The twin reports a channel: applied without being sent back.
  world.root->sink.messages.clear();
  // Laid out as the control reads it: one byte, two integers that form the 64-bit version, then
  // the new value, 2. Leaving out either half of the version would make the value be read from the
  // wrong place.
  MessagePayload from;
  from.writeByte(0);
  from.writeInt(0);  // host version (64 bits)
  from.writeInt(0);
  from.writeInt(2);
  channel->receiveFromDsp(patch_msg::ppc, from.data(), from.size());
  EXPECT_EQ(manager.GetMidiChannel(), 2);
  EXPECT_EQ(world.root->sink.withId(patch_msg::setc).size(), 1u)
      << "the container message still goes";
}

}  // namespace
