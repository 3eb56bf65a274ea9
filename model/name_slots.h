// The one probe sequence of every name table of the library (the model
// store's lookups, the MPS reader's tables, the triplet store's): open
// addressing with double hashing over a prime number of slots, each slot
// holding a position (0-based) or -1 when empty. The tables differ only in
// how a position's name is compared with a key.
#pragma once
#include <cstdint>

namespace kz {

class SlotProbe {
 public:
  SlotProbe(int32_t size, uint32_t hash)
      : size_(static_cast<uint32_t>(size)), slot_(hash % size_), step_(hash % (size_ - 2) + 1), first_(slot_) {}
  uint32_t slot() const { return slot_; }
  // Moves to the next slot; false once every slot has been visited.
  bool next() {
    slot_ += step_;
    if (slot_ >= size_) slot_ -= size_;
    return slot_ != first_;
  }

 private:
  uint32_t size_, slot_, step_, first_;
};

// The position whose name equals the key (holds(pos) compares), or -1.
template <class Holds>
int32_t slotFind(const int32_t* slots, int32_t size, uint32_t hash, Holds holds) {
  if (!slots || size < 3) return -1;
  SlotProbe p(size, hash);
  do {
    const int32_t pos = slots[p.slot()];
    if (pos < 0) return -1;
    if (holds(pos)) return pos;
  } while (p.next());
  return -1;
}

// The slot where position pos goes (an empty one, or the one already
// holding pos), or -1 when the table is full.
inline int32_t slotForInsert(const int32_t* slots, int32_t size, uint32_t hash, int32_t pos) {
  if (!slots || size < 3) return -1;
  SlotProbe p(size, hash);
  do {
    const int32_t at = slots[p.slot()];
    if (at < 0 || at == pos) return static_cast<int32_t>(p.slot());
  } while (p.next());
  return -1;
}

// The slot holding position pos on its key's probe sequence, or -1.
inline int32_t slotHolding(const int32_t* slots, int32_t size, uint32_t hash, int32_t pos) {
  if (!slots || size < 3) return -1;
  SlotProbe p(size, hash);
  do {
    const int32_t at = slots[p.slot()];
    if (at < 0) return -1;
    if (at == pos) return static_cast<int32_t>(p.slot());
  } while (p.next());
  return -1;
}

}  // namespace kz
