#pragma once
// The description of one module pin as a module type declares it: name, direction, datatype,
// default text, extra text (enumeration list, file extension or range), flags, and the module
// members that receive the pin's value or sample buffer. Audio modules list their pins as these;
// the module registry keeps one list per module type; document pins rest on one.
//
// This is the in-memory form. Built and read on the thread that builds documents and graphs.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/plug_description.h"
#include "core/plug_types.h"
#include "platform/archive.h"
#include "platform/text.h"

// The five texts of a pin description (name, default, extra text, hint, host-connect name) in one
// block of memory: a type's pin lists and a document's table of module descriptions hold many
// descriptions, most of whose texts are short or empty. All empty: no block.
class PinTexts {
 public:
  enum Field { kName, kDefault, kExtra, kHint, kHostConnect, kCount };

  PinTexts() = default;
  PinTexts(CStringView name, CStringView defaultText, CStringView extra, CStringView hint,
           CStringView hostConnect);
  PinTexts(const PinTexts& other) { *this = other; }
  PinTexts& operator=(const PinTexts& other);
  PinTexts(PinTexts&&) noexcept = default;
  PinTexts& operator=(PinTexts&&) noexcept = default;

  CStringView get(Field f) const {
    if (!block_) return {};
    const uint32_t* ends = reinterpret_cast<const uint32_t*>(block_.get());
    const uint32_t begin = f == 0 ? 0 : ends[f - 1];
    return {chars() + begin, ends[f] - begin};
  }
  // Rebuilds the block with one text changed.
  void set(Field f, CStringView text);

 private:
  void assign(const CStringView (&texts)[kCount]);
  const char16_t* chars() const {
    return reinterpret_cast<const char16_t*>(block_.get() + kCount * sizeof(uint32_t));
  }
  // The end offset of each text (in characters), then the characters.
  std::unique_ptr<unsigned char[]> block_;
};

// As a description it is the shared base of document pins' description chains (never owned or
// deleted by a pin) and is read from document archives (class "InterfaceObject", schema 1).
class InterfaceObject : public IPlugDescriptionDecorator, public CObject {
  TW_DECLARE_SERIAL(InterfaceObject)

 public:
  // An empty description (as the archive reader creates it before reading the fields).
  InterfaceObject() = default;

  // From a module's own pin list. `variable` is the module member that holds the pin's value
  // (or null); `buffer` the member that receives an audio pin's sample-buffer pointer (or null).
  InterfaceObject(void* variable, CString name, PlugDirection direction, PlugDatatype datatype,
                  CString defaultText, CString extraText, int32_t flags, CString hint,
                  float** buffer = nullptr);

  // From a registration pin record: the pin's index is its plug id; a notes text of
  // "{FT_SHORT_NAME}" or "{FT_ENUM_LIST}" selects that parameter field.
  InterfaceObject(int32_t index, CString name, PlugDirection direction, PlugDatatype datatype,
                  CString defaultText, CString extraText, int32_t flags, CStringView notes);

  ~InterfaceObject() override = default;

  InterfaceObject(const InterfaceObject&) = default;
  InterfaceObject& operator=(const InterfaceObject&) = default;

  // Fields.
  PlugDirection getDirection() const { return direction_; }
  PlugDatatype getDatatype() const { return datatype_; }
  CString getName() const { return text(PinTexts::kName); }
  CString getDefault() const { return text(PinTexts::kDefault); }
  CString getExtraText() const { return text(PinTexts::kExtra); }
  CString getHint() const { return text(PinTexts::kHint); }
  CString getHostConnectName() const { return text(PinTexts::kHostConnect); }
  int32_t getFlags() const { return flags_; }
  int32_t getPlugId() const { return plugId_; }
  int32_t getParameterId() const { return parameterId_; }
  int32_t getParameterField() const { return parameterField_; }
  void* getVariablePtr() const { return variable_; }
  float** getValuePtr() const { return buffer_; }

