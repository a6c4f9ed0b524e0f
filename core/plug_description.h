#pragma once
// Pin descriptions. A document pin answers every question about itself through a chain of
// descriptions: zero or more decorators in ascending kind order, each overriding a few answers
// and passing the rest inward, ending in a base that answers everything. The base is either a
// module type's InterfaceObject (shared, never owned by the pin) or a
// PlugDescriptionSelfContained (owned). A changed name, default or plug id never touches the
// base: the base answers the change by adding a decorator to that one pin.
//
// Ownership: each element owns the element inward of it unless that is a shared base, so
// deleting the first element releases the whole chain. GUI thread only.

#include <cstdint>

#include "core/pin_range.h"
#include "core/plug_types.h"
#include "platform/archive.h"
#include "platform/text.h"

class CLine2;
class IPlug;
class UPlug;
class generic_control;
class generic_feature;

// The link pair of a pin: a pin and a second pointer that only the panel interprets.
struct PlugLink {
  IPlug* pin = nullptr;
  void* other = nullptr;
  bool operator==(const PlugLink&) const = default;
};

// Kinds: the order of elements in a chain.
enum PlugDescriptionKind : int32_t {
  kKindNamable = 20,
  kKindSdk2 = 30,
  kKindDefault = 40,
  kKindAutoDuplicate = 50,
  kKindBase = 100,
};

class IPlugDescriptionDecorator {
 public:
  virtual ~IPlugDescriptionDecorator() = default;

  virtual bool holdsValue(IPlug* pin) = 0;
  virtual bool isRenamable(IPlug* pin) = 0;
  virtual bool acceptsMoreConnections(IPlug* pin) = 0;
  virtual bool isUnusedSpare(IPlug* pin) = 0;
  virtual bool usesOwnValue(IPlug* pin) = 0;
  virtual bool ignoresPatchChange(IPlug* pin) = 0;
  virtual bool isShown(IPlug* pin) = 0;
  virtual bool isFilename(IPlug* pin) = 0;
  virtual bool isSpare(IPlug* pin) = 0;
  virtual bool testFlag0x40(IPlug* pin) = 0;
  virtual bool isAutoRename(IPlug* pin) = 0;
  virtual bool isParameterBound(IPlug* pin) = 0;
  virtual bool isHostConnected(IPlug* pin) = 0;
  virtual bool isPolyphonic(IPlug* pin) = 0;
  virtual bool testFlag0x800000(IPlug* pin) = 0;
  virtual bool testFlag0x4000000(IPlug* pin) = 0;
  virtual int32_t getParameterId(IPlug* pin) = 0;
  virtual int32_t getParameterField(IPlug* pin) = 0;
  virtual CString getHostConnectName(IPlug* pin) = 0;
  virtual bool isGuiPlug(IPlug* pin) = 0;
  virtual bool isSdk2Plug(IPlug* pin) = 0;
  virtual bool testFlags0x8400(IPlug* pin) = 0;
  virtual bool isMinimised(IPlug* pin) = 0;
  virtual bool isAutoConfigureParameter(IPlug* pin) = 0;
  virtual bool isContainerIO(IPlug* pin) = 0;
  virtual bool ioPartnerTest(IPlug* pin) = 0;
  virtual bool hasOutputValue(IPlug* pin) = 0;
  virtual bool isAutoDuplicate(IPlug* pin) = 0;
  virtual bool checksEnumList(IPlug* pin) = 0;
  virtual bool isPrivate(IPlug* pin) = 0;
  virtual bool hasAutoEnumList(IPlug* pin) = 0;
  virtual CString getValueText(IPlug* pin) = 0;
  virtual CString getName(IPlug* pin) = 0;
  virtual int32_t getDatatype(IPlug* pin) = 0;
  virtual CString getHint(IPlug* pin) = 0;
  virtual CString getFileExtension(IPlug* pin) = 0;
  virtual CString getDefault(IPlug* pin) = 0;
  virtual PlugLink getLink(IPlug* pin) = 0;
  virtual CString getExtraText(IPlug* pin) = 0;
  virtual int32_t getDirection(IPlug* pin) = 0;
  virtual UPlug* getDspPlug(IPlug* pin) = 0;
  virtual CString getHint2(IPlug* pin) = 0;
  virtual PinRange getRange(IPlug* pin) = 0;
  virtual CString getUnitText(IPlug* pin) = 0;
  // The description as an archivable object.
  virtual CObject* asObject() = 0;
  virtual void setDefault(IPlug* pin, const CString& text) = 0;
  virtual void setDefaultQuiet(IPlug* pin, const CString& text) = 0;
  virtual void setName(IPlug* pin, const CString& name) = 0;
  virtual void onConnected(IPlug* pin, CLine2* connection) = 0;
  virtual void unlinkPartner(IPlug* pin) = 0;
  virtual void releaseGuiBinding(IPlug* pin) = 0;
  virtual void setup(IPlug* pin, bool loaded) = 0;
  virtual void bindGuiVariables(IPlug* pin) = 0;
  virtual int32_t getPlugId(IPlug* pin) = 0;
  virtual void setPlugId(IPlug* pin, int32_t id) = 0;
  // The pin's panel-side variable / control, or null.
  virtual generic_feature* getGuiVariable(IPlug* pin) = 0;
  virtual generic_control* getGuiControl(IPlug* pin) = 0;
  // The element's place in the chain (lower kinds sit further out).
  virtual int32_t getKind() = 0;
  // The next element inward; null for a base.
  virtual IPlugDescriptionDecorator* getInner() = 0;
  virtual void setInner(IPlugDescriptionDecorator* inner) = 0;
  // A module type's shared description: never owned or deleted by a chain.
  virtual bool isSharedBase() const { return false; }
};

