#include "core/document_loader.h"

#include "core/doc_iterators.h"
#include "core/document_version.h"
#include "core/module_registry.h"

namespace {

void append(std::vector<std::unique_ptr<CObject>>& to,
            std::vector<std::unique_ptr<Module_Info>> from) {
  for (auto& o : from) to.emplace_back(o.release());
}

}  // namespace

LoadedDocument::LoadedDocument(std::unique_ptr<CContainer> root,
                               std::vector<std::unique_ptr<CObject>> kept)
    : root_(std::move(root)), kept_(std::move(kept)) {}

LoadedDocument::~LoadedDocument() {
  if (root_) {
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
    root->SetDocument(&document);
    if (version > 10 && version < 16) ar.ReadString();
    root->SetParentTree(nullptr);
    if (version > 110000) registry.load_document_infos(ar);
    root->BindModuleInfos();
    root->RegisterHandle();
    root->Setup(true);
  } catch (...) {
    // The tree goes first, then what its pins rested on.
    append(kept, registry.take_document_infos());
    for (auto& o : ar.TakeOrphans()) kept.push_back(std::move(o));
    LoadedDocument discard(std::move(root), std::move(kept));
    throw;
  }
  append(kept, registry.take_document_infos());
  for (auto& o : ar.TakeOrphans()) kept.push_back(std::move(o));
  return std::make_unique<LoadedDocument>(std::move(root), std::move(kept));
}
