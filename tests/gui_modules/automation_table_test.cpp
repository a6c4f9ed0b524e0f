// The automation table over a patch manager: the text of every automation id kind, the four
// converters between a field and its cell, which cells each kind of parameter gets in the full
// and the compact form, rows sorted by full name (equal names in the host's order), and a user
// editing values, names, ranges, flags and the controller on a headless panel. Pictures of both
// forms are compared with goldens.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "core/conversion.h"
#include "core/plug_types.h"
#include "gui/bmp_ctrl3.h"
#include "gui/browse_button.h"
#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "gui_modules/control_client_automation2.h"
#include "gui_modules/ui_converters.h"
#include "gui_modules/ui_list_entry3.h"
#include "gui_modules/ui_menu_popup.h"
#include "gui_modules/ui_text_entry3.h"
#include "patch/gui_patch_automator.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "patch/typed_patch_parameter.h"
#include "platform/ui/drop_down_list.h"
#include "platform/ui/menu.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/patch_fakes.h"
#include "tools/twskin/skin_art.h"

namespace {

using Table = ControlClient_automation2;
using patchfake::parameter_info;

constexpr uint32_t kPersistent = 0x1000000;
// Combined with kPersistent by or. A parameter with this bit gets range cells in its row but no
// knob and no value cell.
constexpr uint32_t kPolyphonic = 0x400000;

// A wired value: a variable an input pin attaches to, recording every value that reaches it.
template <class T>
class Source : public GuiPinOut<T> {
 public:
  // Values set with setValueQuiet do not get here, so a test can give a start value and still
  // expect an empty list.
  std::vector<T> seen;
  void onValueSet() override {
    seen.push_back(this->getValue());
    GuiPinOut<T>::onValueSet();
  }
};

// What an input pin shows.
template <class T>
T pin_value(IGuiPin* pin) {
  // The pin hands out a heap block that the caller must free. With a null pin the pointer stays
  // null, free does nothing and the value-initialised T comes back.
  void* data = nullptr;
  int32_t size = 0;
  T value{};
  if (pin && pin->getValueRaw(&data, &size, 0) == 0) gui_pin_raw::decode(data, size, value);
  std::free(data);
  return value;
}

// A null cell and a cell without pins both give the marker text instead of a crash, so a
// comparison fails with a readable message.
CString cell_text(CVisualOb* cell, int32_t pin = 0) {
  auto* pins = dynamic_cast<HasGuiPins*>(cell);
  return pins ? pin_value<CString>(pins->getGuiPin(pin)) : CString(u"<no cell>");
}

// The caller must name the type the field holds, such as CString for a name or int for the
// automation id, because the raw bytes are decoded as T without a look at the field's datatype.
template <class T>
T field_of(PatchParameter_base* p, int32_t field) {
  std::vector<uint8_t> b = p->getField(field, 0, -1);
  T value{};
  gui_pin_raw::decode(b.data(), int32_t(b.size()), value);
  return value;
}

TEST(AutomationText, EveryKindReadsItsText) {
  // The top byte selects the kind and the low bits carry the number: 0x04012345 keeps 0x2345,
  // which is 9029. A kind without a text gives an error with its number in decimal, so 0x1A reads
  // as CT26. The two negative ids are special values, not kinds with numbers.
  struct Case {
    int32_t id;
    const char16_t* text;
  } cases[] = {
      {-1, u"<none>"},
      {-2, u"<waiting...>"},  // waiting for MIDI learn, though its kind reads as -1
      {0x02000007, u"7 - Volume"},
      {0x02000063, u"98/99 - NRPN"},  // an entry without "=" takes the previous value + 1
      {0x02000003, u"3"},
      {0x03000005, u"RPN 5"},
      {0x04000005, u"NRPN 5"},
      {0x04012345, u"NRPN 9029"},  // the low 16 bits
      {0x00000000, u"ERROR: CT0"},
      {0x05000000, u"SYSEX"},
      {0x06000000, u"Bender"},
      {0x07000000, u"Pitch"},
      {0x14000000, u"Key Gate (On/Off)"},
      {0x15000000, u"Velocity-KeyOn"},
      {0x16000000, u"Velocity-KeyOff"},
      {0x17000000, u"Poly Aftertouch"},
      {0x18000000, u"Key Trigger"},
      {0x19000000, u"Poly Voice Active"},
      {0x1B000000, u"Poly Virtual VoiceId"},
      {0x1A000000, u"ERROR: CT26"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui_conv_automation_text::textOf(c.id), c.text) << std::hex << c.id;
  // Unlike an unknown kind, an unknown controller number gives an empty text and no error: 0x200
  // is 512.
  EXPECT_EQ(ui_conv_automation_text::textOf(0x02000200), u"") << "no entry has value 512";

  // The converter writes the text of each id its input gets.
  ui_conv_automation_text conv;
  Source<int> id;
  // Set quietly before the attach, so the first text checked below comes from attaching and not
  // from a change.
  id.setValueQuiet(0x03000005);
  ASSERT_TRUE(conv.idPin().attach(&id));
  EXPECT_EQ(conv.textOut().getValue(), u"RPN 5");
  id.setValue(-2);
  EXPECT_EQ(conv.textOut().getValue(), u"<waiting...>");
  // The source is declared after the converter and is destroyed first, so the pin must let go of
  // it while both still exist.
  conv.idPin().detach();
}

TEST(Converters, FloatTextShowsDecimalsAndTakesOnlyChangedValuesBack) {
  ui_conv_float_text conv;
  Source<float> value;
  Source<int> decimals;
  // Both sources hold their start values before they are attached, so the first text already has
  // three decimals and nothing is recorded as a change.
  value.setValueQuiet(0.5f);
  decimals.setValueQuiet(3);
  ASSERT_TRUE(conv.decimalsPin().attach(&decimals));
  ASSERT_TRUE(conv.floatPin().attach(&value));
  EXPECT_EQ(conv.textOut().getValue(), float_to_string(0.5f, 3));
  EXPECT_EQ(conv.textOut().getValue(), u"0.500");

  // The same value typed back (in any form that reads as it) changes nothing.
  conv.textOut().setValue(u"0.5");
  conv.textOut().setValue(u"0.50");
  EXPECT_TRUE(value.seen.empty());
  // Another value reaches the float side once; typing the former one back restores it.
  conv.textOut().setValue(u"2.25");
  conv.textOut().setValue(u"0.5");
  // Typing 0.5 counts here although it was ignored before, because the value held by then was
  // 2.25. Comparison is with the current value, not with the first one.
  EXPECT_EQ(value.seen, (std::vector<float>{2.25f, 0.5f}));
  // Fewer decimals: shown again from the value.
  decimals.setValue(1);
  EXPECT_EQ(conv.textOut().getValue(), u"0.5");
  conv.floatPin().detach();
  conv.decimalsPin().detach();
}

TEST(Converters, BoolIntAndIntTextCarryBothWaysWithoutEcho) {
  ui_conv_bool_int b;
  Source<bool> flag;
  ASSERT_TRUE(b.boolPin().attach(&flag));
  EXPECT_EQ(b.intOut().getValue(), 0);
  flag.setValue(true);
  EXPECT_EQ(b.intOut().getValue(), 1);
  b.intOut().setValue(0);
  b.intOut().setValue(5);  // any number but 0 is true
  // The first true is the flag's own change; the false and the last true come from writing 0 and 5
  // to the number side. An echo of the flag's change would show up as a fourth entry.
  EXPECT_EQ(flag.seen, (std::vector<bool>{true, false, true}));
  b.boolPin().detach();

  ui_conv_int_text t;
  Source<int> number;
  number.setValueQuiet(-12);
  ASSERT_TRUE(t.intPin().attach(&number));
  EXPECT_EQ(t.textOut().getValue(), u"-12");
  t.textOut().setValue(u"42");
  t.textOut().setValue(u"0x10");  // base 10: reads 0
  // Base 10 parsing stops at the x, so "0x10" sends 0, a change from 42.
  EXPECT_EQ(number.seen, (std::vector<int>{42, 0}));
  EXPECT_EQ(t.textOut().getValue(), u"0x10") << "the typed text is not rewritten by its echo";
  // A change that starts at the number side does rewrite the text, in contrast to the echo of a
  // typed one.
  number.setValue(7);
  EXPECT_EQ(t.textOut().getValue(), u"7");
  t.intPin().detach();
}

// ---- the table over a patch manager ----

class AutomationTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_test_fonts();
    osc = world.addModule(u"Osc");
  }
  // What the metadata means depends on the datatype: the item list for an enumeration, the file
  // extension for a string. A string with an extension gets a browse button, one without it gets a
  // plain text cell.
  PatchParameter_base* add(int32_t id, int32_t datatype, CString name, CString defaultText = {},
                           uint32_t flags = kPersistent, CString metadata = {}) {
    return world.manager->GetOrCreateParameter(
        osc, parameter_info(id, datatype, std::move(name), std::move(defaultText), flags,
                            std::move(metadata)));
  }
  int32_t handleOf(CDocOb* module) { return module->getHandle(); }
  // The table takes the automator with it when it is deleted, while the table itself belongs to
  // the caller, who puts it in a unique_ptr or hands it to the panel. Without a module it shows
  // the fixture's own.
  Table* make(bool compact, CDocOb* module = nullptr) {
    return new Table(new GuiPatchAutomator(world.manager.get()), handleOf(module ? module : osc),
                     compact);
  }
  // The row whose path cell reads `path`, or -1.
  static int32_t rowOf(Table& t, CStringView path) {
    // Row 0 holds the headings, so the search starts at 1. With equal paths the upper row is
    // returned.
    for (int32_t r = 1; r <= t.LargestRow(); ++r)
      if (cell_text(t.CellAt(r, Table::kPath)) == path) return r;
    return -1;
  }
  // Reads the cell list and not the column widths, so cells in a column of width 0 are counted as
  // well.
  static std::set<int32_t> columnsOf(Table& t, int32_t row) {
    std::set<int32_t> columns;
    for (const CGroup::group_item& c : t.Cells())
      if (c.row == row) columns.insert(c.column);
    return columns;
  }

