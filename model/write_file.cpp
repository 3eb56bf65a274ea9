/*
 * Gives a writer the name to write to: a given path is copied as it stands; otherwise the name is
 * built in the file table from the problem name, the folder and the area's serial and next solve
 * number, then read back from the unit.
 */
#include "model/write_file.h"

#include <cstdio>
#include <cstring>

#include "model/settings.h"

namespace kz {

bool writerFileName(ModelArea& a, int unit, const char* ext, const char* path, char* out, size_t cap) {
  if (path) {
    std::snprintf(out, cap, "%s", path);
    return true;
  }
  const char* problem = problemName(a);
  char dir[kFileNameMax + 1];
  std::snprintf(dir, sizeof dir, "%s", a.opt.currentDir);
  const char* model = a.opt.modelFile;
  const char* slash = std::strrchr(model, '/');
  // The model file's folder, slash included, replaces the current folder only when it fits in dir
  // with room for the terminator; a longer folder leaves the current one in place.
  if (slash && slash - model < static_cast<int>(sizeof dir) - 1) {
    std::memcpy(dir, model, static_cast<size_t>(slash - model + 1));
    dir[slash - model + 1] = '\0';
  }
  if (buildFileName(a.files, unit, problem[0] ? problem : "kzmodel", ext, dir, a.serial, a.solves + 1) < 0)
    return false;
  std::snprintf(out, cap, "%s", fileName(a.files, unit));
  return true;
}

}  // namespace kz
