// Iterators over the document tree and over the pins a pin's connections reach.

#include <gtest/gtest.h>

#include "core/doc_iterators.h"
#include "core/line.h"
#include "core/plug_io4.h"
#include "tests/support/objmodel_fakes.h"

namespace {

using namespace objfake;

// Collects titles in visiting order. first() starts the walk again, so the iterator need not be
// fresh.
std::vector<CString> titles(it_doc_ob_recursive& it) {
  std::vector<CString> v;
  for (it.first(); !it.isDone(); it.next()) v.push_back(it.currentItem()->GetTitle());
  return v;
}

TEST(DocIterators, RecursiveWalkVisitsContainersBeforeTheirChildren) {
  FakeContainer root(nullptr, nullptr, u"Main");
  auto* a = new FakeModule(nullptr, u"A");
  auto* empty = new FakeContainer(nullptr, nullptr, u"Empty");
  auto* sub = new FakeContainer(nullptr, nullptr, u"Sub");
  auto* b = new FakeModule(nullptr, u"B");
  // Non-connections go to the head: the list reads Sub, Empty, A.
  root.AddChild(a);
  root.AddChild(empty);
  root.AddChild(sub);
  sub->AddChild(b);
  it_doc_ob_recursive it(&root);
  // Sub was added last and so comes first, followed at once by its child B. Empty has no children,
  // and the walk goes on to its neighbour A.
  EXPECT_EQ(titles(it), (std::vector<CString>{u"Sub", u"B", u"Empty", u"A"}));

  FakeContainer bare(nullptr, nullptr, u"Bare");
  it_doc_ob_recursive none(&bare);
  none.first();
  EXPECT_TRUE(none.isDone());

  // The plain iterator stays on one level: it counts Sub, Empty and A but not B inside Sub.
  it_doc_ob flat(&root);
  int n = 0;
  for (flat.first(); !flat.isDone(); flat.next()) ++n;
  EXPECT_EQ(n, 3);
}

TEST(DocIterators, DestinationsPassThroughIoPairsWithoutReportingThem) {
  FakeModuleType t(u"T");
  InterfaceObject* ioDesc = t.addPin(0, u"io", DR_IN, DT_VOLTS, PF_CONTAINER_IO);
  InterfaceObject* outDesc = t.addPin(1, u"out", DR_OUT, DT_VOLTS);
  InterfaceObject* inDesc = t.addPin(2, u"in", DR_IN, DT_VOLTS);
  CPlug4 out(nullptr, outDesc), in1(nullptr, inDesc), in2(nullptr, inDesc), in3(nullptr, inDesc);
  CPlugIO4 outer(nullptr, ioDesc), inner(nullptr, ioDesc), lonely(nullptr, ioDesc);
  // Linking makes the two IO pins partners, so a walk that arrives at one goes on from the
  // connections of the other.
  CPlugIO4::link(&outer, &inner);
  new CLine2(&out, &in3);
  new CLine2(&out, &outer);
  new CLine2(&inner, &in1);
  new CLine2(&inner, &in2);
  new CLine2(&out, &lonely);  // an IO pin without a partner leads nowhere
  std::vector<IPlug*> reached;
  it_plug_destinations it(&out);
  for (it.first(); !it.isDone(); it.next()) reached.push_back(it.currentItem());
  // in3 is reached directly. The line to outer continues at inner and yields in1 and in2 in the
  // order they were connected, with neither IO pin in the result.
  EXPECT_EQ(reached, (std::vector<IPlug*>{&in3, &in1, &in2}));

  // Connections are followed in either direction.
  it_plug_destinations back(&in1);
  back.first();
  // From in1 the walk passes inner and its partner outer and ends at the output pin.
  EXPECT_EQ(back.currentItem(), &out);

  // A pin without connections leaves the iterator done straight after first().
  CPlug4 alone(nullptr, inDesc);
  it_plug_destinations nothing(&alone);
  nothing.first();
  EXPECT_TRUE(nothing.isDone());
}

}  // namespace
