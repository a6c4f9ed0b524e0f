#pragma once
// CPlug4: the document pin of the current format. It is the outermost element of its own
// description chain and answers nearly everything by asking the chain. CPlugSdk2Dynamic is the
// same pin over a self-contained base, made by a module for itself at run time.
// GUI thread only.

#include <vector>

#include "core/notifier.h"
#include "core/plug.h"
#include "platform/archive.h"

class CPlug4 : public IPlug, public CObject, public Notifier {
  TW_DECLARE_SERIAL(CPlug4)

 public:
  // For the archive.
  CPlug4() = default;
  CPlug4(IPlugOwner* owner, IPlugDescriptionDecorator* description);
  // Disconnects every connection, sends DN_DESTROYING until no subscriber is left and releases the
  // chain.
  ~CPlug4() override;

  // Load only: the first description element (the whole chain follows), then the connection
  // list.
  void Serialize(CArchive& ar) override;

  bool holdsValue() override;
  bool isRenamable() override;
  bool acceptsMoreConnections() override;
  bool isUnusedSpare() override;
  bool usesOwnValue() override;
  bool ignoresPatchChange() override;
  bool isShown() override;
  bool isFilename() override;
  bool isSpare() override;
  bool testFlag0x40() override;
  bool isAutoRename() override;
  bool isParameterBound() override;
  bool isHostConnected() override;
  bool isPolyphonic() override;
  bool testFlag0x800000() override;
  bool testFlag0x4000000() override;
  int32_t getParameterId() override;
  int32_t getParameterField() override;
  CString getHostConnectName() override;
  bool isGuiPlug() override;
  bool isSdk2Plug() override;
  bool testFlags0x8400() override;
  bool isMinimised() override;
  bool isAutoConfigureParameter() override;
  bool isContainerIO() override;
  bool ioPartnerTest() override;
  bool hasOutputValue() override;
  bool getMark() override { return mark_; }
  bool isAutoDuplicate() override;
  bool checksEnumList() override;
  bool isPrivate() override;
  bool hasAutoEnumList() override;
  bool isConnectedTo(IPlug* other) override;
  IPlugOwner* getOwner() override { return owner_; }
  IPlug* getFirstConnectedPlug() override;
  CString getValueText() override;
  CString getName() override;
  int32_t getDatatype() override;
  CString getHint() override;
  CString getFileExtension() override;
  int32_t getConnectionCount() override { return static_cast<int32_t>(connections_.size()); }
  bool isConnectedToEnabledModule() override;
  CString getDefault() override;
  PlugLink getLink() override { return link_; }
  // Own list (inputs that are not SDK2 pins, SDK2 outputs) through the module's resolution of
  // automatic lists; otherwise the list of the first connection's other end.
  CString getEnumList() override;
  int32_t getDirection() override;
  UPlug* getDspPlug() override;
  CString getHint2() override;
  PinRange getRange() override;
  CString getUnitText() override;
  const std::vector<CLine2*>& getConnections() override { return connections_; }
  CObject* asObject() override { return this; }
  void setLink(const PlugLink& link) override;
  void setMark(bool hidden) override { mark_ = hidden; }
  // Only inputs, GUI pins and pins with PF_OUTPUT_VALUE take a new default.
  void setDefault(const CString& text) override;
  void setDefaultQuiet(const CString& text) override;
  void setName(const CString& name) override;
  void setOwner(IPlugOwner* owner) override { owner_ = owner; }
  void addConnection(CLine2* connection) override;
  void unlinkPartner() override;
  void releaseGuiBinding() override;
  void setup(bool loaded) override;
  void removeConnection(CLine2* connection) override;
  void onDisconnected(CLine2* connection) override;
  void disconnectAll() override;
  void notifyConnections(int32_t code, intptr_t data) override;
  void forwardEvent(IPlug* source, int32_t code) override;
  void forwardEventDownstream(IPlug* source, int32_t code) override;
  void bindGuiVariables() override;
  IPlug* makeAutoDuplicate() override;
  IPlugDescriptionDecorator* addDecorator(IPlugDescriptionDecorator* decorator) override;
  void removeDecorator(IPlugDescriptionDecorator* decorator) override;
  void notify(int32_t code, intptr_t data) override { Notifier::notify(code, data); }
  int32_t getPlugId() override;
  void setPlugId(int32_t id) override;
  IPlug* followToDirection(int32_t direction) override;
  generic_feature* getGuiVariable() override;
  generic_control* getGuiControl() override;
  IPlugDescriptionDecorator* firstDescription() override { return first_; }

  // A pin read from an archive is linked to its connections by its set-up (connections that
  // were not set up, or do not end at this pin, are dropped first); until then its destructor
  // touches nothing it does not own.
  bool isLinked() const { return linked_; }

 protected:
  // Puts the module type's current description in place of the base (setup of a loaded pin).
  void replaceBase();
  void setFirst(IPlugDescriptionDecorator* first);

  IPlugOwner* owner_ = nullptr;
  std::vector<CLine2*> connections_;
  PlugLink link_;
  bool mark_ = false;
  IPlugDescriptionDecorator* first_ = nullptr;
  bool ownsFirst_ = false;  // the pin owns its first element unless that is a shared base
  bool linked_ = false;
};

class CPlugSdk2Dynamic : public CPlug4 {
  TW_DECLARE_SERIAL(CPlugSdk2Dynamic)

 public:
  CPlugSdk2Dynamic() = default;
  CPlugSdk2Dynamic(IPlugOwner* owner, IPlugDescriptionDecorator* description)
      : CPlug4(owner, description) {}
};