  patchfake::PatchWorld world;
  objfake::FakeModule* osc = nullptr;
};

TEST_F(AutomationTableTest, EachKindOfParameterGetsItsCells) {
  add(0, DT_FLOAT, u"Gain", u"0.5");
  add(1, DT_FLOAT, u"Pitch", u"1", kPersistent | kPolyphonic);
  add(2, DT_BLOB, u"Data");
  add(3, DT_STRING, u"File", u"a.wav", kPersistent, u"wav");
  add(4, DT_STRING, u"Name", u"x");
  add(5, DT_BOOL, u"On", u"1");
  add(6, DT_ENUM, u"Mode", u"1", kPersistent, u"A,B,C");
  add(7, DT_INT, u"Steps", u"3");
  add(8, DT_INT, u"Voices", u"3", kPersistent | kPolyphonic);

  const std::set<int32_t> common = {Table::kPath,       Table::kLabel,
                                    Table::kController, Table::kControllerConverter,
                                    Table::kIgnorePc,   Table::kIgnorePcConverter,
                                    Table::kPrivate,    Table::kPrivateConverter};
  // The extra columns are given by number. For the file, 4 is the value text and 5 the kLo column,
  // which a string has no other use for, so the browse button sits there. Numbers from 10 up are
  // converters, which carry values between a field and its cell.
  struct Case {
    const char16_t* path;
    std::set<int32_t> more;
  } cases[] = {
      {u"/Osc/Gain", {3, 4, 10, 5, 14, 6, 15}},
      {u"/Osc/Pitch", {5, 14, 6, 15}},  // polyphonic: lo and hi, no knob or value
      {u"/Osc/Data", {}},               // a blob: path, label, controller and flags only
      {u"/Osc/File", {4, 5}},           // the value as text and a browse button
      {u"/Osc/Name", {4}},
      {u"/Osc/On", {3, 4, 10}},
      {u"/Osc/Mode", {3, 4}},  // an enumeration: a list, no converter
      {u"/Osc/Steps", {3, 4, 10, 5, 14, 6, 15}},
      {u"/Osc/Voices", {5, 14, 6, 15}},
  };
  for (bool compact : {false, true}) {
    std::unique_ptr<Table> t(make(compact));
    EXPECT_EQ(t->LargestRow(), 9);
    // A hidden column is squeezed to width 0 and not removed, so column numbers mean the same in
    // both forms.
    for (int32_t c = 0; c < Table::kColumnCount; ++c)
      EXPECT_EQ(t->ColumnWidths()[size_t(c)],
                compact && !Table::ShownInCompact(c) ? 0 : Table::kColumnWidths[c])
          << c;
    // Headings are the exception to cells staying in hidden columns: the compact form makes 11 of
    // the 16.
    EXPECT_EQ(columnsOf(*t, 0).size(), compact ? 11u : 16u) << "a heading per column shown";
    EXPECT_EQ(cell_text(t->CellAt(0, Table::kController)), u"Controller");
    EXPECT_EQ(cell_text(t->CellAt(0, Table::kController), ui_text_entry3::kStyle),
              u"properties_heading");
    for (const Case& c : cases) {
      SCOPED_TRACE(text::to_utf8(c.path));
      const int32_t row = rowOf(*t, c.path);
      ASSERT_GT(row, 0);
      // The expected set does not depend on the form, so the same cases serve both rounds.
      std::set<int32_t> want = common;
      want.insert(c.more.begin(), c.more.end());
      EXPECT_EQ(columnsOf(*t, row), want) << "hidden columns keep their cells";
    }
    // What the cells show.
    const int32_t gain = rowOf(*t, u"/Osc/Gain");
    // The default text "0.5" has passed through a float and comes back with three decimals.
    EXPECT_EQ(cell_text(t->CellAt(gain, Table::kValue)), u"0.500");
    EXPECT_EQ(cell_text(t->CellAt(gain, Table::kLabel)), u"Gain");
    EXPECT_EQ(cell_text(t->CellAt(gain, Table::kController), ui_menu_popup::kHeading), u"<none>");
    EXPECT_EQ(cell_text(t->CellAt(gain, Table::kController), ui_menu_popup::kItemList),
              kParameterMenuItems);
    EXPECT_TRUE(dynamic_cast<CMyBmpCtrl3*>(t->CellAt(gain, Table::kKnob)));
    const int32_t file = rowOf(*t, u"/Osc/File");
    auto* browse = dynamic_cast<CMyBrowseButton2*>(t->CellAt(file, Table::kLo));
    ASSERT_TRUE(browse);
    EXPECT_EQ(browse->ExtensionPin().getValue(), u"wav");
    EXPECT_EQ(browse->FileNamePin().getValue(), u"a.wav");
    EXPECT_EQ(cell_text(t->CellAt(file, Table::kValue)), u"a.wav");
    EXPECT_EQ(pin_value<bool>(dynamic_cast<HasGuiPins*>(t->CellAt(file, Table::kValue))
                                  ->getGuiPin(ui_text_entry3::kWriteable)),
              !compact)
        << "a text value is writeable in the full form only";
    const int32_t mode = rowOf(*t, u"/Osc/Mode");
    EXPECT_EQ(cell_text(t->CellAt(mode, Table::kValue), ui_list_entry3::kItemList), u"A,B,C");
    // The choice is a position counted from 0, so the default 1 selects B.
    EXPECT_EQ(pin_value<int>(dynamic_cast<HasGuiPins*>(t->CellAt(mode, Table::kValue))
                                 ->getGuiPin(ui_list_entry3::kChoice)),
              1);
    const int32_t on = rowOf(*t, u"/Osc/On");
    // A bool is shown as a list as well, where true is choice 1.
    EXPECT_EQ(pin_value<int>(dynamic_cast<HasGuiPins*>(t->CellAt(on, Table::kValue))
                                 ->getGuiPin(ui_list_entry3::kChoice)),
              1);

    // Tab order: every cell but headings and converters, 0, 1, 2, ... in the order made.
    int32_t expected = 0;
    // Cells() gives the cells in the order they were made, and the expected number advances just
    // for those that pass the skip below. A gap or a repeat in the tab order therefore fails at
    // the first cell concerned.
    for (const CGroup::group_item& c : t->Cells()) {
      if (c.row == 0 || c.column >= Table::kValueConverter) {
        EXPECT_EQ(c.child->GetTabIndex(), -1);
        continue;
      }
      EXPECT_EQ(c.child->GetTabIndex(), expected++);
    }
  }
}

