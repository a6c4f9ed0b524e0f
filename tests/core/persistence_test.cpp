/*
 * Exercises a registry that builds objects from numeric type ids, a byte buffer that owns its
 * storage, and the comparison of interface identifiers. Registry tests add factories and ask for
 * an object by id, either as the common base or narrowed to one family, where a mismatch gives
 * null. The small parameter types report an id of their own, which reveals the factory that made
 * an object. Buffer tests compare contents and raw data pointers, because reuse of the array is
 * part of what they pin down. Identifier tests check only the sign of a comparison, in both
 * directions.
 */
#include "core/persistence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/blob.h"

namespace {

// Two families standing in for the GUI-side parameters and their audio-side twins.
struct GuiParam : persistent_object {
  virtual PersistentTypeId guiTypeId() const = 0;
};
struct DspParam : persistent_object {};

// The id is part of the type, so a created object can prove which registration produced it.
template <PersistentTypeId Id>
struct TestGuiParam : GuiParam {
  PersistentTypeId guiTypeId() const override { return Id; }
};
struct OtherGuiParam : GuiParam {
  // Answers -6 where the regular class for id 6 answers 6, so a test can tell which of the two was
  // created.
  PersistentTypeId guiTypeId() const override { return -6; }
};
struct TestDspParam : DspParam {};

// A factory that counts how many of its kind are alive.
int g_live_factories = 0;
// The live count goes up on construction and down on destruction, which makes ownership visible.
// The counter is global, so a test sets it to 0 before using it.
struct CountingFactory : PersistanceRegister_base {
  CountingFactory() { ++g_live_factories; }
  ~CountingFactory() override { --g_live_factories; }
  std::unique_ptr<persistent_object> create() const override {
    return std::make_unique<OtherGuiParam>();
  }
  PersistentTypeId typeId() const override { return 6; }
};

class Registry : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so ids registered in one test are free again in
  // the next.
  PersistenceRegistry registry;  // private: the process-wide one stays untouched
};

TEST_F(Registry, CreatesByIdAndKeepsFamiliesApart) {
  // The extra parentheses are required: without them the comma between the template arguments
  // would split the macro argument in two.
  EXPECT_TRUE((register_persistent_type<TestGuiParam<0>, 0>(registry)));
  EXPECT_TRUE((register_persistent_type<TestGuiParam<6>, 6>(registry)));
  EXPECT_TRUE((register_persistent_type<TestGuiParam<10>, 10>(registry)));
  EXPECT_TRUE((register_persistent_type<TestDspParam, 22>(registry)));

  for (PersistentTypeId id : {0, 6, 10}) {
    auto ob = registry.create_as<GuiParam>(id);
    ASSERT_NE(ob, nullptr) << id;
    EXPECT_EQ(ob->guiTypeId(), id);
  }
  // Each call gives a fresh object.
  auto a = registry.create(6);
  // Both objects are held at the same time. If the first were already freed, its address could be
  // reused and the comparison would prove nothing.
  auto b = registry.create(6);
  EXPECT_NE(a.get(), b.get());

  EXPECT_NE(registry.create_as<DspParam>(22), nullptr);
  EXPECT_EQ(registry.create_as<GuiParam>(22), nullptr);  // a twin where a GUI class belongs
  EXPECT_EQ(registry.create_as<DspParam>(6), nullptr);

  // Unregistered ids between the registered ones, above them and below zero all give null instead
  // of failing.
  for (PersistentTypeId id : {2, 5, 29, -1, 1000}) {
    EXPECT_EQ(registry.create(id), nullptr) << id;
    EXPECT_EQ(registry.create_as<GuiParam>(id), nullptr) << id;
    EXPECT_FALSE(registry.contains(id));
  }
}

TEST_F(Registry, DuplicateIsRefusedAndTheFirstStays) {
  ASSERT_TRUE((register_persistent_type<TestGuiParam<6>, 6>(registry)));
  g_live_factories = 0;
  // Ownership passes in through the unique_ptr, so a refused factory must be destroyed: the count
  // goes from 0 to 1 and back to 0 by the next line.
  EXPECT_FALSE(registry.add(6, std::make_unique<CountingFactory>()));
  EXPECT_EQ(g_live_factories, 0) << "the refused factory is not kept";
  EXPECT_FALSE((register_persistent_type<OtherGuiParam, 6>(registry)));
  // A result of -6 here would mean that a later registration had replaced the first.
  EXPECT_EQ(registry.create_as<GuiParam>(6)->guiTypeId(), 6);
  // A null factory is refused and leaves its id unregistered, so a lookup never meets an empty
  // entry.
  EXPECT_FALSE(registry.add(7, nullptr));
  EXPECT_FALSE(registry.contains(7));
}

