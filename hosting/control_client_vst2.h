#pragma once
// CControlClient_vst2: the panel object that holds a hosted plug-in's own editor. Its window part
// is a child window of the nearest window above (control id 88); on the X11 back end that window
// becomes a real X11 child of the panel's window and the plug-in's editor opens inside it. Its
// size is the editor's rectangle. The editor closes when the object closes or goes (before its
// window is destroyed, so the plug-in never addresses a window that is gone). Headless there is
// no native window, so no editor opens.
//
// The object listens to the module that owns the plug-in: when the module goes (DN_DESTROYING) the
// object lets go of the plug-in and never calls it again.
//
// GUI thread, under the panel lock.

#include "gui/wnd_ob.h"

class CDocOb;
class VstHostedPlugin;

class CControlClient_vst2 : public CControlClient {
 public:
  // Control id of the window the editor opens into.
  static constexpr int32_t kControlId = 88;

  // `plugin` is not owned; `module`, when given, is the document object that owns it.
  explicit CControlClient_vst2(VstHostedPlugin* plugin, CDocOb* module = nullptr);
  // Closes the editor this object opened, then goes as a CControlClient.
  ~CControlClient_vst2() override;

  // Makes the window at the object's place in the nearest window above; once it exists, opens
  // the object and then the plug-in's editor in the window's native form (none headless).
  void Open() override;
  // Closes the editor, then the object (its window goes).
  void Close() override;
  // The editor's rectangle (20 by 20 when the plug-in gives none).
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  bool WantsMouse() override { return true; }
  // DN_DESTROYING from the module: the plug-in is gone with it.
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;

  VstHostedPlugin* Plugin() const { return plugin_; }
  // Whether this object has the plug-in's editor open.
  bool EditorOpened() const { return editorOpened_; }

 private:
  void CloseEditor();

  VstHostedPlugin* plugin_;
  bool editorOpened_ = false;
};