TEST_F(AutomationTableTest, RowsFollowFullNamesEqualNamesInTheHostsOrder) {
  add(0, DT_FLOAT, u"b");
  add(1, DT_BOOL, u"Twin");
  add(2, DT_FLOAT, u"a");
  add(3, DT_INT, u"Twin");
  add(4, DT_FLOAT, u"B");
  std::unique_ptr<Table> t(make(false));
  ASSERT_EQ(t->LargestRow(), 5);
  std::vector<CString> paths;
  // By code unit B (0x42) comes before T (0x54), and both before a (0x61) and b (0x62). The twins
  // compare equal and keep the order in which the host lists them.
  for (int32_t r = 1; r <= 5; ++r) paths.push_back(cell_text(t->CellAt(r, Table::kPath)));
  EXPECT_EQ(paths,
            (std::vector<CString>{u"/Osc/B", u"/Osc/Twin", u"/Osc/Twin", u"/Osc/a", u"/Osc/b"}))
      << "code-unit order: capitals first";
  // The two paths are identical, so the cell type tells the rows apart: a bool has a list, an int
  // a text entry.
  EXPECT_TRUE(dynamic_cast<ui_list_entry3*>(t->CellAt(2, Table::kValue))) << "the bool first";
  EXPECT_TRUE(dynamic_cast<ui_text_entry3*>(t->CellAt(3, Table::kValue)));
}

