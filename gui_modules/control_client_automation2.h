#pragma once
// ControlClient_automation2: a table of one module's parameters, one row per parameter sorted by
// full name, whose cells show and edit each parameter's label, value, range, MIDI controller and
// flags. Every cell is bound to one field of its parameter through the table's automator, so a
// change made in a cell reaches the parameter and a change of the parameter (from anywhere)
// reaches its cells.
//
// The automator may serve any parameter host: a patch manager, or a hosted plug-in's parameter
// list. What the table reads of each parameter: polyphonic, flag 3 (no controller cell), handle,
// the datatype of FT_VALUE (float 6, int 8, bool 4, text 1; others get no value cells),
// FT_ENUM_LIST's datatype (text: an enumeration), FT_FILE_EXTENSION of text parameters,
// FT_FIELD_16 (set: no row); the cells bind FT_LONG_NAME, FT_SHORT_NAME, FT_VALUE,
// FT_NORMALIZED (the knob), FT_RANGE_LO/HI, FT_ENUM_LIST, FT_MENU_ITEMS/FT_MENU_SELECTION (the
// controller pop-up), FT_AUTOMATION, FT_IGNORE_PROGRAM_CHANGE and FT_PRIVATE.
//
// The full form shows every column; the compact form (a hosted plug-in without an editor of its
// own) hides path, lo, hi, "Ignore PC" and "Private": their cells are still made, in columns of
// width 0.
//
// GUI thread only.

#include <cstdint>
#include <memory>

#include "core/value_binding.h"
#include "gui/group.h"

class GuiPatchAutomator;

class ControlClient_automation2 : public CTableGroup {
 public:
  // The columns, left to right; the converters' columns (from kValueConverter) are 0 wide.
  enum Column {
    kPath,
    kSpacer,  // empty
    kLabel,
    kKnob,
    kValue,
    kLo,  // also a text parameter's browse button
    kHi,
    kController,
    kIgnorePc,
    kPrivate,
    kValueConverter,
    kIgnorePcConverter,
    kPrivateConverter,
    kControllerConverter,
    kLoConverter,
    kHiConverter,
    kColumnCount
  };
  // The widths of the full form, by column.
  static const int32_t kColumnWidths[kColumnCount];
  // Whether the column shows in the compact form too.
  static bool ShownInCompact(int32_t column);

  // Takes the automator (deleted with the table) and builds every row at once from the
  // parameters its host lists for the module.
  ControlClient_automation2(GuiPatchAutomator* automator, int32_t moduleHandle, bool compact);
  // Deletes the automator first (the cells lose their sources), then the cells.
  ~ControlClient_automation2() override;

  // Cells that change size while they are measured or opened (a knob taking its image's size)
  // cause one layout of the table afterwards, not one each.
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  void Open() override;

  bool IsCompact() const { return compact_; }
  GuiPatchAutomator* Automator() const { return automator_.get(); }
  // The cell at that row and column, or null (the heading is row 0).
  CVisualOb* CellAt(int32_t row, int32_t column) const;

 private:
  void BuildRows(int32_t moduleHandle);

  variable<CString, MetaData_none> text_;
  std::unique_ptr<GuiPatchAutomator> automator_;
  bool compact_;
};
