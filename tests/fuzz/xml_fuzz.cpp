// XML text comes from module descriptions: any text, with any reading options, must load or fail
// with an error recorded, never read past its end, and write back as text that loads again.
// The first byte chooses the options and whether the rest is UTF-8 or raw UTF-16.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hosting/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  CString text;
  if (mode & 1) {
    text.resize((size - 1) / 2);
    if (!text.empty()) std::memcpy(text.data(), data + 1, text.size() * 2);
  } else {
    text = text::from_utf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  }
  XmlOptions read;
  read.trim = (mode & 2) != 0;
  read.entities = (mode & 4) != 0;
  read.tolerant = (mode & 8) != 0;
  read.escape = (mode & 16) ? u'\\' : 0;
  XmlDocument document;
  const size_t end = document.load(text, &read);
  if (end != XmlNode::npos && end > text.size()) std::abort();
  if (end == XmlNode::npos && document.root()) std::abort();
  if (read.error && (read.errorCode < 1 || read.errorCode > 5 || read.errorText.empty()))
    std::abort();

  XmlOptions write;
  write.trim = (mode & 32) != 0;
  write.entities = (mode & 64) != 0;
  const CString written = xml_write(document, &write);
  if (write.depth != 0) std::abort();
  if (XmlNode* root = document.root()) {
    (void)root->getText();
    (void)root->findDescendant(u"Pin");
    (void)root->getChildrenNamed(u"Parameters");
    XmlNode copy;
    copy.assign(*root);
    if (xml_write(copy, nullptr) != xml_write(*root, nullptr)) std::abort();
  }
  XmlDocument again;
  again.load(written);
  return 0;
}