  void setPlugIdField(int32_t id) { plugId_ = id; }
  void setParameterIdField(int32_t id) { parameterId_ = id; }
  void setParameterFieldField(int32_t field) { parameterField_ = field; }
  void setHostConnectNameField(CString name) { texts_.set(PinTexts::kHostConnect, name); }
  void setHint(CString hint) { texts_.set(PinTexts::kHint, hint); }
  void addFlagsField(int32_t bits) { flags_ |= bits; }
  // Forgets the members of the object that listed the pin (the registry keeps the description
  // after that object is gone).
  void clearMemberPointers() {
    variable_ = nullptr;
    buffer_ = nullptr;
  }

  // Flag queries.
  bool testFlags(int32_t mask) const { return (flags_ & mask) != 0; }
  bool isNotLinearInput() const { return !testFlags(PF_LINEAR_INPUT); }
  bool ignoresPatchChange() const { return testFlags(PF_IGNORE_PATCH_CHANGE); }
  bool isFilename() const { return testFlags(PF_FILENAME); }
  bool testFlag0x40() const { return testFlags(PF_SPARE_0x40); }
  bool isAutoRename() const { return testFlags(PF_AUTO_RENAME); }
  bool isAutoDuplicate() const { return testFlags(PF_AUTO_DUPLICATE); }
  bool isParameterBound() const { return testFlags(PF_PARAMETER | PF_PARAMETER_REVERSED); }
  bool isHostConnected() const { return testFlags(PF_HOST_CONNECTED); }
  bool isPolyphonic() const { return testFlags(PF_POLYPHONIC); }
  bool testFlag0x800000() const { return testFlags(PF_FLAG_0x800000); }
  bool testFlag0x4000000() const { return testFlags(PF_TEXT_CONVERSION); }
  bool isGuiPlug() const { return testFlags(PF_GUI); }
  bool isSdk2Plug() const { return testFlags(PF_SDK2); }
  bool testFlags0x8400() const {
    return (flags_ & (PF_GUI | PF_PARAMETER_REVERSED)) == (PF_GUI | PF_PARAMETER_REVERSED);
  }
  bool isMinimised() const { return testFlags(PF_MINIMISED); }
  bool isAutoConfigureParameter() const { return testFlags(PF_AUTO_CONFIGURE_PARAMETER); }
  bool hasOutputValue() const { return testFlags(PF_OUTPUT_VALUE); }
  bool checksEnumList() const { return !testFlags(PF_ANY_ENUM_LIST); }
  bool isPrivate() const { return testFlags(PF_PRIVATE); }
  // A panel-only pin: a GUI pin that is not parameter-reversed. Audio modules make no plug for it.
  bool isPanelOnly() const { return isGuiPlug() && !testFlags(PF_PARAMETER_REVERSED); }

  // The description's own answer for automatic enumeration lists: only for DT_ENUM pins; a GUI
  // pin by its flag, any other by an extra text of "{AUTO}".
  bool hasAutoEnumList() const;
  // "Volts" for audio pins, empty otherwise.
  CString getUnitText() const;

  // ---- Description of a document pin (each query takes the pin that asks) ----
  // Load only: int32 direction, name, default, extra text, int32 flags, int32 datatype,
  // int32 plug id, int32 parameter id, int32 parameter field, host-connect name. The hint and
  // both member pointers are not stored.
  void Serialize(CArchive& ar) override;

