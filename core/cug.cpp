/*
 * Implements the document side of a module: its ordered pins, title, placement and link to its
 * audio-side twin. Pins come either from the type's descriptions in the constructor or from an
 * archive in Serialize; Setup then creates the patch parameters and sets up the pins.
 * CreateDspUnit makes the twin and registers this object with the bridge, through which pin
 * defaults and notifications then reach the audio side, while OnMessage handles refresh and
 * program messages. The pin list owns its pins, and several edits to it are announced to the
 * parent container as DN_PLUGS_CHANGED.
 */
#include "core/cug.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/connection_rules.h"
#include "core/container_patch_manager.h"
#include "core/conversion.h"
#include "core/document_version.h"
#include "core/dsp_bridge.h"
#include "core/interface_object.h"
#include "core/line.h"
#include "core/module_info.h"
#include "core/plug2.h"
#include "core/plug4.h"
#include "core/plug_io4.h"
#include "platform/user_message.h"

TW_IMPLEMENT_SERIAL(CUG, CDocOb, 1)
TW_IMPLEMENT_SERIAL(CUG_with_patches, CUG, 1)

namespace {

DocRect read_rect(CArchive& ar) {
  DocRect r;
  ar >> r.left >> r.top >> r.right >> r.bottom;
  return r;
}

// A version-3 module's description holds no parameter values (they travel in the patch memory,
// Module_Info3): a parameter the project does not store was left out by whatever wrote the
// project, and starts from the default of the pin it is bound to, often none. The user hears of
// it when the project loads, so that a silent module is explained.
void report_unstored_parameter(const CString& module, const ModuleParameterInfo& p) {
  // (Appended piece by piece: GCC 12 warns falsely of "text" + std::string temporaries.)
  std::string start = "at 0";
  if (!p.defaultValue.empty()) {
    start = "at \"";
    start.append(text::to_utf8(p.defaultValue)).append("\"");
  } else if (p.datatype == DT_STRING || p.datatype == DT_BLOB) {
    start = "empty";
  }
  std::string name = "\"";
  // A parameter without a name is reported by number, as in "the parameter of id 3", instead of by
  // a quoted name.
  if (p.name.empty()) {
    name = "of id ";
    name.append(std::to_string(p.id));
  } else {
    name.append(text::to_utf8(p.name)).append("\"");
  }
  user_message::show(user_message::Type::plain,
                     text::wformat("The project stores no value of the parameter %s of the "
                                   "module \"%s\"; it starts %s.",
                                   name.c_str(), text::to_utf8(module).c_str(), start.c_str()));
}

// Takes an object read as owned; anything that is not a pin is refused.
IPlug* own_pin(CObject* object) {
  // Holds the object until its type is known, so that a refused one is deleted when the exception
  // leaves. The release below then passes ownership to the caller.
  std::unique_ptr<CObject> owned(object);
  // Stored pins are CPlug4s: their run-time class answers before the costlier cross-cast.
  IPlug* pin = object && object->IsKindOf(TW_RUNTIME_CLASS(CPlug4)) ? static_cast<CPlug4*>(object)
                                                                    : dynamic_cast<IPlug*>(object);
  if (!pin) throw CArchiveException(CArchiveException::badClass, {}, "a module pin is not a pin");
  owned.release();
  return pin;
}

}  // namespace

CUG::CUG() = default;

CUG::CUG(IModuleType* type) : CDocOb(type) {
  if (!type) return;
  const CString name = type->GetName();
  title_.setValueQuiet(name);
  nameOut_.setValueQuiet(name);
  // Each loop stops at the first null description, so the type must number its pins without gaps.
  // GUI pins are created first, but InsertPlug decides where each pin ends up.
  for (int32_t n = 0; InterfaceObject* pin = type->GetGuiPlugAt(n); ++n)
    InsertPlug(CreatePlug(pin));
  for (int32_t n = 0; InterfaceObject* pin = type->GetPlugAt(n); ++n) InsertPlug(CreatePlug(pin));
}

