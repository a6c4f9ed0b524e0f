/*
 * Puts each control module to sleep from construction.
 */
#include "engine/modules/ug_control.h"

ug_control::ug_control() { setProcess<&ug_base::processSleep>(); }
