// Normal-equations Cholesky against CHOLMOD (supernodal, its default
// ordering), single thread, same run: for each model the constraint matrix
// A of the file, a fixed random scaling D (log-uniform in [1e-2, 1e2]) and
// M = A D A' + 1e-6 I (the shift keeps rank-deficient models definite for
// both codes). kz analyses on a work pool, as the barrier does. Prints
// nnz(L), the best-of-three numeric factorization time of both, and the
// ratios kz / CHOLMOD.
//
//   kz_chol_bench DATA_DIR [model ...]
// Models are given as netlib/NAME or maros_meszaros/NAME (file name without
// .mps.gz / .QPS.gz); without models the default list runs.
#include <cholmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/ipm/normal_fixture.h"
#include "frame/pool.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* kDefault[] = {
    "netlib/maros-r7", "netlib/pilot87", "netlib/fit2d", "netlib/fit2p", "netlib/dfl001",
    "netlib/wood1p", "netlib/pilot", "netlib/d2q06c", "netlib/greenbeb", "netlib/greenbea",
    "maros_meszaros/CVXQP3_L", "maros_meszaros/AUG2DC", "maros_meszaros/CONT-100",
    "maros_meszaros/UBH1", "maros_meszaros/DTOC3", "maros_meszaros/QSHIP12L",
    "maros_meszaros/LISWET1", "maros_meszaros/POWELL20", "maros_meszaros/STCQP2",
    "maros_meszaros/CONT-101"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR [set/model ...]\n", argv[0]);
    return 2;
  }
  const std::string data = argv[1];
  std::vector<std::string> models;
  for (int i = 2; i < argc; ++i) models.push_back(argv[i]);
  if (models.empty()) models.assign(std::begin(kDefault), std::end(kDefault));

  // kz works on a work pool, as in a barrier solve.
  kz::WorkPool pool;
  pool.sizeK = 4 * 1024 * 1024;
  if (!kz::poolOp(pool, kz::kPoolCreate, 0)) {
    std::fprintf(stderr, "no work pool of %d K\n", pool.sizeK);
    return 1;
  }
  cholmod_common cm;
  cholmod_start(&cm);
  cm.supernodal = CHOLMOD_SUPERNODAL;
  std::printf("%-26s %7s %8s %4s %11s %11s %6s %9s %9s %6s %9s %6s\n", "model", "m", "n", "dns",
              "nnzL kz", "nnzL chm", "ratio", "t kz", "t chm", "ratio", "resid", "order");
  double logNnz = 0, logTime = 0;
  int count = 0;
  for (const std::string& name : models) {
    const bool qp = name.rfind("maros_meszaros/", 0) == 0;
    const std::string path = data + "/" + name + (qp ? ".QPS.gz" : ".mps.gz");
    normfix::Matrix a;
    if (!normfix::loadModel(path, a)) {
      std::printf("%-26s cannot read %s\n", name.c_str(), path.c_str());
      continue;
    }
    const auto d = normfix::randomD(a.n, 1e-2, 1e2, 12345);
    const double shift = 1e-6;
    const std::vector<double> reg(a.m + 1, shift);

    // kz
    kz::ipm::Cholesky c;
    if (c.analyse(a.view(), kz::ipm::CholSettings{}, &pool) != kz::ipm::kCholOk) {
      std::printf("%-26s analyse failed\n", name.c_str());
      continue;
    }
    double tKz = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
      const double t0 = now();
      if (c.factor(d.data(), reg.data()) != kz::ipm::kCholOk) break;
      tKz = std::min(tKz, now() - t0);
    }
    const auto b = normfix::consistentRhs(c, a.m, 5);
    std::vector<double> x(a.m + 1, 0);
    c.solveRefined(b.data(), x.data(), 0);
    const double resid = normfix::relResidual(c, a.m, b, x);

    // CHOLMOD on A sqrt(D): F F' = A D A'.
    const int64_t nnz = a.colStart[a.n + 1];
    cholmod_sparse* F = cholmod_allocate_sparse(a.m, a.n, nnz, 1, 1, 0, CHOLMOD_REAL, &cm);
    int* Fp = static_cast<int*>(F->p);
    int* Fi = static_cast<int*>(F->i);
    double* Fx = static_cast<double*>(F->x);
    for (int32_t j = 0; j <= a.n; ++j) Fp[j] = static_cast<int>(a.colStart[j + 1]);
    // Rows sorted within each column, as CHOLMOD wants them.
    for (int32_t j = 0; j < a.n; ++j) {
      std::vector<std::pair<int32_t, double>> e;
      for (int64_t p = a.colStart[j + 1]; p < a.colStart[j + 2]; ++p)
        e.push_back({a.rowIndex[p] - 1, a.value[p] * std::sqrt(d[j + 1])});
      std::sort(e.begin(), e.end());
      for (size_t k = 0; k < e.size(); ++k) {
        Fi[a.colStart[j + 1] + k] = e[k].first;
        Fx[a.colStart[j + 1] + k] = e[k].second;
      }
    }
    cholmod_factor* L = cholmod_analyze(F, &cm);
    const double lnzChm = cm.lnz;
    double tChm = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
      const double t0 = now();
      double beta[2] = {shift, 0};
      cholmod_factorize_p(F, beta, nullptr, 0, L, &cm);
      tChm = std::min(tChm, now() - t0);
    }
    cholmod_free_factor(&L, &cm);
    cholmod_free_sparse(&F, &cm);

    const auto& st = c.stats();
    const double rNnz = static_cast<double>(st.nnzL) / lnzChm;
    const double rTime = tKz / std::max(tChm, 1e-6);
    logNnz += std::log(rNnz);
    logTime += std::log(rTime);
    ++count;
    std::printf("%-26s %7d %8d %4d %11ld %11.0f %6.3f %9.4f %9.4f %6.3f %9.1e %6d\n", name.c_str(), a.m, a.n,
                st.denseColumns, static_cast<long>(st.nnzL), lnzChm, rNnz, tKz, tChm, rTime, resid, st.orderUsed);
    std::fflush(stdout);
  }
  if (count > 0)
    std::printf("geometric mean ratios kz/CHOLMOD: nnz(L) %.3f, numeric time %.3f (%d models)\n",
                std::exp(logNnz / count), std::exp(logTime / count), count);
  cholmod_finish(&cm);
  kz::poolOp(pool, kz::kPoolFree, 0);
  return 0;
}
