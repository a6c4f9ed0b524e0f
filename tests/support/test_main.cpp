// The main of the test programs: GoogleTest's, with a listener that gives every test the
// process-wide state a fresh process has, so that a test passes the same whether it runs alone
// (as ctest runs it) or after other tests of its program in one process, in any order.

#include <gtest/gtest.h>

#include "gui/skin.h"

namespace {

class FreshProcessState : public ::testing::EmptyTestEventListener {
  // Before the test's fixture is made: skins and fonts that earlier tests added to the
  // process-wide skin list are gone (their documents and panels are gone too).
  void OnTestStart(const ::testing::TestInfo&) override { reset_skin_list_for_testing(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
  return RUN_ALL_TESTS();
}