CUG::~CUG() {
  // The bridge must forget this document object before its parts are torn down, or the twin would
  // still lead to a module that is being destroyed.
  if (dspUnit_) {
    if (DspBridge* bridge = dsp_bridge()) bridge->setDocument(dspUnit_, nullptr);
    dspUnit_ = nullptr;
  }
  notifyUntilEmpty(DN_DESTROYING);
  // Pins go last first; a pin paired across a container boundary takes its partner along. The
  // other pins need no refresh: the module is going away. A pin read from an archive and never
  // set up (a load that failed) touches nothing it does not own.
  while (!plugs_.empty()) {
    IPlug* plug = plugs_.back();
    // Taken off the list before it is unlinked and deleted, so code reached from those steps no
    // longer finds this pin in plugs_. The loop asks for the last pin afresh on each turn.
    plugs_.pop_back();
    auto* pin4 = dynamic_cast<CPlug4*>(plug);
    if (pin4 && pin4->isLinked()) plug->unlinkPartner();
    delete plug->asObject();
  }
  if (GetParent()) {
    if (IDocPatchManager* manager = GetPatchManager()) manager->RemoveParameters(this, -1);
  }
}

// The read order is fixed and the document version decides which parts are present. Version 36 has
// neither the base part nor the rectangle; 37 to 110000 has both, with CPlug2 pins behind a
// ReadCount; from 110001 on, the pin count is a signed 32-bit number and pins of other classes are
// accepted.
void CUG::Serialize(CArchive& ar) {
  require_loading(ar);
  const int32_t version = get_document_version();
  if (version > 36) CDocOb::Serialize(ar);
  if (version > 110000) {
    int32_t count = 0;
    ar >> count;
    if (count < 0)
      throw CArchiveException(CArchiveException::genericException, {}, "negative pin count");
    // Checks the count against the data at two bytes per pin before the loop starts. It is widened
    // first because doubling a count of 1073741824 would overflow 32 bits.
    ar.CheckAvailable(static_cast<uint64_t>(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
      // Stored order is kept, without the sorting of InsertPlug. A null object adds no pin, so the
      // list can end up shorter than the count.
      if (CObject* object = ar.ReadOwnedObject(nullptr)) plugs_.push_back(own_pin(object));
    }
  } else {
    for (uint32_t n = ar.ReadCount(); n > 0; --n) {
      if (CPlug2* pin = ar.ReadOwnedAs<CPlug2>()) plugs_.push_back(pin);
    }
  }
  const CString title = ar.ReadString();
  title_.setValueQuiet(title);
  nameOut_.setValueAndNotifyAll(title);
  // Pins read above went straight into the list, so they still lack the owner that InsertPlug
  // would have set.
  for (IPlug* plug : plugs_) plug->setOwner(this);
  int16_t disabled = 0;
  ar >> disabled;
  disabled_ = disabled != 0;
  if (version > 36) SetPlacement(kStructureView, read_rect(ar));
}

void CUG::Setup(bool loaded) {
  CDocOb::Setup(loaded);
  IDocPatchManager* manager = GetPatchManager();
  std::vector<int32_t> made;  // parameters this set-up made (not read with the document)
  if (IModuleType* type = GetModuleInfo(); type && manager) {
    for (int32_t n = 0; const ModuleParameterInfo* parameter = type->GetParameterAt(n); ++n) {
      // Asked before GetOrCreateParameter, after which a new parameter could not be told from one
      // read with the document.
      if (!manager->FindParameter(this, parameter->id)) {
        made.push_back(parameter->id);
        if (loaded && type->GetModuleKind() == 2)
          report_unstored_parameter(GetTitle().empty() ? type->GetUniqueId() : GetTitle(),
                                    *parameter);
      }
      manager->GetOrCreateParameter(this, *parameter);
    }
  }
  // A parameter made for a numeric pin takes the pin's range (its range text's third and
  // fourth numbers; 0 to 10 without one). One that already existed keeps its own.
  for (IPlug* plug : plugs_) {
    const int32_t datatype = plug->getDatatype();
    // Lets through numeric pins bound to the value field of a parameter made above. With nothing
    // made, every pin is passed over and the ranges read with the document stay.
    if (made.empty() || !plug->isParameterBound() || plug->getParameterField() != FT_VALUE ||
        (datatype != DT_FLOAT && datatype != DT_VOLTS && datatype != DT_INT) ||
        std::find(made.begin(), made.end(), plug->getParameterId()) == made.end()) {
      continue;
    }
    const PinRange range = plug->getRange();
    manager->SetParameterRange(this, plug->getParameterId(), range.minimum(), range.maximum());
  }
  const std::vector<IPlug*> current = plugs_;
  for (IPlug* plug : current) plug->setup(loaded);
}

void CUG::Delete() {
  DisconnectPlugs();
  CDocOb::Delete();
}

DocRect CUG::GetPlacement(int32_t viewKind) {
  return viewKind == kStructureView ? structureRect_ : DocRect{};
}

void CUG::SetPlacement(int32_t viewKind, const DocRect& rect) {
  // Kinds other than the structure view are ignored here; a subclass with a panel rectangle
  // handles that kind itself before it forwards the rest.
  if (viewKind != kStructureView || rect == structureRect_) return;
  structureRect_ = rect;
  notify(DN_PLACEMENT, kStructureView);
}

// The title is held twice, in title_ and in the nameOut_ output, so both must be written together
// to stay in step.
void CUG::SetTitle(const CString& title) {
  title_.setValue(title, nullptr);
  nameOut_.setValueAndNotifyAll(title);
  SetModified();
}

constexpr FeatureTable<CUG::kFeatureCount> CUG::featureTable() {
  return feature_table<kFeatureCount>({
      feature<&CUG::title_>(kShortName, u"Short Name").flags(256),
  });
}

bool CUG::getFeatureInfo(int32_t index, FeatureInfo& info) {
  return feature_info<&CUG::featureTable>(this, index, info);
}

void CUG::onVariableChanged(generic_variable* variable) {
  if (variable != &title_) return;
  SetModified();
  // The notification carries the address of this local, so a listener must copy the text during
  // the call and not keep the pointer.
  const CString title = title_.getValue();
  notify(DN_TITLE, reinterpret_cast<intptr_t>(&title));
  if (IDocContainer* parent = GetParent())
    parent->asDocOb()->notify(DN_PLUGS_CHANGED, reinterpret_cast<intptr_t>(asDocOb()));
}

// Modules of kind 1 show their title whatever their pins say. Others need a pin of exactly this
// name whose default is the text "1"; "true" does not count.
bool CUG::GetShowTitleOnPanel() {
  IModuleType* type = GetModuleInfo();
  if (type && type->GetModuleKind() == 1) return true;
  IPlug* plug = GetPlugByName(u"Show Title On Panel");
  return plug && plug->getDefault() == u"1";
}

ug_base* CUG::CreateDspUnit() {
  refreshPending = false;
  // A module inside a disabled container counts as disabled too, so it gets no twin.
  if (IsDisabled()) return nullptr;
  Module_Info* type = GetModuleType();
  if (!type) return nullptr;
  ug_base* twin = type->CreateDspUnit();
  if (twin) {
    dspUnit_ = twin;
    if (DspBridge* bridge = dsp_bridge()) bridge->setDocument(twin, this);
  }
  return dspUnit_;
}

void CUG::OnMessage(int32_t messageId, std::span<const uint8_t> payload) {
  if (messageId == read_fourcc("refr")) {
    // Cleared before Refresh runs, so a request raised meanwhile is not wiped out afterwards.
    refreshPending = false;
    Refresh();
  } else if (messageId == read_fourcc("pat2")) {
    // Fewer than 4 bytes are ignored, 4 to 7 give a program with request 0, and 8 or more give
    // both. The words are copied out with memcpy because the payload bytes need not be aligned.
    if (payload.size() < 4) return;
    int32_t program = 0;
    std::memcpy(&program, payload.data(), 4);
    // A second word: the number of the host's request for the change (0: not the host's).
    uint32_t hostRequest = 0;
    if (payload.size() >= 8) std::memcpy(&hostRequest, payload.data() + 4, 4);
    if (IDocPatchManager* manager = GetPatchManager())
      manager->FollowAudioProgram(program, hostRequest);
  }
}

// ---- pins ----

IPlug* CUG::GetPlug(int32_t index) {
  return index >= 0 && index < GetPlugCount() ? plugs_[static_cast<size_t>(index)] : nullptr;
}

// The flag PF_CONTAINER_IO selects the pin class. The new pin belongs to the caller until
// InsertPlug puts it in the list.
IPlug* CUG::CreatePlug(IPlugDescriptionDecorator* description) {
  auto* io = dynamic_cast<InterfaceObject*>(description);
  if (io && (io->getFlags() & PF_CONTAINER_IO)) return new CPlugIO4(this, description);
  auto* plug = new CPlug4(this, description);
  if (plug->isSdk2Plug()) plug->addDecorator(new Plug_decorator_sdk2);
  return plug;
}

// Keeps the list sorted by plugOrderBefore. Pins arriving in order are appended at once; another
// goes in front of the first pin it precedes. One that ties with the last pin precedes none, so it
// lands at the end and equal pins keep their order of insertion.
void CUG::InsertPlug(IPlug* plug) {
  plug->setOwner(this);
  if (plugs_.empty() || plugOrderBefore(plugs_.back(), plug)) {
    plugs_.push_back(plug);
    return;
  }
  auto it = std::find_if(plugs_.begin(), plugs_.end(),
                         [plug](IPlug* other) { return plugOrderBefore(plug, other); });
  plugs_.insert(it, plug);
}

void CUG::AddPlug(IPlug* plug) {
  InsertPlug(plug);
  if (IDocContainer* parent = GetParent())
    parent->asDocOb()->notify(DN_PLUGS_CHANGED, reinterpret_cast<intptr_t>(asDocOb()));
}

// Deletes the pin, so the caller's pointer is dead on return. The refresh comes last and sees just
// the pins that remain.
void CUG::RemovePlug(IPlug* plug) {
  plug->unlinkPartner();
  std::erase(plugs_, plug);
  delete plug->asObject();
  RefreshPlugs();
}

CPlugIO4* CUG::GetLastSparePlug() {
  // Searched from the end, because the last spare pin is wanted. The result is also null when that
  // pin is not a CPlugIO4.
  for (auto it = plugs_.rbegin(); it != plugs_.rend(); ++it)
    if ((*it)->isSpare()) return dynamic_cast<CPlugIO4*>(*it);
  return nullptr;
}

bool CUG::IsDisabled() {
  if (disabled_) return true;
  IDocContainer* parent = GetParent();
  // The parent's own answer includes its parents, so one disabled container switches off
  // everything nested in it.
  return parent && parent->asModule() && parent->asModule()->IsDisabled();
}

void CUG::OnPlugsChanged(IPlug*) {
  if (IDocContainer* parent = GetParent())
    parent->asDocOb()->notify(DN_PLUGS_CHANGED, reinterpret_cast<intptr_t>(asDocOb()));
  RefreshPlugs();
}

void CUG::OnPlugValueChanged(IPlug* plug) {
  if (!dspUnit_ || plug->isGuiPlug()) return;
  // An input fed by an enabled module takes its value from the connection, so its default is not
  // sent; nor is that of an output. Pins with an output value skip this test.
  if (!plug->hasOutputValue() &&
      (plug->isConnectedToEnabledModule() || plug->getDirection() == DR_OUT))
    return;
  DspBridge* bridge = dsp_bridge();
  if (!bridge) return;
  if (UPlug* twinPlug = bridge->getPlug(dspUnit_, GetDspPlugIndex(plug)))
    bridge->setPlugDefault(twinPlug, plug->getDefault());
}

void CUG::HandleNotification(const PlugNotification& n) {
  // DN_PLUG_LIST_CHANGED (a list changed on an auto-configuring pin) reconfigures the module's
  // parameter; the patch layer handles it through its parameters.
  if (n.code == DN_GUI_INPUT_DISCONNECTED && n.plug && n.plug->isGuiPlug())
    n.plug->releaseGuiBinding();
}

// Lists the connected auto-duplicate pins in pin order: with A and B connected and C not, the
// result is "A,B". Pins without an automatic list get the default text back.
CString CUG::GetPlugNamesText(IPlug* plug, const CString& defaultText) {
  if (!plug->hasAutoEnumList()) return defaultText;
  CString names;
  for (IPlug* p : plugs_) {
    if (!p->isAutoDuplicate() || p->getConnectionCount() == 0) continue;
    if (!names.empty()) names += u",";
    names += p->getName();
  }
  return names.empty() ? CString(u"<none>") : names;
}

void CUG::RefreshPlugs() {
  const std::vector<IPlug*> current = plugs_;
  for (IPlug* p : current) {
    if (!p->hasAutoEnumList()) continue;
    // Pins on the audio side learn of the new list through an event. SDK2 GUI pins have it written
    // straight into their enum variable, and other GUI pins are left alone.
    if (!p->isGuiPlug()) {
      p->forwardEvent(p, DN_PLUG_LIST_CHANGED);
    } else if (p->isSdk2Plug()) {
      if (auto* e = dynamic_cast<variable_base<short, MetaData_enum>*>(p->getGuiVariable()))
        e->getMetaData().setEnumList(p->getEnumList());
    }
  }
}

UPlug* CUG::GetDspPlug(IPlug* plug) {
  DspBridge* bridge = dsp_bridge();
  return dspUnit_ && bridge ? bridge->getPlug(dspUnit_, GetDspPlugIndex(plug)) : nullptr;
}

IPlug* CUG::GetPlugByName(CStringView name) {
  for (IPlug* p : plugs_)
    if (p->getName() == name) return p;
  return nullptr;
}

IPlug* CUG::GetPlugById(int32_t id) {
  for (IPlug* p : plugs_)
    if (p->getPlugId() == id) return p;
  return nullptr;
}

IPlug* CUG::FindPlugByType(int32_t direction, int32_t datatype, int32_t n) {
  for (IPlug* p : plugs_) {
    if (p->getDirection() != direction || p->getDatatype() != datatype) continue;
    // Only matching pins use up the count, so n = 1 passes the first match and returns the second.
    if (n-- == 0) return p;
  }
  return nullptr;
}

int32_t CUG::GetPlugIndex(IPlug* plug) {
  auto it = std::find(plugs_.begin(), plugs_.end(), plug);
  return it == plugs_.end() ? -1 : static_cast<int32_t>(it - plugs_.begin());
}

// Converts a pin to its position among the pins the audio module has. Spare pins and GUI pins
// without the 0x8400 flags are not counted and answer -1. For the list GUI, In, spare, Out, with
// no such flags on the GUI pin, In gives 0 and Out gives 1.
int32_t CUG::GetDspPlugIndex(IPlug* plug) {
  int32_t index = 0;
  for (IPlug* p : plugs_) {
    if (p->isSpare() || (p->isGuiPlug() && !p->testFlags0x8400())) {
      if (p == plug) return -1;
      continue;
    }
    if (p == plug) return index;
    ++index;
  }
  return -1;
}

void CUG::DisconnectPlugs() {
  for (size_t i = plugs_.size(); i > 0;) {
    --i;
    const size_t before = plugs_.size();
    plugs_[i]->disconnectAll();
    // Disconnecting can change the list itself, which makes the index stale, so the walk starts
    // again from the new end. If 5 pins shrink to 4 at index 3, the next pin visited is again
    // index 3, now the last.
    if (plugs_.size() != before) i = plugs_.size();
  }
}

// Follows output pins only, so lines running from the other module back into this one stay
// unmarked. The search goes on after a hit because several lines may join the two modules.
bool CUG::MarkConnectionsTo(CUG* module) {
  bool marked = false;
  for (IPlug* p : plugs_) {
    if (p->getDirection() != DR_OUT) continue;
    for (CLine2* line : p->getConnections()) {
      IPlug* other = p->otherEnd(line);
      if (other && other->getOwner() && other->getOwner()->asDocOb() == module) {
        line->MarkFeedback();
        marked = true;
      }
    }
  }
  return marked;
}

void CUG::SendUiNotify(int32_t code, int32_t value) {
  DspBridge* bridge = dsp_bridge();
  // Without a twin the code is dropped, not kept for later. State the twin needs must therefore be
  // sent again once it exists, as Ctl_Env_Edit does in CreateDspUnit.
  if (dspUnit_ && bridge) bridge->queueUiNotify(dspUnit_, code, value);
}

CString CUG::GetPath() {
  std::vector<CString> titles;
  for (IDocContainer* c = GetParent(); c; c = c->asDocOb()->GetParent()) {
    if (!c->asDocOb()->GetParent()) break;  // the root gives no part
    titles.push_back(c->asDocOb()->GetTitle());
  }
  CString path = u"/";
  // The titles were gathered from the innermost container outwards, so they are joined in reverse.
  // A module Osc in Voice, itself in Synth below the root, gives "/Synth/Voice/Osc"; directly in
  // the root it gives "/Osc".
  for (auto it = titles.rbegin(); it != titles.rend(); ++it) path += *it + u"/";
  return path + GetTitle();
}

Module_Info* CUG::GetModuleType() const { return dynamic_cast<Module_Info*>(GetModuleInfo()); }

// ---- CUG_with_patches ----

void CUG_with_patches::NotifyPatchesChanged() { notify(DN_REDRAW); }

// Each name is followed by a comma, the last one included: programs A and B give "A,B,", and no
// programs give an empty text.
CString CUG_with_patches::GetProgramNamesText() {
  CString text;
  for (int32_t i = 0; i < GetProgramCount(); ++i) text += GetProgramName(i) + u",";
  return text;
}
