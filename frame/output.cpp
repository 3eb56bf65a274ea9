/*
 * Sends every output line of a model area to its destination and builds the standard lines on top
 * of that. writeLine picks the routing area, offers the line to that area's message callback, then
 * writes it to the window or the log file. The helpers fill the routing area's single line buffer
 * and pass it on through putLine, so a line being built is lost when another helper clears that
 * buffer.
 */
#include "frame/output.h"

#include <cstdio>
#include <cstring>

namespace kz {

// Classes 0 to 17 go through the table, six more have fixed types, and any other class keeps only
// its low byte: 0x1234 gives 0x34, that is 52.
int messageTypeOf(int cls) {
  static const int kSmall[18] = {-1, 15, 12, 6, 13, 14, 7, 2, 3, 0, 1, 4, 5, 9, 10, 11, 8, 22};
  if (cls >= 0 && cls <= 17) return kSmall[cls];
  switch (cls) {
    case 3000: return 16;
    case 3001: return 17;
    case 3002: return 18;
    case 6000: return 19;
    case 6001: return 20;
    case 6002: return 21;
    default: return cls & 0xff;
  }
}

namespace {

// Hands one line to the message callback; the callback is never re-entered
// for the same area.
void deliverToCallback(Area& r, const char* text, int len, int cls) {
  int type = messageTypeOf(cls);
  if (type < 0) return;
  KZMessageRecord& rec = r.messageRecord;
  // Bit 1+type of suppress marks a type the callback has refused; types from 31 up have no bit and
  // are always offered.
  if (type < 31 && (rec.suppress & (1u << (1 + type)))) return;
  int n = len;
  while (n > 0 && text[n - 1] == ' ') --n;
  int kept = 0;
  for (int i = 0; i < n && kept < 255; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= ' ' && c <= '~') rec.text[kept++] = static_cast<char>(c);
  }
  rec.text[kept] = '\0';
  rec.lineClass = static_cast<int16_t>(cls);
  rec.length = static_cast<int16_t>(kept + 1);
  rec.lines += 1;
  rec.serial = r.serial;
  rec.zero = 0;
  // While the callback runs, tracing is off and both inCallback flags are set, so lines the
  // callback causes are neither traced nor offered to it again.
  int16_t savedTrace = r.trace;
  r.trace = 0;
  r.out.inCallback = 1;
  rec.inCallback = 1;
  r.messageCallback(&rec);
  rec.inCallback = 0;
  r.out.inCallback = 0;
  r.trace = savedTrace;
  // A callback that sets a negative length refuses this type, and its later lines stop before the
  // callback.
  if (rec.length < 0 && type < 31) rec.suppress |= 1u << (1 + type);
}

}  // namespace

void writeLine(Area& a, const char* text, int len, int cls) {
  if (!text || len < 0) return;
  if (a.out.destination == kDestWindow && a.out.routing && a.out.routing != &a) return;
  Area& r = a.routingArea();
  if (r.messageCallback && !r.out.inCallback) {
    deliverToCallback(r, text, len, cls);
    if (r.out.destination != kDestFile) return;
  }
  if (r.out.mute && r.out.destination != kDestFile) return;
  if (r.out.quiet && cls != kClassTrace) return;
  int n = len;
  while (n > 0 && text[n - 1] == ' ') --n;
  // An empty or all-blank line still writes one character: the local blank when len is 0,
  // otherwise the text's own first blank.
  if (n <= 1) n = 1;
  char blank = ' ';
  const char* p = (len == 0) ? &blank : text;
  // Window lines show only on the owner thread and while not muted; any other destination writes
  // the log file under lock[1].
  switch (r.out.destination) {
    case kDestWindow0:
    case kDestWindow:
      if (!r.out.mute && r.window && plat::currentThreadId() == r.ownerThread)
        r.window->writeLine(p, n, r.out.overwrite != 0);
      break;
    default: {
      if (!r.locksReady) return;
      r.lock[1].lock();
      int16_t fv = 0;
      int failed = fileWrite(r.files, kUnitLog, p, n, &fv);
      // A failed write closes the log and turns output to the window, so later lines do not fail
      // on the file again.
      if (failed) {
        fileClose(r.files, kUnitLog);
        r.out.destination = kDestWindow;
      }
      r.lock[1].unlock();
      break;
    }
  }
}

LineBuffer& lineOf(Area& a) { return a.routingArea().line; }

void newLine(Area& a) { lineClear(lineOf(a)); }

void putLine(Area& a, int cls) {
  LineBuffer& lb = lineOf(a);
  writeLine(a, lb.text, lb.pos, cls);
  lineClear(lb);
}

void writeTextLine(Area& a, const char* s, int cls) {
  if (!s) return;
  size_t n = std::strlen(s);
  if (n > 32766) return;
  writeCharsLine(a, s, static_cast<int>(n), cls);
}

void writeCharsLine(Area& a, const char* s, int n, int cls) {
  if (!s || n < 0) return;
  LineBuffer& lb = lineOf(a);
  lineClear(lb);
  appendChars(lb, s, n);
  putLine(a, cls);
}

