// Tables of objects named by 32-bit handles (internal to the core).
//
// A handle is kind << 28 | generation << 20 | (slot + 1): the kind keeps a
// handle of one table from being taken by another, and the 8-bit generation,
// raised on every free, keeps a stale handle from reaching the slot's next
// object. Handle 0 is never given out.
#ifndef PLATFORM_CAIRN_HANDLE_TABLE_H_
#define PLATFORM_CAIRN_HANDLE_TABLE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace cairn {

enum class HandleKind : uint32_t {
  kMemory = 1,
  kIdTable = 2,
  kTextBuffer = 3,
  kFile = 4,
  kDatabase = 5,
  kNote = 6
};

template <typename T>
class HandleTable {
 public:
  static constexpr uint32_t kMaxSlots = (1u << 20) - 1;

  explicit HandleTable(HandleKind kind) : kind_(static_cast<uint32_t>(kind)) {}

  // Takes ownership of `object`; returns its handle, 0 when the table is full.
  uint32_t Add(std::unique_ptr<T> object) {
    std::lock_guard<std::mutex> guard(mutex_);
    uint32_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() >= kMaxSlots) return 0;
      slot = static_cast<uint32_t>(slots_.size());
      slots_.push_back(Slot{});
    }
    slots_[slot].object = std::move(object);
    return kind_ << 28 | uint32_t{slots_[slot].generation} << 20 | (slot + 1);
  }

  // The object of `handle`, or null. The pointer stays valid until Remove.
  T* Get(uint32_t handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    Slot* slot = Find(handle);
    return slot ? slot->object.get() : nullptr;
  }

  // Removes and returns the object of `handle` (null for a bad handle).
  std::unique_ptr<T> Remove(uint32_t handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    Slot* slot = Find(handle);
    if (!slot) return nullptr;
    std::unique_ptr<T> object = std::move(slot->object);
    slot->generation = static_cast<uint8_t>(slot->generation + 1);
    free_.push_back((handle & 0xFFFFF) - 1);
    return object;
  }

  // Calls fn(handle, object) for each live object, under the table's lock.
  template <typename Fn>
  void ForEach(Fn fn) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (uint32_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].object)
        fn(kind_ << 28 | uint32_t{slots_[i].generation} << 20 | (i + 1), slots_[i].object.get());
    }
  }

 private:
  struct Slot {
    std::unique_ptr<T> object;
    uint8_t generation = 0;
  };

  Slot* Find(uint32_t handle) {
    if (handle >> 28 != kind_) return nullptr;
    uint32_t index = handle & 0xFFFFF;
    if (index == 0 || index > slots_.size()) return nullptr;
    Slot& slot = slots_[index - 1];
    if (!slot.object || slot.generation != ((handle >> 20) & 0xFF)) return nullptr;
    return &slot;
  }

  uint32_t kind_;
  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};

}  // namespace cairn

#endif  // PLATFORM_CAIRN_HANDLE_TABLE_H_