// Deletes a chain element unless it is a shared base (the element deletes what it owns).
void release_description(IPlugDescriptionDecorator* element);

// Reads one description element for a chain: a description the chain owns (a decorator or a
// self-contained base) is claimed from the archive (`owned` set); a shared base stays borrowed.
// Anything that is not a description gives null.
IPlugDescriptionDecorator* read_chain_element(CArchive& ar, bool& owned);

// A decorator that passes every question inward; the base of the four decorators below.
class PlugDescriptionDecorator : public IPlugDescriptionDecorator, public CObject {
  TW_DECLARE_SERIAL(PlugDescriptionDecorator)

 public:
  PlugDescriptionDecorator() = default;
  // Releases the inner chain with itself.
  ~PlugDescriptionDecorator() override;

  // Load only: the inner description (any class; kept when it is a description).
  void Serialize(CArchive& ar) override;

  bool holdsValue(IPlug* pin) override;
  bool isRenamable(IPlug* pin) override;
  bool acceptsMoreConnections(IPlug* pin) override;
  bool isUnusedSpare(IPlug* pin) override;
  bool usesOwnValue(IPlug* pin) override;
  bool ignoresPatchChange(IPlug* pin) override;
  bool isShown(IPlug* pin) override;
  bool isFilename(IPlug* pin) override;
  bool isSpare(IPlug* pin) override;
  bool testFlag0x40(IPlug* pin) override;
  bool isAutoRename(IPlug* pin) override;
  bool isParameterBound(IPlug* pin) override;
  bool isHostConnected(IPlug* pin) override;
  bool isPolyphonic(IPlug* pin) override;
  bool testFlag0x800000(IPlug* pin) override;
  bool testFlag0x4000000(IPlug* pin) override;
  int32_t getParameterId(IPlug* pin) override;
  int32_t getParameterField(IPlug* pin) override;
  CString getHostConnectName(IPlug* pin) override;
  bool isGuiPlug(IPlug* pin) override;
  bool isSdk2Plug(IPlug* pin) override;
  bool testFlags0x8400(IPlug* pin) override;
  bool isMinimised(IPlug* pin) override;
  bool isAutoConfigureParameter(IPlug* pin) override;
  bool isContainerIO(IPlug* pin) override;
  bool ioPartnerTest(IPlug* pin) override;
  bool hasOutputValue(IPlug* pin) override;
  bool isAutoDuplicate(IPlug* pin) override;
  bool checksEnumList(IPlug* pin) override;
  bool isPrivate(IPlug* pin) override;
  bool hasAutoEnumList(IPlug* pin) override;
  CString getValueText(IPlug* pin) override;
  CString getName(IPlug* pin) override;
  int32_t getDatatype(IPlug* pin) override;
  CString getHint(IPlug* pin) override;
  CString getFileExtension(IPlug* pin) override;
  CString getDefault(IPlug* pin) override;
  PlugLink getLink(IPlug*) override { return {}; }
  CString getExtraText(IPlug* pin) override;
  int32_t getDirection(IPlug* pin) override;
  UPlug* getDspPlug(IPlug* pin) override;
  CString getHint2(IPlug* pin) override;
  PinRange getRange(IPlug* pin) override;
  CString getUnitText(IPlug* pin) override;
  CObject* asObject() override { return this; }
  void setDefault(IPlug* pin, const CString& text) override;
  void setDefaultQuiet(IPlug* pin, const CString& text) override;
  void setName(IPlug* pin, const CString& name) override;
  void onConnected(IPlug* pin, CLine2* connection) override;
  void unlinkPartner(IPlug* pin) override;
  void releaseGuiBinding(IPlug* pin) override;
  void setup(IPlug* pin, bool loaded) override;
  void bindGuiVariables(IPlug* pin) override;
  int32_t getPlugId(IPlug* pin) override;
  void setPlugId(IPlug* pin, int32_t id) override;
  generic_feature* getGuiVariable(IPlug* pin) override;
  generic_control* getGuiControl(IPlug* pin) override;
  int32_t getKind() override { return kKindBase; }
  IPlugDescriptionDecorator* getInner() override { return inner_; }
  // The decorator owns its new inner element unless that is a shared base.
  void setInner(IPlugDescriptionDecorator* inner) override {
    inner_ = inner;
    ownsInner_ = inner && !inner->isSharedBase();
  }

