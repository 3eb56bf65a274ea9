// Prints the library's ranging of every item of a netlib model as tab-
// separated lines, for bench/ranging_glpsol.py: kind, name, basic flag,
// activity, KZANAL low / high with the limiting names, KZANALAX low / high,
// the objectives there and the limiting names.
#include <cstdio>
#include <string>

#include "netlib_mps.h"
#include "kz.h"

namespace {

std::string nameOf(const lpfix::Model& md, int32_t k) {
  if (k == -1) return "(self)";
  if (k == -2) return "-";
  if (k < 0) return "(code)";
  if (k < md.n) return md.cols[static_cast<size_t>(k)].name;
  if (k == md.n) return md.objName;
  return md.rows[static_cast<size_t>(k - md.n - 1)].name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s model.mps[.gz]\n", argv[0]);
    return 2;
  }
  netlib::Reader rd;
  if (!rd.read(argv[1])) return 1;
  lpfix::Model md = rd.md;
  lpfix::Area ar;
  ar.clp("Mute Yes");
  ar.clp("Solution No");
  ar.clp("Constraints No");
  if (ar.load(md) != 0 || ar.solve() != 0 || ar.modSts != 1) return 1;
  std::printf("objective\t%.12g\n", ar.act(md.n));
  for (int32_t k = 0; k < md.n + md.m; ++k) {
    if (k == md.n) continue;
    int32_t cl = 0, ch = 0, al = 0, ah = 0;
    double clo = 0, chi = 0, alo = 0, ahi = 0, lobj = 0, hobj = 0;
    KZANAL(ar.b(), k, &cl, &clo, &ch, &chi);
    KZANALAX(ar.b(), k, &al, &alo, &lobj, &ah, &ahi, &hobj);
    int16_t st = 0;
    std::vector<double> v(static_cast<size_t>(md.n + md.m));
    KZCBIA(ar.b(), k, &st, v.data());
    std::printf("%s\t%s\t%d\t%.12g\t%.12g\t%s\t%.12g\t%s\t%.12g\t%.12g\t%s\t%.12g\t%.12g\t%s\n", k < md.n ? "col" : "row",
                nameOf(md, k).c_str(), st == 1 ? 1 : 0, ar.act(k), clo, nameOf(md, cl).c_str(), chi,
                nameOf(md, ch).c_str(), alo, lobj, nameOf(md, al).c_str(), ahi, hobj, nameOf(md, ah).c_str());
  }
  return 0;
}
