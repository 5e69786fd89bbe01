// logging::StackBuffer: room for a unit's pieces, on the stack for a usual unit.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace logging {

// `size` elements: in the object itself up to N (a line, a dump with its marker lines),
// on the heap beyond, so that a usual log call allocates nothing for them.
template <class T, std::size_t N>
class StackBuffer {
 public:
  explicit StackBuffer(std::size_t size) {
    if (size > N) heap_.resize(size);
    elements_ = size > N ? std::span<T>(heap_) : std::span<T>(stack_).first(size);
  }
  StackBuffer(const StackBuffer&) = delete;
  StackBuffer& operator=(const StackBuffer&) = delete;

  std::span<T> span() const { return elements_; }

 private:
  std::array<T, N> stack_{};
  std::vector<T> heap_;
  std::span<T> elements_;
};

}  // namespace logging
