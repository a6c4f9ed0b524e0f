// The browse button: its window and size, and a release that asks the document's file dialog for
// a file of the extension in pin 1 starting from the name in pin 0, writing a chosen file into
// pin 0 (and so into what it is connected to) when the answer comes; a dialog that chooses
// nothing changes nothing, a release while the chooser is open asks nothing more, and an answer
// arriving after the button went touches nothing.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/container.h"
#include "core/module_registry.h"
#include "gui/browse_button.h"
#include "gui/panel_lock.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"

using namespace guitest;

namespace {

class DialogDocument : public tw_test::TestDocument {
 public:
  // Answers at once with `choice` (none: not chosen), or keeps the answer while `holding`.
  void BrowseForFile(bool open, const CString& extension, const CString& name,
                     FileAnswer answer) override {
    asked.push_back({open, extension, name});
    if (holding)
      held = std::move(answer);
    else
      answer(!choice.empty(), choice.empty() ? name : choice);
  }
  struct Ask {
    bool open;
    CString extension;
    CString path;
  };
  std::vector<Ask> asked;
  CString choice;
  bool holding = false;
  FileAnswer held;
};

}  // namespace

TEST(BrowseButton, AReleaseAsksTheFileDialogAndWritesTheChoice) {
  DialogDocument document;
  CContainer container(ModuleRegistry::instance().find(u"Container"));
  container.SetDocument(&document);
  PanelTestBench bench({0, 0, 100, 60});
  auto* group = bench.add(new Group(&container), {0, 0, 100, 60});
  auto* button = new CMyBrowseButton2;
  {
    PanelScope scope;
    EXPECT_EQ(button->RecalcExtent(300, 300), (ui::Size{20, 20}));
  }
  bench.add(button, {10, 10, 30, 30}, group);
  ASSERT_NE(button->GetWnd(), nullptr);
  EXPECT_EQ(button->GetWnd()->rect(), (ui::Rect{10, 10, 30, 30}));

  // The module's file name: the button's pin 0 follows it and writes it.
  HasGuiPins moduleSide;
  GuiPinOut<CString> fileName;
  fileName.initialize(&moduleSide, 0, nullptr);
  fileName.setValue(u"loops/drums.wav");
  button->FileNamePin().detach();
  button->FileNamePin().attach(&fileName);
  button->ExtensionPin().setValueFromText(u"wav");

  // Cancelled: nothing changes.
  bench.click(20, 20);
  ASSERT_EQ(document.asked.size(), 1u);
  EXPECT_TRUE(document.asked[0].open);
  EXPECT_EQ(document.asked[0].extension, u"wav");
  EXPECT_EQ(document.asked[0].path, u"loops/drums.wav");
  EXPECT_EQ(fileName.getValue(), u"loops/drums.wav");
  // Chosen: the name reaches the module.
  document.choice = u"/home/me/kick.wav";
  bench.advance(500);
  bench.press(20, 20);
  EXPECT_TRUE(button->IsPressed());
  bench.release(20, 20);
  EXPECT_FALSE(button->IsPressed());
  EXPECT_EQ(document.asked.size(), 2u);
  EXPECT_EQ(fileName.getValue(), u"/home/me/kick.wav");
  // The press told the group of a click, as any panel object's does.
  EXPECT_EQ(group->clicked.size(), 2u);

  // A chooser that answers later: a second release meanwhile asks nothing; the answer writes.
  document.holding = true;
  document.choice.clear();
  bench.advance(500);
  bench.click(20, 20);
  bench.advance(500);
  bench.click(20, 20);
  ASSERT_EQ(document.asked.size(), 3u);
  ASSERT_TRUE(document.held);
  EXPECT_EQ(fileName.getValue(), u"/home/me/kick.wav");
  std::exchange(document.held, nullptr)(true, u"snare.wav");
  EXPECT_EQ(fileName.getValue(), u"snare.wav");
  bench.advance(500);
  bench.click(20, 20);
  EXPECT_EQ(document.asked.size(), 4u);

  // The button goes while its chooser is open: the late answer reaches nothing.
  button->FileNamePin().detach();
  {
    PanelScope scope;
    group->DeleteChild(button);
  }
  std::exchange(document.held, nullptr)(true, u"late.wav");
  EXPECT_EQ(fileName.getValue(), u"snare.wav");
}
