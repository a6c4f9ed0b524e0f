#include "vst/tw_vst_editor.h"

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"

#include <algorithm>
#include <mutex>

#include "core/container.h"
#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "platform/ui/x11_backend.h"
#include "platform/user_message.h"
#include "vst/document.h"
#include "vst/tw_view.h"

namespace {

std::mutex& factory_mutex() {
  static std::mutex m;
  return m;
}

tw_vst_editor::BackendFactory& factory_for_testing() {
  static tw_vst_editor::BackendFactory f;
  return f;
}

std::unique_ptr<ui::Backend> open_backend(uint64_t parent, std::string* why) {
  tw_vst_editor::BackendFactory f;
  {
    std::lock_guard<std::mutex> guard(factory_mutex());
    f = factory_for_testing();
  }
  return f ? f(parent, why) : ui::openX11Backend(parent, why);
}

int16_t side(int32_t pixels) {
  return static_cast<int16_t>(std::clamp(pixels, 1, tw_vst_editor::kMaxSide));
}

void tell_user(const std::string& why) {
  user_message::show(user_message::Type::error, W("The editor cannot open: " + why));
}

}  // namespace

void tw_vst_editor::SetBackendFactoryForTesting(BackendFactory factory) {
  std::lock_guard<std::mutex> guard(factory_mutex());
  factory_for_testing() = std::move(factory);
}

tw_vst_editor::tw_vst_editor(CTonweaverDocBase* document, CContainer* root)
    : document_(document), root_(root) {
  rect_.top = 0;
  rect_.left = 0;
  rect_.bottom = side(document ? document->PanelHeight() : 1);
  rect_.right = side(document ? document->PanelWidth() : 1);
}

tw_vst_editor::~tw_vst_editor() { destroyView(); }

bool tw_vst_editor::getRect(vst::ERect** rect) {
  if (!rect) return false;
  *rect = &rect_;
  return true;
}

bool tw_vst_editor::open(void* parent) {
  if (inIdle_) return false;
  destroyView();
  if (!parent) {
    tell_user("the host gave no parent window");
    return false;
  }
  std::string why;
  std::unique_ptr<ui::Backend> backend =
      open_backend(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(parent)), &why);
  if (!backend) {
    tell_user(why.empty() ? std::string("no window system") : why);
    return false;
  }
  display_ = std::make_unique<ui::Display>(std::move(backend));
  display_->setInputObserver(observer_);
  PanelScope scope;
  view_ = std::make_unique<CTonweaverViewVST>(*display_, ui::Rect{0, 0, width(), height()}, root_);
  view_->Open();
  // Messages that waited for an editor.
  showMessages();
  return true;
}

void tw_vst_editor::showMessages() {
  ui::Window* w = view_ ? view_->GetWnd() : nullptr;
  if (w && w->topLevel()) ui::MessageBox::ShowPending(*w->topLevel());
}

void tw_vst_editor::close() {
  if (inIdle_) {
    closePending_ = true;
    return;
  }
  destroyView();
}

void tw_vst_editor::destroyView() {
  closePending_ = false;
  if (!view_ && !display_) return;
  // What closing writes (a value typed into a field that loses the keyboard) is the user's, and
  // a drag whose release never came ends here.
  if (observer_) observer_->userInput();
  {
    PanelScope scope;
    if (display_) {
      display_->closeMenus();
      // Dialogs over the editor end as cancelled while what they edit is still there.
      ui::Dialog::cancelAll(*display_);
    }
    if (view_) {
      // The menu's entries name this panel's objects and window: none stays for a later editor.
      ContextMenuBuilder* builder = get_context_menu_builder();
      if (builder->shownFor(view_->GetWnd())) builder->clear();
      view_->Close();
      view_->DeleteOwnedChildren();
    }
  }
  // Objects deleted during the scope went when it ended; the view, then its display.
  {
    PanelScope scope;
    view_.reset();
  }
  display_.reset();
  if (observer_) observer_->handlingEnded(false);
}

void tw_vst_editor::idle() {
  if (!display_ || inIdle_) return;
  inIdle_ = true;
  try {
    display_->idle();
    showMessages();
  } catch (...) {}
  inIdle_ = false;
  if (closePending_) destroyView();
}
