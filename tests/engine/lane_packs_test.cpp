// How for_each_lane_pack splits a group of clones into packs: every clone in exactly one lane,
// in order; a pack of fewer clones repeats its first in the missing lanes; with `InPlace` a
// full pack is the group's own array (the filters keep a pack's state keyed by its clones).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/lanes.h"

namespace {

struct Pack {
  int32_t width;
  int32_t lanes;
  const int* const* at;  // the array the body was handed
  std::vector<const int*> modules;
};

template <int32_t MaxLanes, bool InPlace>
std::vector<Pack> split(const std::vector<const int*>& group) {
  std::vector<Pack> packs;
  for_each_lane_pack<MaxLanes, InPlace>(
      group.data(), static_cast<int32_t>(group.size()),
      [&]<typename V>(const int* const* pack, int32_t lanes) {
        const int32_t w = lane_count<V>;
        packs.push_back({w, lanes, pack, std::vector<const int*>(pack, pack + w)});
      });
  return packs;
}

template <int32_t MaxLanes, bool InPlace>
void check(int32_t n) {
  SCOPED_TRACE(testing::Message() << "max " << MaxLanes << (InPlace ? " in place" : " copied")
                                  << ", " << n << " clones");
  std::vector<int> clones(static_cast<size_t>(n));
  std::vector<const int*> group;
  for (const int& c : clones) group.push_back(&c);
  std::vector<const int*> covered;
  for (const Pack& p : split<MaxLanes, InPlace>(group)) {
    ASSERT_LE(p.width, MaxLanes);
    ASSERT_GE(p.lanes, 1);
    ASSERT_LE(p.lanes, p.width);
    // A narrower pack only once more than half of the wider one would be padding.
    if (p.width > 4) {
      EXPECT_GT(p.lanes, p.width / 2);
    }
    for (int32_t j = p.lanes; j < p.width; ++j) EXPECT_EQ(p.modules[j], p.modules[0]) << j;
    const bool inGroup = p.at >= group.data() && p.at + p.width <= group.data() + group.size();
    EXPECT_EQ(inGroup, InPlace && p.lanes == p.width);
    covered.insert(covered.end(), p.modules.begin(), p.modules.begin() + p.lanes);
  }
  EXPECT_EQ(covered, group);
}

TEST(LanePacks, EveryCloneRunsOnceInOrder) {
  for (int32_t n = 1; n <= 40; ++n) {
    check<4, false>(n);
    check<4, true>(n);
    check<8, false>(n);
    check<8, true>(n);
    check<16, false>(n);
    check<16, true>(n);
  }
}

}  // namespace
