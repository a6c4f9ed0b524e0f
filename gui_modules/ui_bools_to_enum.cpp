/*
 * Links a row of boolean pins to one list value purely by position: entry e belongs to pin e + 1.
 * rebuildPins makes the row fit the list, and syncPins then sets each pin from the value. Both
 * directions write to things this module also listens to, so busy_ is held during those writes and
 * the handlers ignore the echoes.
 */
#include "gui_modules/ui_bools_to_enum.h"

#include <vector>

#include "core/enum_list.h"
#include "core/module_registry.h"
#include "core/plug4.h"
#include "core/plug_description.h"

using namespace gui_pin_types;

TW_IMPLEMENT_SERIAL(ui_bools_to_enum, CUG, 1)

CDocOb* create_ui_bools_to_enum(Module_Info* type) { return new ui_bools_to_enum(type); }

namespace {

std::vector<enum_entry> entries_of(const CString& list) {
  std::vector<enum_entry> entries;
  it_enum_list it(list);
  for (it.first(); !it.isDone(); it.next()) entries.push_back(*it.currentItem());
  return entries;
}

}  // namespace

void ui_bools_to_enum::Setup(bool loaded) {
  GuiPinModule::Setup(loaded);
  if (!loaded) return;
  // "Value" may have attached before the pins after it were bound: follow the list now.
  if (auto* value = pinControl<EnumCtl>(kValue); value && value->isAttached()) rebuildPins();
  syncPins();
}

// Existing pins are renamed in place, which keeps their connections with the position and not with
// the entry's name. For entries A, B, C and one boolean pin, that pin becomes A, and B and C are
// added.
void ui_bools_to_enum::rebuildPins() {
  auto* value = pinControl<EnumCtl>(kValue);
  if (!value) return;
  const std::vector<enum_entry> entries =
      entries_of(value->typedVariable()->getMetaData().getEnumList());
  size_t e = 0;
  int32_t i = kValue + 1;
  for (; i < GetPlugCount() && e < entries.size(); ++i, ++e) {
    if (!pinVariable<BoolVar>(i)) return;  // not one of ours: leave the pins alone
    if (GetPlug(i)->getName() != entries[e].name) GetPlug(i)->setName(entries[e].name);
  }
  for (; e < entries.size(); ++e) {
    // The description takes the current pin count as its index, so each pin must be inserted
    // before the next one is described.
    auto* base = new PlugDescriptionSelfContained(GetPlugCount(), entries[e].name, DT_BOOL, DR_OUT);
    auto* pin = new CPlugSdk2Dynamic(this, base);
    pin->addDecorator(new Plug_decorator_sdk2);
    InsertPlug(pin);
    pin->setup(false);
  }
  // Pins without an entry: delete unconnected ones from the end, but keep the first as the
  // spare.
  const int32_t firstWithout = kValue + 1 + static_cast<int32_t>(entries.size());
  // With two entries firstWithout is 3, so pins 0 to 3 stay and pin 3 is the spare. A connected
  // last pin stops the removal, and unconnected ones before it stay too, since deleting them would
  // shift its position.
  while (GetPlugCount() > firstWithout + 1) {
    IPlug* last = GetPlug(GetPlugCount() - 1);
    if (last->getConnectionCount() > 0) break;
    RemovePlug(last);
  }
  if (IDocContainer* parent = GetParent())
    parent->asDocOb()->notify(DN_PLUGS_CHANGED, reinterpret_cast<intptr_t>(asDocOb()));
}

void ui_bools_to_enum::syncPins() {
  auto* value = pinControl<EnumCtl>(kValue);
  if (!value) return;
  BusyScope busy(busy_);
  const int32_t v = value->getValue();
  const std::vector<enum_entry> entries =
      entries_of(value->typedVariable()->getMetaData().getEnumList());
  // Entries that share a value are all switched on together.
  for (size_t e = 0; e < entries.size(); ++e) {
    auto* pin = pinVariable<BoolVar>(kValue + 1 + static_cast<int32_t>(e));
    if (!pin) break;
    pin->setValue(entries[e].value == v);
  }
}

void ui_bools_to_enum::onControlAttached(generic_control* control) {
  if (busy_ || control != pinControl<EnumCtl>(kValue)) return;
  rebuildPins();
}

void ui_bools_to_enum::onControlUpdate(generic_control* control) {
  if (busy_ || control != pinControl<EnumCtl>(kValue)) return;
  syncPins();
}

void ui_bools_to_enum::onVariableChanged(generic_variable* variable) {
  const int32_t index = indexOfVariable(variable);
  auto* pin = dynamic_cast<BoolVar*>(variable);
  if (index <= kValue || !pin) return CUG::onVariableChanged(variable);
  auto* value = pinControl<EnumCtl>(kValue);
  // Switching a pin off ends here and leaves the list value as it is.
  if (busy_ || !value || !pin->getValue()) return;
  it_enum_list it(value->typedVariable()->getMetaData().getEnumList());
  // Pin 3 looks up entry 2; a spare pin has no entry and changes nothing.
  if (!it.findIndex(index - kValue - 1)) return;
  const int32_t chosen = it.currentItem()->value;
  if (chosen != value->getValue()) {
    BusyScope busy(busy_);
    value->setValue(static_cast<short>(chosen));
  }
  // Needed even after the value was set, because busy_ made onControlUpdate skip that change.
  syncPins();
}

TW_REGISTER_DOCUMENT_CLASS(u"Bools to List", create_ui_bools_to_enum);