 protected:
  IPlugDescriptionDecorator* inner_ = nullptr;
  // Decided when the inner element is set, so that destruction never asks a borrowed element
  // (which may be gone when a failed load releases what it read) anything.
  bool ownsInner_ = false;
};

// A pin's own name.
class Plug_decorator_namable : public PlugDescriptionDecorator {
  TW_DECLARE_SERIAL(Plug_decorator_namable)

 public:
  void Serialize(CArchive& ar) override;
  CString getName(IPlug*) override { return name_; }
  // Stores the name; once the document has loaded, also notifies the pin (DN_TITLE), tells the
  // module its pins changed and marks the document modified. Stays even when the name is the
  // declared one.
  void setName(IPlug* pin, const CString& name) override;
  int32_t getKind() override { return kKindNamable; }

 private:
  CString name_;
};

// A pin's own default text; removes itself when set back to the declared default.
class Plug_decorator_default : public PlugDescriptionDecorator {
  TW_DECLARE_SERIAL(Plug_decorator_default)

 public:
  void Serialize(CArchive& ar) override;
  CString getDefault(IPlug*) override { return default_; }
  void setDefault(IPlug* pin, const CString& text) override;
  void setDefaultQuiet(IPlug* pin, const CString& text) override;
  void setup(IPlug* pin, bool loaded) override;
  int32_t getKind() override { return kKindDefault; }

 private:
  void store(IPlug* pin, const CString& text, bool tellModule);
  CString default_;
};

// A pin's own plug id (a duplicate made from a spare).
class Plug_decorator_autoduplicate : public PlugDescriptionDecorator {
  TW_DECLARE_SERIAL(Plug_decorator_autoduplicate)

 public:
  void Serialize(CArchive& ar) override;
  int32_t getPlugId(IPlug*) override { return plugId_; }
  void setPlugId(IPlug*, int32_t id) override { plugId_ = id; }
  int32_t getKind() override { return kKindAutoDuplicate; }

 private:
  int32_t plugId_ = -1;
};

// Binds a panel-module pin to a panel-side value: an output gets a variable, an input a
// control; each duplicate of an auto-duplicating parameter pin carries its own parameter id.
class Plug_decorator_sdk2 : public PlugDescriptionDecorator {
  TW_DECLARE_SERIAL(Plug_decorator_sdk2)

 public:
  ~Plug_decorator_sdk2() override;
  void Serialize(CArchive& ar) override;
  int32_t getParameterId(IPlug* pin) override;
  CString getValueText(IPlug* pin) override;
  CString getExtraText(IPlug* pin) override;
  void releaseGuiBinding(IPlug* pin) override;
  void setup(IPlug* pin, bool loaded) override;
  void bindGuiVariables(IPlug* pin) override;
  generic_feature* getGuiVariable(IPlug*) override { return variable_; }
  generic_control* getGuiControl(IPlug*) override { return control_; }
  int32_t getKind() override { return kKindSdk2; }

  int32_t ownParameterId() const { return parameterId_; }
  void setOwnParameterId(int32_t id) { parameterId_ = id; }

 private:
  void createBinding(IPlug* pin);

  generic_feature* variable_ = nullptr;
  generic_control* control_ = nullptr;
  bool ownsBinding_ = false;
  int32_t parameterId_ = -1;
};

// A base description that stands alone, owned by its pin: a pin a module makes for itself at
// run time.
class PlugDescriptionSelfContained : public IPlugDescriptionDecorator, public CObject {
  TW_DECLARE_SERIAL(PlugDescriptionSelfContained)

 public:
  PlugDescriptionSelfContained() = default;
  PlugDescriptionSelfContained(int32_t plugId, CString name, int32_t datatype, int32_t direction,
                               bool minimised = false);

