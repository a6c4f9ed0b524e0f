// Module descriptions in their XML form: any text that reads as XML must give a description (its
// faults shown as messages and replaced by defaults), whose pins and parameters can be walked.
// No library is loaded.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hosting/module_info3.h"
#include "hosting/xml_document.h"
#include "platform/user_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static user_message::Capture quiet;  // the messages of faulty descriptions, not on stderr
  quiet.clear();
  const CString text = text::from_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  XmlDocument document;
  if (document.load(text) == XmlNode::npos || !document.root()) return 0;
  std::unique_ptr<Module_Info3> info = Module_Info3::describeFromXml(u"fuzz", *document.root());
  if (info->GetUniqueId().empty() || info->GetModuleKind() != 2) std::abort();
  for (int32_t n = 0; InterfaceObject* pin = info->GetPlugAt(n); ++n) {
    if (pin->isGuiPlug()) std::abort();
    (void)pin->getDefault();
  }
  for (int32_t n = 0; InterfaceObject* pin = info->GetGuiPlugAt(n); ++n)
    if (!pin->isGuiPlug()) std::abort();
  for (int32_t n = 0; const ModuleParameterInfo* p = info->GetParameterAt(n); ++n)
    if (p->datatype < 0) std::abort();
  return 0;
}
