// What a host hears while a user works the editor, driven with XTest on the program's private
// Xvfb as a user drives it: a knob drag, a value typed into a field and a choice from a list each
// come between audioMasterBeginEdit and audioMasterEndEdit of their parameter (hosts write touch
// automation between them), once per gesture; a control whose parameter the host does not see
// sends nothing. And the host's own restoring of a session (a chunk, a program) asks for no
// display update (a host marks its session modified at that call), while a program chosen on
// the panel or by MIDI still asks for one. Neither the panel's program step nor MIDI ever
// selects a program the host does not see.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <X11/keysym.h>

#include "core/container.h"
#include "gui/bmp_ctrl3.h"
#include "gui/my_combo_box.h"
#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "gui/skin_bundle.h"
#include "gui_modules/ui_text_entry3.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/ui/drop_down_list.h"
#include "platform/ui/x11_backend.h"
#include "tests/vst/shell_fixture.h"
#include "tools/project_writer/project_builder.h"
#include "tools/twdemo/demo_project.h"
#include "tools/twskin/skin_art.h"
#include "vst/tw_view.h"
#include "vst/tw_vst_editor.h"
// Xlib last (its macros).
#include "tests/platform/x11/x11_panel.h"

using namespace vsttest;
using tw_test::ContainerBuilder;
using tw_test::ProjectBuilder;
using x11test::HostSide;

namespace {

void* parent_window(::Window w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }

template <class T>
void find_all(CVisualOb* o, std::vector<T*>& out) {
  if (auto* t = dynamic_cast<T*>(o)) out.push_back(t);
  for (CVisualOb* c : o->Children()) find_all(c, out);
}

// A thread of the host's own that makes the calls it is given, one at a time (as a host that
// drives the editor from its X11 thread does).
class HostThread {
 public:
  HostThread() : thread_([this] { serve(); }) {}
  ~HostThread() {
    run(nullptr);
    thread_.join();
  }
  // Returns once the thread has made the call (null: the thread ends).
  void run(const std::function<void()>& call) {
    std::unique_lock<std::mutex> lock(mutex_);
    call_ = call ? &call : nullptr;
    pending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !pending_; });
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void serve() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return pending_; });
      const std::function<void()>* call = call_;
      if (call) (*call)();
      pending_ = false;
      changed_.notify_all();
      if (!call) return;
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* call_ = nullptr;
  bool pending_ = false;
  std::thread thread_;
};

class HostTouchTest : public ShellTest {
 protected:
  bool needServer() {
    if (tw_test::private_x_server()) return true;
    problem_ = tw_test::x_server_problem();
    return false;
  }
  static tw_vst_editor& editor(Effect& e) { return *shell(e).editor(); }

  // Opens the editor in a parent window of the test's own connection, at (40, 30).
  void open(Effect& e, int32_t width, int32_t height) {
    screen_ = std::make_unique<HostSide>(ui::Rect{40, 30, 40 + width, 30 + height});
    intptr_t opened = 0;
    onDriver(
        [&] { opened = e.dispatch(vst::effEditOpen, 0, 0, parent_window(screen_->parent())); });
    ASSERT_EQ(opened, 1);
    settle(e);
    {
      // Never a double click with an earlier press (the clock is the real one).
      PanelScope scope;
      CVisualOb::SetLastPressTime(editor(e).display()->nowMs() - 100000);
    }
    window_ = ::Window(ui::x11WindowOf(*editor(e).view()->GetWnd()));
    ASSERT_NE(window_, 0u);
  }
  // The server has handled what the test sent, the editor has read it, and the host's editor
  // idle has run.
  void settle(Effect& e) {
    XSync(screen_->dpy(), False);
    onDriver([&] {
      if (ui::Display* d = editor(e).display()) ui::x11Sync(*d);
      e.dispatch(vst::effEditIdle);
      if (ui::Display* d = editor(e).display()) ui::x11Sync(*d);
    });
  }
  // The host's editor calls: on the test's thread (which made the instance), or on `driver_`.
  void onDriver(const std::function<void()>& call) {
    if (driver_) {
      driver_->run(call);
    } else {
      call();
    }
  }
  ui::Point at(ui::Point client) { return screen_->rootPoint(window_, client); }
  // A panel object's centre in the editor window's coordinates.
  static ui::Point centre(CVisualOb* o) {
    PanelScope scope;
    const ui::Rect r = o->GetRectInWindow();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  // The host's calls of the automation family since the last clearCalls, in order.
  std::vector<std::string> touchCalls() {
    std::vector<std::string> out;
    for (const TestHost::Call& c : host.callsCopy()) {
      const std::string index = " " + std::to_string(c.index);
      if (c.opcode == vst::audioMasterBeginEdit) out.push_back("begin" + index);
      if (c.opcode == vst::audioMasterAutomate) out.push_back("automate" + index);
      if (c.opcode == vst::audioMasterEndEdit) out.push_back("end" + index);
    }
    return out;
  }

  std::unique_ptr<HostSide> screen_;
  ::Window window_ = 0;
  std::string problem_;
  HostThread* driver_ = nullptr;
};

#define NEEDS_X_SERVER() \
  if (!needServer()) GTEST_SKIP() << problem_

using Calls = std::vector<std::string>;

}  // namespace

