// Owned scratch memory from the host's heap, released on every exit path.
#ifndef TOLVEX_BUFFER_H
#define TOLVEX_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "host.h"

namespace tolvex {

// Holds one heap block from constructor to destructor; copying is deleted because two owners would
// release it twice. No element constructors run.
template <class T>
class Buffer {
 public:
  explicit Buffer(std::ptrdiff_t count) {
    // data_ stays null here, so get() returns null.
    if (count <= 0) return;
    // With 8-byte T and 64-bit size_t, 2^61 elements would wrap to 0 bytes.
    if (static_cast<std::size_t>(count) > SIZE_MAX / sizeof(T))
      throw std::bad_alloc();
    data_ = static_cast<T *>(
        host::allocate(static_cast<std::size_t>(count) * sizeof(T)));
    if (data_ == nullptr) throw std::bad_alloc();
  }
  ~Buffer() { host::release(data_); }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;

  T *get() const { return data_; }
  T &operator[](std::ptrdiff_t i) const { return data_[i]; }

 private:
  T *data_ = nullptr;
};

}  // namespace tolvex

#endif