TEST_F(AutomationTableTest, AModuleWithoutParametersGivesTheHeadingRowOnly) {
  objfake::FakeModule* empty = world.addModule(u"Empty");
  add(0, DT_FLOAT, u"Gain");  // another module's
  for (bool compact : {false, true}) {
    std::unique_ptr<Table> t(make(compact, empty));
    EXPECT_EQ(t->LargestRow(), 0);
    EXPECT_EQ(t->Cells().size(), compact ? 11u : 16u);
  }
  // No host at all: the heading row too.
  Table t(new GuiPatchAutomator(nullptr), 0, false);
  EXPECT_EQ(t.LargestRow(), 0);
}

TEST_F(AutomationTableTest, DeletingTheTableLeavesTheHostAndTheParametersIntact) {
  PatchParameter_base* gain = add(0, DT_FLOAT, u"Gain", u"0.5");
  {
    std::unique_ptr<Table> t(make(false));
    // Makes sure the table was really connected; without pins the change after the block would
    // prove nothing.
    ASSERT_GT(t->Automator()->pinCount(), 0);
  }
  // The automator left the host: a change now reaches nobody and breaks nothing.
  gain->setValue(-1, 0.25f);
  EXPECT_EQ(field_of<float>(gain, FT_VALUE), 0.25f);
}

