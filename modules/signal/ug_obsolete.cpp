#include "modules/signal/ug_obsolete.h"

void ug_obsolete::open() {
  ug_base::open();
  // Once per document module: voice copies of it say nothing.
  if (getCloneOriginal() == this) {
    message(u" This patch contains an obsolete module, it will be disabled");
  }
}
