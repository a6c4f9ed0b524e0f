/*
 * Feeds input and time into a Display and turns its windows into images. Points arrive in a
 * window's client coordinates and are passed on as screen points, while advance moves the back
 * end's clock and runs timers. Both render methods run a paint pass before they copy any picture,
 * so an image reflects the input given so far.
 */
#include "platform/ui/headless.h"

namespace ui {

namespace {
constexpr uint32_t kScreenBackground = 0x404040;
}

// display_ owns the back end and backend_ is a plain pointer to it. backend_ has to be declared
// first, because members are initialised in declaration order and display_ is built from it.
HeadlessDisplay::HeadlessDisplay(Rect screen)
    : backend_(new HeadlessBackend(screen)), display_(std::unique_ptr<Backend>(backend_)) {}

void HeadlessDisplay::advance(uint32_t ms) {
  uint32_t target = backend_->nowMs() + ms;
  while (true) {
    uint32_t due;
    // Signed differences keep the order right when the 32-bit clock wraps. From 1000000,
    // advance(50) with a timer due at 1000020 stops the clock there, runs the timer and ends at
    // 1000050. An overdue timer does not turn the clock back.
    if (!display_.nextTimerDue(due) || int32_t(due - target) > 0) break;
    if (int32_t(due - backend_->nowMs()) > 0) backend_->setNow(due);
    display_.runTimers();
  }
  backend_->setNow(target);
}

void HeadlessDisplay::mouseMove(Window& w, Point p) { display_.mouseMove(w.clientToScreen(p)); }

void HeadlessDisplay::press(Window& w, Point p, int32_t button) {
  display_.mouseButton(button, true, w.clientToScreen(p));
}

void HeadlessDisplay::release(Window& w, Point p, int32_t button) {
  display_.mouseButton(button, false, w.clientToScreen(p));
}

void HeadlessDisplay::click(Window& w, Point p) {
  // Converted once, so the release lands on the same screen point even if the press moves the
  // window.
  Point s = w.clientToScreen(p);
  display_.mouseButton(1, true, s);
  display_.mouseButton(1, false, s);
}

void HeadlessDisplay::doubleClick(Window& w, Point p) {
  click(w, p);
  click(w, p);
}

void HeadlessDisplay::rightClick(Window& w, Point p) {
  Point s = w.clientToScreen(p);
  display_.mouseButton(3, true, s);
  display_.mouseButton(3, false, s);
}

void HeadlessDisplay::wheel(Window& w, Point p, int32_t delta) {
  display_.mouseWheel(w.clientToScreen(p), delta);
}

void HeadlessDisplay::key(int32_t vk, char16_t ch) {
  display_.keyDown(vk);
  if (ch) display_.character(ch);
  display_.keyUp(vk);
}

void HeadlessDisplay::type(CStringView text) {
  for (char16_t c : text) display_.character(c);
}

PixelBuffer HeadlessDisplay::render(Rect area) {
  display_.paint();
  if (area.empty()) area = backend_->screenRect();
  PixelBuffer out(area.width(), area.height());
  out.fill(kScreenBackground);
  const auto& tops = display_.topLevels();
  // The walk goes from the last window to the first, so windows nearer the front are copied over
  // those behind.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* top = *it;
    if (!top->isShown() || !top->picture()) continue;
    Rect r = top->rect();
    out.copyFrom(*top->picture(), {0, 0, r.width(), r.height()},
                 {r.left - area.left, r.top - area.top});
  }
  return out;
}

PixelBuffer HeadlessDisplay::renderWindow(Window& w) {
  display_.paint();
  Window* top = w.topLevel();
  if (!top || !top->picture()) return PixelBuffer(1, 1);
  Rect inTop = w.screenRect().offset(-top->rect().left, -top->rect().top);
  PixelBuffer out(inTop.width(), inTop.height());
  out.copyFrom(*top->picture(), inTop, {0, 0});
  return out;
}

}  // namespace ui
