/*
 * Checks that messages shown while a Capture exists are recorded with their type, text and
 * caption, from whichever thread shows them, and that style values map to message types. Captures
 * nest, and a message reaches each one that is open.
 */
#include "platform/user_message.h"

#include <gtest/gtest.h>

#include <thread>

using user_message::Type;

TEST(UserMessage, CaptureRecordsExactTextsFromAnyThread) {
  user_message::Capture capture;
  user_message::show(Type::error, u"Timeout during resume()");
  // Joining before the messages are read fixes their order.
  std::thread([] { user_message::show(Type::info, u"Load Cancelled.", u"Caption"); }).join();
  const auto messages = capture.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].type, Type::error);
  EXPECT_EQ(messages[0].text, u"Timeout during resume()");
  EXPECT_EQ(messages[1].type, Type::info);
  EXPECT_EQ(messages[1].caption, u"Caption");
  EXPECT_EQ(capture.texts(),
            (std::vector<CString>{u"Timeout during resume()", u"Load Cancelled."}));
  {
    user_message::Capture inner;
    user_message::show(Type::warning, u"both");
    EXPECT_EQ(inner.texts(), std::vector<CString>{u"both"});
  }
  // The outer capture also recorded "both", making three.
  EXPECT_EQ(capture.messages().size(), 3u);
  capture.clear();
  EXPECT_TRUE(capture.messages().empty());
}

TEST(UserMessage, StyleIcons) {
  EXPECT_EQ(user_message::type_from_style(0x10), Type::error);
  // The low digit does not affect the icon: 0x21 is read as 0x20.
  EXPECT_EQ(user_message::type_from_style(0x21), Type::question);
  EXPECT_EQ(user_message::type_from_style(0x30), Type::warning);
  EXPECT_EQ(user_message::type_from_style(0x40), Type::info);
  EXPECT_EQ(user_message::type_from_style(0x0), Type::plain);
}
