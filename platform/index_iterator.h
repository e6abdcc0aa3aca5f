// An input iterator over a container that hands out its elements by value,
// by index (`container[i]`): lists that keep their entries packed and make
// each one on demand, so there is no element to point at.
#pragma once

#include <cstddef>
#include <iterator>

namespace platform {

template <typename Container, typename Value>
class IndexIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;
  IndexIterator(const Container& container, std::size_t at) : container_(&container), at_(at) {}
  Value operator*() const { return (*container_)[at_]; }
  IndexIterator& operator++() {
    ++at_;
    return *this;
  }
  bool operator==(const IndexIterator& other) const { return at_ == other.at_; }
  bool operator!=(const IndexIterator& other) const { return at_ != other.at_; }

 private:
  const Container* container_;
  std::size_t at_;
};

}  // namespace platform
