#pragma once
// CPlugIO4: a pin of a container's IO module or a container's own IO pin, paired with a
// partner on the other side of the container boundary. Its direction and datatype are its own,
// fixed when the spare is first connected; events, enumeration lists and ranges pass through
// the pair. GUI thread only.

#include "core/plug4.h"

class CPlugIO4 : public CPlug4 {
  TW_DECLARE_SERIAL(CPlugIO4)

 public:
  CPlugIO4() = default;
  CPlugIO4(IPlugOwner* owner, IPlugDescriptionDecorator* description)
      : CPlug4(owner, description) {}
  // Clears both partner links.
  ~CPlugIO4() override;

  // Load only: the CPlug4 fields, int16 direction, int16 datatype, the partner (a CPlugIO4,
  // a back reference or null). Partner links are kept symmetric: a partner that already has
  // another partner is not taken.
  void Serialize(CArchive& ar) override;

  bool isUnusedSpare() override;
  bool isSpare() override;
  bool testFlag0x40() override { return true; }
  bool isContainerIO() override { return true; }
  bool isAutoDuplicate() override { return true; }
  bool ioPartnerTest() override;
  // The GUI-ness of the first destination reached from this pin, else from the partner.
  bool isGuiPlug() override;
  int32_t getDatatype() override { return datatype_; }
  int32_t getDirection() override { return direction_; }
  CString getEnumList() override;
  CString getFileExtension() override;
  PinRange getRange() override;
  generic_feature* getGuiVariable() override;
  generic_control* getGuiControl() override { return nullptr; }
  // A spare gets its partner first: the last spare on the other side of the boundary, which
  // takes the other end's datatype and the opposite direction.
  void addConnection(CLine2* connection) override;
  void setName(const CString& name) override;
  void unlinkPartner() override;
  void forwardEvent(IPlug* source, int32_t code) override;
  void forwardEventDownstream(IPlug* source, int32_t code) override;
  IPlug* followToDirection(int32_t direction) override;

  CPlugIO4* getPartner() const { return partner_; }
  // Links two pins both ways (each loses any former partner).
  static void link(CPlugIO4* a, CPlugIO4* b);
  void setDirection(int32_t direction) { direction_ = direction; }
  void setDatatype(int32_t datatype) { datatype_ = datatype; }

 private:
  // The pin whose list (and range and file extension) this one shows.
  IPlug* farEnd();

  CPlugIO4* partner_ = nullptr;
  bool renaming_ = false;
  int32_t direction_ = DR_IN;
  int32_t datatype_ = DT_VOLTS;
};
