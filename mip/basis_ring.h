// The basis memory of the search: a ring of basis snapshots, one stored at
// every push for the alternative branch of that level, so that a flip
// starts from the basis the level's parent node ended with.
#pragma once
#include <cstdint>
#include <vector>

#include "mip/node_lp.h"

namespace kz {

class BasisRing {
 public:
  // slots 0 switches the ring off.
  void setUp(int32_t slots, int32_t words);
  bool on() const { return slots_ > 0; }
  // Stores the current basis as snapshot number `push`.
  void store(const NodeLp& lp, int32_t push);
  // Installs snapshot `push` when the ring still holds it.
  bool restore(NodeLp& lp, int32_t push) const;

 private:
  int32_t slots_ = 0, words_ = 0;
  std::vector<uint32_t> data_;
  std::vector<int32_t> owner_;  // snapshot number held by each slot, -1 none
};

}  // namespace kz
