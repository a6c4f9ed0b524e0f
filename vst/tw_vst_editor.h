#pragma once
// The plug-in's editor: answers the host's editor calls (effEditGetRect, effEditOpen,
// effEditClose, effEditIdle) and owns, while it is open, the display connection and the view
// that shows the root container's panel inside the host's parent window (an X11 Window id).
// Each open builds a fresh panel; each close deletes it. The rectangle is the document's panel
// size, before and after open.
//
// The plug-in starts no thread: the display's input is read, its timers run and what changed is
// repainted in one pass by `idle`, which the plug-in calls from the host's effEditIdle and
// effIdle and from any GUI-side entry once the idle period has passed. Messages to the user show
// as message boxes over the open editor (taken from the user-message sink in each pass, and at
// open those that waited).
//
// Threads: every call comes with the owning instance's GUI-side lock held (any non-audio
// thread of the host).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/window.h"
#include "platform/vst/vst_abi.h"

class CContainer;
class CTonweaverDocBase;
class CTonweaverViewVST;

class tw_vst_editor {
 public:
  // Makes the platform's back end for a parent window, or null with the reason.
  using BackendFactory =
      std::function<std::unique_ptr<ui::Backend>(uint64_t parentWindow, std::string* why)>;

  // The editor of a document: the panel of its root container, the rectangle its panel size.
  tw_vst_editor(CTonweaverDocBase* document, CContainer* root);
  // Closes the view and destroys it.
  ~tw_vst_editor();
  tw_vst_editor(const tw_vst_editor&) = delete;
  tw_vst_editor& operator=(const tw_vst_editor&) = delete;

  // The editor rectangle (top 0, left 0, bottom and right the panel size); stays valid as long
  // as the editor.
  bool getRect(vst::ERect** rect);
  // Opens the view in the parent window: true when the panel shows. Without a parent, or when
  // the back end refuses (no X server, no such window, an unusable visual), answers false and
  // tells the user why. An open editor is closed first.
  bool open(void* parent);
  // Closes the view, destroys its window and deletes the panel objects. Asked during the
  // editor's own idle pass (a host that closes from inside a callback), it happens when the
  // pass ends.
  void close();
  // One pass: reads the display's input, runs its timers and repaints what changed. Nothing
  // while closed, and nothing when asked again from inside the pass.
  void idle();

  // Told of the user's input on the editor's display (and of a close, which ends a drag and
  // writes what was typed into a field); not owned.
  void setInputObserver(ui::InputObserver* observer) { observer_ = observer; }

  bool isOpen() const { return view_ != nullptr; }
  CTonweaverViewVST* view() const { return view_.get(); }
  ui::Display* display() const { return display_.get(); }
  // The panel's size in pixels.
  int32_t width() const { return rect_.right; }
  int32_t height() const { return rect_.bottom; }

  // The largest panel side shown: a document that asks for more gets this much.
  static constexpr int32_t kMaxSide = 8192;

  // Tests and benchmarks: the back end the editors opened from now on use (empty: the X11 back
  // end). Not for the product.
  static void SetBackendFactoryForTesting(BackendFactory factory);

 private:
  void destroyView();
  // The messages waiting in the user-message sink, as message boxes over the editor.
  void showMessages();

  CTonweaverDocBase* document_;
  CContainer* root_;
  vst::ERect rect_{};
  std::unique_ptr<ui::Display> display_;
  std::unique_ptr<CTonweaverViewVST> view_;
  ui::InputObserver* observer_ = nullptr;
  bool inIdle_ = false;
  bool closePending_ = false;
};
