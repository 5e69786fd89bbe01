// logging::RecordList: the records of a group, in the object itself for a usual group.
#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "logging/record.h"

namespace logging {

// Every layer a group passes makes copies of its records (one per destination, with the
// destination's formatter). A usual group (an XML dump between its marker lines) has up
// to eight: they stand here without an allocation; a larger group takes a vector. The
// records never move once placed, so copies made of them may refer to them.
class RecordList {
 public:
  explicit RecordList(std::size_t capacity) : onHeap_(capacity > kInline) {
    if (onHeap_) heap_.reserve(capacity);
  }
  ~RecordList() {
    for (std::size_t i = 0; i < placed_; ++i) at(i)->~Record();
  }
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;

  // At most `capacity` of them.
  template <class... Args>
  Record& emplace_back(Args&&... args) {
    if (onHeap_) return heap_.emplace_back(std::forward<Args>(args)...);
    Record* record = new (at(placed_)) Record(std::forward<Args>(args)...);
    ++placed_;
    return *record;
  }

  std::span<Record> span() { return onHeap_ ? std::span<Record>(heap_) : std::span<Record>(at(0), placed_); }

 private:
  static constexpr std::size_t kInline = 8;

  Record* at(std::size_t i) { return std::launder(reinterpret_cast<Record*>(inline_)) + i; }

  alignas(Record) std::byte inline_[kInline * sizeof(Record)];
  std::size_t placed_ = 0;
  const bool onHeap_;
  std::vector<Record> heap_;
};

}  // namespace logging
