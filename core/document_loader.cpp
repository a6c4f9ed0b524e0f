/*
 * Turns an archive into a live document tree and later takes it down in the order its pins need.
 * Loading reads the container first, then the module descriptions, binds the two, and only then
 * registers handles and sets the objects up. Success and failure both end in a LoadedDocument, so
 * the same destructor clears the handles and frees the tree before the objects it rests on.
 */
#include "core/document_loader.h"

#include <algorithm>

#include "core/doc_iterators.h"
#include "core/document_version.h"
#include "core/module_registry.h"
#include "core/special_modules.h"
#include "platform/user_message.h"

namespace {

void append(std::vector<std::unique_ptr<CObject>>& to,
            std::vector<std::unique_ptr<Module_Info>> from) {
  for (auto& o : from) to.emplace_back(o.release());
}

// External modules of the older interfaces whose library the project does not carry: their type
// is only the document's copy of its description (its pins, no audio side), so they play nothing.
// The user hears of each such type once.
void report_missing_libraries(CContainer& top) {
  std::vector<CString> reported;
  it_doc_ob_recursive it(&top);
  for (it.first(); !it.isDone(); it.next()) {
    auto* module = dynamic_cast<CPlugin*>(it.currentItem());
    Module_Info* type = module ? module->GetModuleType() : nullptr;
    // Only types that have audio pins but no audio side are reported; a type without audio pins
    // has nothing to play.
    if (!type || type->DspPinCount() == 0 || type->GetAudioSide() != Module_Info::AudioSide::none)
      continue;
    const CString id = type->GetUniqueId();
    // Ten modules of one type share an id and so give one message.
    if (std::find(reported.begin(), reported.end(), id) != reported.end()) continue;
    reported.push_back(id);
    user_message::show(
        user_message::Type::plain,
        text::wformat("Can't load TW Plugin. (no module library of this project gives the module "
                      "\"%s\").",
                      text::to_utf8(id).c_str()));
  }
}

}  // namespace

LoadedDocument::LoadedDocument(std::unique_ptr<CContainer> root,
                               std::vector<std::unique_ptr<CObject>> kept)
    : root_(std::move(root)), kept_(std::move(kept)) {}

LoadedDocument::~LoadedDocument() {
  if (root_) {
    // The document and the handle are read while the root still exists. The entry is erased later
    // only if it pointed to this root, so another object holding the same number keeps it.
    IDocument* doc = root_->GetDocument();
    const int32_t handle = root_->getHandle();
    const bool registered = doc && handle >= 0 && doc->handleRegistry().find(handle) == root_.get();
    root_.reset();
    if (registered) doc->handleRegistry().erase(handle);
  }
  kept_.clear();
}

CContainer* LoadedDocument::hostContainer() const { return host_facing_container(root_.get()); }

CContainer* host_facing_container(CContainer* top) {
  if (!top) return nullptr;
  // Looks at direct children only; an enabled container nested in a disabled one is not found.
  for (CUG* m = top->GetFirstModule(); m; m = top->GetNextModule(m)) {
    auto* c = dynamic_cast<CContainer*>(m);
    if (c && !c->IsDisabled()) return c;
  }
  return nullptr;
}

std::unique_ptr<LoadedDocument> load_document_tree(CArchive& ar, IDocument& document) {
  ModuleRegistry& registry = ModuleRegistry::instance();
  const int32_t version = get_document_version();
  std::unique_ptr<CContainer> root(ar.ReadOwnedAs<CContainer>());
  std::vector<std::unique_ptr<CObject>> kept;
  try {
    if (!root)
      throw CArchiveException(CArchiveException::badClass, {}, "the document has no top container");
    // Must come before the handles are registered: CDocOb::RegisterHandle does nothing when no
    // document is found.
    root->SetDocument(&document);
    // The text lies between the container and the description table, so it has to be consumed even
    // though it is dropped.
    if (version > 10 && version < 16) ar.ReadString();
    root->SetParentTree(nullptr);
    // The descriptions must be in the registry before the next step looks up each module's type.
    if (version > 110000) registry.load_document_infos(ar);
    root->BindModuleInfos();
    root->RegisterHandle();
    root->Setup(true);
    report_missing_libraries(*root);
  } catch (...) {
    // The tree goes first, then what its pins rested on.
    append(kept, registry.take_document_infos());
    for (auto& o : ar.TakeOrphans()) kept.push_back(std::move(o));
    // Rethrowing destroys this holder, which frees whatever part of the tree was built; a null
    // root is accepted.
    LoadedDocument discard(std::move(root), std::move(kept));
    throw;
  }
  append(kept, registry.take_document_infos());
  for (auto& o : ar.TakeOrphans()) kept.push_back(std::move(o));
  return std::make_unique<LoadedDocument>(std::move(root), std::move(kept));
}
