// Connections: orientation, destruction order, placement, feedback marks and the archive form,
// including documents cut at every byte.

#include <gtest/gtest.h>

#include "core/document_version.h"
#include "core/line.h"
#include "core/plug4.h"
#include "core/plug_io4.h"
#include "tests/support/objmodel_fakes.h"
#include "tests/support/objmodel_writer.h"

namespace {

using namespace objfake;

// Members are destroyed in reverse order, so root goes first, while the types, the journal and the
// document its children point to still exist. Moving root up would leave those pointers dangling
// during teardown.
struct Patch {
  FakeModuleType source{u"Source"}, sink{u"Sink"};
  std::vector<std::string> journal;
  FakeDocument doc;
  FakeContainer root{&container_type(), &io_module_type(), u"Main"};

  // The document is attached before any child is added, because new connections register their
  // handles in its registry.
  Patch() {
    root.document = &doc;
    source.addPin(0, u"Out", DR_OUT, DT_VOLTS);
    sink.addPin(0, u"In", DR_IN, DT_VOLTS);
    sink.addPin(1, u"In2", DR_IN, DT_VOLTS);
  }
  // The container takes ownership of the module, so the returned pointer is valid only as long as
  // the container keeps that child.
  FakeModule* add(FakeModuleType& type, CString title) {
    auto* m = new FakeModule(&type, std::move(title));
    root.AddChild(m);
    m->journal = &journal;
    return m;
  }
};

TEST(Connections, OutputEndComesFirstWhicheverWayTheyAreGiven) {
  Patch p;
  FakeModule* src = p.add(p.source, u"Src");
  FakeModule* dst = p.add(p.sink, u"Dst");
  // The input is passed first on purpose: Connect has to swap the ends by pin direction.
  CLine2* line = p.root.Connect(dst->plugNamed(u"In"), src->plugNamed(u"Out"));
  EXPECT_EQ(line->GetFrom(), src->plugNamed(u"Out"));
  EXPECT_EQ(line->GetTo(), dst->plugNamed(u"In"));
  EXPECT_GE(line->getHandle(), 0);  // a new connection is registered
  EXPECT_EQ(p.doc.registry.find(line->getHandle()), line);
  EXPECT_EQ(line->GetTitle(), u"Line");

  // Two inputs, the first a free container IO pin: the IO pin is the output end.
  auto* sub = new FakeContainer(&container_type(), &io_module_type(), u"Sub");
  p.root.AddChild(sub);
  IPlug* io = sub->plugNamed(u"Spare");
  CLine2* second = p.root.Connect(io, dst->plugNamed(u"In2"));
  EXPECT_EQ(second->GetFrom(), io);
}

TEST(Connections, DestructionLeavesTheParentThenTellsBothEndsInOrder) {
  Patch p;
  FakeModule* src = p.add(p.source, u"Src");
  FakeModule* dst = p.add(p.sink, u"Dst");
  CLine2* line = p.root.Connect(src->plugNamed(u"Out"), dst->plugNamed(u"In"));
  // Listens for the destruction notice and checks at that moment whether the parent still lists
  // the line.
  struct Watch : Notifiable {
    IDocContainer* parent = nullptr;
    CLine2* line = nullptr;
    bool stillChild = false;
    int heard = 0;
    void onNotify(Notifier* s, int32_t code, intptr_t) override {
      if (code != DN_DESTROYING) return;
      ++heard;
      for (int32_t i = 0; i < parent->GetChildCount(); ++i)
        stillChild = stillChild || parent->GetChildAt(i) == line;
      // Leaving the list from inside the callback is part of the test: the second watcher must
      // still be told after the first has removed itself, so the notifier has to tolerate its list
      // changing while it walks it.
      s->unsubscribe(this);
    }
  } w1, w2;
  w1.parent = w2.parent = &p.root;
  w1.line = w2.line = line;
  line->subscribe(&w1);
  line->subscribe(&w2);
  // Drops entries from building the patch, so that only those caused by the deletion are compared.
  p.journal.clear();
  line->Delete();
  EXPECT_EQ(w1.heard, 1);
  EXPECT_EQ(w2.heard, 1);
  // Of three children only the two modules are left. The line pointer must not be used from here
  // on.
  EXPECT_EQ(p.root.GetChildCount(), 2);
  EXPECT_EQ(p.journal, (std::vector<std::string>{"Src:disconnect", "Dst:disconnect"}));
  EXPECT_EQ(src->plugNamed(u"Out")->getConnectionCount(), 0);
  EXPECT_EQ(dst->plugNamed(u"In")->getConnectionCount(), 0);
}

TEST(Connections, DisconnectAllTellsOnlyTheOtherEnds) {
  Patch p;
  FakeModule* src = p.add(p.source, u"Src");
  FakeModule* a = p.add(p.sink, u"A");
  FakeModule* b = p.add(p.sink, u"B");
  p.root.Connect(src->plugNamed(u"Out"), a->plugNamed(u"In"));
  p.root.Connect(src->plugNamed(u"Out"), b->plugNamed(u"In"));
  p.journal.clear();
  // The pin that starts the disconnection does not report to its own module, hence no
  // "Src:disconnect" in the journal.
  src->plugNamed(u"Out")->disconnectAll();
  EXPECT_EQ(p.journal, (std::vector<std::string>{"A:disconnect", "B:disconnect"}));
  // The three modules stay; both connections have left the container.
  EXPECT_EQ(p.root.GetChildCount(), 3);
}

TEST(Connections, PlacementAndFeedbackMarks) {
  Patch p;
  FakeModule* src = p.add(p.source, u"Src");
  FakeModule* dst = p.add(p.sink, u"Dst");
  CLine2* line = p.root.Connect(src->plugNamed(u"Out"), dst->plugNamed(u"In"));
  struct Watch : Notifiable {
    std::vector<int32_t> codes;
    void onNotify(Notifier* s, int32_t code, intptr_t) override {
      codes.push_back(code);
      if (code == DN_DESTROYING) s->unsubscribe(this);
    }
  } w;
  line->subscribe(&w);
  line->SetPlacement(kPanelView, DocRect{1, 2, 3, 4});  // any kind sets the structure rectangle
  EXPECT_EQ(line->GetPlacement(kStructureView), (DocRect{1, 2, 3, 4}));
  // The panel kind was accepted when setting, but reading it back gives an empty rectangle.
  EXPECT_EQ(line->GetPlacement(kPanelView), DocRect{});
  // Setting the placement sends no notice by itself; the DN_PLACEMENT seen below comes from
  // MarkFeedback, ahead of DN_FEEDBACK.
  EXPECT_TRUE(w.codes.empty());
  line->MarkFeedback();
  EXPECT_TRUE(line->IsInFeedbackPath());
  EXPECT_EQ(w.codes, (std::vector<int32_t>{DN_PLACEMENT, DN_FEEDBACK}));
  // The watcher is declared after the patch and so dies before it. Still subscribed, it would be
  // notified by the line's destruction when it no longer exists.
  line->unsubscribe(&w);
}

// Two pins joined by one connection, as a document stores them: pin A with its connection
// list, the connection (CDocOb part by version, then its ends), pin B listing it back.
std::vector<uint8_t> pair_bytes(int32_t version) {
  // The objects nest: the connection is written inside pin A's list, and pin B inside the
  // connection. The references back to A and to the line therefore name objects whose own reading
  // has not finished, and the reader must know an object before it reads its body.
  return objfix::build([version](CArchive& ar) {
    const uint32_t a = objfix::begin(ar, "CPlug4");
    objfix::PinFields out;
    out.direction = DR_OUT;
    out.name = u"Out";
    objfix::interface_object(ar, out);
    ar.WriteCount(1);
    const uint32_t line = objfix::begin(ar, "CLine2");
    objfix::line_head(ar, version, nullptr, 31, [&ar] { objfix::archived_container(ar); });
    ar.WriteObjectRef(a);
    objfix::begin(ar, "CPlug4");
    objfix::PinFields in;
    in.name = u"In";
    objfix::interface_object(ar, in);
    ar.WriteCount(1);
    ar.WriteObjectRef(line);
  });
}

TEST(ConnectionArchive, ReadsEndsAtTheCDocObGate) {
  // 36 and 37 are the neighbouring versions around the gate, and 110001 is a much later one.
  for (int32_t version : {36, 37, 110001}) {
    objfix::LoadSession s(pair_bytes(version), version);
    auto* a = s.read<CPlug4>();
    ASSERT_EQ(a->getConnectionCount(), 1);
    CLine2* line = a->getConnections()[0];
    EXPECT_EQ(line->GetFrom(), a);
    ASSERT_NE(line->GetTo(), nullptr);
    EXPECT_EQ(line->GetTo()->getName(), u"In");
    EXPECT_EQ(line->GetTo()->getConnections()[0], line);
    // Nothing may be left over: a field read or skipped in the wrong version would shift the rest
    // and leave bytes behind or run past the end.
    EXPECT_EQ(s.file.BytesRemaining(), 0u) << version;
    // Reading only restores the pointers; the connection counts as linked after the setup calls,
    // as the next test shows.
    EXPECT_FALSE(line->IsLinked());
  }
}

TEST(ConnectionArchive, SetupLinksConsistentEndsAndDropsTheRest) {
  objfix::LoadSession s(pair_bytes(115800), 115800);
  auto* a = s.read<CPlug4>();
  CLine2* line = a->getConnections()[0];
  IPlug* b = line->GetTo();
  // Hands the loaded objects to the session's orphan list, which then owns them.
  s.collectOrphans();
  line->Setup(true);
  a->setup(true);
  b->setup(true);
  EXPECT_TRUE(line->IsLinked());
  EXPECT_EQ(line->getHandle(), 31);
  // Linked now: deleting the connection updates both pins.
  for (auto& o : s.orphans)
    if (o.get() == line) o.release();
  // The loop above released the line from the orphan list; without that the session would destroy
  // it a second time.
  delete line;
  EXPECT_EQ(a->getConnectionCount(), 0);
  EXPECT_EQ(b->getConnectionCount(), 0);

  // A connection that names an end which does not list it loses that end.
  auto hostile = objfix::build([](CArchive& ar) {
    objfix::begin(ar, "CLine2");
    objfix::line_head(ar, 115800, nullptr, 1, nullptr);
    objfix::begin(ar, "CPlug4");
    objfix::interface_object(ar, objfix::PinFields{});
    ar.WriteCount(0);
    objfix::archived_container(ar);  // not a pin: a null end
  });
  objfix::LoadSession h(hostile, 115800);
  auto* odd = h.read<CLine2>();
  EXPECT_NE(odd->GetFrom(), nullptr);
  EXPECT_EQ(odd->GetTo(), nullptr);
  // The pin was read as the output end, but its own list has a count of 0, so setup clears the end
  // rather than linking one side only.
  odd->Setup(true);
  EXPECT_EQ(odd->GetFrom(), nullptr);
}

TEST(ConnectionArchive, EveryCutOfAConnectedPairFailsCleanly) {
  const auto full = pair_bytes(115800);
  // The loop stops before the full size, since the complete archive is valid. Cut 0 is an empty
  // archive. The session ends in each round, so the cleanup after a partial read runs as well.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    objfix::LoadSession s(bytes, 115800);
    EXPECT_THROW(s.read<CPlug4>(), CArchiveException) << cut;
  }
}

}  // namespace
