// Document object base: archive gates, handles, selection, deletion, object views and the
// document version.

#include <gtest/gtest.h>

#include "core/doc_ob.h"
#include "core/document_version.h"
#include "tests/support/objmodel_fakes.h"
#include "tests/support/objmodel_writer.h"

namespace {

using namespace objfake;

// Builds the archive image of one object laid out for the given version. The two callbacks supply
// the module type and the parent container, so the field writer can be handed everything and the
// version passed along with them.
std::vector<uint8_t> docob_bytes(int32_t version, int32_t handle) {
  return objfix::build([&](CArchive& ar) {
    objfix::begin(ar, "CDocOb");
    objfix::docob_fields(
        ar, version, [&] { objfix::module_type(ar, u"Oscillator"); }, handle,
        [&] { objfix::archived_container(ar); });
  });
}

TEST(DocOb, ArchiveGates) {
  // 110001 and 110000 sit on either side of the gate for type and handle, and 59 and 58 on either
  // side of the gate for the container.
  const struct {
    int32_t version;
    bool typeAndHandle;
  } cases[] = {{110001, true}, {110000, false}, {59, false}, {58, false}, {115800, true}};
  for (const auto& c : cases) {
    // The reader gets the same version the bytes were written for, since the stream is only read
    // correctly when both sides agree on the layout.
    objfix::LoadSession s(docob_bytes(c.version, 1234), c.version);
    auto* ob = s.read<CDocOb>();
    if (c.typeAndHandle) {
      ASSERT_NE(ob->GetModuleInfo(), nullptr) << c.version;
      EXPECT_EQ(ob->GetModuleInfo()->GetUniqueId(), u"Oscillator");
      EXPECT_EQ(ob->getHandle(), 1234);
    } else {
      EXPECT_EQ(ob->GetModuleInfo(), nullptr) << c.version;
      // The builder was given 1234 here too, but a layout without a handle must leave the object
      // at its initial value.
      EXPECT_EQ(ob->getHandle(), UniqueSnowflake::kNeverRegistered);
    }
    EXPECT_EQ(s.file.BytesRemaining(), 0u) << c.version;  // below 59 the container was read
  }
}

TEST(DocOb, ArchiveErrors) {
  // A module type reference of the wrong class.
  auto wrongType = objfix::build([](CArchive& ar) {
    objfix::begin(ar, "CDocOb");
    // A container stands where version 115800 has its module type.
    objfix::archived_container(ar);
    ar << int32_t(1);
  });
  {
    objfix::LoadSession s(wrongType, 115800);
    EXPECT_EQ(objfix::archive_error([&] { s.read<CDocOb>(); }), CArchiveException::badClass);
  }
  // Truncated before the handle.
  auto full = docob_bytes(115800, 7);
  full.resize(full.size() - 2);
  {
    objfix::LoadSession s(full, 115800);
    EXPECT_EQ(objfix::archive_error([&] { s.read<CDocOb>(); }), CArchiveException::endOfFile);
  }
  // Only loads.
  MemoryFile file;
  CArchive store(file, CArchive::store);
  CDocOb ob;
  EXPECT_EQ(objfix::archive_error([&] { ob.Serialize(store); }), CArchiveException::writeOnly);
}

TEST(DocOb, DocumentVersionIsScopedAndRestored) {
  EXPECT_EQ(get_document_version(), kNewestDocumentVersion);
  // Unwinding destroys the scoped version before the handler runs, so the check after the try
  // block already sees the restored value.
  try {
    ScopedDocumentVersion v(95000);
    EXPECT_EQ(get_document_version(), 95000);
    throw std::runtime_error("load failed");
  } catch (const std::runtime_error&) {}
  EXPECT_EQ(get_document_version(), kNewestDocumentVersion);
}

// The root points at the document, so doc is declared first and therefore destroyed last.
struct DocTree {
  FakeDocument doc;
  FakeContainer root{&container_type(), &io_module_type(), u"Main"};
  DocTree() { root.document = &doc; }
};

TEST(DocOb, HandlesFromSetupRegisterAndDelete) {
  FakeModuleType osc(u"Oscillator");
  DocTree t;
  auto* a = new FakeModule(&osc);
  auto* b = new FakeModule(&osc);
  t.root.AddChild(a);
  t.root.AddChild(b);
  a->setHandle(500);
  b->setHandle(500);  // a stored handle that clashes
  // The order of registration decides the clash: a comes first and keeps 500, b has to draw
  // another number.
  a->RegisterHandle();
  b->RegisterHandle();
  EXPECT_EQ(a->getHandle(), 500);
  EXPECT_NE(b->getHandle(), 500);
  EXPECT_EQ(t.doc.registry.find(b->getHandle()), b);

  auto* c = new FakeModule(&osc);
  t.root.AddChild(c);
  c->Setup(false);  // a new object draws a handle
  EXPECT_GE(c->getHandle(), 0);
  EXPECT_EQ(t.doc.registry.find(c->getHandle()), c);
  c->Setup(true);  // a loaded one keeps what it has
  EXPECT_EQ(t.doc.registry.find(c->getHandle()), c);

  // Read before the deletion, because b is not touched again after it.
  const int32_t hb = b->getHandle();
  const int before = t.doc.modified;
  b->Delete();
  EXPECT_EQ(t.doc.registry.find(hb), nullptr);
  EXPECT_EQ(t.root.GetChildCount(), 2);
  EXPECT_GT(t.doc.modified, before);
}

// The registry entry may only go when it belongs to the object being deleted. Here b carries 42
// without holding it, and removal by number alone would take a out of the registry.
TEST(DocOb, DeletingAnUnregisteredObjectLeavesTheHolderOfItsNumber) {
  DocTree t;
  auto* a = new FakeModule();
  auto* b = new FakeModule();
  t.root.AddChild(a);
  t.root.AddChild(b);
  a->setHandle(42);
  a->RegisterHandle();
  b->setHandle(42);  // read from a document, never registered
  b->Delete();
  EXPECT_EQ(t.doc.registry.find(42), a);
}

TEST(DocOb, ExclusiveSelectionDeselectsSiblingsAndNotifiesOnChange) {
  DocTree t;
  auto* a = new FakeModule();
  auto* b = new FakeModule();
  t.root.AddChild(a);
  t.root.AddChild(b);
  struct Watch : Notifiable {
    std::vector<intptr_t> states;
    void onNotify(Notifier* s, int32_t code, intptr_t data) override {
      // The data of a selection notice is the new state, 1 for selected and 0 for deselected.
      if (code == DN_SELECTION) states.push_back(data);
      if (code == DN_DESTROYING) s->unsubscribe(this);
    }
  } wa, wb;
  a->subscribe(&wa);
  b->subscribe(&wb);
  // Selected first and without touching siblings, so that the exclusive selection of a has
  // something to clear; this gives b the sequence 1, 0.
  b->SetSelected(true, false);
  a->SetSelected(true, true);
  EXPECT_TRUE(a->IsSelected());
  EXPECT_FALSE(b->IsSelected());
  a->SetSelected(true, true);  // unchanged: no second notification
  EXPECT_EQ(wa.states, (std::vector<intptr_t>{1}));
  EXPECT_EQ(wb.states, (std::vector<intptr_t>{1, 0}));
}

// A title equal to the type's name is not repeated in the caption; a different one follows the
// name in single quotes.
TEST(DocOb, ObjectViewCaption) {
  FakeModuleType osc(u"Oscillator");
  DocTree t;
  auto* same = new FakeModule(&osc, u"Oscillator");
  auto* renamed = new FakeModule(&osc, u"LFO");
  t.root.AddChild(same);
  t.root.AddChild(renamed);
  same->OpenObjectView();
  renamed->OpenObjectView();
  EXPECT_EQ(t.doc.openedCaptions, (std::vector<CString>{u"Oscillator", u"Oscillator 'LFO'"}));
}

TEST(DocOb, BaseAnswersWithoutParentOrType) {
  CDocOb ob;
  EXPECT_EQ(ob.GetDocument(), nullptr);
  EXPECT_EQ(ob.GetPatchManager(), nullptr);
  EXPECT_EQ(ob.GetModuleFlags(), 0u);
  EXPECT_EQ(ob.GetPlacement(kStructureView), DocRect{});
  EXPECT_EQ(ob.GetTitle(), u"");
  ob.RegisterHandle();  // no document: nothing to register with
  // With a document this call would draw a handle, as the set-up test above shows; without one the
  // object stays unregistered.
  ob.Setup(false);
  EXPECT_EQ(ob.getHandle(), UniqueSnowflake::kNeverRegistered);
  EXPECT_FALSE(ob.onIdle());
}

}  // namespace
