/*
 * Walks containers and pin connections with explicit cursors, so a caller can stop after any item.
 * The two walks that descend keep a stack whose top is the current position, and an empty stack
 * means the walk is over. A move changes the top, then drops exhausted levels until the top has
 * something to report. Both stacks start empty, so first() must run before an item can be read.
 */
#include "core/doc_iterators.h"

#include "core/doc_ob.h"
#include "core/line.h"
#include "core/plug.h"
#include "core/plug_io4.h"

// ---- it_doc_ob ----

bool it_doc_ob::isDone() const { return !container_ || position_ >= container_->GetChildCount(); }

CDocOb* it_doc_ob::currentItem() { return isDone() ? nullptr : container_->GetChildAt(position_); }

// ---- it_doc_ob_recursive ----

void it_doc_ob_recursive::first() {
  stack_.clear();
  if (!root_) return;
  stack_.push_back(std::make_unique<it_doc_ob>(root_));
  stack_.back()->first();
  popFinishedLevels();
}

void it_doc_ob_recursive::next() {
  if (stack_.empty()) return;
  auto* container = dynamic_cast<IDocContainer*>(stack_.back()->currentItem());
  if (container) {
    stack_.push_back(std::make_unique<it_doc_ob>(container));
    stack_.back()->first();
  } else {
    stack_.back()->next();
  }
  popFinishedLevels();
}

// Entering a container leaves the parent cursor on it, so the parent is stepped only here, once
// the children are used up. With children A (holding x) and B, leaving x pops A's level and moves
// the root level from A to B; an empty container pops at once.
void it_doc_ob_recursive::popFinishedLevels() {
  while (!stack_.empty() && stack_.back()->isDone()) {
    stack_.pop_back();
    if (!stack_.empty()) stack_.back()->next();
  }
}

CDocOb* it_doc_ob_recursive::currentItem() {
  return stack_.empty() ? nullptr : stack_.back()->currentItem();
}

// ---- it_plug_destinations ----

void it_plug_destinations::push(IPlug* pin) {
  Frame frame{pin, 0, nullptr};
  advance(frame);
  stack_.push_back(frame);
}

void it_plug_destinations::advance(Frame& frame) {
  const std::vector<CLine2*>& connections = frame.pin->getConnections();
  frame.current = nullptr;
  while (frame.next < connections.size()) {
    // The position moves on before the end is tested, so a later call resumes after this
    // connection.
    CLine2* connection = connections[frame.next++];
    if (IPlug* other = frame.pin->otherEnd(connection)) {
      frame.current = other;
      return;
    }
  }
}

bool it_plug_destinations::onPath(IPlug* pin) const {
  for (const Frame& frame : stack_)
    if (frame.pin == pin || frame.current == pin) return true;
  return false;
}

void it_plug_destinations::settle() {
  while (!stack_.empty()) {
    Frame& top = stack_.back();
    if (!top.current) {
      stack_.pop_back();
      if (stack_.empty()) return;
      advance(stack_.back());
      continue;
    }
    auto* io = dynamic_cast<CPlugIO4*>(top.current);
    if (!io) return;  // a destination
    CPlugIO4* partner = io->getPartner();
    // The IO pin itself is the current end of the top frame; entering its partner again would
    // repeat a path already taken.
    bool repeat = false;
    for (size_t i = 0; i + 1 < stack_.size(); ++i)
      if (stack_[i].current == io || stack_[i].pin == io) repeat = true;
    if (partner && !repeat && !onPath(partner)) {
      // This may reallocate the stack, so top must not be used afterwards; the loop fetches it
      // again.
      push(partner);
    } else {
      advance(top);
    }
  }
}

void it_plug_destinations::first() {
  stack_.clear();
  if (!start_) return;
  push(start_);
  settle();
}

void it_plug_destinations::next() {
  if (stack_.empty()) return;
  advance(stack_.back());
  settle();
}