// ---- over another parameter host ----

// A parameter list as a hosted plug-in offers one: float values 0 to 1, fields kept as bytes.
class PluginHost : public IGuiHost {
 public:
  // The methods return 0 as their status and hand the result out through the pointer; the comma
  // expressions do both in one line.
  struct Parameter : IGuiHostParameter {
    int32_t handle = 0;
    bool flag3 = false;
    std::map<int32_t, std::vector<uint8_t>> fields;
    // Deletes nothing, because the parameters live in the host's vector and not on their own.
    int32_t release() override { return 0; }
    int32_t canBeAutomated(bool* out) override { return *out = true, 0; }
    int32_t isPolyphonic(bool* out) override { return *out = false, 0; }
    int32_t getFlag3(bool* out) override { return *out = flag3, 0; }
    int32_t isPrivate(bool* out) override { return *out = false, 0; }
    int32_t getHandle(int32_t* out) override { return *out = handle, 0; }
    int32_t getFieldType(int32_t field, int32_t* out) override {
      *out = field == FT_VALUE ? DT_FLOAT : parameter_field_datatype(field);
      return 0;
    }
    // Copies the bytes, so the caller's buffer need not outlive the call. Clients are not told
    // about the write; change() is what notifies them.
    int32_t setField(int32_t field, int32_t, const void* bytes, int32_t size) override {
      const auto* b = static_cast<const uint8_t*>(bytes);
      fields[field].assign(b, b + size);
      return 0;
    }
    // Indexing the map creates a missing field as an empty one, so a field that was not set
    // reports size 0 and reads as no bytes.
    int32_t getFieldSize(int32_t field, int32_t, int32_t* out) override {
      return *out = int32_t(fields[field].size()), 0;
    }
    int32_t getField(int32_t field, int32_t, std::vector<uint8_t>* out) override {
      return *out = fields[field], 0;
    }
  };
  class Iterator : public IGuiHostParameterIterator {
   public:
    explicit Iterator(std::vector<Parameter>& list) : list_(list) {}
    // The iterator deletes itself, so it must come from new, as in createParameterIterator, and
    // must not be touched afterwards.
    int32_t release() override { return delete this, 0; }
    int32_t first() override { return at_ = 0; }
    int32_t next() override { return ++at_, 0; }
    int32_t isDone(bool* out) override { return *out = at_ >= list_.size(), 0; }
    // Points straight into the vector without a range check, so isDone() has to be asked first.
    int32_t current(IGuiHostParameter** out) override { return *out = &list_[at_], 0; }

   private:
    std::vector<Parameter>& list_;
    size_t at_ = 0;
  };

