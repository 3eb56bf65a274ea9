// The triplet store: KZRCCI builds it, KZRCCM changes it. Names are looked
// up through one hash table per kind; special names are keywords that set
// bounds, status words and the optional arrays, or delete items.
#include "model/triplets.h"
#include "model/name_slots.h"
#include "frame/codes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "frame/output.h"
#include "frame/pool.h"
#include "model/settings.h"
#include "model/store_ops.h"

namespace kz {
namespace {

constexpr double kFreeBound = 1e200;
// Set by buildTriplets before it checks its arguments and cleared by dropTripletStore.
// changeTriplets refuses with 130 while the flag is clear, and holdsTripletModel also needs the
// store pointer.
constexpr int32_t kRunTriplet = 0x2000;  // area flag: the area holds a triplet model
constexpr int kCountedNameBytes = 256;   // one counted name: a length byte and 255 characters

// kOrdinary stands for any name that is not in kWords. The other values select which setting a
// keyword triplet changes.
enum Word : int {
  kOrdinary = 0, kFree, kMin, kMax, kFix, kStatus, kIncrement, kPriority, kDelete, kPrevious, kStart, kDsc,
  kQuad, kTolerance
};

struct WordName {
  const char* text;
  Word word;
};
// Names are matched with trailing blanks removed and letters upper-cased, so "min" and "Min  "
// both give kMin. "!QP" and "!QUAD" are two spellings of kQuad.
constexpr WordName kWords[] = {{"FREE", kFree},         {"MIN", kMin},           {"MAX", kMax},
                               {"FIX", kFix},           {"STATUS", kStatus},     {"INCREMENT", kIncrement},
                               {"PRIORITY", kPriority}, {"DELETE", kDelete},     {"\"", kPrevious},
                               {"?", kStart},           {"!DSC", kDsc},          {"!QP", kQuad},
                               {"!QUAD", kQuad},        {"!TOLERANCE", kTolerance}};

// Only trailing blanks are removed. A name made only of blanks gives 0, which matches no keyword.
int trimmedLength(const char* s, int len) {
  while (len > 0 && s[len - 1] == ' ') --len;
  return len;
}

// A keyword matches only at exactly its trimmed length, so a leading blank or an extra character
// makes the name ordinary. For example, " MAX" has length 4 and matches neither MAX nor any
// four-letter keyword.
Word classify(const char* name, int len) {
  const int n = trimmedLength(name, len);
  for (const WordName& w : kWords) {
    const int wl = static_cast<int>(std::strlen(w.text));
    if (wl != n) continue;
    bool same = true;
    for (int k = 0; k < n && same; ++k)
      same = std::toupper(static_cast<unsigned char>(name[k])) == w.text[k];
    if (same) return w.word;
  }
  return kOrdinary;
}

// Add or multiply prefix of a triplet.
enum Op : int { kSet = 0, kAdd = 1, kMultiply = 2 };

// kSet ignores the old value, so a triplet without a prefix replaces it. "+" adds v and "*" scales
// by v.
double applyOp(Op op, double old, double v) {
  if (op == kAdd) return old + v;
  if (op == kMultiply) return old * v;
  return v;
}

// Lets "+" and "*" on MIN and MAX leave an infinite bound infinite instead of shifting or scaling
// it.
bool finite(double b) { return std::fabs(b) < kInfTest; }

// Closes the gap of a deleted item: the tail entries after `at` move down.
template <class T>
void closeGap(T* array, int32_t at, size_t tail) {
  // The caller passes tail as the number of items after at. The last item's old slot keeps a stale
  // copy until the item count is lowered.
  std::memmove(array + at, array + at + 1, tail * sizeof(T));
}

template <class T>
T* poolArray(ModelArea& a, int64_t count) {
  // A zero capacity still asks for one element, so allocateStore can read a null result as a
  // failed allocation.
  if (count < 1) count = 1;
  return static_cast<T*>(poolOp(a.pool, kPoolAllocate, count * static_cast<int64_t>(sizeof(T))));
}

// ---- names and their tables ----

class Names {
 public:
  // Names are stored as blank-padded blocks of rnlen or cnlen bytes with no terminator. Each kind
  // has its own slot table of item numbers in rowSlots or colSlots, and -1 is what rebuild writes
  // for an empty slot.
  Names(ModelArea& a, TripletStore& t) : a_(a), t_(t) {}

  // Row r's name starts r·rnlen bytes into rowNames. The 64-bit product keeps the offset of a
  // large store from overflowing int.
  char* rowName(int32_t r) { return t_.rowNames + int64_t{r} * t_.rnlen; }
  char* colName(int32_t c) { return t_.colNames + int64_t{c} * t_.cnlen; }

  int32_t findRow(const char* name) { return find(true, name); }
  int32_t findCol(const char* name) { return find(false, name); }

  bool insertRow(int32_t r) { return insert(true, r); }
  bool insertCol(int32_t c) { return insert(false, c); }

  // Item numbers change when an item is deleted, so the whole table is cleared and every item from
  // 0 up is inserted again rather than patched.
  void rebuild(bool rows) {
    int32_t* slots = rows ? t_.rowSlots : t_.colSlots;
    const int32_t size = rows ? t_.rowSlotCount : t_.colSlotCount;
    for (int32_t k = 0; k < size; ++k) slots[k] = -1;
    const int32_t items = rows ? t_.rows : t_.cols;
    for (int32_t i = 0; i < items; ++i) insert(rows, i);
  }