// The demo: "Volume" (host parameter 4) dragged, then "Attack" (host parameter 0) typed into its
// value box.
TEST_F(HostTouchTest, ADragAndATypedValueAreEachOneBracketedGesture) {
  NEEDS_X_SERVER();
  Effect e = make(demo::demo_project_bytes({}));
  ASSERT_TRUE(e);
  ASSERT_EQ(e.text(vst::effGetParamName, 0), "Attack");
  ASSERT_EQ(e.text(vst::effGetParamName, 4), "Volume");
  open(e, 480, 300);

  // The knob's face is the fifth in the row: down 40 pixels in steps of 10, four changes.
  host.clearCalls();
  const ui::Point knob{382, 102};
  screen_->moveTo(at(knob));
  screen_->button(1, true);
  settle(e);
  EXPECT_EQ(touchCalls(), Calls{}) << "a press changes nothing yet";
  for (int32_t dy = 10; dy <= 40; dy += 10) {
    screen_->moveTo(at({knob.x, knob.y + dy}));
    settle(e);
  }
  EXPECT_EQ(touchCalls(),
            (Calls{"begin 4", "automate 4", "automate 4", "automate 4", "automate 4"}))
      << "the gesture goes on while the button is held";
  screen_->button(1, false);
  settle(e);
  EXPECT_EQ(touchCalls(),
            (Calls{"begin 4", "automate 4", "automate 4", "automate 4", "automate 4", "end 4"}));
  // Moving the mouse afterwards is no gesture.
  host.clearCalls();
  screen_->moveTo(at({knob.x + 30, knob.y + 60}));
  settle(e);
  EXPECT_EQ(touchCalls(), Calls{});

  // "Attack" typed: its value box takes the keyboard, the text is replaced, Enter writes it.
  std::vector<CMyEdit*> boxes;
  {
    PanelScope scope;
    find_all(static_cast<CVisualOb*>(editor(e).view()), boxes);
  }
  CMyEdit* attack = nullptr;
  for (CMyEdit* b : boxes)
    if (auto* m = dynamic_cast<CUG*>(b->watched()); m && m->GetTitle() == u"Attack") attack = b;
  ASSERT_NE(attack, nullptr);
  host.clearCalls();
  screen_->click(at(centre(attack)));
  screen_->key(XK_Control_L, true);
  screen_->tap(XK_a);
  screen_->key(XK_Control_L, false);
  for (unsigned long k : {XK_2, XK_period, XK_5}) screen_->tap(k);
  settle(e);
  EXPECT_EQ(touchCalls(), Calls{}) << "nothing is written while typing";
  screen_->tap(XK_Return);
  settle(e);
  EXPECT_EQ(touchCalls(), (Calls{"begin 0", "automate 0", "end 0"}));
  EXPECT_FLOAT_EQ(e->getParameter(e.get(), 0), 0.25f);

  // A host that closes the editor during a drag hears the end at the close: the release never
  // reaches the plug-in.
  host.clearCalls();
  screen_->moveTo(at(knob));
  screen_->button(1, true);
  settle(e);
  screen_->moveTo(at({knob.x, knob.y - 10}));
  settle(e);
  e.dispatch(vst::effEditClose);
  EXPECT_EQ(touchCalls(), (Calls{"begin 4", "automate 4", "end 4"}));
  screen_->button(1, false);
}

