#pragma once
// Iterators over the document: the children of a container, every object of a container tree
// (depth first, a container before its children), and the pins a pin's connections finally
// reach through container IO pairs. Each is owned by its user and must not outlive what it
// walks. GUI thread only.

#include <cstddef>
#include <memory>
#include <vector>

#include "core/enum_list.h"

class CDocOb;
class IDocContainer;
class IPlug;

class it_doc_ob : public GenericIterator<CDocOb> {
 public:
  explicit it_doc_ob(IDocContainer* container) : container_(container) {}
  void first() override { position_ = 0; }
  void next() override { ++position_; }
  bool isDone() const override;
  CDocOb* currentItem() override;

 private:
  IDocContainer* container_;
  int32_t position_ = 0;
};

class it_doc_ob_recursive : public GenericIterator<CDocOb> {
 public:
  explicit it_doc_ob_recursive(IDocContainer* root) : root_(root) {}
  void first() override;
  void next() override;
  bool isDone() const override { return stack_.empty(); }
  CDocOb* currentItem() override;

 private:
  void popFinishedLevels();
  IDocContainer* root_;
  std::vector<std::unique_ptr<it_doc_ob>> stack_;
};

// Visits the pins that a pin's connections lead to, following connections in either direction
// and passing through container IO pairs (an IO pin is never reported). A pair already on the
// current path is not entered again, so a cycle of IO pairs ends the branch instead of looping;
// a pin reached along two different paths is reported for each.
class it_plug_destinations {
 public:
  explicit it_plug_destinations(IPlug* start) : start_(start) {}
  void first();
  void next();
  bool isDone() const { return stack_.empty(); }
  IPlug* currentItem() const { return stack_.empty() ? nullptr : stack_.back().current; }

 private:
  struct Frame {
    IPlug* pin;
    size_t next;     // position of the next connection
    IPlug* current;  // the other end of the current connection, or null
  };
  void push(IPlug* pin);
  void advance(Frame& frame);
  void settle();
  bool onPath(IPlug* pin) const;

  IPlug* start_;
  std::vector<Frame> stack_;
};