 private:
  // The comparison covers the full fixed width, so the name passed in must be padded the same way
  // copyName pads stored names.
  int32_t find(bool rows, const char* name) {
    const int len = rows ? t_.rnlen : t_.cnlen;
    return slotFind(rows ? t_.rowSlots : t_.colSlots, rows ? t_.rowSlotCount : t_.colSlotCount, nameHash(name, len),
                    [&](int32_t at) {
                      const char* stored = rows ? rowName(at) : colName(at);
                      return std::memcmp(stored, name, static_cast<size_t>(len)) == 0;
                    });
  }
  // A negative slot means the table had no room. The false result becomes 301 or 302 in the
  // find-or-create methods.
  bool insert(bool rows, int32_t item) {
    const int len = rows ? t_.rnlen : t_.cnlen;
    int32_t* slots = rows ? t_.rowSlots : t_.colSlots;
    const char* name = rows ? rowName(item) : colName(item);
    const int32_t slot = slotForInsert(slots, rows ? t_.rowSlotCount : t_.colSlotCount, nameHash(name, len), item);
    if (slot < 0) return false;
    slots[slot] = item;
    return true;
  }

  ModelArea& a_;
  TripletStore& t_;
};

// ---- one triplet ----

class Processor {
 public:
  // One Processor serves every triplet of one call. What must carry over from one triplet to the
  // next, such as the previous names and quadratic mode, lives in the store.
  Processor(ModelArea& a, TripletStore& t) : a_(a), t_(t), names_(a, t) {}

  // Processes one triplet; 0 or the error code.
  int32_t run(const char* rowIn, int rowInLen, const char* colIn, int colInLen, double v);

 private:
  void copyName(char* dst, int width, const char* src, int srcLen);
  int32_t findOrCreateRow(const char* name, int32_t* r);
  int32_t findOrCreateCol(const char* name, int32_t* c);
  int32_t applyToColumn(Word w, Op op, int32_t c, double v);
  int32_t applyToRow(Word w, Op op, int32_t r, double v);
  void applyToAllColumns(Word w, Op op, double v);
  void applyToAllRows(Word w, Op op, double v);
  int32_t addCoefficient(Op op, int32_t r, int32_t c, double v);
  int32_t addQuadratic(int32_t c1, int32_t c2, double v);
  void deleteColumn(int32_t c);
  void deleteRow(int32_t r);
  void clearStore();
  void notAllowed();
  void listLine(const char* text);