  PluginHost() {
    const char16_t* names[] = {u"Cutoff", u"Bypass", u"Tuning"};
    for (int32_t i = 0; i < 3; ++i) {
      Parameter p;
      // Handles are 100, 101 and 102; change() relies on this and works out the handle as 100 plus
      // the index.
      p.handle = 100 + i;
      p.flag3 = i == 2;  // no controller for Tuning
      const CString name = names[i];
      // The name is kept as the raw bytes of its UTF-16 code units without a terminator: "Cutoff"
      // takes 12 bytes.
      p.fields[FT_SHORT_NAME].assign(reinterpret_cast<const uint8_t*>(name.data()),
                                     reinterpret_cast<const uint8_t*>(name.data() + name.size()));
      p.fields[FT_LONG_NAME] = p.fields[FT_SHORT_NAME];
      p.fields[FT_VALUE] = bytes_of(0.5f);
      p.fields[FT_NORMALIZED] = bytes_of(0.5f);
      p.fields[FT_FIELD_16] = {uint8_t(i == 1)};  // Bypass is the host's own: no row
      parameters.push_back(p);
    }
  }
  static std::vector<uint8_t> bytes_of(float x) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &x, 4);
    return b;
  }
  int32_t addClient(IPluginGui* c) override { return clients.push_back(c), 0; }
  int32_t removeClient(IPluginGui* c) override { return std::erase(clients, c), 0; }
  // An unknown handle still returns status 0 but leaves a null pointer, so the pointer is what a
  // caller has to test. The pointers given out hold as long as the vector is not resized, and it
  // is filled just once, in the constructor.
  int32_t getParameter(int32_t handle, IGuiHostParameter** out) override {
    *out = nullptr;
    for (Parameter& p : parameters)
      if (p.handle == handle) *out = &p;
    return 0;
  }
  // Ignores the module handle and lists the whole vector, which is why the test can pass 0.
  int32_t createParameterIterator(int32_t, IGuiHostParameterIterator** out) override {
    *out = new Iterator(parameters);
    return 0;
  }
  // The plug-in changed a value: every client hears it.
  void change(int32_t index, float value) {
    // Stored before the clients are told, so one that reads the field back during the call finds
    // the new value. Clients must not join or leave inside the callback, since the list is being
    // walked.
    parameters[size_t(index)].fields[FT_VALUE] = bytes_of(value);
    for (IPluginGui* c : clients) c->onParameterUpdate(100 + index, FT_VALUE, 0, &value, 4);
  }

  std::vector<Parameter> parameters;
  std::vector<IPluginGui*> clients;
};

TEST(AutomationTableOverAPluginHost, SkipsTheHostsOwnRowsAndControllersWithFlag3) {
  // Declared outside the block, so the host outlives the table and its client list can be checked
  // once the table is gone.
  PluginHost host;
  {
    Table t(new GuiPatchAutomator(&host), 0, true);
    ASSERT_EQ(t.LargestRow(), 2) << "Bypass has no row";
    EXPECT_EQ(cell_text(t.CellAt(1, Table::kLabel)), u"Cutoff");
    // Skipping Bypass leaves no gap: Tuning, third in the host, takes row 2.
    EXPECT_EQ(cell_text(t.CellAt(2, Table::kLabel)), u"Tuning");
    EXPECT_TRUE(t.CellAt(1, Table::kController));
    EXPECT_FALSE(t.CellAt(2, Table::kController)) << "flag 3: no controller cell";
    EXPECT_FALSE(t.CellAt(2, Table::kControllerConverter));
    EXPECT_TRUE(dynamic_cast<CMyBmpCtrl3*>(t.CellAt(1, Table::kKnob)));

    // Both ways: the plug-in's change reaches the value cell, a typed value the plug-in.
    host.change(0, 0.75f);
    EXPECT_EQ(cell_text(t.CellAt(1, Table::kValue)), u"0.750");
    auto* conv = dynamic_cast<ui_conv_float_text*>(t.CellAt(1, Table::kValueConverter));
    ASSERT_TRUE(conv);
    // Writing to the converter's text side stands in for a user's typing and ends in setField,
    // which stores the four bytes compared below.
    conv->textOut().setValue(u"0.125");
    EXPECT_EQ(host.parameters[0].fields[FT_VALUE], PluginHost::bytes_of(0.125f));
    EXPECT_EQ(host.clients.size(), 1u);
  }
  EXPECT_TRUE(host.clients.empty()) << "the table's automator left the host with it";
}

// ---- a user at the table ----

