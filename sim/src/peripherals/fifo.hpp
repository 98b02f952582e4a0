// A first-in first-out buffer of a fixed, small capacity (the USART's two-entry buffers), with no
// allocation.
#pragma once

#include <array>
#include <cstddef>

namespace efr32sim {

template <typename T, size_t Capacity>
class Fifo {
  public:
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == Capacity; }
    size_t size() const { return count_; }
    const T& front() const { return items_[head_]; }
    void push_back(const T& item) {
        items_[(head_ + count_) % Capacity] = item;
        ++count_;
    }
    void pop_front() {
        head_ = (head_ + 1) % Capacity;
        --count_;
    }
    void clear() { head_ = count_ = 0; }

  private:
    std::array<T, Capacity> items_{};
    size_t head_ = 0;
    size_t count_ = 0;
};

}  // namespace efr32sim
