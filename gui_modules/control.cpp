/*
 * Carries a module's values between the panel, as text, and the derived class that stores them.
 * Text is parsed or formatted by datatype and passed to the virtual integer or number operations,
 * which do nothing until overridden. Both bases have a notify, so calls name the one they mean:
 * generic_parameter's for the value's watchers, CDocOb's for those of the document object.
 */
#include "gui_modules/control.h"

#include "core/conversion.h"
#include "core/pin_datatype.h"
#include "platform/text.h"

TW_IMPLEMENT_SERIAL(CControl, CUG, 1)

CControl::CControl() = default;

CControl::CControl(IModuleType* type) : CUG(type) {}

CControl::~CControl() { notifyDestroying(); }

void CControl::NotifyValueWatchers(bool cleared) {
  generic_parameter::notify(DN_VALUE_CHANGED, cleared ? 0 : 1);
}

void CControl::RefreshAppearance() { NotifyValueWatchers(false); }

void CControl::NotifyParentAndRefresh() {
  if (IDocContainer* parent = GetParent()) {
    // The cast to CDocOb comes first because, with two bases, the address can depend on the
    // pointer type, and the receiver gets only an integer to turn back into a pointer.
    if (CDocOb* container = parent->asDocOb())
      container->notify(DN_PLUGS_CHANGED, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(this)));
  }
  RefreshAppearance();
}

void CControl::SetValueText(int32_t index, const CString& text) {
  if (datatype_ == DT_ENUM) {
    SetValueInt(index, string_to_int(text, 10));
  } else if (is_decimal_datatype(datatype_)) {
    SetValueDouble(index, string_to_double(text));
  }
}

void CControl::GetValueText(CString& text, int32_t index) {
  if (datatype_ == DT_ENUM) {
    text = int_to_string(GetValueInt(index));
  } else if (is_decimal_datatype(datatype_)) {
    // The host's display text of the same value (a patch parameter's value text), so that a
    // value box on the panel and the host show the same figure.
    text = float_to_string(static_cast<float>(GetValueDouble(index)), -1);
  } else {
    text = u"UnSupported Datatype";
  }
}

CString CControl::getValueText() {
  CString text;
  GetValueText(text, -1);
  return text;
}

void CControl::ApplyValueText(const CString& text) {
  if (valueCount_ > 0) SetValueText(0, text);
}

int32_t CControl::GetProgramCount() {
  IPlug* plug = GetPlugByName(u"Ignore Program Change");
  // With 128 stored values this gives 1 when the plug is absent or "1", and 128 for any other
  // text.
  if (!plug || plug->getDefault() == u"1") return valueCount_ >= 1 ? 1 : valueCount_;
  return valueCount_;
}

int32_t CControl::GetValueIndex() {
  if (GetProgramCount() <= 1) return 0;
  IDocContainer* parent = GetParent();
  // A missing parent, or one that is not a CUG_with_patches, gives index 0.
  auto* patches = parent ? dynamic_cast<CUG_with_patches*>(parent->asDocOb()) : nullptr;
  return patches ? patches->GetCurrentProgram() : 0;
}

CString CControl::getHint() {
  IPlug* plug = GetPlugByName(u"Hint");
  return plug ? plug->getDefault() : CString();
}

// ---- CUG ----

void CControl::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  // Read into a local, so an archive error part way leaves panelRect_ unchanged.
  DocRect r;
  ar >> r.left >> r.top >> r.right >> r.bottom;
  panelRect_ = r;
}

DocRect CControl::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CUG::GetPlacement(viewKind);
}

void CControl::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind != kPanelView) return CUG::SetPlacement(viewKind, rect);
  // Setting the same rectangle again sends no notification, so a watcher that repeats it cannot
  // cause a loop.
  if (rect == panelRect_) return;
  panelRect_ = rect;
  CDocOb::notify(DN_PLACEMENT, kPanelView);
}

void CControl::SetTitle(const CString& title) {
  CUG::SetTitle(title);
  NotifyParentAndRefresh();
}

void CControl::OnPlugValueChanged(IPlug* plug) {
  CUG::OnPlugValueChanged(plug);
  const CString name = plug ? plug->getName() : CString();
  if (name == u"Appearance" || name == u"Show Readout" || name == u"Show Title On Panel" ||
      name == u"Hint")
    NotifyParentAndRefresh();
}
