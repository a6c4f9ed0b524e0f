// The control objects of older documents: written by the project writer and read back through
// their archive class names with their panel rectangle, the legacy list read past (so the
// objects after them read right), placement, and what they refuse.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gui/control_ob.h"
#include "platform/byte_file.h"
#include "tests/support/project_builder.h"

namespace {

// Builds a small project in memory, loads it back and looks its objects up by title; the later
// tests drive a bare control_ob with no document around it. The lookup goes through direct
// children only and gives the first match, or null, so callers assert on the result before using
// it.
CUG* child_titled(CContainer* c, CStringView title) {
  for (CDocOb* d : c->Children())
    if (auto* m = dynamic_cast<CUG*>(d); m && m->GetTitle() == title) return m;
  return nullptr;
}

}  // namespace

TEST(ControlObject, ReadsItsRectangleAndSkipsItsLegacyList) {
  // An empty list and one of two triples, so reading past the list is tried both with nothing to
  // skip and with entries.
  const std::vector<std::array<int32_t, 3>> lists[] = {{}, {{1, 2, 3}, {-2, 7, 9}}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.size());
    tw_test::ProjectBuilder b;
    auto& synth = b.container(u"Synth");
    CUG* before = synth.module(u"Float Adder2", u"Before");
    CUG* object = synth.controlObject(u"Image2", {5, 6, 45, 36}, list);
    object->SetTitle(u"Legacy");
    CUG* after = synth.module(u"Float Adder2", u"After");
    // The connected pair stands on either side of the legacy object: if too much or too little of
    // its list were read, the second module or its connection would not come back.
    synth.connect(before, u"Out", after, u"In");
    tw_test::TestDocument doc;
    tw_test::LoadedProject loaded = tw_test::load_project(b.bytes(), doc);
    CContainer* read = loaded.tree->hostContainer();
    auto* legacy = dynamic_cast<control_ob*>(child_titled(read, u"Legacy"));
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->GetPlacement(kPanelView), (DocRect{5, 6, 45, 36}));
    // Counts whole triples, not numbers: the second list gives 2, not 6.
    EXPECT_EQ(legacy->DroppedEntries(), int32_t(list.size()));
    // What follows it is read as written.
    CUG* readAfter = child_titled(read, u"After");
    ASSERT_NE(readAfter, nullptr);
    EXPECT_EQ(readAfter->GetPlugByName(u"In")->getConnectionCount(), 1);
    FeatureInfo info;
    EXPECT_FALSE(legacy->getFeatureInfo(0, info));
  }
}

TEST(ControlObject, PlacementNotifiesOnlyAChangedPanelRectangle) {
  control_ob object;
  EXPECT_EQ(object.GetPlacement(kPanelView), (DocRect{0, 0, 20, 20}));
  struct Listener : Notifiable {
    void onNotify(Notifier*, int32_t code, intptr_t data) override {
      if (code == DN_PLACEMENT) kinds.push_back(int32_t(data));
    }
    std::vector<int32_t> kinds;
  } listener;
  object.subscribe(&listener);
  object.SetPlacement(kPanelView, {1, 2, 3, 4});
  // Setting the same rectangle again must stay silent, so the listener holds one entry after two
  // calls.
  object.SetPlacement(kPanelView, {1, 2, 3, 4});
  EXPECT_EQ(listener.kinds, std::vector<int32_t>{kPanelView});
  EXPECT_EQ(object.GetPlacement(kPanelView), (DocRect{1, 2, 3, 4}));
  object.SetPlacement(kStructureView, {7, 7, 9, 9});
  EXPECT_EQ(object.GetPlacement(kPanelView), (DocRect{1, 2, 3, 4}));
  // The listener is declared after the object and so is destroyed first; unsubscribing keeps the
  // object from holding a dangling pointer.
  object.unsubscribe(&listener);
}

TEST(ControlObject, DocumentsAreOnlyRead) {
  control_ob object;
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    try {
      object.Serialize(ar);
      // Reached only if storing returns without throwing.
      ADD_FAILURE() << "stored";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
    }
  }
}
