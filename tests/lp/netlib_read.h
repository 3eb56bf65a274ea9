// Reading a netlib model with the library's own MPS readers, as the netlib
// tests of the simplex and of the interior point do.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bench/netlib_mps.h"
#include "kz.h"
#include "tests/lp/lp_fixture.h"

namespace netlibread {

// The arrays a read fills, and the model they describe.
struct Loaded {
  int32_t row = 0, column = 0, nonzero = 0;
  std::vector<double> a, bndmin, bndmax;
  std::vector<int32_t> rownos, colptr, status;
  std::vector<char> names;
  lpfix::Model md;
};

// Reads the file with the free-format reader, doubling a capacity that
// proves too small; a file whose names hold blanks goes to the fixed-format
// reader. False when the library refuses the file.
inline bool readModel(lpfix::Area& ar, const std::string& path, const netlib::Reader& counts, Loaded& L) {
  int32_t maxrow = counts.md.rows.size() + 8, maxcol = counts.md.cols.size() + 8;
  int64_t entries = 0;
  for (const auto& c : counts.md.cols) entries += static_cast<int64_t>(c.e.size());
  int32_t maxnon = static_cast<int32_t>(entries + maxrow + 64);
  int16_t fv = 1;
  for (int attempt = 0; attempt < 16 && fv != 0; ++attempt) {
    L.a.assign(static_cast<size_t>(maxnon), 0.0);
    L.rownos.assign(static_cast<size_t>(maxnon), 0);
    L.colptr.assign(static_cast<size_t>(maxcol + maxrow + 2), 0);
    L.bndmin.assign(static_cast<size_t>(maxcol + maxrow + 1), 0.0);
    L.bndmax.assign(static_cast<size_t>(maxcol + maxrow + 1), 0.0);
    L.status.assign(static_cast<size_t>(maxcol + maxrow + 1), 0);
    L.names.assign(static_cast<size_t>(maxcol + maxrow) * 64, ' ');
    int32_t noqp = 0;
    fv = KZMPSQP(ar.b(), path.c_str(), &L.row, &L.column, &L.nonzero, L.a.data(), L.rownos.data(), L.colptr.data(),
                 L.bndmin.data(), L.bndmax.data(), L.status.data(), L.names.data(), &noqp, nullptr, nullptr, nullptr, 0,
                 maxrow, maxcol, maxnon);
    if (fv == 0) break;
    const int32_t rc = ar.b()->rc;
    // A refused read leaves the area refusing until an option line.
    if (rc == 301 || rc == 302 || rc == 307) ar.clp("");
    if (rc == 301) maxrow *= 2;
    else if (rc == 302) maxcol *= 2;
    else if (rc == 307) maxnon *= 2;
    else if (rc >= 400 && rc < 500) {
      // A failed read leaves the area refusing until an option line: the
      // fixed-format reader (names with blanks, as in forplan) gets a fresh start.
      ar.clp("");
      fv = KZMPSF(ar.b(), path.c_str(), &L.row, &L.column, &L.nonzero, L.a.data(), L.rownos.data(), L.colptr.data(),
                  L.bndmin.data(), L.bndmax.data(), L.status.data(), L.names.data(), maxrow, maxcol, maxnon);
      break;
    } else {
      break;
    }
  }
  if (fv != 0) return false;
  lpfix::Model& md = L.md;
  md.n = L.column;
  md.m = L.row;
  md.colptr0.assign(L.colptr.begin(), L.colptr.begin() + L.column + 1);
  md.rownos0.assign(L.rownos.begin(), L.rownos.begin() + L.colptr[static_cast<size_t>(L.column)]);
  md.a0.assign(L.a.begin(), L.a.begin() + L.colptr[static_cast<size_t>(L.column)]);
  md.lo0.assign(L.bndmin.begin(), L.bndmin.begin() + L.column + L.row);
  md.up0.assign(L.bndmax.begin(), L.bndmax.begin() + L.column + L.row);
  return true;
}

}  // namespace netlibread