void writeEmptyLine(Area& a, int cls) { writeCharsLine(a, " ", 1, cls); }

void putNumber(Area& a, double x, int16_t fieldCode) {
  appendNumber(lineOf(a), x, fieldCode, a.routingArea().out.style);
}

void startStopwatch(Area& a) { a.stopwatch = plat::tickMs(); }

void traceLineV(Area& a, const char* fmt, va_list ap) {
  char text[kLineCapacity + 1];
  int n = std::vsnprintf(text, sizeof text, fmt, ap);
  if (n < 0) n = 0;
  // vsnprintf reports the untruncated length, so n is capped to leave nine columns for the stamp.
  if (n > kLineCapacity - 9) n = kLineCapacity - 9;
  char stamp[10];
  uint64_t now = plat::tickMs();
  // Whole seconds since startStopwatch, e.g. 2500 ms gives 2; 0 if the stopwatch reads later than
  // now.
  int64_t secs = now >= a.stopwatch ? static_cast<int64_t>((now - a.stopwatch) / 1000) : 0;
  formatElapsed(stamp, secs);
  std::memcpy(text + n, stamp, 9);
  n += 9;
  writeEmptyLine(a, kClassTrace);
  writeCharsLine(a, text, n, kClassTrace);
}

void traceLine(Area& a, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  traceLineV(a, fmt, ap);
  va_end(ap);
}

void warningOrErrorLine(Area& a, int n, const char* token) {
  Area& r = a.routingArea();
  int16_t savedQuiet = r.out.quiet;
  if (n >= 30000) r.out.quiet = 0;
  int cls;
  const char* lead;
  if (n >= 10000) {
    if (!r.out.warnings) {
      r.out.quiet = savedQuiet;
      return;
    }
    cls = kClassWarning;
    lead = "? Warning ";
  } else {
    // An error resets the reader but for its line number and echo flag, and lifts mute and quiet
    // for good: savedQuiet 0 keeps quiet off at the end.
    a.reader = ReaderState{a.reader.lineNumber, a.reader.tokenEcho};
    r.out.mute = 0;
    r.out.quiet = 0;
    savedQuiet = 0;
    cls = kClassErrorInput;
    lead = "?? Error ";
    a.fnValue = 1;
  }
  if (!r.out.inputListing) writeTextLine(a, a.cmd, cls);
  LineBuffer& lb = lineOf(a);
  lineClear(lb);
  appendText(lb, lead);
  appendNumber(lb, n, 50, r.out.style);
  leftJustifyLastField(lb);
  if (a.reader.lineNumber > 0) {
    appendText(lb, " Line number ");
    appendNumber(lb, a.reader.lineNumber, 120, r.out.style);
    leftJustifyLastField(lb);
  }
  appendChars(lb, " ", 1);
  if (a.reader.tokenEcho && token) appendChars(lb, token, static_cast<int>(std::strlen(token)));
  putLine(a, cls);
  writeEmptyLine(a, cls);
  r.out.quiet = savedQuiet;
}

void pageHeaderLine(Area& a, int width, int cls) {
  Area& r = a.routingArea();
  if (width < 40) width = 40;
  if (width > kLineCapacity - 1) width = kLineCapacity - 1;
  int dest = r.out.destination;
  if (dest >= 0 && dest < 5) r.out.page[dest].started = 1;
  r.out.pageCounter += 1;
  // Model file name without directory and extension.
  const char* full = r.out.modelFileName;
  const char* base = full;
  // The base starts after the last '/', backslash or ':' and stops at the first '.' or blank:
  // C:/m/plan.lp gives plan.
  for (const char* p = full; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  int baseLen = 0;
  while (base[baseLen] && base[baseLen] != '.' && base[baseLen] != ' ') ++baseLen;
  LineBuffer& lb = lineOf(a);
  lineClear(lb);
  appendText(lb, "File: ");
  appendChars(lb, base, baseLen);
  while (lb.pos < width) appendChars(lb, " ", 1);
  lb.pos = static_cast<int16_t>(width - 7);
  lb.text[lb.pos] = '\0';
  appendNumber(lb, r.out.pageCounter, 70, r.out.style);
  // " Page " just before the digits; the run date ends five columns before
  // the number's field.
  int fieldStart = width - 7;
  int numStart = fieldStart;
  while (numStart < width && lb.text[numStart] == ' ') ++numStart;
  int pageAt = numStart - 6;
  // For width 80 the number field starts at 73, so the 24-character date sits at columns 44 to 67
  // and ends five columns before it.
  int dateAt = fieldStart - 5 - 24;
  if (dateAt > 0) std::memcpy(lb.text + dateAt, r.out.runDate, 24);
  if (pageAt > 0) std::memcpy(lb.text + pageAt, " Page ", 6);
  writeLine(a, lb.text, width, cls);
  lineClear(lb);
}

void closeLogFile(Area& a) {
  if (fileIsOpen(a.files, kUnitLog)) fileClose(a.files, kUnitLog);
  a.out.destination = kDestWindow;
}

void endOpenPage(Area&) {}

}  // namespace kz
