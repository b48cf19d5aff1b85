// A growable array of 64-bit limbs that works in constant evaluation: the
// decimal reader's big integers, for the literals read at compile time. It
// is std::vector's part that the reader uses, on new[] and delete[], so it
// is constexpr with any C++20 standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace pc::soft {

class Limbs {
 public:
  constexpr Limbs() = default;
  constexpr Limbs(size_t count, uint64_t value) { assign(count, value); }
  constexpr Limbs(std::initializer_list<uint64_t> values) {
    for (uint64_t v : values) push_back(v);
  }
  constexpr Limbs(const Limbs& other) { *this = other; }
  constexpr Limbs& operator=(const Limbs& other) {
    if (this == &other) return *this;
    Reserve(other.size_);
    size_ = other.size_;
    for (size_t i = 0; i < size_; ++i) data_[i] = other.data_[i];
    return *this;
  }
  constexpr ~Limbs() { delete[] data_; }

  constexpr void assign(size_t count, uint64_t value) {
    Reserve(count);
    size_ = count;
    for (size_t i = 0; i < count; ++i) data_[i] = value;
  }
  constexpr void push_back(uint64_t v) {
    if (size_ == capacity_) Reserve(capacity_ == 0 ? 8 : capacity_ * 2);
    data_[size_++] = v;
  }
  constexpr void pop_back() { --size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr size_t size() const { return size_; }
  constexpr uint64_t& back() { return data_[size_ - 1]; }
  constexpr uint64_t back() const { return data_[size_ - 1]; }
  constexpr uint64_t& operator[](size_t i) { return data_[i]; }
  constexpr uint64_t operator[](size_t i) const { return data_[i]; }
  constexpr uint64_t* begin() { return data_; }
  constexpr uint64_t* end() { return data_ + size_; }

 private:
  constexpr void Reserve(size_t wanted) {
    if (wanted <= capacity_) return;
    uint64_t* grown = new uint64_t[wanted]{};
    for (size_t i = 0; i < size_; ++i) grown[i] = data_[i];
    delete[] data_;
    data_ = grown;
    capacity_ = wanted;
  }

  uint64_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace pc::soft
