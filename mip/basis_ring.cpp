// The ring of basis snapshots.
#include "mip/basis_ring.h"

namespace kz {

// Allocates slots times words zeroed words and marks every slot empty with -1. A slot count of 0
// or less gives an empty ring that is off.
void BasisRing::setUp(int32_t slots, int32_t words) {
  slots_ = slots > 0 ? slots : 0;
  words_ = words;
  data_.assign(static_cast<size_t>(slots_) * static_cast<size_t>(words_), 0u);
  owner_.assign(static_cast<size_t>(slots_), -1);
}

// Snapshot push goes to slot push mod slots and overwrites what was there. For example, with 4
// slots push 6 lands in slot 2 and replaces push 2.
void BasisRing::store(const NodeLp& lp, int32_t push) {
  if (slots_ == 0 || push < 0) return;
  const size_t slot = static_cast<size_t>(push % slots_);
  lp.saveBasis(data_.data() + slot * static_cast<size_t>(words_));
  owner_[slot] = push;
}

bool BasisRing::restore(NodeLp& lp, int32_t push) const {
  if (slots_ == 0 || push < 0) return false;
  const size_t slot = static_cast<size_t>(push % slots_);
  // Fails when a later push has overwritten the slot or the slot was never filled.
  if (owner_[slot] != push) return false;
  return lp.restoreBasis(data_.data() + slot * static_cast<size_t>(words_));
}

}  // namespace kz