// The default skin over a light ground.
class SkinnedPanel : public guitest::Group {
 public:
  explicit SkinnedPanel(SkinInfo* skin) : skin_(skin) {}
  SkinInfo* GetSkin() override { return skin_; }
  // Paints the whole area, so the pictures do not depend on what was on the panel before.
  void OnDraw(ui::DeviceContext& dc) override {
    dc.fillSolidRect(GetLocalRect(), ui::rgb(236, 236, 236));
  }

 private:
  SkinInfo* skin_;
};

class AutomationTableUserTest : public AutomationTableTest {
 protected:
  void SetUp() override {
    AutomationTableTest::SetUp();
    skin = skins.AddSkin(skin_from_files(&skins, u"default", skinart::draw_default_skin()));
    gain = add(0, DT_FLOAT, u"Gain", u"0.5");
    pitch = add(1, DT_FLOAT, u"Pitch", u"1", kPersistent | kPolyphonic);
    on = add(2, DT_BOOL, u"On", u"0");
    mode = add(3, DT_ENUM, u"Mode", u"1", kPersistent, u"Saw,Square,Sine");
    add(4, DT_BLOB, u"Data");
    add(5, DT_STRING, u"Sample", u"a.wav", kPersistent, u"wav");
  }
  Table* show(bool compact) {
    // The panel goes in first because the table is placed inside it. The table is measured without
    // a limit and gets its full natural size, 4 pixels in from the corner.
    panel = bench.add(new SkinnedPanel(skin), {0, 0, 940, 220});
    Table* t = make(compact);
    const ui::Size e = t->RecalcExtent(kUnlimitedExtent, kUnlimitedExtent);
    return bench.add(t, {4, 4, 4 + e.cx, 4 + e.cy}, panel);
  }
  // The root point at the middle of a cell.
  ui::Point centre(Table* t, int32_t row, int32_t column) {
    // A cell's rectangle is in the table's coordinates, while the bench clicks in those of the
    // root, so the midpoint is mapped before it is returned.
    ui::Rect r = t->CellAt(row, column)->GetRect();
    ui::Point p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    t->MapPointTo(&bench.root(), p);
    return p;
  }
  void clickCell(Table* t, int32_t row, int32_t column) {
    bench.advance(1000);  // never a double click
    ui::Point p = centre(t, row, column);
    bench.click(p.x, p.y);
  }
  // Types into the edit box a click on the cell opened, then moves the focus away.
  void typeInto(Table* t, int32_t row, int32_t column, CStringView text) {
    clickCell(t, row, column);
    bool editing = false;
    // The edit box is a child of the table and not of the cell, so it is looked for there. A
    // failed assertion leaves this helper but not the calling test.
    for (CVisualOb* c : t->Children()) editing |= dynamic_cast<CMyEdit3*>(c) != nullptr;
    ASSERT_TRUE(editing) << "an edit box over the cell";
    bench.type(text);
    bench.window().setFocus();
  }
  // Chooses the n-th entry of the list a click on the cell drops.
  void chooseIn(Table* t, int32_t row, int32_t column, int32_t n) {
    clickCell(t, row, column);
    // Three steps up reach the first entry from any choice in the lists used here, the longest of
    // which has three entries. From there n steps down select the entry: with n = 2, Square goes
    // up to Saw and then down to Sine.
    for (int32_t i = 0; i < 3; ++i) bench.key(ui::VK_UP);
    for (int32_t i = 0; i < n; ++i) bench.key(ui::VK_DOWN);
    bench.key(ui::VK_RETURN, u'\r');
    bench.window().setFocus();
  }

  PanelTestBench bench{{0, 0, 940, 220}};
  SkinList skins;
  SkinInfo* skin = nullptr;
  SkinnedPanel* panel = nullptr;
  PatchParameter_base *gain = nullptr, *pitch = nullptr, *on = nullptr, *mode = nullptr;
};