  bool holdsValue(IPlug* pin) override;
  bool isRenamable(IPlug* pin) override;
  bool acceptsMoreConnections(IPlug* pin) override;
  bool isUnusedSpare(IPlug* pin) override;
  bool usesOwnValue(IPlug* pin) override;
  bool ignoresPatchChange(IPlug*) override { return ignoresPatchChange(); }
  bool isShown(IPlug* pin) override;
  bool isFilename(IPlug*) override { return isFilename(); }
  bool isSpare(IPlug* pin) override;
  bool testFlag0x40(IPlug*) override { return testFlag0x40(); }
  bool isAutoRename(IPlug*) override { return isAutoRename(); }
  bool isParameterBound(IPlug*) override { return isParameterBound(); }
  bool isHostConnected(IPlug*) override { return isHostConnected(); }
  bool isPolyphonic(IPlug*) override { return isPolyphonic(); }
  bool testFlag0x800000(IPlug*) override { return testFlag0x800000(); }
  bool testFlag0x4000000(IPlug*) override { return testFlag0x4000000(); }
  int32_t getParameterId(IPlug*) override { return parameterId_; }
  int32_t getParameterField(IPlug*) override { return parameterField_; }
  CString getHostConnectName(IPlug*) override { return getHostConnectName(); }
  bool isGuiPlug(IPlug*) override { return isGuiPlug(); }
  bool isSdk2Plug(IPlug*) override { return isSdk2Plug(); }
  bool testFlags0x8400(IPlug*) override { return testFlags0x8400(); }
  bool isMinimised(IPlug*) override { return isMinimised(); }
  bool isAutoConfigureParameter(IPlug*) override { return isAutoConfigureParameter(); }
  bool isContainerIO(IPlug*) override { return false; }
  bool ioPartnerTest(IPlug*) override { return false; }
  bool hasOutputValue(IPlug*) override { return hasOutputValue(); }
  bool isAutoDuplicate(IPlug*) override { return isAutoDuplicate(); }
  bool checksEnumList(IPlug*) override { return checksEnumList(); }
  bool isPrivate(IPlug*) override { return isPrivate(); }
  bool hasAutoEnumList(IPlug*) override { return hasAutoEnumList(); }
  CString getValueText(IPlug* pin) override;
  CString getName(IPlug*) override { return getName(); }
  int32_t getDatatype(IPlug*) override { return datatype_; }
  CString getHint(IPlug*) override { return getHint(); }
  CString getFileExtension(IPlug* pin) override;
  CString getDefault(IPlug*) override { return getDefault(); }
  PlugLink getLink(IPlug*) override { return {}; }
  CString getExtraText(IPlug*) override { return getExtraText(); }
  int32_t getDirection(IPlug*) override { return direction_; }
  UPlug* getDspPlug(IPlug* pin) override;
  CString getHint2(IPlug*) override { return getHint(); }
  PinRange getRange(IPlug*) override { return PinRange(getExtraText()); }
  CString getUnitText(IPlug*) override { return getUnitText(); }
  CObject* asObject() override { return this; }
  // A different default, name or plug id goes into a decorator added to that one pin.
  void setDefault(IPlug* pin, const CString& text) override;
  void setDefaultQuiet(IPlug* pin, const CString& text) override;
  void setName(IPlug* pin, const CString& name) override;
  void onConnected(IPlug*, CLine2*) override {}
  void unlinkPartner(IPlug*) override {}
  void releaseGuiBinding(IPlug*) override {}
  void setup(IPlug*, bool) override {}
  void bindGuiVariables(IPlug*) override {}
  int32_t getPlugId(IPlug*) override { return plugId_; }
  void setPlugId(IPlug* pin, int32_t id) override;
  generic_feature* getGuiVariable(IPlug*) override { return nullptr; }
  generic_control* getGuiControl(IPlug*) override { return nullptr; }
  int32_t getKind() override { return kKindBase; }
  IPlugDescriptionDecorator* getInner() override { return nullptr; }
  void setInner(IPlugDescriptionDecorator*) override {}
  bool isSharedBase() const override { return true; }

 protected:
  CString text(PinTexts::Field f) const { return CString(texts_.get(f)); }

  void* variable_ = nullptr;
  float** buffer_ = nullptr;
  PinTexts texts_;
  PlugDirection direction_ = DR_IN;
  int32_t flags_ = 0;
  PlugDatatype datatype_ = DT_ENUM;
  int32_t plugId_ = -1;
  int32_t parameterId_ = -1;
  int32_t parameterField_ = FT_VALUE;

 private:
  void applyNonLinearRule();
};

// A module's pin list; the list owns its descriptions.
using InterfaceObjectArray = std::vector<std::unique_ptr<InterfaceObject>>;