  ModelArea& a_;
  TripletStore& t_;
  Names names_;
};

// The buffer is blank-filled first, so short names come out padded. Characters past width are cut,
// a NUL ends the name only in null-terminated mode, and letters are upper-cased unless names are
// case sensitive.
void Processor::copyName(char* dst, int width, const char* src, int srcLen) {
  std::memset(dst, ' ', static_cast<size_t>(width));
  const bool nul = nullTerminated(a_);
  const bool cs = caseSensitive(a_);
  for (int k = 0; k < width && k < srcLen; ++k) {
    char ch = src[k];
    if (ch == '\0' && nul) break;
    if (!cs) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    dst[k] = ch;
  }
}

void Processor::listLine(const char* text) {
  if (t_.listing) writeTextLine(a_, text, 3);
}

// The triplet is skipped without an error code. The warning appears only when listing is on and
// warnings are enabled in the routing area's output settings.
void Processor::notAllowed() {
  if (!t_.listing || !a_.routingArea().out.warnings) return;
  writeTextLine(a_, "Warning: Special row and column appear together,", 3);
  writeTextLine(a_, "         or increment/priority settings only", 3);
  writeTextLine(a_, "         apply to columns.", 3);
}

// The number of a "~(k)" name, or -1.
int32_t shortcutNumber(const char* name, int len) {
  // Reads "~(k)" as item number k: "~(12)   " gives 12. "~()", "~(1x)" and any number above
  // 2000000000 give -1, and characters after the ")" are not checked.
  if (len < 4 || name[0] != '~' || name[1] != '(') return -1;
  int64_t k = 0;
  int p = 2;
  for (; p < len && name[p] >= '0' && name[p] <= '9'; ++p) {
    k = k * 10 + (name[p] - '0');
    if (k > 2000000000) return -1;
  }
  if (p == 2 || p >= len || name[p] != ')') return -1;
  return static_cast<int32_t>(k);
}

// A shortcut number is used only when it names an existing row. Otherwise the text is looked up as
// an ordinary name, and an unknown name creates a row with the default row bounds, status 0 and
// the primal tolerance.
int32_t Processor::findOrCreateRow(const char* name, int32_t* r) {
  const int32_t k = shortcutNumber(name, t_.rnlen);
  if (k >= 0 && k < t_.rows) {
    *r = k;
    return 0;
  }
  int32_t at = names_.findRow(name);
  if (at < 0) {
    // The row arrays hold rowCap + 1 rows, the objective included, so a new row still fits while
    // rows equals rowCap.
    if (t_.rows > t_.rowCap) return 301;
    at = t_.rows++;
    std::memcpy(names_.rowName(at), name, static_cast<size_t>(t_.rnlen));
    t_.rowLo[at] = lbRow(a_);
    t_.rowUp[at] = ubRow(a_);
    t_.rowStatus[at] = 0;
    t_.rowTol[at] = primalTolerance(a_);
    if (!names_.insertRow(at)) return 301;
  }
  *r = at;
  return 0;
}

int32_t Processor::findOrCreateCol(const char* name, int32_t* c) {
  // The shortcut counts from the index base. With base 1, "~(1)" is column 0, and a name that is
  // not a shortcut gives -2, which is out of range.
  const int32_t k = shortcutNumber(name, t_.cnlen) - a_.indexBase[0];
  if (k >= 0 && k < t_.cols) {
    *c = k;
    return 0;
  }
  int32_t at = names_.findCol(name);
  if (at < 0) {
    // A new column also gets the defaults for priority, increment, start value, DSC and tolerance.
    // applyToAllColumns restores the same defaults.
    if (t_.cols >= t_.colCap) return 302;
    at = t_.cols++;
    std::memcpy(names_.colName(at), name, static_cast<size_t>(t_.cnlen));
    t_.colLo[at] = lbColumn(a_);
    t_.colUp[at] = ubColumn(a_);
    t_.colStatus[at] = 0;
    t_.priority[at] = kNoPriority;
    t_.increment[at] = 1.0;
    t_.startValue[at] = -kInternalInf;
    t_.dsc[at] = -1;
    t_.colTol[at] = primalTolerance(a_);
    if (!names_.insertCol(at)) return 302;
  }
  *c = at;
  return 0;
}

// Bound, status and tolerance keywords shared by columns and rows.
void applyItem(Word w, Op op, double v, double& lo, double& up, int32_t& status, double& tol) {
  // FIX with "+" or "*" changes only an item that is already fixed. MIN or MAX with a prefix
  // changes only a finite bound.
  switch (w) {
    case kFree:
      lo = -kFreeBound;
      up = kFreeBound;
      break;
    case kMin:
      if (op == kSet || finite(lo)) lo = applyOp(op, lo, v);
      break;
    case kMax:
      if (op == kSet || finite(up)) up = applyOp(op, up, v);
      break;
    case kFix:
      if (op == kSet) {
        lo = up = v;
      } else if (lo == up) {
        lo = up = applyOp(op, lo, v);
      }
      break;
    case kStatus: {
      const int32_t bits = static_cast<int32_t>(v);
      // With "+", a positive value sets its bits and a negative one clears the bits of its
      // magnitude. For example, status 6 with v = -4 gives 6 & ~4 = 2. "*" multiplies the whole
      // word.
      if (op == kAdd)
        status = bits >= 0 ? (status | bits) : (status & ~(-bits));
      else if (op == kMultiply)
        status = status * bits;
      else
        status = bits;
      break;
    }
    case kTolerance:
      tol = applyOp(op, tol, v);
      break;
    default:
      break;
  }
}

// Column-only keywords raise the store's has flags, which mark the optional arrays as in use.
// Bound, status and tolerance keywords go through applyItem.
int32_t Processor::applyToColumn(Word w, Op op, int32_t c, double v) {
  switch (w) {
    case kIncrement:
      t_.hasIncrement = true;
      t_.increment[c] = applyOp(op, t_.increment[c], v);
      return 0;
    case kPriority: {
      const double p = applyOp(op, t_.priority[c], v);
      // A priority outside the 16-bit range gives 406 and leaves the stored priority unchanged.
      if (std::fabs(p) > 32767.0) return 406;
      t_.hasPriority = true;
      t_.priority[c] = static_cast<int16_t>(p);
      return 0;
    }
    case kStart:
      t_.hasStart = true;
      t_.startValue[c] = op == kSet ? v : applyOp(op, t_.startValue[c], v);
      return 0;
    case kDsc:
      t_.hasDsc = true;
      t_.dsc[c] = static_cast<int32_t>(applyOp(op, t_.dsc[c], v));
      return 0;
    case kDelete:
      deleteColumn(c);
      return 0;
    case kTolerance:
      t_.hasTolerance = true;
      [[fallthrough]];
    default:
      applyItem(w, op, v, t_.colLo[c], t_.colUp[c], t_.colStatus[c], t_.colTol[c]);
      return 0;
  }
}

// Rows take only DELETE and the shared keywords. run turns the column-only keywords away before
// this method is reached.
int32_t Processor::applyToRow(Word w, Op op, int32_t r, double v) {
  if (w == kDelete) {
    deleteRow(r);
    return 0;
  }
  if (w == kTolerance) t_.hasTolerance = true;
  applyItem(w, op, v, t_.rowLo[r], t_.rowUp[r], t_.rowStatus[r], t_.rowTol[r]);
  return 0;
}

// A whole-model keyword on one item's bounds and status word: FREE sets the
// free items, FIX the fixed ones, MIN and MAX every item, STATUS clears the
// word or (with "+") sets or clears the value's bits; other keywords leave
// the item alone.
void applyToEveryItem(Word w, Op op, double v, double& lo, double& up, int32_t& status) {
  switch (w) {
    case kFree:
      // Both bounds of an item with no finite bound become v, so a whole-model FREE triplet gives
      // every such item the same fixed value.
      if (!finite(lo) && !finite(up)) lo = up = v;
      break;
    case kMin:
      lo = v;
      break;
    case kMax:
      up = v;
      break;
    case kFix:
      if (lo == up) lo = up = v;
      break;
    case kStatus:
      if (op == kAdd) {
        const int32_t bits = static_cast<int32_t>(v);
        status = bits >= 0 ? (status | bits) : (status & ~(-bits));
      } else {
        status = 0;
      }
      break;
    default:
      break;
  }
}

// Only the used columns have their bounds, status and DSC changed. Increment, priority and start
// value are reset over the whole capacity and their has flags dropped, so that keyword returns to
// its default for every column.
void Processor::applyToAllColumns(Word w, Op op, double v) {
  for (int32_t c = 0; c < t_.cols; ++c) {
    applyToEveryItem(w, op, v, t_.colLo[c], t_.colUp[c], t_.colStatus[c]);
    if (w == kDsc) t_.dsc[c] = -1;
  }
  if (w == kIncrement) t_.hasIncrement = false;
  if (w == kPriority) t_.hasPriority = false;
  if (w == kStart) t_.hasStart = false;
  if (w == kIncrement || w == kPriority || w == kStart)
    for (int32_t c = 0; c < t_.colCap; ++c) {
      t_.increment[c] = w == kIncrement ? 1.0 : t_.increment[c];
      t_.priority[c] = w == kPriority ? kNoPriority : t_.priority[c];
      t_.startValue[c] = w == kStart ? -kInternalInf : t_.startValue[c];
    }
  if (w == kDsc) t_.hasDsc = false;
}

// The loop starts at 1, so the objective row's bounds and status stay as they are.
void Processor::applyToAllRows(Word w, Op op, double v) {
  for (int32_t r = 1; r < t_.rows; ++r) applyToEveryItem(w, op, v, t_.rowLo[r], t_.rowUp[r], t_.rowStatus[r]);
}

// With "+" or "*", an existing entry for the same row and column is changed. The search starts
// from the newest end when uselast bit 1 is set. Without a prefix, or when no entry matches, a new
// entry is appended holding v as it is.
int32_t Processor::addCoefficient(Op op, int32_t r, int32_t c, double v) {
  if (op != kSet) {
    const bool newest = (t_.uselast & 1) != 0;
    for (int32_t q = 0; q < t_.entries; ++q) {
      const int32_t k = newest ? t_.entries - 1 - q : q;
      if (t_.eRow[k] == r && t_.eCol[k] == c) {
        t_.eVal[k] = applyOp(op, t_.eVal[k], v);
        return 0;
      }
    }
  }
  // Linear entries and quadratic terms share the capacity. When it is reached, compaction drops
  // repeated entries and the test is made again, giving 307 only if that did not free enough room.
  if (t_.entries + t_.qpTerms >= t_.structCap) {
    if (!compactTriplets(a_, t_)) return a_.irc;
    if (t_.entries + t_.qpTerms >= t_.structCap) return 307;
  }
  t_.eRow[t_.entries] = r;
  t_.eCol[t_.entries] = c;
  t_.eVal[t_.entries] = v;
  ++t_.entries;
  return 0;
}

// Quadratic terms fill the shared arrays from the top down, at entryCap - 1, entryCap - 2 and so
// on, while coefficients grow from index 0.
int32_t Processor::addQuadratic(int32_t c1, int32_t c2, double v) {
  if (t_.entries + t_.qpTerms >= t_.structCap) {
    if (!compactTriplets(a_, t_)) return a_.irc;
    if (t_.entries + t_.qpTerms >= t_.structCap) return 307;
  }
  const int32_t at = t_.entryCap - 1 - t_.qpTerms;
  t_.eRow[at] = c1;
  t_.eCol[at] = c2;
  t_.eVal[at] = v;
  ++t_.qpTerms;
  return 0;
}

void Processor::deleteColumn(int32_t c) {
  int32_t removed = 0, out = 0;
  // Kept entries are packed toward index 0 in their old order. Column numbers above c drop by one
  // to match the renumbered columns.
  for (int32_t k = 0; k < t_.entries; ++k) {
    if (t_.eCol[k] == c) {
      ++removed;
      continue;
    }
    t_.eRow[out] = t_.eRow[k];
    t_.eCol[out] = t_.eCol[k] > c ? t_.eCol[k] - 1 : t_.eCol[k];
    t_.eVal[out] = t_.eVal[k];
    ++out;
  }
  t_.entries = out;
  // Quadratic terms of the column go too; the others are renumbered.
  const int32_t first = t_.entryCap - t_.qpTerms;
  int32_t keep = t_.entryCap;
  // The scan runs downward and writes at keep, which never falls below k. This packs the kept
  // terms against entryCap without overwriting a term not yet read.
  for (int32_t k = t_.entryCap - 1; k >= first; --k) {
    if (t_.eRow[k] == c || t_.eCol[k] == c) continue;
    --keep;
    t_.eRow[keep] = t_.eRow[k] > c ? t_.eRow[k] - 1 : t_.eRow[k];
    t_.eCol[keep] = t_.eCol[k] > c ? t_.eCol[k] - 1 : t_.eCol[k];
    t_.eVal[keep] = t_.eVal[k];
  }
  t_.qpTerms = t_.entryCap - keep;
  // For example, with 5 columns and c = 2, tail is 2, and columns 3 and 4 move to 2 and 3.
  const size_t tail = static_cast<size_t>(t_.cols - c - 1);
  std::memmove(names_.colName(c), names_.colName(c + 1), tail * static_cast<size_t>(t_.cnlen));
  closeGap(t_.colLo, c, tail);
  closeGap(t_.colUp, c, tail);
  closeGap(t_.colStatus, c, tail);
  closeGap(t_.priority, c, tail);
  closeGap(t_.increment, c, tail);
  closeGap(t_.startValue, c, tail);
  closeGap(t_.dsc, c, tail);
  closeGap(t_.colTol, c, tail);
  --t_.cols;
  names_.rebuild(false);
  if (t_.listing) {
    char line[96];
    std::snprintf(line, sizeof line, "...column deleted with %d coefficients.", static_cast<int>(removed));
    listLine(line);
  }
}

// Entries of row r are dropped and higher row numbers lowered by one, so the coefficients follow
// their rows when the arrays close up.
void Processor::deleteRow(int32_t r) {
  int32_t removed = 0, out = 0;
  for (int32_t k = 0; k < t_.entries; ++k) {
    if (t_.eRow[k] == r) {
      ++removed;
      continue;
    }
    t_.eRow[out] = t_.eRow[k] > r ? t_.eRow[k] - 1 : t_.eRow[k];
    t_.eCol[out] = t_.eCol[k];
    t_.eVal[out] = t_.eVal[k];
    ++out;
  }
  // Only a constraint row can go; the objective row loses its entries.
  if (r > 0) {
    const size_t tail = static_cast<size_t>(t_.rows - r - 1);
    std::memmove(names_.rowName(r), names_.rowName(r + 1), tail * static_cast<size_t>(t_.rnlen));
    closeGap(t_.rowLo, r, tail);
    closeGap(t_.rowUp, r, tail);
    closeGap(t_.rowStatus, r, tail);
    closeGap(t_.rowTol, r, tail);
    --t_.rows;
    names_.rebuild(true);
  } else {
    // The objective keeps its number: the renumbering above did not apply.
    for (int32_t k = 0; k < out; ++k) ++t_.eRow[k];
  }
  t_.entries = out;
  if (t_.listing) {
    char line[96];
    if (r == 0)
      std::snprintf(line, sizeof line, "...OBJ values removed");
    else
      std::snprintf(line, sizeof line, "...row deleted with %d coefficients.", static_cast<int>(removed));
    listLine(line);
  }
}

// Only the objective row is left, with zero bounds. Data of earlier items stays in the arrays but
// is out of range, and the rebuilt tables hold only OBJ.
void Processor::clearStore() {
  t_.entries = 0;
  t_.qpTerms = 0;
  t_.cols = 0;
  t_.rows = 1;
  t_.rowLo[0] = t_.rowUp[0] = 0.0;
  t_.rowStatus[0] = 0;
  t_.hasPriority = t_.hasIncrement = t_.hasStart = t_.hasDsc = t_.hasTolerance = false;
  t_.quadMode = false;
  names_.rebuild(true);
  names_.rebuild(false);
}

int32_t Processor::run(const char* rowIn, int rowInLen, const char* colIn, int colInLen, double v) {
  // Each buffer holds 260 bytes, more than the largest name size of 256 that buildTriplets
  // accepts.
  char r[260], c[260];
  const int rl = t_.rnlen, cl = t_.cnlen;

  // 1. Prefixes, taken off before the name is cut to its size.
  Op op = kSet;
  // Either name may carry a "+" or "*" prefix. If both do, the column name's prefix wins because
  // it is read last.
  for (auto [in, len] : {std::pair<const char**, int*>{&rowIn, &rowInLen}, {&colIn, &colInLen}}) {
    if (*len > 0 && ((*in)[0] == '+' || (*in)[0] == '*')) {
      op = (*in)[0] == '+' ? kAdd : kMultiply;
      ++*in;
      --*len;
    }
  }
  copyName(r, rl, rowIn, rowInLen);
  copyName(c, cl, colIn, colInLen);
  // 3. The '"' names: the previous triplet's names.
  if (classify(r, rl) == kPrevious) std::memcpy(r, t_.prevRow, static_cast<size_t>(rl));
  if (classify(c, cl) == kPrevious) std::memcpy(c, t_.prevCol, static_cast<size_t>(cl));
  // The resolved names, not the '"' marks, become the previous names, so a chain of '"' triplets
  // keeps naming the same items.
  std::memcpy(t_.prevRow, r, static_cast<size_t>(rl));
  std::memcpy(t_.prevCol, c, static_cast<size_t>(cl));
  const Word wr = classify(r, rl), wc = classify(c, cl);

  // 2. Quadratic mode.
  if (wr == kQuad || wc == kQuad) {
    // A quadratic keyword toggles the mode. Paired with DELETE, as in ("!QP", "DELETE"), it drops
    // every quadratic term and leaves the mode off.
    t_.quadMode = !t_.quadMode;
    if (wr == kDelete || wc == kDelete) {
      t_.qpTerms = 0;
      t_.quadMode = false;
    }
    return 0;
  }
  // 4. Whole-model triplets.
  if (wr != kOrdinary && wc == kDelete) {
    // Reached for a keyword row name with DELETE as the column name. DELETE in both names clears
    // the store, and any other keyword applies to all columns.
    if (wr == kDelete) {
      clearStore();
      return 0;
    }
    applyToAllColumns(wr, op, v);
    return 0;
  }
  // DELETE as the row name with a keyword column name applies that keyword to every row except the
  // objective.
  if (wr == kDelete && wc != kOrdinary) {
    applyToAllRows(wc, op, v);
    return 0;
  }
  // 5. A keyword for a row.
  if (wr == kOrdinary && wc != kOrdinary) {
    // Column-only keywords paired with an ordinary row name are skipped with a warning, not an
    // error.
    if (wc == kIncrement || wc == kPriority || wc == kStart || wc == kDsc) {
      notAllowed();
      return 0;
    }
    if (t_.quadMode) return 406;
    int32_t row = 0;
    // Deleting an unknown row does nothing. Unlike the other keywords, DELETE never creates the
    // row.
    if (wc == kDelete) {
      row = names_.findRow(r);
      if (row >= 0) applyToRow(kDelete, op, row, v);
      return 0;
    }
    if (int32_t code = findOrCreateRow(r, &row)) return code;
    return applyToRow(wc, op, row, v);
  }
  // 6. A keyword for a column.
  if (wr != kOrdinary && wc == kOrdinary) {
    // This branch takes a keyword row name with an ordinary column name. Quadratic mode turns it
    // away with 406.
    if (t_.quadMode) return 406;
    int32_t col = 0;
    if (wr == kDelete) {
      col = names_.findCol(c);
      if (col >= 0) applyToColumn(kDelete, op, col, v);
      return 0;
    }
    // The range is checked before the column is created, so a bad priority leaves no new column
    // behind.
    if (wr == kPriority && std::fabs(v) > 32767.0) return 406;
    if (int32_t code = findOrCreateCol(c, &col)) return code;
    return applyToColumn(wr, op, col, v);
  }
  if (wr != kOrdinary && wc != kOrdinary) {
    notAllowed();
    return 0;
  }
  // 7. A coefficient or a quadratic term.
  int32_t col = 0;
  // In quadratic mode both names are column names, and the term joins two columns instead of a row
  // and a column.
  if (t_.quadMode) {
    int32_t col1 = 0;
    if (int32_t code = findOrCreateCol(r, &col1)) return code;
    if (int32_t code = findOrCreateCol(c, &col)) return code;
    return addQuadratic(col, col1, v);
  }
  int32_t row = 0;
  if (int32_t code = findOrCreateRow(r, &row)) return code;
  if (int32_t code = findOrCreateCol(c, &col)) return code;
  return addCoefficient(op, row, col, v);
}

// Builds the store's arrays in the pool; false when the memory is short.
bool allocateStore(ModelArea& a, TripletStore& t) {
  // Row arrays get one slot more than rowCap for the objective row 0. Each hash table is sized
  // from at least 1001, growing with hashLength times the capacity.
  const int64_t R = t.rowCap, C = t.colCap, E = t.entryCap;
  const int hl = hashLength(a);
  t.rowSlotCount = nameHashSize(std::max<int64_t>(1001, hl * (R + 1)));
  t.colSlotCount = nameHashSize(std::max<int64_t>(1001, hl * C));
  t.rowNames = poolArray<char>(a, (R + 1) * t.rnlen);
  t.colNames = poolArray<char>(a, C * t.cnlen + 1);
  t.rowSlots = poolArray<int32_t>(a, t.rowSlotCount);
  t.colSlots = poolArray<int32_t>(a, t.colSlotCount);
  t.colLo = poolArray<double>(a, C);
  t.colUp = poolArray<double>(a, C);
  t.rowLo = poolArray<double>(a, R + 1);
  t.rowUp = poolArray<double>(a, R + 1);
  t.colStatus = poolArray<int32_t>(a, C);
  t.rowStatus = poolArray<int32_t>(a, R + 1);
  t.eRow = poolArray<int32_t>(a, E);
  t.eCol = poolArray<int32_t>(a, E);
  t.eVal = poolArray<double>(a, E);
  t.priority = poolArray<int16_t>(a, C);
  t.increment = poolArray<double>(a, C);
  t.startValue = poolArray<double>(a, C);
  t.dsc = poolArray<int32_t>(a, C);
  t.colTol = poolArray<double>(a, C);
  t.rowTol = poolArray<double>(a, R + 1);
  t.colptr = poolArray<int32_t>(a, C + R + 2);
  t.loadLo = poolArray<double>(a, C + R + 1);
  t.loadUp = poolArray<double>(a, C + R + 1);
  t.loadStatus = poolArray<int32_t>(a, C + R + 1);
  const void* all[] = {t.rowNames, t.colNames, t.rowSlots,  t.colSlots,   t.colLo,     t.colUp,
                       t.rowLo,    t.rowUp,    t.colStatus, t.rowStatus,  t.eRow,      t.eCol,
                       t.eVal,     t.priority, t.increment, t.startValue, t.dsc,       t.colTol,
                       t.rowTol,   t.colptr,   t.loadLo,    t.loadUp,     t.loadStatus};
  // Every block is requested first and then checked, so one test covers the whole store.
  for (const void* p : all)
    if (!p) return false;
  for (int64_t c = 0; c < C; ++c) {
    t.priority[c] = kNoPriority;
    t.increment[c] = 1.0;
    t.startValue[c] = -kInternalInf;
    t.dsc[c] = -1;
  }
  std::memset(t.rowNames, ' ', static_cast<size_t>((R + 1) * t.rnlen));
  // Row 0 is named OBJ, padded with blanks and cut to rnlen, so a name size of 2 gives "OB".
  std::memcpy(t.rowNames, "OBJ", static_cast<size_t>(std::min(3, t.rnlen)));
  t.rows = 1;
  t.cols = 0;
  t.rowLo[0] = t.rowUp[0] = 0.0;
  t.rowStatus[0] = 0;
  t.rowTol[0] = primalTolerance(a);
  Names names(a, t);
  names.rebuild(true);
  names.rebuild(false);
  return true;
}

// The names of one argument: a block of fixed-length names, or, in the
// counted-string mode of foreign callers, one counted string (a length byte
// and up to 255 characters) in each 256-byte element.
struct NameArgument {
  const char* base;
  int size;
  bool counted;
  // Counted names sit in fixed 256-byte elements whatever the name size, so name k starts at
  // k·256. text skips the length byte: for k = 2 the text starts at base + 513.
  int stride() const { return counted ? kCountedNameBytes : size; }
  const char* text(int32_t k) const { return base + int64_t{k} * stride() + (counted ? 1 : 0); }
  int length(int32_t k) const { return counted ? static_cast<unsigned char>(base[int64_t{k} * stride()]) : size; }
};

// The length of a counted name without its add or multiply prefix.
int bareLength(const char* text, int len) { return len > 0 && (text[0] == '+' || text[0] == '*') ? len - 1 : len; }

// KZRCCM's name check in counted-string mode: a name longer than the
// store's names of its kind cannot stand for any of its items: 702 for the
// row name, 704 for the column name, 706 for both.
int32_t countedNameCode(const TripletStore& t, const char* r, int rl, const char* c, int cl) {
  // For example, with rnlen 8, "+ABCDEFGH" has 8 characters without its prefix and fits, while
  // "ABCDEFGHI" gives 702.
  const bool rowLong = bareLength(r, rl) > t.rnlen, colLong = bareLength(c, cl) > t.cnlen;
  return rowLong ? (colLong ? 706 : 702) : (colLong ? 704 : 0);
}

// The triplets of one call, in order; listing each when asked. strict:
// counted names must fit the store's name sizes (KZRCCM).
int16_t processAll(ModelArea& a, TripletStore& t, const NameArgument& rows, const NameArgument& cols,
                   const double* coef, int32_t elem, bool strict) {
  // Triplets run in order and stop at the first error. The triplets before it stay applied, irc
  // holds the code and the result is 1.
  Processor p(a, t);
  for (int32_t k = 0; k < elem; ++k) {
    const char* r = rows.text(k);
    const char* c = cols.text(k);
    const int rl = rows.length(k), cl = cols.length(k);
    if (t.listing) {
      char line[700];
      // The listing numbers triplets from 1 and prints the value with 15 significant digits. Names
      // are capped at 256 characters.
      std::snprintf(line, sizeof line, "%d:%.*s:%.*s:%.15g", static_cast<int>(k + 1), std::min(rl, 256), r,
                    std::min(cl, 256), c, coef[k]);
      writeTextLine(a, line, 3);
    }
    // Only counted names are checked for length. Fixed-width names arrive with the store's own
    // sizes as their widths.
    int32_t code = strict && rows.counted ? countedNameCode(t, r, rl, c, cl) : 0;
    if (!code) code = p.run(r, rl, c, cl, coef[k]);
    if (code) {
      a.irc = code;
      a.fnValue = 1;
      return 1;
    }
  }
  return 0;
}

}  // namespace

// Both the run flag and the store pointer are needed.
bool holdsTripletModel(const ModelArea& a) { return (a.flags & kRunTriplet) != 0 && a.triplets; }

TripletStore* tripletStore(ModelArea& a) { return a.triplets; }

void dropTripletStore(ModelArea& a) {
  // Arrays of the store that the model borrowed go with it.
  if (TripletStore* t = a.triplets) {
    // Caller array slots that point at the store's own arrays are cleared, so the model keeps no
    // pointers into the dropped store.
    CallerArrays& att = a.store.attached;
    if (att.priority == t->priority) att.priority = nullptr;
    if (att.increment == t->increment) att.increment = nullptr;
    if (att.startValue == t->startValue) att.startValue = nullptr;
    if (att.dsc == t->dsc) att.dsc = nullptr;
  }
  a.triplets = nullptr;
  a.flags &= ~static_cast<uint32_t>(kRunTriplet);
}

bool compactTriplets(ModelArea& a, TripletStore& t) {
  // With no entries the sort is skipped, and the column starts are zeroed for cols + 1 positions.
  if (t.entries == 0) {
    for (int32_t c = 0; c <= t.cols; ++c) t.colptr[c] = 0;
    return true;
  }
  int32_t nz = t.entries;
  // Only the linear entries are sorted into column order, and repeats of the same row and column
  // are dropped. With uselast bit 1 each bucket lists entries newest first, so the newest repeat
  // is kept; otherwise the oldest is. The quadratic terms at the top are untouched.
  const int32_t code = sortTriplets(a, t.rows, t.cols, &nz, t.eRow, t.eCol, t.eVal, t.colptr, t.uselast & 1, 1, 0);
  if (code) {
    a.irc = code;
    a.fnValue = 1;
    return false;
  }
  t.entries = nz;
  return true;
}

int16_t buildTriplets(ModelArea& a, const char* rowName, const char* colName, const double* coef, int rowSize,
                      int colSize, int32_t elem, int32_t maxrow, int32_t maxcol, int32_t maxnz, int uselast) {
  // 1. The work memory goes; the area holds a triplet model from here on.
  resetModelStore(a);
  // The saved mark is restored only when freeBytes is not negative.
  if (a.pool.freeBytes >= 0) poolOp(a.pool, kPoolRestoreMark, 0);
  a.flags |= kRunTriplet;
  const bool listing = (uselast & 4) != 0;
  uselast &= ~4;
  // 2. State and arguments.
  if (a.irc < 2 || a.irc > 99) {
    a.fnValue = 1;
    return 1;
  }
  auto fail = [&](int32_t code) {
    a.irc = code;
    a.fnValue = 1;
    return static_cast<int16_t>(1);
  };
  if (!rowName && elem >= 1) return fail(902);
  if (!colName && elem >= 1) return fail(903);
  if (!coef && elem >= 1) return fail(904);
  // Codes 902 to 910 name the argument at fault. A name size above 256 reuses 905 or 906.
  if (rowSize <= 1) return fail(905);
  if (colSize <= 1) return fail(906);
  if (elem < 0) return fail(907);
  if (maxrow < 0 || (maxRows(a) > 0 && maxrow >= maxRows(a))) return fail(908);
  if (maxcol < 0 || (maxColumns(a) > 0 && maxcol >= maxColumns(a))) return fail(909);
  if (maxnz < 0 || uselast > 10) return fail(910);
  if (rowSize > 256 || colSize > 256) return fail(rowSize > 256 ? 905 : 906);
  // 3. Capacities; a zero asks for a size derived from the free memory.
  const int64_t freeBytes = a.pool.freeBytes > 0 ? a.pool.freeBytes : 0;
  // Zero capacities are derived from free memory. With 4,000,000 free bytes, side is
  // floor(sqrt(4000)) = 63, giving 63 rows, 315 columns and 4,000,000 / 1600 = 2500 entries.
  const int64_t side = std::max<int64_t>(1, static_cast<int64_t>(std::sqrt(static_cast<double>(freeBytes) / 1000.0)));
  int64_t R = maxrow, C = maxcol, Z = maxnz;
  if (R == 0) R = side;
  if (C == 0) C = side * 5;
  if (Z == 0) Z = std::max<int64_t>(1, freeBytes / 1600);
  // entryCap is Z + R + 2 and is kept in 32 bits, so the sum is checked before any store is built.
  if (R + Z + 2 > 2000000000 || C > 2000000000) return fail(910);
  // 4. The store.
  TripletStore* t = static_cast<TripletStore*>(poolOp(a.pool, kPoolAllocate, sizeof(TripletStore)));
  if (!t) return fail(kRcNoMemory);
  // The store lives in pool memory, so it is constructed in place.
  new (t) TripletStore();
  t->rowCap = static_cast<int32_t>(R);
  t->colCap = static_cast<int32_t>(C);
  t->structCap = static_cast<int32_t>(Z);
  t->entryCap = static_cast<int32_t>(Z + R + 2);
  t->rnlen = rowSize;
  t->cnlen = colSize;
  t->uselast = uselast;
  t->listing = listing;
  if (!allocateStore(a, *t)) return fail(kRcNoMemory);
  a.triplets = t;
  // The model's memory begins above the store.
  poolOp(a.pool, kPoolSaveMark, kModelMark);
  // 5, 6.
  const bool counted = countedNames(a);
  // This first call makes no strict name check; copyName cuts long names to the sizes just set.
  if (processAll(a, *t, {rowName, rowSize, counted}, {colName, colSize, counted}, coef, elem, false)) return 1;
  t->listing = false;
  a.irc = 2;
  a.fnValue = 0;
  return 0;
}

int16_t changeTriplets(ModelArea& a, const char* rowName, const char* colName, const double* coef, int32_t elem,
                       int uselast) {
  // The argument codes here shift with the index base, so with base 1 a missing row name gives 903
  // instead of 902.
  const int32_t base = a.indexBase[0];
  auto fail = [&](int32_t code) {
    a.irc = code;
    a.fnValue = 1;
    return static_cast<int16_t>(1);
  };
  if (!(a.flags & kRunTriplet)) return fail(130);
  TripletStore* t = a.triplets;
  if (!t) return fail(700);
  if (!rowName && elem >= 1) return fail(902 + base);
  if (!colName && elem >= 1) return fail(903 + base);
  if (!coef && elem >= 1) return fail(904 + base);
  if (elem < 0) return fail(905 + base);
  // Bits 4 and 8 both list this call's triplets; neither is a sort order.
  t->listing = (uselast & (4 | 8)) != 0;
  uselast &= ~(4 | 8);
  // The limit is checked after the listing bits are removed, so a value of 4 or 8 alone passes.
  // The stored value steers addCoefficient and compactTriplets from this call on.
  if (uselast > 10) return fail(906 + base);
  t->uselast = uselast;
  const bool counted = countedNames(a);
  const int16_t fv =
      processAll(a, *t, {rowName, t->rnlen, counted}, {colName, t->cnlen, counted}, coef, elem, true);
  t->listing = false;
  if (fv) return 1;
  a.irc = 2;
  a.fnValue = 0;
  return 0;
}

}  // namespace kz
