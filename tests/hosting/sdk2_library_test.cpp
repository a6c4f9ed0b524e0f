// Module libraries of interface versions 1 and 2 as the module-file handler registers them: the
// version each library gets, the properties, flags and pins read from it, the messages of
// libraries that cannot serve, and a module id that two libraries give.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/module_registry.h"
#include "hosting/module_info_plugin.h"
#include "platform/user_message.h"
#include "tests/hosting/sdk2_fixture.h"
#include "tests/hosting/sdk3_fixture.h"

using namespace sdk2test;

namespace {

Module_Info_Plugin* type_of(CStringView id) {
  registered();
  return dynamic_cast<Module_Info_Plugin*>(ModuleRegistry::instance().find(id));
}

bool shown(const std::string& text) {
  const auto& m = registered();
  return std::find(m.begin(), m.end(), text) != m.end();
}

TEST(Sdk2Library, EachLibraryGetsItsVersionAndProperties) {
  struct Case {
    const char16_t* id;
    const char* library;
    bool version2;
    const char16_t* name;
    const char16_t* aux;
    uint32_t flags;
    uint32_t ugFlags;
  };
  const Case cases[] = {
      // Module flags 0 keep the registry's (0x100, with 0x1000 added); others replace them but
      // keep 0x1000.
      {u"TW V1 Gain", "tw_sdk1_test", false, u"Gain", u"test aux", 0x1100, 0},
      {u"TW V1 CK Flags", "tw_sdk1_test", false, u"Flags", u"test aux", 0x1080, 0x4},
      {u"TW V2 Gain", "tw_sdk2_test", true, u"Gain", u"test aux", 0x1180, 0},
      {u"TW V2 CK Flags", "tw_sdk2_test", true, u"Flags", u"test aux", 0x1080, 0x4},
      // Both entries: version 2 only.
      {u"TW Both", "tw_sdk2_both_exports", true, u"TW Both", u"", 0x1100, 0},
      // No properties: name and id from dispatcher opcodes 5 and 4, the aux text is the id, and
      // the 100-byte name the module filled to the end is cut at our terminator.
      {u"TW No Properties", "tw_sdk2_no_properties", false, nullptr, u"TW No Properties", 0x1100,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::to_utf8(c.id));
    Module_Info_Plugin* t = type_of(c.id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->isVersion2(), c.version2);
    EXPECT_EQ(t->GetModuleKind(), 1);
    EXPECT_EQ(text::to_utf8(t->getFilePath()), library_path(c.library));
    EXPECT_EQ(t->GetName(), c.name ? CString(c.name) : CString(99, u'N'));
    EXPECT_EQ(t->GetAuxText(), c.aux);
    EXPECT_EQ(t->GetFlags(), c.flags);
    EXPECT_EQ(t->ugFlags(), c.ugFlags);
    EXPECT_EQ(t->GetGroupName(), u"Tests");
  }
  EXPECT_EQ(report_of("tw_sdk2_both_exports").mainCalls, 0);
  // The number: the properties gave 0, so dispatcher opcode 11 tells it.
  EXPECT_EQ(type_of(u"TW V1 Gain")->number(), 42);
}

TEST(Sdk2Library, AVersionOneHostCallFromInsideMainReachesTheModuleBeingMade) {
  registered();
  EXPECT_GT(report_of("tw_sdk1_test").mainCalls, 0);
  EXPECT_EQ(report_of("tw_sdk1_test").mainHostVersion, 116000);
}

TEST(Sdk2Library, PinsComeFromTheDispatcher) {
  Module_Info_Plugin* t = type_of(u"TW V2 Gain");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->DspPinCount(), 8);
  const InterfaceObject* in = t->GetPlugAt(0);
  EXPECT_EQ(in->getName(), u"In");
  EXPECT_EQ(in->getDatatype(), DT_VOLTS);
  EXPECT_EQ(in->getDirection(), DR_IN);
  EXPECT_TRUE(in->getFlags() & PF_NONLINEAR_INPUT);  // audio pins without the linear mark
  EXPECT_EQ(t->GetPlugAt(2)->getDefault(), u"1");
  EXPECT_EQ(t->GetPlugAt(4)->getDirection(), DR_OUT);
  EXPECT_EQ(t->GetPlugAt(4)->getDatatype(), DT_STRING);
  // A private parameter text of a module whose id holds "CK" is read in code page 1252.
  EXPECT_FALSE(t->GetPlugAt(3)->getFlags() & PF_TEXT_CONVERSION);
  Module_Info_Plugin* ck = type_of(u"TW V2 CK Flags");
  ASSERT_NE(ck, nullptr);
  EXPECT_TRUE(ck->GetPlugAt(3)->getFlags() & PF_TEXT_CONVERSION);
}

TEST(Sdk2Library, LibrariesThatCannotServeAreReported) {
  registered();
  const std::string noEntry = library_path("tw_sdk2_no_entry");
  EXPECT_TRUE(
      shown("Can't load TW Plugin. (doesn't export 'makeModule()' or 'MP_GetFactory()' "
            "function). (" +
            noEntry + ")."));
  // Registered under the id its properties give (a document's modules of that id are bound to
  // it), and without pins (without an audio object they cannot be listed): its module is
  // disabled.
  for (const char16_t* id : {u"TW No Entry", u"TW Wrong Magic", u"TW Throwing Entry"}) {
    SCOPED_TRACE(text::to_utf8(id));
    Module_Info_Plugin* t = type_of(id);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->IsDescribed());
    EXPECT_EQ(t->CreateDspUnit(), nullptr);
  }

  // A GUI part asked of a version-1 library.
  user_message::Capture capture;
  EXPECT_EQ(type_of(u"TW V1 Gain")->makeModuleObject(nullptr, nullptr), nullptr);
  EXPECT_EQ(type_of(u"TW Wrong Magic")->makeModuleObject(nullptr, nullptr), nullptr);
  // A library that is gone by the time it is loaded again.
  Module_Info_Plugin gone(text::from_utf8(sdk3test::data_folder() + "gone.twm"), u"Gone", u"Tests",
                          0x100, u"", 0);
  const auto texts = capture.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(text::to_utf8(texts[0]),
            "Can't load TW Plugin. (doesn't export 'makeModule()' function). (" +
                library_path("tw_sdk1_test") + ").");
  EXPECT_EQ(text::to_utf8(texts[1]).rfind("Can't load TW Plugin(", 0), 0u);
  EXPECT_NE(text::to_utf8(texts[1]).find("(" + sdk3test::data_folder() + "gone.twm)."),
            std::string::npos);
  EXPECT_EQ(gone.GetUniqueId(), u"Gone");
  EXPECT_FALSE(gone.IsDescribed());
}

TEST(Sdk2Library, OneModuleIdInTwoLibrariesKeepsTheFirst) {
  registered();
  EXPECT_TRUE(shown("Module FOUND TWICE!, only one loaded\n" + library_path("tw_sdk2_duplicate") +
                    "\n" + library_path("tw_sdk1_test")));
  EXPECT_EQ(text::to_utf8(type_of(u"TW V1 Gain")->getFilePath()), library_path("tw_sdk1_test"));
  // The same library seen again is silent and changes nothing.
  user_message::Capture capture;
  ModuleRegistry::instance().scan_module_file(u"Tests", u"tw_sdk1_test.twm",
                                              text::from_utf8(library_path("tw_sdk1_test")));
  EXPECT_TRUE(capture.texts().empty());
}

}  // namespace
