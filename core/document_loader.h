#pragma once
// Loading a document tree: what a project load does after the header fields. The plug-in's
// document reads the version, the embedded files (read_embedded_files) and its header, then
// hands the archive to load_document_tree, which reads the top container and the module
// descriptions and runs the load sequence:
//   1. the parent tree is set (the top container has no parent);
//   2. above version 110000 the document's module descriptions join the registry;
//   3. every object's module type is bound to the registry's entry of its id;
//   4. handles are registered: patch-manager parameters, then the container, then its children
//      from the tail (who keeps a disputed handle follows from this order);
//   5. the tree is set up (loaded).
// The document copies of module descriptions, and every object the archive read that nobody
// owns, are kept with the tree and deleted after it, since pins may still rest on their pin
// descriptions. GUI thread; runs at the document version the caller set.

#include <memory>
#include <vector>

#include "core/container.h"
#include "core/module_info.h"
#include "platform/archive.h"

class LoadedDocument {
 public:
  LoadedDocument(std::unique_ptr<CContainer> root, std::vector<std::unique_ptr<CObject>> kept);
  // The tree goes first (its handles leave the registry), then what it rested on.
  ~LoadedDocument();
  LoadedDocument(const LoadedDocument&) = delete;
  LoadedDocument& operator=(const LoadedDocument&) = delete;

  // The top container ("Main").
  CContainer* root() const { return root_.get(); }
  // The container the host sees: the first enabled container inside the top one.
  CContainer* hostContainer() const;
  // Objects kept alive for the tree (document copies of descriptions, unowned archive objects).
  size_t keptCount() const { return kept_.size(); }

 private:
  std::unique_ptr<CContainer> root_;
  std::vector<std::unique_ptr<CObject>> kept_;
};

// Reads the top container (class CContainer), the ignored text of versions 11 to 15, and above
// version 110000 the module description table, then runs the load sequence. Raises the
// archive's exceptions (and anything a set-up raises); on failure nothing read stays in the
// document's handle registry and the registry keeps no document copy.
std::unique_ptr<LoadedDocument> load_document_tree(CArchive& ar, IDocument& document);

// The first module inside `top` (module traversal) that is a container and is not disabled.
CContainer* host_facing_container(CContainer* top);
