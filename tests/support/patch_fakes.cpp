/*
 * Records what a patch manager sends to the audio side, to the plug-in shell and to its listener,
 * and builds the small document it works in. The sink, the shell and the listener each take an
 * optional journal; pointing them at one vector shows the order of events across all three.
 * PatchWorld ties the pieces together, with its root container standing in wherever no container
 * is given.
 */
#include "tests/support/patch_fakes.h"

#include <cstring>

#include "core/conversion.h"
#include "platform/text.h"

namespace patchfake {

int32_t SentMessage::intAt(size_t offset) const {
  int32_t v = 0;
  // Without four whole bytes at the offset the result stays 0, so a short payload reads the same
  // as a stored zero. The copy also works at unaligned offsets.
  if (offset + 4 <= payload.size()) std::memcpy(&v, payload.data() + offset, 4);
  return v;
}

bool CaptureSink::sendToDsp(int32_t handle, int32_t messageId, const void* payload,
                            int32_t length) {
  const auto* b = static_cast<const uint8_t*>(payload);
  // The bytes are copied, so the record outlives the caller's buffer. A null payload is kept as an
  // empty one, whatever the length says.
  messages.push_back(
      {handle, messageId, b ? std::vector<uint8_t>(b, b + length) : std::vector<uint8_t>()});
  // The journal line reads its first integer back from the message just stored, so it has to come
  // after the push.
  if (journal)
    journal->push_back("send " + text::to_utf8(fourcc_to_string(messageId)) + " " +
                       std::to_string(messages.back().intAt(0)));
  return true;
}

std::vector<SentMessage> CaptureSink::withId(int32_t id) const {
  std::vector<SentMessage> out;
  for (const auto& m : messages) {
    if (m.id == id) out.push_back(m);
  }
  return out;
}

void FakeShell::setCurrentProgram(int32_t program) {
  currentProgram = program;
  if (journal) journal->push_back("shell-program " + std::to_string(program));
}

void FakeShell::updateHostDisplay() {
  ++displayUpdates;
  if (journal) journal->push_back("host-display");
}

void FakeShell::automateParameter(int32_t hostIndex, float normalized) {
  automated.emplace_back(hostIndex, normalized);
}

// A container's own mark decides at once; otherwise the question climbs from parent to parent, and
// a root without the mark answers false.
bool PatchContainer::GetIgnoreProgramChange() {
  if (ignoreProgramChange) return true;
  IDocContainer* parent = GetParent();
  return parent && parent->GetIgnoreProgramChange();
}

void Listener::onParameterUpdate(int32_t handle, int32_t field, int32_t voice, const void* data,
                                 int32_t size) {
  const auto* b = static_cast<const uint8_t*>(data);
  updates.push_back(
      {handle, field, voice, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>()});
  if (journal)
    journal->push_back("update " + std::to_string(handle) + " field " + std::to_string(field));
}

PatchWorld::PatchWorld() : root(std::make_unique<PatchContainer>(u"Main")) {
  // The root gets its document and its place in the registry before the manager is built on it;
  // the listener joins last.
  root->document = &document;
  document.registry.add(root.get());
  manager = std::make_unique<CPatchManager>(root.get());
  root->patchManager = manager.get();
  manager->addClient(&listener);
}

PatchWorld::~PatchWorld() {
  manager.reset();  // its parameters leave the registry while the document lives
  root.reset();
}

objfake::FakeModule* PatchWorld::addModule(CString title, PatchContainer* container,
                                           IModuleType* type) {
  auto* m = new objfake::FakeModule(type, std::move(title));
  (container ? container : root.get())->AddChild(m);
  // The handle is given only once the module sits in its container, which owns it; the returned
  // pointer is for use, not for deletion.
  document.registry.addWithNewHandle(m);
  return m;
}

PatchContainer* PatchWorld::addContainer(CString title, PatchContainer* parent) {
  auto* c = new PatchContainer(std::move(title));
  (parent ? parent : root.get())->AddChild(c);
  document.registry.addWithNewHandle(c);
  return c;
}

ModuleParameterInfo parameter_info(int32_t id, int32_t datatype, CString name, CString defaultText,
                                   uint32_t flags, CString metadata) {
  ModuleParameterInfo d;
  d.id = id;
  d.datatype = datatype;
  d.name = std::move(name);
  d.defaultValue = std::move(defaultText);
  d.flags = flags;
  d.metadata = std::move(metadata);
  return d;
}

}  // namespace patchfake
