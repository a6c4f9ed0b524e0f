// Event list: ordering, replacement and delivery inside a piece.
#include <gtest/gtest.h>

#include <vector>

#include "engine/tw_audio_master.h"
#include "engine/ug_base.h"
#include "tests/support/engine_test_host.h"

namespace {

using tw_test::TestEngineHost;

// Records every stretch it processes and every event it handles, with the module position.
class Recorder : public ug_base {
 public:
  // Installed at construction, so the fixture can call runSubBlock directly without opening the
  // module.
  Recorder() { setProcess<&Recorder::run>(); }
  ug_base* create() override { return new Recorder; }
  enum Pin : int32_t { PN_V0, PN_V1, PN_V2, PN_V3, PN_V4, PN_V5, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  // The entry is logged before the base handler runs. For a pin event, parm1 is the plug index and
  // picks the value to record; an index outside 0 to 5 reads values[0] instead of memory past the
  // array.
  void handleEvent(TonweaverEvent* e) override {
    // Values of this sample are stored before any handler runs.
    log.push_back({'e', position, e->eventType, e->parm1,
                   values[e->parm1 >= 0 && e->parm1 < 6 ? e->parm1 : 0]});
    // Only the notification with code 7 triggers this, and only once. The added event carries code
    // 8 and the current position, so it is due at the very sample being handled.
    if (addOnHandle && e->eventType == UET_UI_NOTIFY && e->parm1 == 7) {
      addOnHandle = false;
      addEvent(master->eventPool().allocate(position, UET_UI_NOTIFY, 8, 0));
    }
    ug_base::handleEvent(e);
  }
  // For kind 'e', a is the event type, b its parm1 and value the pin value seen on entry. For kind
  // 'p', a is the buffer offset, b the sample count and value stays 0.
  struct Entry {
    char kind;
    uint32_t time;
    int32_t a;
    int32_t b;
    int32_t value;
  };
  std::vector<Entry> log;
  int32_t values[6] = {};
  bool addOnHandle = false;