// A host that drives the editor from a thread of its own (its X11 thread: editor open, idle and
// close), while the thread that made the instance makes no call: the user's drag reaches the
// host on that thread, within the editor idle call that handled it, bracketed as ever.
TEST_F(HostTouchTest, AnEditorDrivenFromAHostThreadIsHeardInItsCalls) {
  NEEDS_X_SERVER();
  Effect e = make(demo::demo_project_bytes({}));
  ASSERT_TRUE(e);
  HostThread x11;
  driver_ = &x11;
  open(e, 480, 300);
  const ui::Point knob{382, 102};
  for (int gesture = 0; gesture < 2; ++gesture) {
    SCOPED_TRACE("gesture " + std::to_string(gesture));
    host.clearCalls();
    screen_->moveTo(at(knob));
    screen_->button(1, true);
    settle(e);
    screen_->moveTo(at({knob.x, knob.y + (gesture ? -20 : 20)}));
    settle(e);
    EXPECT_EQ(touchCalls(), (Calls{"begin 4", "automate 4"})) << "heard during the drag";
    screen_->button(1, false);
    settle(e);
    EXPECT_EQ(touchCalls(), (Calls{"begin 4", "automate 4", "end 4"}));
    for (const TestHost::Call& c : host.callsCopy())
      EXPECT_EQ(c.thread, x11.id()) << "opcode " << c.opcode << " off the editor's thread";
  }
  onDriver([&] { e.dispatch(vst::effEditClose); });
  driver_ = nullptr;
}

// A "List Entry" whose choice the host sees, and a knob whose parameter it does not.
TEST_F(HostTouchTest, AListChoiceIsOneGestureAndAHiddenParameterSendsNothing) {
  NEEDS_X_SERVER();
  Effect e = make([](ProjectBuilder& b) {
    b.header().panelWidth = 300;
    b.header().panelHeight = 200;
    b.skins().AddSkin(skin_from_files(&b.skins(), u"default", skinart::draw_default_skin()));
    ContainerBuilder& c = b.container(u"Lists");
    CUG* list = c.module(u"List Entry", u"Wave");
    c.set(list, u"Appearance", u"0");
    list->SetPlacement(kPanelView, {20, 20, 140, 50});
    CUG* osc = c.module(u"Oscillator", u"Osc");
    c.connect(list, u"Choice", osc, u"Waveform");
    c.output(osc, u"Audio Out");
    CUG* hidden = c.module(u"Slider", u"Hidden");
    c.set(hidden, u"Appearance", u"3");
    hidden->SetPlacement(kPanelView, {180, 20, 260, 120});
    c.module(u"TW Patch Automator");
    c.programs(0, {{0, u"One"}});
    c.listParameter(list, 0, u"Wave", u"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise",
                    {1});
    c.meterParameter(hidden, 0, u"Hidden");
  });
  ASSERT_TRUE(e);
  ASSERT_EQ(e->numParams, 1) << "the list's choice only";
  open(e, 300, 200);
  std::vector<CMyCombobox*> combos;
  {
    PanelScope scope;
    find_all(static_cast<CVisualOb*>(editor(e).view()), combos);
  }
  ASSERT_EQ(combos.size(), 1u);
  CMyCombobox* combo = combos[0];
  EXPECT_EQ(e.text(vst::effGetParamDisplay, 0), "Saw");

  // A click drops the list (nothing changes), a click on its third entry chooses it.
  host.clearCalls();
  screen_->click(at(centre(combo)));
  settle(e);
  ASSERT_TRUE(combo->List() && combo->List()->isDropped());
  EXPECT_EQ(touchCalls(), Calls{});
  ui::Window* dropped = combo->List()->listWindow();
  const int32_t ih = combo->List()->itemHeight();
  const ::Window listX = ::Window(ui::x11WindowOf(*dropped));
  ASSERT_NE(listX, 0u);
  screen_->click(screen_->rootPoint(listX, {10, 1 + 2 * ih + ih / 2}));
  settle(e);
  EXPECT_EQ(combo->List()->curSel(), 2);
  EXPECT_EQ(e.text(vst::effGetParamDisplay, 0), "Ramp");
  EXPECT_EQ(touchCalls(), (Calls{"begin 0", "automate 0", "end 0"}));

  // The keys choose too: each press one gesture.
  host.clearCalls();
  screen_->tap(XK_Down);
  settle(e);
  EXPECT_EQ(combo->List()->curSel(), 3);
  EXPECT_EQ(e.text(vst::effGetParamDisplay, 0), "Triangle");
  EXPECT_EQ(touchCalls(), (Calls{"begin 0", "automate 0", "end 0"}));

  // The hidden knob turns up, and the host hears nothing of it.
  PatchParameter_base* hidden = nullptr;
  for (CDocOb* m : shell(e).root()->Children())
    if (m->GetTitle() == u"Hidden")
      hidden = shell(e).root()->GetPatchManager()->FindParameter(m, 0);
  ASSERT_NE(hidden, nullptr);
  const float hiddenBefore = hidden->getNormalized();
  std::vector<CMyBmpCtrl3*> knobs;
  {
    PanelScope scope;
    find_all(static_cast<CVisualOb*>(editor(e).view()), knobs);
  }
  ASSERT_EQ(knobs.size(), 1u);
  host.clearCalls();
  const ui::Point knob = centre(knobs[0]);
  screen_->moveTo(at(knob));
  screen_->button(1, true);
  settle(e);
  for (int32_t dy = 10; dy <= 30; dy += 10) {
    screen_->moveTo(at({knob.x, knob.y - dy}));
    settle(e);
  }
  screen_->button(1, false);
  settle(e);
  EXPECT_GT(hidden->getNormalized(), hiddenBefore) << "the knob turned";
  EXPECT_EQ(touchCalls(), Calls{});
  e.dispatch(vst::effEditClose);
}