  // Reads and writes: int32 plug id, byte minimised, name, int32 datatype, int32 direction.
  void Serialize(CArchive& ar) override;

  bool holdsValue(IPlug*) override { return direction_ == DR_OUT; }
  bool isRenamable(IPlug*) override { return false; }
  bool acceptsMoreConnections(IPlug*) override { return true; }
  bool isUnusedSpare(IPlug*) override { return false; }
  bool usesOwnValue(IPlug*) override { return false; }
  bool ignoresPatchChange(IPlug*) override { return false; }
  bool isShown(IPlug*) override { return !minimised_; }
  bool isFilename(IPlug*) override { return false; }
  bool isSpare(IPlug*) override { return false; }
  bool testFlag0x40(IPlug*) override { return false; }
  bool isAutoRename(IPlug*) override { return false; }
  bool isParameterBound(IPlug*) override { return false; }
  bool isHostConnected(IPlug*) override { return false; }
  bool isPolyphonic(IPlug*) override { return false; }
  bool testFlag0x800000(IPlug*) override { return false; }
  bool testFlag0x4000000(IPlug*) override { return false; }
  int32_t getParameterId(IPlug*) override { return -1; }
  int32_t getParameterField(IPlug*) override { return -1; }
  CString getHostConnectName(IPlug*) override { return {}; }
  bool isGuiPlug(IPlug*) override { return true; }
  bool isSdk2Plug(IPlug*) override { return true; }
  bool testFlags0x8400(IPlug*) override { return false; }
  bool isMinimised(IPlug*) override { return minimised_; }
  bool isAutoConfigureParameter(IPlug*) override { return false; }
  bool isContainerIO(IPlug*) override { return false; }
  bool ioPartnerTest(IPlug*) override { return false; }
  bool hasOutputValue(IPlug*) override { return false; }
  bool isAutoDuplicate(IPlug*) override { return false; }
  bool checksEnumList(IPlug*) override { return false; }
  bool isPrivate(IPlug*) override { return false; }
  bool hasAutoEnumList(IPlug*) override { return false; }
  CString getValueText(IPlug*) override { return {}; }
  CString getName(IPlug*) override { return name_; }
  int32_t getDatatype(IPlug*) override { return datatype_; }
  CString getHint(IPlug*) override { return {}; }
  CString getFileExtension(IPlug*) override { return {}; }
  CString getDefault(IPlug*) override { return {}; }
  PlugLink getLink(IPlug*) override { return {}; }
  CString getExtraText(IPlug*) override { return {}; }
  int32_t getDirection(IPlug*) override { return direction_; }
  UPlug* getDspPlug(IPlug*) override { return nullptr; }
  CString getHint2(IPlug*) override { return {}; }
  PinRange getRange(IPlug*) override { return PinRange(10, 0, 10, 0); }
  CString getUnitText(IPlug*) override { return {}; }
  CObject* asObject() override { return this; }
  void setDefault(IPlug* pin, const CString& text) override;
  void setDefaultQuiet(IPlug* pin, const CString& text) override;
  void setName(IPlug*, const CString& name) override { name_ = name; }
  void onConnected(IPlug*, CLine2*) override {}
  void unlinkPartner(IPlug*) override {}
  void releaseGuiBinding(IPlug*) override {}
  void setup(IPlug*, bool) override {}
  void bindGuiVariables(IPlug*) override {}
  int32_t getPlugId(IPlug*) override { return plugId_; }
  void setPlugId(IPlug*, int32_t id) override { plugId_ = id; }
  generic_feature* getGuiVariable(IPlug*) override { return nullptr; }
  generic_control* getGuiControl(IPlug*) override { return nullptr; }
  int32_t getKind() override { return kKindBase; }
  IPlugDescriptionDecorator* getInner() override { return nullptr; }
  void setInner(IPlugDescriptionDecorator*) override {}

 private:
  int32_t plugId_ = -1;
  bool minimised_ = false;
  CString name_;
  int32_t datatype_ = DT_FLOAT;
  int32_t direction_ = DR_IN;
};

// What a base description does when asked to change a value it does not hold: it adds the
// matching decorator to the pin and hands it the value (nothing when the value equals its
// own). Shared by the two base classes.
namespace plug_description {
void base_set_default(IPlug* pin, const CString& current, const CString& text, bool quiet);
void base_set_name(IPlug* pin, const CString& current, const CString& name);
void base_set_plug_id(IPlug* pin, int32_t current, int32_t id);
}  // namespace plug_description