TEST_F(Registry, ClearDeletesTheFactories) {
  g_live_factories = 0;
  ASSERT_TRUE(registry.add(6, std::make_unique<CountingFactory>()));
  EXPECT_EQ(g_live_factories, 1);
  // -6 confirms that the object came from CountingFactory, whose create() makes an OtherGuiParam.
  EXPECT_EQ(registry.create_as<GuiParam>(6)->guiTypeId(), -6);
  registry.clear();
  EXPECT_EQ(g_live_factories, 0);
  EXPECT_EQ(registry.create(6), nullptr);
  EXPECT_TRUE((register_persistent_type<TestGuiParam<6>, 6>(registry)));  // usable again
}

TEST(ProcessRegistry, IsOneObject) {
  EXPECT_EQ(&PersistenceRegistry::instance(), &PersistenceRegistry::instance());
  // Holds only as long as nothing linked into this test program registers id 29 with the shared
  // registry.
  EXPECT_EQ(PersistenceRegistry::instance().create(29), nullptr);
  EXPECT_EQ((PersistanceRegister<TestGuiParam<8>, 8>().typeId()), 8);
}

// ---- MpBlob ----

std::vector<uint8_t> bytes_of(const MpBlob& b) {
  // An empty blob has a null data pointer, so it is turned into an empty vector without using the
  // pointer.
  return b.getSize() ? std::vector<uint8_t>(b.getData(), b.getData() + b.getSize())
                     : std::vector<uint8_t>{};
}

