/*
 * Gives a hosted plug-in's editor a child window on the panel and pairs each opening with one
 * closing. Close and the destructor both go through CloseEditor, where editorOpened_ turns a
 * second call into nothing.
 */
#include "hosting/control_client_vst2.h"

#include "core/doc_ob.h"
#include "hosting/vst_hosted_plugin.h"
#include "platform/ui/window.h"

CControlClient_vst2::CControlClient_vst2(VstHostedPlugin* plugin, CDocOb* module)
    : plugin_(plugin) {
  SetFlag(VO_OWNED, true);
  if (module) {
    SetDocObject(module);
    module->subscribe(this);
  }
}

CControlClient_vst2::~CControlClient_vst2() { CloseEditor(); }

void CControlClient_vst2::Open() {
  CWndOb* above = GetWndOb();
  ui::Window* parent = above ? above->GetWnd() : nullptr;
  if (!parent) return;
  if (!GetWnd())
    SetWindow(std::make_unique<ui::Window>(parent->display(), parent, GetRectInWindow()));
  CVisualOb::Open();
  const uint64_t native = NativeWindowId();
  // A second Open finds editorOpened_ set and leaves the running editor alone.
  if (!plugin_ || native == 0 || editorOpened_) return;
  plugin_->openEditor(reinterpret_cast<void*>(static_cast<uintptr_t>(native)));
  editorOpened_ = true;
}

void CControlClient_vst2::Close() {
  CloseEditor();
  CControlClient::Close();
}

void CControlClient_vst2::CloseEditor() {
  if (!editorOpened_) return;
  // Cleared before the plug-in is called, so a nested Close does nothing. The plug-in is still
  // asked, because its editor may have been closed from elsewhere.
  editorOpened_ = false;
  if (plugin_ && plugin_->editorOpen()) plugin_->closeEditor();
}

ui::Size CControlClient_vst2::RecalcExtent(int32_t, int32_t) {
  // These edges stand unless the plug-in overwrites them; edges 10, 10, 410, 310 would give 400 by
  // 300.
  int32_t left = 0, top = 0, right = 20, bottom = 20;
  if (plugin_) plugin_->getEditorRect(left, top, right, bottom);
  extent_ = {right - left, bottom - top};
  return extent_;
}

void CControlClient_vst2::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  if (code == DN_DESTROYING && source == GetDocObject()) {
    // The module and its plug-in are going: the editor (if any) was closed by the unload.
    plugin_ = nullptr;
    editorOpened_ = false;
  }
  CControlClient::OnNotify(source, code, data);
}
