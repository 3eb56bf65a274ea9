/*
 * Adapts the classic nested-dissection call to the METIS 5 interface. It checks the pointers, maps
 * the classic option array onto METIS option slots, copies the graph into 0-based writable arrays,
 * and runs METIS_NodeND. It then copies perm and iperm back in the caller's numbering, and its
 * return codes separate success, memory shortage and other failure.
 */
#include "ipm/metis_adapter.h"

#include "ipm/chol_impl.h"

#include <metis.h>

#include <cstdint>
#include <vector>

static_assert(sizeof(idx_t) == sizeof(int32_t), "METIS must use 32-bit indices");

namespace kz::ipm {

int metisNodeND(int32_t* n, int32_t* xadj, int32_t* adjncy, int32_t* numflag,
                int32_t* options, int32_t* perm, int32_t* iperm) {
  // Null pointers or a negative count return 0 without calling METIS; an empty graph succeeds at
  // once.
  if (!n || *n < 0 || !xadj || !perm || !iperm) return 0;
  const int32_t nv = *n;
  if (nv == 0) return 1;
  const int32_t base = (numflag && *numflag == 1) ? 1 : 0;
  idx_t opt[METIS_NOPTIONS];
  METIS_SetDefaultOptions(opt);
  // The copies handed to METIS are always 0-based, so NUMBERING is 0 whatever numflag says.
  opt[METIS_OPTION_NUMBERING] = 0;
  if (options && options[0] != 0) {
    // Classic codes onto the current ones.
    opt[METIS_OPTION_CTYPE] = options[1] == 1 ? METIS_CTYPE_RM : METIS_CTYPE_SHEM;
    opt[METIS_OPTION_IPTYPE] = options[2] == 2 ? METIS_IPTYPE_NODE : METIS_IPTYPE_EDGE;
    opt[METIS_OPTION_RTYPE] = options[3] == 2 ? METIS_RTYPE_SEP1SIDED : METIS_RTYPE_SEP2SIDED;
    opt[METIS_OPTION_DBGLVL] = options[4];
    opt[METIS_OPTION_COMPRESS] = (options[5] & 1) ? 1 : 0;
    opt[METIS_OPTION_CCORDER] = (options[5] & 2) ? 1 : 0;
    opt[METIS_OPTION_PFACTOR] = options[6];
    opt[METIS_OPTION_NSEPS] = options[7] > 0 ? options[7] : 1;
  }
  // The library wants 0-based, writable arrays.
  SVec<idx_t> x(xadj, xadj + nv + 1);
  const idx_t nnz = x[nv] - x[0];
  // Without adjncy the range is empty and adj has no entries.
  SVec<idx_t> adj(adjncy ? adjncy : xadj, (adjncy ? adjncy : xadj) + (adjncy ? nnz : 0));
  // Offsets shift by x[0] and neighbour ids by base; for Fortran input both shift by 1.
  if (base != 0 || x[0] != 0) {
    const idx_t off = x[0];
    for (auto& v : x) v -= off;
    for (auto& v : adj) v -= base;
  }
  idx_t nn = nv;
  SVec<idx_t> p(nv), ip(nv);
  // The library's perm[k] is the vertex at position k, its iperm[v] the
  // position of vertex v.
  const int rc = METIS_NodeND(&nn, x.data(), adj.data(), nullptr, opt, p.data(), ip.data());
  if (rc == METIS_ERROR_MEMORY) return kMetisNoMemory;
  if (rc != METIS_OK) return 0;
  for (int32_t k = 0; k < nv; ++k) {
    perm[k] = p[k] + base;
    iperm[k] = ip[k] + base;
  }
  return 1;
}

}  // namespace kz::ipm
