// Scratch that outlives one fit: a caller that fits many blocks (a path)
// keeps an Arena, and every buffer of a block fit is carved from it. The
// arena grows to the largest fit it has served and is then reused, so that
// later fits allocate nothing.
#ifndef TOLVEX_ARENA_H
#define TOLVEX_ARENA_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "buffer.h"
#include "host.h"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define TOLVEX_HAVE_MEMCHECK 1
#endif
#endif

namespace tolvex {

class Arena {
 public:
  // Where a fit began; rewinding to it gives back all taken since.
  struct Mark {
    std::size_t used;
    int overflow;
  };

  Arena() = default;
  ~Arena() {
    release_overflow(0);
    release_base();
  }
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;

  // `bytes` of uninitialised memory, aligned for any scalar type, valid
  // until the arena is rewound past this call.
  void *take(std::size_t bytes) {
    const std::size_t size = round_up(bytes);
    if (size < bytes) throw std::bad_alloc();
    if (size <= capacity_ - used_) {
      char *at = base_ + used_;
      used_ += size;
      note_peak();
      fresh(at, size);
      return at;
    }
    // The main block is full: a block of its own until the next rewind to
    // empty, when the main block grows to the peak.
    if (overflow_count_ == kMaxOverflow) throw std::bad_alloc();
    void *block = host::allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    overflow_[overflow_count_] = block;
    overflow_size_[overflow_count_] = size;
    ++overflow_count_;
    overflow_bytes_ += size;
    note_peak();
    return block;
  }

  Mark mark() const { return {used_, overflow_count_}; }

  void rewind(Mark m) {
    release_overflow(m.overflow);
    used_ = m.used;
    hide(base_ + used_, capacity_ - used_);
    if (used_ == 0 && overflow_count_ == 0 && peak_ > capacity_) {
      release_base();
      base_ = static_cast<char *>(host::allocate(peak_));
      // Without the larger block the arena still works, one overflow
      // block at a time.
      if (base_ != nullptr) capacity_ = peak_;
      hide(base_, capacity_);
    }
  }

  // Bytes held in the main block.
  std::size_t capacity() const { return capacity_; }

  // Rewinds on scope exit, on every path out of a fit.
  class Frame {
   public:
    explicit Frame(Arena *arena)
        : arena_(arena), mark_(arena ? arena->mark() : Mark{0, 0}) {}
    ~Frame() {
      if (arena_ != nullptr) arena_->rewind(mark_);
    }
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

   private:
    Arena *arena_;
    Mark mark_;
  };

 private:
  // Sizes in whole cache lines, so that buffers do not share one; offsets
  // keep the alignment of the heap block (any scalar type).
  static constexpr std::size_t kAlign = 64;
  static constexpr int kMaxOverflow = 64;

  static std::size_t round_up(std::size_t bytes) {
    return (bytes + kAlign - 1) / kAlign * kAlign;
  }

  void note_peak() {
    const std::size_t now = used_ + overflow_bytes_;
    if (now > peak_) peak_ = now;
  }

  void release_overflow(int keep) {
    while (overflow_count_ > keep) {
      --overflow_count_;
      host::release(overflow_[overflow_count_]);
      overflow_bytes_ -= overflow_size_[overflow_count_];
    }
  }

  void release_base() {
    fresh(base_, capacity_);
    host::release(base_);
    base_ = nullptr;
    capacity_ = 0;
  }

  // Memory handed back is unaddressable to the sanitiser and undefined to
  // memcheck again, so that reuse hides no read of stale scratch.
  static void hide(char *at, std::size_t size) {
    if (at == nullptr || size == 0) return;
#if defined(ASAN_POISON_MEMORY_REGION)
    ASAN_POISON_MEMORY_REGION(at, size);
#endif
#if defined(TOLVEX_HAVE_MEMCHECK)
    VALGRIND_MAKE_MEM_UNDEFINED(at, size);
#endif
  }
  static void fresh(char *at, std::size_t size) {
    if (at == nullptr || size == 0) return;
#if defined(ASAN_UNPOISON_MEMORY_REGION)
    ASAN_UNPOISON_MEMORY_REGION(at, size);
#endif
#if defined(TOLVEX_HAVE_MEMCHECK)
    VALGRIND_MAKE_MEM_UNDEFINED(at, size);
#endif
    (void)at;
    (void)size;
  }

  char *base_ = nullptr;
  std::size_t capacity_ = 0, used_ = 0, peak_ = 0;
  void *overflow_[kMaxOverflow] = {};
  std::size_t overflow_size_[kMaxOverflow] = {};
  int overflow_count_ = 0;
  std::size_t overflow_bytes_ = 0;
};

// A solver's buffer: carved from the caller's arena when there is one, its
// own heap block otherwise (the .C routines, one fit per call).
template <class T>
class Scratch {
 public:
  Scratch(Arena *arena, std::ptrdiff_t count)
      : own_(arena == nullptr ? count : 0),
        data_(arena == nullptr ? own_.get() : carve(arena, count)) {}
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  T *get() const { return data_; }
  T &operator[](std::ptrdiff_t i) const { return data_[i]; }

 private:
  static T *carve(Arena *arena, std::ptrdiff_t count) {
    if (count <= 0) return nullptr;
    if (static_cast<std::size_t>(count) > SIZE_MAX / sizeof(T))
      throw std::bad_alloc();
    return static_cast<T *>(
        arena->take(static_cast<std::size_t>(count) * sizeof(T)));
  }

  Buffer<T> own_;
  T *data_;
};

}  // namespace tolvex

#endif