 private:
  void run(int32_t offset, int32_t count) { log.push_back({'p', position, offset, count, 0}); }
};
// Plug n is bound to values[n], so a test can check through the log what a pin event stored.
constexpr PinTable<Recorder::PN_COUNT> Recorder::pinTable() {
  return pin_table<Recorder::PN_COUNT>({
      pin_element<&Recorder::values, 0>(PN_V0, u"v", DR_IN, u"0"),
      pin_element<&Recorder::values, 1>(PN_V1, u"v", DR_IN, u"0"),
      pin_element<&Recorder::values, 2>(PN_V2, u"v", DR_IN, u"0"),
      pin_element<&Recorder::values, 3>(PN_V3, u"v", DR_IN, u"0"),
      pin_element<&Recorder::values, 4>(PN_V4, u"v", DR_IN, u"0"),
      pin_element<&Recorder::values, 5>(PN_V5, u"v", DR_IN, u"0"),
  });
}
PinList Recorder::pinList() const { return pin_list<&Recorder::pinTable>(); }

class EventListTest : public ::testing::Test {
 protected:
  EventListTest() : master(host) {
    m.master = &master;
    m.createPlugsFromPinList();
    m.setupAllPlugBuffers();
  }
  // p1 is the plug index for pin events and the code for notifications; p3 carries the new pin
  // value.
  TonweaverEvent* ev(uint32_t t, int32_t type, int32_t p1 = 0, int32_t p3 = 0) {
    return master.eventPool().allocate(t, type, p1, type == UET_EVENT_SETPIN ? 4 : 0, p3);
  }
  // Time stamps are left out, so tests that use this tell equal events apart by their place in the
  // list.
  std::vector<std::pair<int32_t, int32_t>> order() const {
    std::vector<std::pair<int32_t, int32_t>> o;
    for (auto* e = m.firstEvent(); e; e = e->next) o.emplace_back(e->eventType, e->parm1);
    return o;
  }
  // Declaration order matters: the master is built on the host, and m is destroyed first, while
  // the master and its event pool still exist.
  TestEngineHost host;
  TwAudioMaster master;
  Recorder m;
};

TEST_F(EventListTest, PinEventsComeFirstInPlugOrderOthersInArrivalOrder) {
  m.addEvent(ev(10, UET_UI_NOTIFY, 1));
  m.addEvent(ev(10, UET_EVENT_SETPIN, 5));
  m.addEvent(ev(10, UET_EVENT_SETPIN, 1));
  m.addEvent(ev(10, UET_EVENT_STREAMING_START, 3));
  m.addEvent(ev(10, UET_UI_NOTIFY, 2));
  m.addEvent(ev(5, UET_UI_NOTIFY, 9));
  m.addEvent(ev(20, UET_EVENT_SETPIN, 0));
  // At time 10 the plugs were added as 5, 1, 3 but come out as 1, 3, 5. The streaming start sorts
  // by its plug like a value event, and both notifications follow, although code 1 was added first
  // of all.
  const std::vector<std::pair<int32_t, int32_t>> want = {
      {UET_UI_NOTIFY, 9},    {UET_EVENT_SETPIN, 1}, {UET_EVENT_STREAMING_START, 3},
      {UET_EVENT_SETPIN, 5}, {UET_UI_NOTIFY, 1},    {UET_UI_NOTIFY, 2},
      {UET_EVENT_SETPIN, 0}};
  EXPECT_EQ(order(), want);
}

TEST_F(EventListTest, NewestPinEventForAPlugAndTimeReplacesTheOlder) {
  m.addEvent(ev(10, UET_EVENT_SETPIN, 3, 111));
  m.addEvent(ev(10, UET_EVENT_SETPIN, 3, 222));
  ASSERT_EQ(m.eventCount(), 1);
  EXPECT_EQ(m.firstEvent()->parm3, 222);
  // Whatever the codes: a streaming start replaces a value event of the same plug and time.
  m.addEvent(ev(10, UET_EVENT_STREAMING_START, 3));
  ASSERT_EQ(m.eventCount(), 1);
  EXPECT_EQ(m.firstEvent()->eventType, UET_EVENT_STREAMING_START);
  // Another time stamp or another plug is kept.
  m.addEvent(ev(11, UET_EVENT_SETPIN, 3));
  m.addEvent(ev(10, UET_EVENT_SETPIN, 2));
  EXPECT_EQ(m.eventCount(), 3);
  // Five events were allocated and two were replaced, so a count of 3 shows that replaced events
  // go back to the pool.
  EXPECT_EQ(master.eventPool().eventsInUse(), 3u);
}

TEST_F(EventListTest, DeliveryValuesBeforeHandlersAndEndOfPieceWaits) {
  master.subBlockStart = 0;
  m.position = 0;
  m.addEvent(ev(0, UET_UI_NOTIFY, 0));  // at the start of the piece
  m.addEvent(ev(10, UET_UI_NOTIFY, 2));
  m.addEvent(ev(10, UET_EVENT_SETPIN, 2, 42));  // its value is in place for the notify above
  m.addEvent(ev(16, UET_UI_NOTIFY, 4));         // exactly at the end of the piece
  // The events at sample 10 cut the piece into stretches of 10 and 6 samples. With three handled
  // events that makes five log entries.
  m.runSubBlock(0, 16);
  ASSERT_EQ(m.log.size(), 5u);
  EXPECT_EQ(m.log[0].kind, 'e');  // handled before any sample
  EXPECT_EQ(m.log[0].time, 0u);
  EXPECT_EQ(m.log[1].kind, 'p');
  EXPECT_EQ(m.log[1].a, 0);
  EXPECT_EQ(m.log[1].b, 10);
  EXPECT_EQ(m.log[2].a, UET_EVENT_SETPIN);
  EXPECT_EQ(m.log[3].a, UET_UI_NOTIFY);
  EXPECT_EQ(m.log[3].value, 42);  // plug 2 already holds the value of the same sample
  EXPECT_EQ(m.log[4].kind, 'p');
  EXPECT_EQ(m.log[4].a, 10);
  EXPECT_EQ(m.log[4].b, 6);
  EXPECT_EQ(m.eventCount(), 1);  // the end-of-piece event waits
  m.log.clear();
  // The offset counts from subBlockStart, which is still 0, so this piece covers samples 16 to 31
  // and the waiting event falls on its first sample.
  m.runSubBlock(16, 16);
  ASSERT_GE(m.log.size(), 2u);
  EXPECT_EQ(m.log[0].kind, 'e');  // first thing of the next piece, before any sample
  EXPECT_EQ(m.log[0].time, 16u);
  EXPECT_EQ(m.log[1].kind, 'p');
  EXPECT_EQ(m.log[1].b, 16);
}

// The sample clock wraps after 2^32 samples: events just after the wrap come after those just
// before it, in the list and in delivery.
TEST_F(EventListTest, TimesCompareAcrossTheClockWrap) {
  const uint32_t start = 0xFFFFFFF8u;  // eight samples before the wrap
  master.subBlockStart = start;
  m.position = start;
  // start + 10 wraps to 2. A plain unsigned comparison would put this event first, before the two
  // that are due earlier.
  m.addEvent(ev(2, UET_UI_NOTIFY, 2));  // ten samples into the piece
  m.addEvent(ev(start + 4, UET_UI_NOTIFY, 1));
  m.addEvent(ev(start, UET_UI_NOTIFY, 0));
  const std::vector<std::pair<int32_t, int32_t>> want = {
      {UET_UI_NOTIFY, 0}, {UET_UI_NOTIFY, 1}, {UET_UI_NOTIFY, 2}};
  EXPECT_EQ(order(), want);
  m.runSubBlock(0, 16);
  std::vector<std::pair<char, uint32_t>> got;
  for (const auto& e : m.log) got.emplace_back(e.kind, e.kind == 'p' ? uint32_t(e.b) : e.time);
  // The stretches of 4, 6 and 6 samples add up to the 16 of the piece, and the position ends at
  // start + 16, which wraps to 8.
  const std::vector<std::pair<char, uint32_t>> delivered = {
      {'e', start}, {'p', 4u}, {'e', start + 4}, {'p', 6u}, {'e', 2u}, {'p', 6u}};
  EXPECT_EQ(got, delivered);
  EXPECT_EQ(m.position, 8u);
  EXPECT_EQ(m.eventCount(), 0);
}

TEST_F(EventListTest, WithoutEventsOneCallAndHandlerAddedEventsRunInTheSamePass) {
  m.runSubBlock(0, 32);
  ASSERT_EQ(m.log.size(), 1u);
  EXPECT_EQ(m.log[0].b, 32);
  EXPECT_EQ(m.position, 32u);

  m.log.clear();
  m.addOnHandle = true;
  m.addEvent(ev(40, UET_UI_NOTIFY, 7));
  m.runSubBlock(32, 32);
  // The piece covers samples 32 to 63: a stretch of 8 samples up to 40, the event with code 7, the
  // one its handler added with code 8, then the remaining 24 samples. The added event neither
  // waits for the next piece nor causes an empty stretch.
  ASSERT_EQ(m.log.size(), 4u);
  EXPECT_EQ(m.log[1].a, UET_UI_NOTIFY);
  EXPECT_EQ(m.log[1].b, 7);
  EXPECT_EQ(m.log[2].kind, 'e');
  EXPECT_EQ(m.log[2].b, 8);
  EXPECT_EQ(m.log[2].time, 40u);
  EXPECT_EQ(m.log[3].kind, 'p');
}

TEST_F(EventListTest, SleepingModuleWakesOnlyWhenAllowedAndNotSuspended) {
  m.sleeping = 1;
  m.addEvent(ev(5, UET_UI_NOTIFY), /*mayWake=*/false);
  EXPECT_TRUE(m.sleeping);
  EXPECT_FALSE(m.inActiveList);

  // Suspension wins over mayWake: the same call wakes the module once the flag is cleared below.
  m.flags |= UG_FLAG_SUSPENDED;
  m.addEvent(ev(6, UET_UI_NOTIFY), true);
  EXPECT_TRUE(m.sleeping);
  EXPECT_FALSE(m.inActiveList);

  m.flags &= ~UG_FLAG_SUSPENDED;
  m.addEvent(ev(7, UET_UI_NOTIFY), true);
  EXPECT_FALSE(m.sleeping);
  EXPECT_TRUE(m.inActiveList);
  // Waking linked m into the master's active list, so it is unlinked before m is destroyed.
  master.deactivate(&m);
}

TEST_F(EventListTest, DiscardSupersededKeepsNewestDuePinEventOfThePlug) {
  master.subBlockStart = 100;
  m.addEvent(ev(10, UET_EVENT_SETPIN, 2, 1));
  m.addEvent(ev(20, UET_EVENT_STREAMING_STOP, 2));
  m.addEvent(ev(30, UET_EVENT_SETPIN, 2, 3));
  m.addEvent(ev(30, UET_EVENT_SETPIN, 1, 4));
  m.addEvent(ev(200, UET_EVENT_SETPIN, 2, 5));  // not due yet: kept
  // Due means before subBlockStart, here 100. Of plug 2's events at 10, 20 and 30 only the last
  // stays; the streaming stop goes too, since the event type does not matter. Plug 1 is untouched.
  m.discardSupersededPinEvents(2);
  const std::vector<std::pair<int32_t, int32_t>> want = {
      {UET_EVENT_SETPIN, 1}, {UET_EVENT_SETPIN, 2}, {UET_EVENT_SETPIN, 2}};
  EXPECT_EQ(order(), want);
  // The first event is plug 1 at time 30; plug 2 at the same time follows it, with the value 3 of
  // the newest due event.
  EXPECT_EQ(m.firstEvent()->next->parm3, 3);

  m.addEvent(ev(40, UET_UI_NOTIFY, 1));
  m.addEvent(ev(50, UET_UI_NOTIFY, 2));
  m.addEvent(ev(60, UET_UI_NOTIFY, 3));
  // Of the notifications at 40, 50 and 60 the last one remains, even though their codes differ.
  m.discardDuplicateEvents(UET_UI_NOTIFY);
  int notifies = 0;
  for (auto* e = m.firstEvent(); e; e = e->next) {
    if (e->eventType == UET_UI_NOTIFY) {
      ++notifies;
      EXPECT_EQ(e->parm1, 3);
    }
  }
  EXPECT_EQ(notifies, 1);
}

TEST_F(EventListTest, OutOfRangePlugIndexIsDroppedAndCounted) {
  m.addEvent(ev(0, UET_EVENT_SETPIN, 99, 1));
  m.addEvent(ev(0, UET_EVENT_STREAMING_STOP, -1));
#ifdef NDEBUG
  m.runSubBlock(0, 4);
  // Covers both sides of the valid range 0 to 5: index 99 and index -1 each count once, and
  // neither stays in the list.
  EXPECT_EQ(master.droppedEventCount(), 2u);
  EXPECT_EQ(m.eventCount(), 0);
#endif
}

}  // namespace
