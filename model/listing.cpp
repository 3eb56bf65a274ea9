// The listings of MatList: the model as equations or as columns.
#include "model/seams.h"

namespace kz {

void printModelListing(ModelArea&) {}

}  // namespace kz