// A host restoring a saved session (a bank chunk, a program, a program chunk, a name) is not
// asked to update its display: that call marks its session modified before anything played.
// A program stepped to on the panel still asks for it.
TEST_F(HostTouchTest, RestoringASessionAsksNothingButTheUsersChangesDo) {
  NEEDS_X_SERVER();
  Effect e = make(demo::demo_project_bytes({}));
  ASSERT_TRUE(e);
  e.dispatch(vst::effSetProgram, 0, 3);
  void* data = nullptr;
  const intptr_t bankSize = e.dispatch(vst::effGetChunk, 0, 0, &data);
  ASSERT_GT(bankSize, 0);
  std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bankSize);
  const intptr_t programSize = e.dispatch(vst::effGetChunk, 1, 0, &data);
  ASSERT_GT(programSize, 0);
  std::vector<uint8_t> program(static_cast<uint8_t*>(data),
                               static_cast<uint8_t*>(data) + programSize);
  e.close();

  // A new instance, as a host loading the session makes it.
  e = make(demo::demo_project_bytes({}));
  ASSERT_TRUE(e);
  host.clearCalls();
  e.dispatch(vst::effSetChunk, 0, bankSize, bank.data());
  e.dispatch(vst::effSetProgram, 0, 3);
  e.dispatch(vst::effSetChunk, 1, programSize, program.data());
  e.dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>("Saw Strings Too"));
  EXPECT_EQ(host.count(vst::audioMasterUpdateDisplay), 0);
  EXPECT_EQ(e.dispatch(vst::effGetProgram), 3);
  EXPECT_EQ(e.text(vst::effGetProgramName), "Saw Strings Too");

  // The panel's step to the next program (which the audio side takes and reports back).
  open(e, 480, 300);
  e.resume(44100.0f, 256);
  std::vector<std::vector<float>> in, out(2, std::vector<float>(256));
  host.clearCalls();
  screen_->click(at({198, 25}));  // the step up: its arrow
  for (int i = 0; i < 400 && e.dispatch(vst::effGetProgram) != 4; ++i) {
    e.run(in, out, 256);
    settle(e);
  }
  EXPECT_EQ(e.dispatch(vst::effGetProgram), 4);
  EXPECT_EQ(e.text(vst::effGetProgramName), "Saw Brass");
  EXPECT_GE(host.count(vst::audioMasterUpdateDisplay), 1);
  e.dispatch(vst::effEditClose);
  e.suspend();
}

