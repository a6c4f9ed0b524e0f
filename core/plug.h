#pragma once
// IPlug: what the rest of the system asks of a document pin. A pin knows its owning module,
// the connections that end at it and its description chain; nearly every answer comes from
// the chain. GUI thread only.

#include <cstdint>
#include <vector>

#include "core/pin_range.h"
#include "core/plug_description.h"
#include "platform/text.h"

class CLine2;
class CObject;
class IPlugOwner;

class IPlug {
 public:
  virtual ~IPlug() = default;

  virtual bool holdsValue() = 0;
  virtual bool isRenamable() = 0;
  virtual bool acceptsMoreConnections() = 0;
  virtual bool isUnusedSpare() = 0;
  virtual bool usesOwnValue() = 0;
  virtual bool ignoresPatchChange() = 0;
  virtual bool isShown() = 0;
  virtual bool isFilename() = 0;
  virtual bool isSpare() = 0;
  virtual bool testFlag0x40() = 0;
  virtual bool isAutoRename() = 0;
  virtual bool isParameterBound() = 0;
  virtual bool isHostConnected() = 0;
  virtual bool isPolyphonic() = 0;
  virtual bool testFlag0x800000() = 0;
  virtual bool testFlag0x4000000() = 0;
  virtual int32_t getParameterId() = 0;
  virtual int32_t getParameterField() = 0;
  virtual CString getHostConnectName() = 0;
  virtual bool isGuiPlug() = 0;
  virtual bool isSdk2Plug() = 0;
  virtual bool testFlags0x8400() = 0;
  virtual bool isMinimised() = 0;
  virtual bool isAutoConfigureParameter() = 0;
  virtual bool isContainerIO() = 0;
  // The end that a new connection treats as its output: an IO pin whose partner is absent or
  // reaches no enabled module.
  virtual bool ioPartnerTest() = 0;
  virtual bool hasOutputValue() = 0;
  // The pin's hidden mark.
  virtual bool getMark() = 0;
  virtual bool isAutoDuplicate() = 0;
  virtual bool checksEnumList() = 0;
  virtual bool isPrivate() = 0;
  virtual bool hasAutoEnumList() = 0;
  // One of the pin's connections has `other` at either end.
  virtual bool isConnectedTo(IPlug* other) = 0;
  virtual IPlugOwner* getOwner() = 0;
  // The other end of the first connection, or null.
  virtual IPlug* getFirstConnectedPlug() = 0;
  virtual CString getValueText() = 0;
  virtual CString getName() = 0;
  virtual int32_t getDatatype() = 0;
  virtual CString getHint() = 0;
  virtual CString getFileExtension() = 0;
  virtual int32_t getConnectionCount() = 0;
  // The other end of at least one connection belongs to a module that is not disabled.
  virtual bool isConnectedToEnabledModule() = 0;
  virtual CString getDefault() = 0;
  virtual PlugLink getLink() = 0;
  virtual CString getEnumList() = 0;
  virtual int32_t getDirection() = 0;
  virtual UPlug* getDspPlug() = 0;
  virtual CString getHint2() = 0;
  virtual PinRange getRange() = 0;
  virtual CString getUnitText() = 0;
  virtual const std::vector<CLine2*>& getConnections() = 0;
  virtual CObject* asObject() = 0;
  // Stores the link pair, then every connection notifies DN_PLACEMENT.
  virtual void setLink(const PlugLink& link) = 0;
  virtual void setMark(bool hidden) = 0;
  virtual void setDefault(const CString& text) = 0;
  virtual void setDefaultQuiet(const CString& text) = 0;
  virtual void setName(const CString& name) = 0;
  virtual void setOwner(IPlugOwner* owner) = 0;
  virtual void addConnection(CLine2* connection) = 0;
  virtual void unlinkPartner() = 0;
  virtual void releaseGuiBinding() = 0;
  // Called on every pin once its module is loaded (true) or created (false).
  virtual void setup(bool loaded) = 0;
  virtual void removeConnection(CLine2* connection) = 0;
  virtual void onDisconnected(CLine2* connection) = 0;
  // Deletes every connection, each first told to let go of this pin.
  virtual void disconnectAll() = 0;
  // Every connection sends the notification as a document object.
  virtual void notifyConnections(int32_t code, intptr_t data) = 0;
  virtual void panelHook(intptr_t) {}
  // Events travel upstream (forwardEvent) or downstream to the nearest modules, crossing
  // container boundaries through IO pin pairs.
  virtual void forwardEvent(IPlug* source, int32_t code) = 0;
  virtual void forwardEventDownstream(IPlug* source, int32_t code) = 0;
  virtual void bindGuiVariables() = 0;
  // A new spare over the same base description (not yet added to the module).
  virtual IPlug* makeAutoDuplicate() = 0;
  virtual IPlugDescriptionDecorator* addDecorator(IPlugDescriptionDecorator* decorator) = 0;
  virtual void removeDecorator(IPlugDescriptionDecorator* decorator) = 0;
  // The pin's own notification to its subscribers.
  virtual void notify(int32_t code, intptr_t data) = 0;
  virtual int32_t getPlugId() = 0;
  virtual void setPlugId(int32_t id) = 0;
  // A pin of that direction reached from this one along first connections (through IO pairs).
  virtual IPlug* followToDirection(int32_t direction) = 0;
  virtual generic_feature* getGuiVariable() = 0;
  virtual generic_control* getGuiControl() = 0;

  // The first element of the description chain (null for a pin with no chain).
  virtual IPlugDescriptionDecorator* firstDescription() = 0;
  // The innermost element of the chain.
  IPlugDescriptionDecorator* baseDescription();
  // The decorator of that kind in the chain, or null.
  IPlugDescriptionDecorator* findDecorator(int32_t kind);
  // The other end of a connection relative to this pin (null when the connection does not
  // touch it at the other end).
  IPlug* otherEnd(CLine2* connection);
};
