#pragma once
// What the two panel hosts of a version-3 module's GUI object share (ui_plugin3 draws it into
// the panel, ui_plugin3_hwnd gives it a window of its own): the host interface the GUI calls
// (gmpi::IMpUserInterfaceHost), the module's GUI pins, the "sdk" messages between the GUI and the
// module's audio part, the context-menu entries the GUI adds, and the skin's text styles.
//
// Everything a GUI hands over is checked (pin indices, sizes, menu indices, null pointers); an
// exception out of one of its operations counts as that call failing.
//
// GUI thread only.

#include <cstdint>
#include <vector>

#include "core/gui_pin.h"
#include "hosting/sdk3_interface.h"
#include "platform/text.h"
#include "platform/ui/font.h"

class CVisualOb;
class IContextMenuBuilder;
class Module_Info3;
class Notifier;

// Context-menu ids of a GUI's own entries: the first id plus the GUI's item index.
inline constexpr int32_t kSdk3MenuFirstId = 41301;
inline constexpr int32_t kSdk3MenuLastId = 41799;
// The group of those entries.
inline constexpr int32_t kSdk3MenuGroup = 100;

class ui_plugin3_base : public gmpi::IMpUserInterfaceHost, public HasGuiPins {
 public:
  explicit ui_plugin3_base(Module_Info3* description) : description_(description) {}
  // Releases the GUI module interface.
  ~ui_plugin3_base() override;
  ui_plugin3_base(const ui_plugin3_base&) = delete;
  ui_plugin3_base& operator=(const ui_plugin3_base&) = delete;

  // The panel object itself.
  virtual CVisualOb* asVisual() = 0;
  // Takes the interfaces of the GUI object it hosts (each a counted reference): false when the
  // object does not offer gmpi::IMpGuiModule.
  bool queryPluginInterfaces(gmpi::IMpUnknown* object);
  gmpi::IMpUserInterfaceHost* userInterfaceHost() { return this; }
  gmpi::IMpGuiModule* guiModule() const { return guiModule_; }
  Module_Info3* description() const { return description_; }

  // 0 when the description has a GUI pin of that id and datatype; else the message "SDK3 Module
  // '%s'. pin %d : XML file don't match InitPin()" (once per object) and -1.
  int32_t checkGuiPin(int32_t pinId, int32_t direction, int32_t datatype);

  // ---- gmpi::IMpUnknown: the user-interface host; graphicsHost() adds the graphics host ----
  int32_t queryInterface(const gmpi::MpGuid& iid, void** object) override;
  int32_t addRef() override { return gmpi::MP_OK; }
  int32_t release() override { return gmpi::MP_OK; }

  // ---- gmpi::IMpUserInterfaceHost ----
  int32_t setPin(int32_t pinIndex, int32_t voice, int32_t size, const void* data) override;
  int32_t sendMessageToAudio(int32_t id, int32_t size, const void* data) override;
  int32_t reserved5(void*) override { return gmpi::MP_OK; }
  int32_t getHandle(int32_t* handle) override;
  int32_t getHostId(int32_t maxChars, char16_t* text) override;
  int32_t getHostVersion(int32_t* version) override;
  int32_t getFlag9(int32_t* value) override;
  int32_t resolveFilename(const char16_t* name, int32_t maxChars, char16_t* path) override;
  int32_t addContextMenuItem(const char16_t* text, int32_t index) override;
  int32_t getPinCount(int32_t* count) override;

  // ---- HasGuiPins: a pin's new value goes to the GUI (setPin, then notifyPin) ----
  void onGuiPinUpdate(int32_t pinIndex, int32_t voice) override;

 protected:
  // The graphics host interface for its ids, or null.
  virtual void* graphicsHost(const gmpi::MpGuid& iid) = 0;
  // Asks the object for the interface of the host's kind; false is not an error.
  virtual void queryGraphics(gmpi::IMpUnknown* object) = 0;

  // The panel-object behaviour both hosts share.
  // DN_SDK_MESSAGE from the module's document object: an "sdk" record for the GUI. True when
  // it was one.
  bool handleSdkNotification(Notifier* source, int32_t code, intptr_t data);
  // The GUI adds its entries while the builder is at hand.
  void populateContextMenu(IContextMenuBuilder* builder);
  // True when the command was one of the GUI's entries (given to it).
  bool handleContextMenuCommand(int32_t id);
  // A text style of the skin by name (lower-cased; unknown: the skin's default).
  int32_t fontInfo(const char16_t* style, gmpi::MpFontInfo* info, cairo_scaled_font_t** font);

  Module_Info3* description_;
  gmpi::IMpGuiModule* guiModule_ = nullptr;
  IContextMenuBuilder* menuBuilder_ = nullptr;
  int32_t menuItems_ = 0;  // entries added to the menu being built

 private:
  // The mismatch message, once per object.
  void reportPinMismatch(int32_t pinId);

  std::vector<ui::FontRef> fonts_;  // handed out, kept while the GUI lives
  bool reportedPin_ = false;
};

// Calls into a module: an exception counts as the call failing.
template <class F>
int32_t sdk3_call(F&& call) {
  try {
    return call();
  } catch (...) {
    return gmpi::MP_FAIL;
  }
}

// Releases an interface (guarded) and clears the pointer.
template <class T>
void sdk3_release(T*& object) {
  if (!object) return;
  T* o = object;
  object = nullptr;
  sdk3_call([o] { return o->release(); });
}