// A program change the host sends as MIDI is the patch's own change: the host is asked to
// update its display (it did not choose the program itself).
TEST_F(HostTouchTest, AProgramChangeByMidiAsksForADisplayUpdate) {
  Effect e = make([](ProjectBuilder& b) {
    b.header().programCount = 4;
    ContainerBuilder& c = b.container(u"Programs");
    CUG* slider = c.module(u"Slider", u"Level");
    c.output(slider, u"Signal Out");
    CUG* automator = c.module(u"TW Patch Automator");
    c.input(automator, u"MIDI In");
    c.programs(0, {{0, u"Low"}, {1, u"Middle"}, {2, u"High"}});
    c.parameter(slider, 0, u"Level", {2.0f, 5.0f, 8.0f});
  });
  ASSERT_TRUE(e);
  e.resume(44100.0f, 64);
  std::vector<std::vector<float>> in, out(1, std::vector<float>(64));
  host.clearCalls();
  // A host re-reads the program's name when asked to update its display, from inside the call.
  std::vector<std::string> named;
  host.reenter = [&](vst::AEffect* fx, int32_t opcode) {
    if (opcode != vst::audioMasterUpdateDisplay) return;
    char name[64] = {};
    fx->dispatcher(fx, vst::effGetProgramName, 0, 0, name, 0.0f);
    named.push_back(name);
  };
  EventBlock change;
  change.addMidi(0, 0xC0, 2, 0);
  e.dispatch(vst::effProcessEvents, 0, 0, change.events());
  // The audio side takes it and reports back; the GUI side follows in its idle time.
  for (int i = 0; i < 200 && e.dispatch(vst::effGetProgram) != 2; ++i) {
    e.run(in, out, 64);
    e.dispatch(vst::effIdle);
  }
  EXPECT_EQ(e.dispatch(vst::effGetProgram), 2);
  EXPECT_FLOAT_EQ(e->getParameter(e.get(), 0), 0.8f);
  EXPECT_GE(host.count(vst::audioMasterUpdateDisplay), 1);
  ASSERT_FALSE(named.empty());
  EXPECT_EQ(named.back(), "High") << "the new program is current when the host is asked";
  host.reenter = nullptr;
  e.suspend();
}

namespace {

// The demo with `programs` programs the host sees.
std::vector<uint8_t> demo_with_programs(int32_t programs) {
  projectkit::ProjectBuilder b;
  demo::build_demo_project(b);
  b.header().programCount = programs;
  return b.bytes();
}

// The text the panel's program name shows.
CString shown_program_name(Effect& e) {
  PanelScope scope;
  std::vector<ui_text_entry3*> fields;
  find_all(static_cast<CVisualOb*>(TwVst::fromEffect(e.get())->editor()->view()), fields);
  if (fields.size() != 1) return u"(" + text::wformat("%d", static_cast<int>(fields.size())) + u")";
  auto* text = dynamic_cast<GuiPinIn<CString>*>(fields[0]->getGuiPin(ui_text_entry3::kText));
  return text ? text->getValue() : CString(u"(no pin)");
}

}  // namespace