TEST_F(AutomationTableUserTest, EditsValuesNamesRangesFlagsAndTheController) {
  Table* t = show(false);
  // Row numbers are looked up once and kept. Renaming Gain changes its path but does not sort the
  // rows again, so g stays right while a search for the old path would fail.
  const int32_t g = rowOf(*t, u"/Osc/Gain");
  const int32_t p = rowOf(*t, u"/Osc/Pitch");
  const int32_t o = rowOf(*t, u"/Osc/On");
  const int32_t m = rowOf(*t, u"/Osc/Mode");
  // Taken before the first edit, so the picture shows the default values.
  EXPECT_TRUE(bench.matchesGolden(bench.render({0, 0, 940, 220}), "gui_modules/automation_table"));

  typeInto(t, g, Table::kValue, u"0.25");
  EXPECT_EQ(field_of<float>(gain, FT_VALUE), 0.25f);
  typeInto(t, g, Table::kHi, u"4");
  EXPECT_EQ(field_of<float>(gain, FT_RANGE_HI), 4.0f);
  typeInto(t, p, Table::kLo, u"-2");
  EXPECT_EQ(field_of<float>(pitch, FT_RANGE_LO), -2.0f) << "a polyphonic parameter's range";
  typeInto(t, g, Table::kLabel, u"Level");
  EXPECT_EQ(field_of<CString>(gain, FT_SHORT_NAME), u"Level");
  EXPECT_EQ(cell_text(t->CellAt(g, Table::kPath)), u"/Osc/Level") << "the path follows the name";

  chooseIn(t, o, Table::kValue, 1);
  // The value of On stays at its default 0, and the keys sent by chooseIn have no effect on it.
  EXPECT_FALSE(field_of<bool>(on, FT_VALUE)) << "read-only: the list does not open";
  chooseIn(t, m, Table::kValue, 2);
  EXPECT_EQ(field_of<int>(mode, FT_VALUE), 2);
  chooseIn(t, g, Table::kIgnorePc, 1);
  EXPECT_TRUE(field_of<bool>(gain, FT_IGNORE_PROGRAM_CHANGE));
  chooseIn(t, m, Table::kPrivate, 1);
  EXPECT_TRUE(field_of<bool>(mode, FT_PRIVATE));

  // "Learn" from the controller pop-up reaches the parameter; its heading shows the state.
  clickCell(t, g, Table::kController);
  ASSERT_EQ(bench.display().openMenus().size(), 1u);
  const ui::Menu* menu = bench.display().menuOf(bench.display().openMenus()[0]);
  ASSERT_EQ(menu->size(), 3u);
  EXPECT_EQ(menu->items()[0].text, u"Learn");
  ASSERT_TRUE(bench.chooseMenuItem(0));
  // Choosing "Learn" stores -2, the id whose text is "<waiting...>", and the pop-up's heading
  // follows from that field.
  EXPECT_EQ(field_of<int>(gain, FT_AUTOMATION), -2);
  CVisualOb* popup = t->CellAt(g, Table::kController);
  EXPECT_EQ(cell_text(popup, ui_menu_popup::kHeading), u"<waiting...>");

  // Changes made elsewhere reach the cells.
  const int32_t cc7 = 0x02000007;
  gain->setField(FT_AUTOMATION, &cc7, 4, 0, -1);
  EXPECT_EQ(cell_text(popup, ui_menu_popup::kHeading), u"7 - Volume");
  gain->setValue(-1, 3.0f);
  EXPECT_EQ(cell_text(t->CellAt(g, Table::kValue)), u"3.000");
  // The knob shows the position within the range, so it is compared with the normalised value and
  // not with 3.0.
  EXPECT_FLOAT_EQ(pin_value<float>(dynamic_cast<HasGuiPins*>(t->CellAt(g, Table::kKnob))
                                       ->getGuiPin(CMyBmpCtrl3::kAnimationPosition)),
                  gain->getNormalized());
  mode->setValue(-1, 0);
  EXPECT_EQ(pin_value<int>(dynamic_cast<HasGuiPins*>(t->CellAt(m, Table::kValue))
                               ->getGuiPin(ui_list_entry3::kChoice)),
            0);
}

TEST_F(AutomationTableUserTest, TheCompactFormShowsOnlyItsColumns) {
  const int32_t cc1 = 0x02000001;
  // The controller is set before the table exists, so the picture also covers a value that was
  // there when the cells were made.
  gain->setField(FT_AUTOMATION, &cc1, 4, 0, -1);
  Table* t = show(true);
  // Cells of hidden columns do exist here and are checked for width 0, not for absence.
  for (const CGroup::group_item& c : t->Cells()) {
    if (!Table::ShownInCompact(c.column)) {
      EXPECT_EQ(c.child->GetRect().width(), 0) << c.row << "," << c.column;
    }
  }
  EXPECT_TRUE(
      bench.matchesGolden(bench.render({0, 0, 520, 220}), "gui_modules/automation_table_compact"));

  // The value cell still edits.
  typeInto(t, rowOf(*t, u"/Osc/Gain"), Table::kValue, u"0.125");
  EXPECT_EQ(field_of<float>(gain, FT_VALUE), 0.125f);
}

}  // namespace
