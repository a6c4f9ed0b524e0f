// Pin descriptions as modules declare them.
#include <gtest/gtest.h>

#include "core/interface_object.h"

namespace {

// The nonlinear mark is derived in the constructor, and it takes three conditions together: an
// input, of type DT_VOLTS, without PF_LINEAR_INPUT. Each later pin breaks one of them, and passing
// flags 0 then reads back as 0 for the output and the float input.
TEST(InterfaceObject, AudioInputsAreNonLinearUnlessDeclaredLinear) {
  InterfaceObject plain(nullptr, u"In", DR_IN, DT_VOLTS, u"0", u"", 0, u"");
  EXPECT_EQ(plain.getFlags(), PF_NONLINEAR_INPUT);
  InterfaceObject linear(nullptr, u"In", DR_IN, DT_VOLTS, u"0", u"", PF_LINEAR_INPUT, u"");
  EXPECT_EQ(linear.getFlags(), PF_LINEAR_INPUT);
  EXPECT_FALSE(linear.isNotLinearInput());
  InterfaceObject out(nullptr, u"Out", DR_OUT, DT_VOLTS, u"0", u"", 0, u"");
  EXPECT_EQ(out.getFlags(), 0);
  InterfaceObject value(nullptr, u"F", DR_IN, DT_FLOAT, u"0", u"", 0, u"");
  EXPECT_EQ(value.getFlags(), 0);
  // A literal 0 matches the integer plug id overload better than a pointer, so this pin is built
  // like the registration cases below. Both constructors must derive the flag.
  InterfaceObject record(0, u"In", DR_IN, DT_VOLTS, u"0", u"", 0, u"");
  EXPECT_EQ(record.getFlags(), PF_NONLINEAR_INPUT);
}

// The notes must match a field name with its braces. The same name without braces, an empty text
// and an unknown name fall back to FT_VALUE instead of failing.
TEST(InterfaceObject, RegistrationNotesSelectTheParameterField) {
  const std::pair<const char16_t*, int32_t> cases[] = {{u"{FT_ENUM_LIST}", FT_ENUM_LIST},
                                                       {u"{FT_SHORT_NAME}", FT_SHORT_NAME},
                                                       {u"FT_SHORT_NAME", FT_VALUE},
                                                       {u"", FT_VALUE},
                                                       {u"{other}", FT_VALUE}};
  for (auto [notes, field] : cases) {
    InterfaceObject d(3, u"x", DR_IN, DT_STRING, u"", u"", 0, notes);
    EXPECT_EQ(d.getParameterField(), field) << text::to_utf8(notes);
    EXPECT_EQ(d.getPlugId(), 3);
    // Choosing a field does not bind a parameter, so the parameter id stays at -1.
    EXPECT_EQ(d.getParameterId(), -1);
  }
}

// The five texts share one block: each stays apart, a setter changes only its own, a copy has
// its own texts, and empty texts (all or some) read back empty.
TEST(InterfaceObject, TextsStayApartThroughSettersAndCopies) {
  // 300 characters are more than a single byte can count, so a text length cut to 8 bits would
  // show up here.
  const CString longText(300, u'x');
  InterfaceObject d(nullptr, u"Cutoff frequency", DR_IN, DT_FLOAT, u"", longText, 0, u"hint");
  d.setHostConnectNameField(u"Host/Name");
  // Copied after the host name is set and before the two setters below, so the copy must keep
  // "hint" and "Host/Name" while the source changes.
  InterfaceObject copy(d);
  d.setHint(u"");
  d.setHostConnectNameField(u"Other");
  EXPECT_EQ(d.getName(), u"Cutoff frequency");
  EXPECT_EQ(d.getDefault(), u"");
  EXPECT_EQ(d.getExtraText(), longText);
  EXPECT_EQ(d.getHint(), u"");
  EXPECT_EQ(d.getHostConnectName(), u"Other");
  EXPECT_EQ(copy.getName(), u"Cutoff frequency");
  EXPECT_EQ(copy.getExtraText(), longText);
  EXPECT_EQ(copy.getHint(), u"hint");
  EXPECT_EQ(copy.getHostConnectName(), u"Host/Name");
  // Assigning a default object must replace texts that were already filled, the long one included.
  copy = InterfaceObject();
  EXPECT_EQ(copy.getName(), u"");
  EXPECT_EQ(copy.getHostConnectName(), u"");
}

TEST(InterfaceObject, HostConnectedPinNamesItsHostControlAfterItself) {
  InterfaceObject d(nullptr, u"Voice/Active", DR_IN, DT_FLOAT, u"0", u"",
                    PF_HOST_CONNECTED | PF_PRIVATE, u"");
  // With PF_HOST_CONNECTED the constructor takes the pin's own name as host control name, slash
  // included.
  EXPECT_EQ(d.getHostConnectName(), u"Voice/Active");
  EXPECT_TRUE(d.isHostConnected());
  InterfaceObject plain(nullptr, u"x", DR_IN, DT_FLOAT, u"0", u"", 0, u"");
  EXPECT_TRUE(plain.getHostConnectName().empty());
  EXPECT_EQ(plain.getPlugId(), -1);
}

TEST(InterfaceObject, UnitTextAndAutoEnumList) {
  EXPECT_EQ(InterfaceObject(nullptr, u"x", DR_IN, DT_FLOAT, u"", u"", 0, u"").getUnitText(), u"");
  EXPECT_EQ(InterfaceObject(nullptr, u"x", DR_IN, DT_VOLTS, u"", u"", 0, u"").getUnitText(),
            u"Volts");
  EXPECT_TRUE(
      InterfaceObject(nullptr, u"x", DR_IN, DT_ENUM, u"", u"{AUTO}", 0, u"").hasAutoEnumList());
  // The {AUTO} text counts for an enum pin only; the same text on an integer pin is ignored.
  EXPECT_FALSE(
      InterfaceObject(nullptr, u"x", DR_IN, DT_INT, u"", u"{AUTO}", 0, u"").hasAutoEnumList());
  // The flag is enough by itself, with an empty extra text.
  EXPECT_TRUE(
      InterfaceObject(nullptr, u"x", DR_IN, DT_ENUM, u"", u"", PF_GUI | PF_AUTO_ENUM_LIST, u"")
          .hasAutoEnumList());
}

TEST(InterfaceObject, ParameterFieldLookups) {
  EXPECT_EQ(parameter_field_datatype(FT_MENU_SELECTION), DT_INT);
  EXPECT_EQ(parameter_field_size(FT_MENU_SELECTION), 4);
  // Size 0 is a valid answer for a known field; an unknown field gives -1.
  EXPECT_EQ(parameter_field_size(FT_FILE_EXTENSION), 0);
  EXPECT_EQ(parameter_field_datatype(FT_NORMALIZED), DT_FLOAT);
  // 16 is the last known field, so 17 and -1 below test just outside both ends of the range.
  EXPECT_EQ(parameter_field_size(16), 1);
  for (int32_t bad : {17, -1}) {
    EXPECT_EQ(parameter_field_datatype(bad), -1);
    EXPECT_EQ(parameter_field_size(bad), -1);
  }
}

TEST(InterfaceObject, FlagQueries) {
  InterfaceObject d(nullptr, u"x", DR_IN, DT_FLOAT, u"", u"",
                    PF_GUI | PF_PARAMETER_REVERSED | PF_ANY_ENUM_LIST, u"");
  EXPECT_TRUE(d.testFlags0x8400());
  EXPECT_TRUE(d.isParameterBound());
  EXPECT_FALSE(d.checksEnumList());
  EXPECT_FALSE(d.isPanelOnly());
  InterfaceObject gui(nullptr, u"x", DR_IN, DT_FLOAT, u"", u"", PF_GUI, u"");
  // PF_GUI alone makes a pin panel-only; the pin above also has PF_GUI, but its further flags bind
  // it to a parameter.
  EXPECT_TRUE(gui.isPanelOnly());
  EXPECT_FALSE(gui.isParameterBound());
}

}  // namespace
