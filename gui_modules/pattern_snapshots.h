#pragma once
// PatternSnapshots<Data>: hands pattern data from the panel thread to the audio thread without a
// lock. The panel thread publishes a new immutable copy after every change; the audio thread
// reads the newest copy through a hazard pointer, so a copy it is reading is never freed and it
// never sees one half written. One reader at a time (the audio thread) is assumed.
//
// publish(): panel thread (allocates). read(): audio thread (no allocation, no lock, no wait
// beyond a retry when a publish lands between its two loads).

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

template <class Data>
class PatternSnapshots {
 public:
  // Panel thread: the newest data, copied.
  void publish(const Data& data) {
    auto fresh = std::make_unique<Data>(data);
    current_.store(fresh.get());
    kept_.push_back(std::move(fresh));
    // Copies neither current nor held by the reader go.
    const Data* current = current_.load();
    const Data* held = hazard_.load();
    std::erase_if(kept_, [&](const std::unique_ptr<Data>& d) {
      return d.get() != current && d.get() != held;
    });
  }

  // Audio thread: the newest copy, held until the reader goes (null before the first publish).
  class Reader {
   public:
    explicit Reader(const PatternSnapshots& s) : s_(s) {
      do {
        data_ = s_.current_.load();
        s_.hazard_.store(data_);
      } while (data_ != s_.current_.load());
    }
    ~Reader() { s_.hazard_.store(nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    const Data* get() const { return data_; }

   private:
    const PatternSnapshots& s_;
    const Data* data_ = nullptr;
  };

 private:
  std::atomic<const Data*> current_{nullptr};
  mutable std::atomic<const Data*> hazard_{nullptr};
  std::vector<std::unique_ptr<Data>> kept_;
};