// The panel's step up stops at the last program the host sees. In the demo's 8 programs, at
// program 7 a click selects nothing: the host is asked nothing (no edit, no automation), the
// values and the name shown stay program 7's, and the step down after it goes to program 6. With
// 128 programs the same click selects program 8.
TEST_F(HostTouchTest, TheProgramStepStopsAtTheLastProgramTheHostSees) {
  NEEDS_X_SERVER();
  for (const int32_t programs : {8, 128}) {
    SCOPED_TRACE(programs);
    Effect e = make(demo_with_programs(programs));
    ASSERT_TRUE(e);
    ASSERT_EQ(e->numPrograms, programs);
    e.dispatch(vst::effSetProgram, 0, 7);
    auto values = [&] {
      std::vector<float> v;
      for (int32_t i = 0; i < e->numParams; ++i) v.push_back(e->getParameter(e.get(), i));
      return v;
    };
    const std::vector<float> sevens = values();
    open(e, 480, 300);
    e.resume(44100.0f, 256);
    std::vector<std::vector<float>> in, out(2, std::vector<float>(256));
    // Blocks and idle passes until the program is current (a step goes through the audio side
    // and comes back).
    auto runUntilProgram = [&](int32_t program) {
      for (int i = 0; i < 400 && e.dispatch(vst::effGetProgram) != program; ++i) {
        e.run(in, out, 256);
        settle(e);
      }
      return e.dispatch(vst::effGetProgram);
    };
    EXPECT_EQ(shown_program_name(e), u"Saw Bells");
    host.clearCalls();
    screen_->click(at({198, 25}));  // the step up
    settle(e);
    if (programs == 128) {
      EXPECT_EQ(runUntilProgram(8), 8);
      EXPECT_EQ(e.text(vst::effGetProgramName), "Patch   9");
      EXPECT_EQ(shown_program_name(e), u"Patch   9");
    } else {
      EXPECT_EQ(e.dispatch(vst::effGetProgram), 7);
      EXPECT_EQ(shown_program_name(e), u"Saw Bells");
      for (int i = 0; i < 4; ++i) {
        e.run(in, out, 256);
        settle(e);
      }
      EXPECT_EQ(touchCalls(), Calls{});
      EXPECT_EQ(host.count(vst::audioMasterUpdateDisplay), 0);
      EXPECT_EQ(values(), sevens);
      EXPECT_EQ(e.dispatch(vst::effGetProgram), 7);
      // The step down: once it has arrived, the step up was handled before it.
      screen_->click(at({24, 25}));
      EXPECT_EQ(runUntilProgram(6), 6) << "from the program there is";
      EXPECT_EQ(shown_program_name(e), u"Saw Pluck");
      // One bracketed change of each parameter the step changes: nothing of the step up.
      std::map<std::string, int> counts;
      for (const std::string& call : touchCalls()) ++counts[call];
      for (const auto& [call, n] : counts) EXPECT_EQ(n, 1) << call;
      EXPECT_EQ(counts.size(), 12u) << "Attack is 0 in programs 6 and 7; the others changed";
    }
    e.dispatch(vst::effEditClose);
    e.suspend();
  }
}

// A MIDI program change to a program the host does not see (8, 9, 100 in the demo's 8) is
// ignored: the sound of a note stays what it is, the program stays, the host hears nothing; one
// that it sees is taken.
TEST_F(HostTouchTest, AProgramChangeByMidiStopsAtTheProgramsTheHostSees) {
  // The same note in two instances at program 7, one of them sent the program changes first.
  auto play = [&](std::vector<uint8_t> programChanges) {
    Effect e = make(demo_with_programs(8));
    e.dispatch(vst::effSetProgram, 0, 7);
    e.resume(44100.0f, 256);
    host.clearCalls();
    EventBlock block;
    for (const uint8_t program : programChanges) block.addMidi(0, 0xC0, program, 0);
    block.addMidi(0, 0x90, 57, 100);
    e.dispatch(vst::effProcessEvents, 0, 0, block.events());
    std::vector<std::vector<float>> in, out(2, std::vector<float>(256));
    std::vector<float> sound;
    for (int i = 0; i < 40; ++i) {
      e.run(in, out, 256);
      e.dispatch(vst::effIdle);
      sound.insert(sound.end(), out[0].begin(), out[0].end());
    }
    EXPECT_EQ(e.dispatch(vst::effGetProgram), 7);
    EXPECT_EQ(host.count(vst::audioMasterUpdateDisplay), 0);
    EXPECT_EQ(host.count(vst::audioMasterAutomate), 0);
    // A program the host sees is taken.
    EventBlock six;
    six.addMidi(0, 0xC0, 6, 0);
    e.dispatch(vst::effProcessEvents, 0, 0, six.events());
    for (int i = 0; i < 200 && e.dispatch(vst::effGetProgram) != 6; ++i) {
      e.run(in, out, 256);
      e.dispatch(vst::effIdle);
    }
    EXPECT_EQ(e.dispatch(vst::effGetProgram), 6);
    e.suspend();
    return sound;
  };
  const std::vector<float> plain = play({});
  const std::vector<float> changed = play({8, 9, 100});
  float peak = 0.0f;
  for (float v : plain) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.01f) << "the note sounds";
  EXPECT_EQ(changed, plain);
}
