#pragma once
// CPlug2: the pin of old documents. It answers from the module type's description of its plug
// id (a shared empty description when there is none), keeps its value text as its default and
// its connections as read, and changes nothing else; its module replaces it. It is also a
// generic parameter the panel can read. GUI thread only.

#include <vector>

#include "core/generic_parameter.h"
#include "core/plug.h"
#include "platform/archive.h"

class CPlug2 : public CObject, public IPlug, public generic_parameter {
  TW_DECLARE_SERIAL(CPlug2)

 public:
  CPlug2() = default;
  // Lets go of its connections (they are deleted with it when linked).
  ~CPlug2() override;

  // Load only: int16 plug id, value text, and from version 36 on the connection list.
  void Serialize(CArchive& ar) override;

  // IPlug
  bool holdsValue() override { return false; }
  bool isRenamable() override { return false; }
  bool acceptsMoreConnections() override { return true; }
  bool isUnusedSpare() override { return true; }
  bool usesOwnValue() override { return false; }
  bool ignoresPatchChange() override { return flag(PF_IGNORE_PATCH_CHANGE); }
  bool isShown() override { return true; }
  bool isFilename() override { return false; }
  bool isSpare() override { return true; }
  bool testFlag0x40() override { return flag(0x40); }
  bool isAutoRename() override { return flag(PF_AUTO_RENAME); }
  bool isParameterBound() override { return flag(PF_PARAMETER | 0x8000); }
  bool isHostConnected() override { return false; }
  bool isPolyphonic() override { return false; }
  bool testFlag0x800000() override { return false; }
  bool testFlag0x4000000() override { return false; }
  int32_t getParameterId() override { return -1; }
  int32_t getParameterField() override { return -1; }
  CString getHostConnectName() override { return {}; }
  bool isGuiPlug() override { return flag(PF_GUI); }
  bool isSdk2Plug() override;
  bool testFlags0x8400() override { return (flags() & 0x8400) == 0x8400; }
  bool isMinimised() override { return flag(PF_MINIMISED); }
  bool isAutoConfigureParameter() override { return false; }
  bool isContainerIO() override { return false; }
  bool ioPartnerTest() override { return false; }
  bool hasOutputValue() override { return flag(PF_OUTPUT_VALUE); }
  bool getMark() override { return mark_; }
  bool isAutoDuplicate() override { return flag(PF_AUTO_DUPLICATE); }
  bool checksEnumList() override { return !flag(PF_ANY_ENUM_LIST); }
  bool isPrivate() override { return flag(PF_PRIVATE); }
  bool hasAutoEnumList() override { return false; }
  bool isConnectedTo(IPlug* other) override;
  IPlugOwner* getOwner() override { return owner_; }
  IPlug* getFirstConnectedPlug() override;
  CString getValueText() override { return value_; }
  CString getName() override;
  int32_t getDatatype() override;
  CString getHint() override { return {}; }
  CString getFileExtension() override { return {}; }
  int32_t getConnectionCount() override { return static_cast<int32_t>(connections_.size()); }
  bool isConnectedToEnabledModule() override { return false; }
  CString getDefault() override { return value_; }
  PlugLink getLink() override { return link_; }
  CString getEnumList() override { return {}; }
  int32_t getDirection() override;
  UPlug* getDspPlug() override { return nullptr; }
  CString getHint2() override;
  PinRange getRange() override;
  CString getUnitText() override { return {}; }
  const std::vector<CLine2*>& getConnections() override { return connections_; }
  CObject* asObject() override { return this; }
  void setLink(const PlugLink& link) override { link_ = link; }
  void setMark(bool hidden) override { mark_ = hidden; }
  void setDefault(const CString&) override {}
  void setDefaultQuiet(const CString&) override {}
  void setName(const CString&) override {}
  void setOwner(IPlugOwner* owner) override { owner_ = owner; }
  void addConnection(CLine2*) override {}
  void unlinkPartner() override {}
  void releaseGuiBinding() override {}
  // Links the connections read with the pin (see CPlug4::isLinked).
  void setup(bool loaded) override;
  void removeConnection(CLine2* connection) override;
  void onDisconnected(CLine2*) override {}
  // As for every pin: the connections are deleted, each first told to let go of this pin.
  void disconnectAll() override;
  void notifyConnections(int32_t, intptr_t) override {}
  void forwardEvent(IPlug*, int32_t) override {}
  void forwardEventDownstream(IPlug*, int32_t) override {}
  void bindGuiVariables() override {}
  IPlug* makeAutoDuplicate() override { return nullptr; }
  IPlugDescriptionDecorator* addDecorator(IPlugDescriptionDecorator* decorator) override;
  void removeDecorator(IPlugDescriptionDecorator*) override {}
  void notify(int32_t code, intptr_t data) override { generic_parameter::notify(code, data); }
  int32_t getPlugId() override { return plugId_; }
  void setPlugId(int32_t) override {}
  IPlug* followToDirection(int32_t direction) override;
  generic_feature* getGuiVariable() override { return nullptr; }
  generic_control* getGuiControl() override { return nullptr; }
  IPlugDescriptionDecorator* firstDescription() override { return description(); }

  // generic_parameter
  // (getUnitText and isFilename answer for IPlug and generic_parameter alike.)
  bool followsPrograms() override { return false; }
  bool isModuleParameter() override { return false; }
  bool isWritable() override { return false; }
  void setValueText(const CString& text) override { value_ = text; }
  CString getExtraText() override { return {}; }

  // The module type's description of this plug id, or the shared empty one.
  IPlugDescriptionDecorator* description();

 private:
  int32_t flags();
  bool flag(int32_t mask) { return (flags() & mask) != 0; }

  int16_t plugId_ = 0;
  CString value_;
  std::vector<CLine2*> connections_;
  PlugLink link_;
  bool mark_ = false;
  IPlugOwner* owner_ = nullptr;
  bool linked_ = false;
};
