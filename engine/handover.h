#pragma once
// Objects made on one thread (the maker) handed to one other thread (the user), which works with
// the newest one it took. The user never allocates or frees: taking is one atomic exchange, and
// the maker frees every object the user has moved past (those before the one it holds), and any
// delivery that was replaced before the user took it. The audio side takes what the file worker
// made this way (a loaded file, a parsed sequence), and the worker frees the old ones.
//
// Threads: deliver() and collect() one maker thread at a time; take() and held() one user thread
// at a time; the destructor when neither runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

template <typename T>
class Handover {
 public:
  Handover() = default;
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;
  ~Handover() { slot_.store(nullptr); }  // the nodes are in given_

  // Maker: hands `item` over. A delivery the user has not taken yet is freed here.
  void deliver(std::unique_ptr<T> item) {
    auto node = std::make_unique<Node>(Node{std::move(item), nextSerial_++});
    Node* raw = node.get();
    given_.push_back(std::move(node));
    if (Node* replaced = slot_.exchange(raw, std::memory_order_acq_rel)) free(replaced->serial);
  }
  // Maker: frees the items the user has moved past.
  void collect() {
    const uint64_t held = heldSerial_.load(std::memory_order_acquire);
    std::erase_if(given_, [held](const std::unique_ptr<Node>& n) { return n->serial < held; });
  }
  // Maker: items delivered and not yet freed (tests).
  size_t outstanding() const { return given_.size(); }

  // User: the newest delivery when one is waiting (held from now on, and the one held before is
  // the maker's to free), else null.
  T* take() {
    Node* node = slot_.exchange(nullptr, std::memory_order_acq_rel);
    if (!node) return nullptr;
    held_ = node;
    heldSerial_.store(node->serial, std::memory_order_release);
    return node->item.get();
  }
  // User: the item taken last (null before the first).
  T* held() const { return held_ ? held_->item.get() : nullptr; }

 private:
  struct Node {
    std::unique_ptr<T> item;
    uint64_t serial;
  };
  void free(uint64_t serial) {
    std::erase_if(given_, [serial](const std::unique_ptr<Node>& n) { return n->serial == serial; });
  }

  std::atomic<Node*> slot_{nullptr};
  std::atomic<uint64_t> heldSerial_{0};
  Node* held_ = nullptr;                      // user
  std::vector<std::unique_ptr<Node>> given_;  // maker: delivered and not yet freed
  uint64_t nextSerial_ = 1;                   // maker
};
