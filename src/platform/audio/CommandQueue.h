#pragma once
// A fixed-capacity, lock-free queue for exactly one producer thread and one consumer thread.
// No allocation after construction; push fails (returns false) when the queue is full.
//
//   push   producer side: copies the value in, false when full
//   pop    consumer side: copies the oldest value out, false when empty
//   size   producer side: how many values wait (the consumer may have taken some since)
#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace kf {

template <class T, size_t Capacity>
class CommandQueue {
  static_assert(std::is_trivially_copyable_v<T>, "values cross threads by copy");
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity is a power of two");

 public:
  bool push(const T& value) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
    slots_[tail & (Capacity - 1)] = value;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  bool pop(T& out) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    out = slots_[head & (Capacity - 1)];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  size_t size() const {
    return tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire);
  }

  static constexpr size_t capacity() { return Capacity; }

 private:
  std::array<T, Capacity> slots_{};
  alignas(64) std::atomic<size_t> head_{0};  // advanced by the consumer
  alignas(64) std::atomic<size_t> tail_{0};  // advanced by the producer
};

}  // namespace kf