TEST(Blob, EmptyAndCopies) {
  const MpBlob empty;
  EXPECT_EQ(empty.getSize(), 0);
  EXPECT_EQ(empty.getData(), nullptr);
  const MpBlob empty_copy(empty);
  EXPECT_EQ(empty_copy.getData(), nullptr);
  EXPECT_FALSE(empty.differs(empty_copy));

  const uint8_t src[] = {1, 2, 3};
  MpBlob a(3, src);
  MpBlob copy(a);
  EXPECT_NE(copy.getData(), a.getData());  // owns its own bytes
  EXPECT_EQ(bytes_of(copy), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(a.differs(copy));
  // Writing 9 into the copy must leave the first byte of a at 1; shared storage would show up
  // here.
  copy.getData()[0] = 9;
  EXPECT_EQ(a.getData()[0], 1);
  EXPECT_TRUE(a.differs(copy));

  MpBlob assigned;
  assigned = a;
  EXPECT_TRUE(assigned.equals(a));
  // Going through a reference makes the next line a true self-assignment. An assignment that
  // released its array before copying would lose the bytes.
  MpBlob& alias = assigned;
  assigned = alias;  // self-assignment keeps the bytes
  EXPECT_EQ(bytes_of(assigned), (std::vector<uint8_t>{1, 2, 3}));
  assigned = empty;
  EXPECT_EQ(assigned.getSize(), 0);
  EXPECT_EQ(assigned.getData(), nullptr);

  MpBlob moved(std::move(a));
  EXPECT_EQ(bytes_of(moved), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(a.getSize(), 0);  // NOLINT(bugprone-use-after-move): the source is left empty
  EXPECT_EQ(a.getData(), nullptr);
}

TEST(Blob, SetDataReusesOrReallocates) {
  const uint8_t abc[] = {1, 2, 3};
  const uint8_t xyz[] = {7, 8, 9};
  MpBlob b(3, abc);
  const uint8_t* array = b.getData();
  b.setData(3, xyz);
  EXPECT_EQ(b.getData(), array) << "same size reuses the array";
  EXPECT_EQ(bytes_of(b), (std::vector<uint8_t>{7, 8, 9}));

  // The capacity stays 3 while the size drops to 2, so the third byte is no longer part of the
  // value.
  b.setData(2, abc);
  EXPECT_EQ(b.getData(), array) << "a smaller size keeps the array";
  EXPECT_EQ(bytes_of(b), (std::vector<uint8_t>{1, 2}));
  const uint8_t five[] = {1, 2, 3, 4, 5};
  b.setData(5, five);
  EXPECT_NE(b.getData(), array) << "a size beyond the capacity reallocates";
  EXPECT_EQ(b.capacity(), 5);
  EXPECT_EQ(bytes_of(b), (std::vector<uint8_t>{1, 2, 3, 4, 5}));

  // Source inside the blob's own bytes, with and without a size change.
  MpBlob own(4, std::vector<uint8_t>{1, 2, 3, 4}.data());
  // The source is the tail of the blob's own array. {3, 4} must reach the front before anything
  // clears or frees that array, or the source is lost.
  own.setData(2, own.getData() + 2);
  EXPECT_EQ(bytes_of(own), (std::vector<uint8_t>{3, 4}));
  own.setData(1, own.getData() + 1);
  EXPECT_EQ(bytes_of(own), (std::vector<uint8_t>{4}));
  // Source and destination are the same address here, so the call has to leave the byte as it is.
  own.setData(1, own.getData());
  EXPECT_EQ(bytes_of(own), (std::vector<uint8_t>{4}));

  // Size 0 gives a null data pointer even though a valid source was passed.
  b.setData(0, abc);
  EXPECT_EQ(b.getSize(), 0);
  EXPECT_EQ(b.getData(), nullptr);
  b.setData(3, abc);
  b.setData(-5, abc);  // a negative size never allocates: the blob is empty
  EXPECT_EQ(b.getSize(), 0);
  EXPECT_EQ(b.getData(), nullptr);
  b.setData(4, nullptr);  // no source: zeros
  EXPECT_EQ(bytes_of(b), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(Blob, DiffersAndEquals) {
  const uint8_t b123[] = {1, 2, 3};
  const uint8_t b124[] = {1, 2, 4};
  // Each pair is compared both ways round. Sizes count as well as bytes, so {1, 2, 3} differs from
  // its own prefix {1, 2}, while a blob built with size 0 equals a default one.
  const struct {
    MpBlob a, b;
    bool differs;
  } cases[] = {
      {MpBlob(3, b123), MpBlob(3, b123), false}, {MpBlob(3, b123), MpBlob(2, b123), true},
      {MpBlob(3, b123), MpBlob(3, b124), true},  {MpBlob(), MpBlob(), false},
      {MpBlob(), MpBlob(1, b123), true},         {MpBlob(0, b123), MpBlob(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.differs(c.b), c.differs);
    EXPECT_EQ(c.b.differs(c.a), c.differs);
    EXPECT_EQ(c.a.equals(c.b), !c.differs);
    EXPECT_EQ(c.a == c.b, !c.differs);
  }
  const MpBlob blob(3, b123);
  EXPECT_TRUE(blob.equals(b123, 3));
  EXPECT_FALSE(blob.equals(b124, 3));
  EXPECT_FALSE(blob.equals(b123, 2));
  // A null source with a positive length is a mismatch and must not be read.
  EXPECT_FALSE(blob.equals(nullptr, 3));
  EXPECT_TRUE(MpBlob().equals(nullptr, 0));
  // A negative length counts as empty, so it matches an empty blob whatever the pointer is.
  EXPECT_TRUE(MpBlob().equals(b123, -1));
}

// ---- Interface identifiers ----

TEST(Guid, EqualityAndOrder) {
  const MpGuid base{0x0157347B, 0x3FD3, 0x4CEE, {0x94, 0x7E, 0x88, 0xF6, 0x94, 0x34, 0x92, 0x54}};
  EXPECT_TRUE(guid_equal(base, base));
  EXPECT_EQ(guid_compare(base, base), 0);

  // Copies base and applies one change, so each case differs from it only in the fields named
  // there.
  auto with = [&](auto change) {
    MpGuid g = base;
    change(g);
    return g;
  };
  const struct {
    MpGuid other;
    int sign;  // of guid_compare(base, other)
  } cases[] = {
      {with([](MpGuid& g) { g.data4[7] = 0x55; }), -1},  // differs only in the last byte
      {with([](MpGuid& g) { g.data4[0] = 0x00; }), 1},
      {with([](MpGuid& g) { g.data3 = 0x4CEF; }), -1},
      {with([](MpGuid& g) { g.data2 = 0x0000; }), 1},
      {with([](MpGuid& g) { g.data1 = 0xF0000000; }), -1},  // unsigned field
      // The leading field decides before later ones.
      {with([](MpGuid& g) {
         g.data1 = 0x01573470;
         g.data4[0] = 0xFF;
       }),
       1},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(guid_equal(base, c.other));
    const int32_t r = guid_compare(base, c.other);
    // Reduces the result to -1, 0 or 1, since the magnitude is not checked. In the last case
    // 0x01573470 is below 0x0157347B, so base is greater although its data4[0] of 0x94 is below
    // 0xFF.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    const int32_t back = guid_compare(c.other, base);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

}  // namespace
