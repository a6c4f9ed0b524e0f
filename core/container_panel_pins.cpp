// Panel-side pins of "Container" (its panel group reads pins 0 to 2).

#include "core/module_registry.h"

namespace {

const PinDescriptor kContainerGuiPins[] = {
    {u"Controls on Parent", DR_OUT, DT_BOOL, u"", u"", PF_MINIMISED | PF_HIDE_WITH_CONTAINER_SPARE,
     u""},
    {u"Controls on Module", DR_IN, DT_BOOL, u"", u"", PF_NO_AUTOMATION, u""},
    {u"Controls on Parent", DR_IN, DT_BOOL, u"", u"", PF_HIDE_WITH_CONTAINER_SPARE, u""},
    {u"Ignore Program Change", DR_IN, DT_BOOL, u"", u"", PF_NO_AUTOMATION, u""},
};

TW_REGISTER_PANEL_SIDE(u"Container", kContainerGuiPins, nullptr);

}  // namespace
