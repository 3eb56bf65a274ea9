/*
 * Builds the return-code table from frame/codes.def and finds a code's row by a linear search.
 * reduceCode folds ranges of codes onto one shared row, so callers reduce a code before looking it
 * up.
 */
#include "frame/codes.h"

namespace kz {

namespace {

// Each row gets lo and hi equal to its own code, so every row here matches exactly one code.
const CodeRow kRows[] = {
#define KZ_CODE(name, code, form, ...) {code, code, form, {__VA_ARGS__}},
#include "frame/codes.def"
#undef KZ_CODE
};

}  // namespace

int32_t reduceCode(int32_t code) {
  if ((code >= 2 && code <= 10) || code == 115) return 1;
  if (code >= 110 && code <= 118) return 110;
  if (code >= 901 && code <= 920) return 901;
  return code;
}

const CodeRow* findCodeRow(int32_t code) {
  for (const CodeRow& r : kRows)
    if (code >= r.lo && code <= r.hi) return &r;
  return nullptr;
}

const CodeRow* codeRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

}  // namespace kz
