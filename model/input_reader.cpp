// The input-line reader: physical lines from plain or gzip files, comments,
// directives, substitution and include files.
#include "model/input_reader.h"

#include <zlib.h>

#include <cctype>
#include <cstring>
#include <string>

#include "frame/output.h"

namespace kz {

namespace {

// 128 KiB, used both as zlib's internal buffer size and as the chunk size of each gzread.
constexpr int kSourceBuffer = 1 << 17;

// ASCII-only upper-casing, so keywords and variable names compare the same whatever the locale.
char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the prefix is compared and word must be upper case, so "newpage" matches "NEWPAG" and
// "printx" matches "PRINT".
bool startsWithWord(const char* s, int n, const char* word) {
  const int w = static_cast<int>(std::strlen(word));
  if (n < w) return false;
  for (int k = 0; k < w; ++k)
    if (upperChar(s[k]) != word[k]) return false;
  return true;
}

// Whether the last part of a path has a period.
bool hasExtension(const char* p, int n) {
  // The scan runs backwards and stops at '/', '\\' or ':', so a period in a folder name does not
  // count: "dir.v2/model" has no extension.
  for (int k = n - 1; k >= 0; --k) {
    if (p[k] == '.') return true;
    if (p[k] == '/' || p[k] == '\\' || p[k] == ':') return false;
  }
  return false;
}

}  // namespace

// One open file with its own buffer: bytes pos..lim are read but not yet consumed. The name is
// kept so an include can be resolved against this file's folder.
struct InputReader::Source {
  gzFile gz = nullptr;
  char name[kFileNameMax + 1] = {};
  int32_t lineNo = 0;
  unsigned char buf[kSourceBuffer];
  int pos = 0;
  int lim = 0;
  bool eof = false;
  bool failed = false;
  bool skipLf = false;  // a carriage return ended the last line
};

// Example: given `  "my model"  ` and defExt "lp" gives `my model.lp`. A lone opening quote is
// dropped. The result plus its NUL must fit in cap, else false.
bool inputPath(const char* given, bool dollarEnds, const char* defExt, char* out, int cap) {
  if (!given || !out || cap < 2) return false;
  int n = 0;
  while (n < 256 && given[n] != '\0' && !(dollarEnds && given[n] == '$')) ++n;
  int b = 0;
  while (b < n && given[b] == ' ') ++b;
  while (n > b && given[n - 1] == ' ') --n;
  if (n - b >= 2 && given[b] == '"' && given[n - 1] == '"') {
    ++b;
    --n;
  } else if (n > b && given[b] == '"') {
    ++b;
  }
  if (n <= b) return false;
  const int extLen = defExt ? static_cast<int>(std::strlen(defExt)) : 0;
  const bool addExt = extLen > 0 && !hasExtension(given + b, n - b);
  const int need = (n - b) + (addExt ? extLen + 1 : 0);
  if (need >= cap) return false;
  std::memcpy(out, given + b, static_cast<size_t>(n - b));
  int k = n - b;
  if (addExt) {
    out[k++] = '.';
    std::memcpy(out + k, defExt, static_cast<size_t>(extLen));
    k += extLen;
  }
  out[k] = '\0';
  return true;
}

InputReader::InputReader(ModelArea& a) : a_(a) {}

InputReader::~InputReader() { closeAll(); }

// Closing a level also frees its Source, so src_[level] is null again and openSource can reuse it.
void InputReader::closeSource(int level) {
  Source* s = src_[level];
  if (!s) return;
  if (s->gz) gzclose(s->gz);
  delete s;
  src_[level] = nullptr;
}

// The include level is closed before the outer file, and depth_ 0 makes next() report the end.
void InputReader::closeAll() {
  closeSource(1);
  closeSource(0);
  depth_ = 0;
}

bool InputReader::openSource(int level, const char* path) {
  closeSource(level);
  if (!path || !*path || std::strlen(path) > static_cast<size_t>(kFileNameMax)) return false;
  // zlib's gzopen also reads files that are not gzip-compressed, so one path serves both plain and
  // compressed input.
  gzFile gz = gzopen(path, "rb");
  if (!gz) return false;
  gzbuffer(gz, kSourceBuffer);
  Source* s = new Source;
  s->gz = gz;
  std::strncpy(s->name, path, kFileNameMax);
  src_[level] = s;
  return true;
}

bool InputReader::open(const char* path) {
  closeAll();
  // A new open clears a sticky error code and the delivered count, so the same reader can be used
  // for another file.
  code_ = 0;
  delivered_ = 0;
  if (!openSource(0, path)) return false;
  depth_ = 1;
  return true;
}

int32_t InputReader::lineNumber() const {
  if (depth_ <= 0) return 0;
  const Source* s = src_[depth_ - 1];
  return s ? s->lineNo : 0;
}

// One physical line into raw_: carriage return or line feed ends it (a
// carriage return and line feed pair ends one line), other control
// characters and DEL become blanks, the first kInputReadMax characters are
// kept and the rest is skipped.
InputReader::Raw InputReader::readPhysical(Source& s) {
  rawLen_ = 0;
  rawLong_ = false;
  bool any = false;
  for (;;) {
    if (s.pos >= s.lim) {
      if (s.eof) break;
      // A negative result is a read error and is kept in failed; both it and 0 end the file for
      // later calls.
      const int got = gzread(s.gz, s.buf, kSourceBuffer);
      if (got < 0) {
        s.failed = true;
        s.eof = true;
        break;
      }
      if (got == 0) {
        s.eof = true;
        break;
      }
      s.pos = 0;
      s.lim = got;
    }
    // The line feed of a carriage return and line feed pair may start the next chunk, so the flag
    // survives the refill and the line feed is eaten here.
    if (s.skipLf) {
      s.skipLf = false;
      if (s.buf[s.pos] == '\n') {
        ++s.pos;
        continue;
      }
    }
    const unsigned char* p = s.buf + s.pos;
    const unsigned char* end = s.buf + s.lim;
    while (p < end) {
      const unsigned char c = *p;
      // An empty line returns kLine with rawLen_ 0; process() then drops it.
      if (c == '\n' || c == '\r') {
        s.pos = static_cast<int>(p - s.buf) + 1;
        if (c == '\r') s.skipLf = true;
        raw_[rawLen_] = '\0';
        ++s.lineNo;
        return Raw::kLine;
      }
      any = true;
      // Characters past kInputReadMax are dropped but flagged in rawLong_, which process() turns
      // into error 234.
      if (rawLen_ < kInputReadMax)
        raw_[rawLen_++] = (c < 32 || c == 127) ? ' ' : static_cast<char>(c);
      else
        rawLong_ = true;
      ++p;
    }
    s.pos = s.lim;
  }
  raw_[rawLen_] = '\0';
  // A last line without a line end still counts as a line; only an empty tail gives kEnd or
  // kError.
  if (!any) return s.failed ? Raw::kError : Raw::kEnd;
  ++s.lineNo;
  return Raw::kLine;
}

void InputReader::report(int code, const char* token, int tokenLen) {
  // The current line is copied into a_.cmd, truncated to fit, so the error line can show it
  // together with the line number.
  const int n = len_ < static_cast<int>(sizeof a_.cmd) - 1 ? len_ : static_cast<int>(sizeof a_.cmd) - 1;
  std::memcpy(a_.cmd, line_, static_cast<size_t>(n));
  a_.cmd[n] = '\0';
  a_.reader.lineNumber = lineNumber();
  char tok[kInputReadMax + 1];
  int t = 0;
  if (token) {
    t = tokenLen < 0 ? static_cast<int>(std::strlen(token)) : tokenLen;
    if (t > kInputReadMax) t = kInputReadMax;
    std::memcpy(tok, token, static_cast<size_t>(t));
  }
  tok[t] = '\0';
  warningOrErrorLine(a_, code, token ? tok : nullptr);
}

void InputReader::printText(const char* s, int n) {
  Area& r = a_.routingArea();
  // quiet is forced to 0 and then restored, so PRINT text and INPUT prompts appear even in quiet
  // output.
  const int16_t savedQuiet = r.out.quiet;
  r.out.quiet = 0;
  writeCharsLine(a_, s, n, kClassPrompt);
  r.out.quiet = savedQuiet;
}

bool InputReader::defineVariable(const char* name, int nameLen, const char* value, int valueLen) {
  if (!name || nameLen <= 0) return false;
  char key[kInputVarName];
  // The key is the name upper-cased and blank-padded to kInputVarName. Longer names are cut, so
  // "ABCDEFGHI" defines ABCDEFGH. An existing name is overwritten. A full table returns false.
  std::memset(key, ' ', sizeof key);
  for (int k = 0; k < nameLen && k < kInputVarName; ++k) key[k] = upperChar(name[k]);
  Variable* v = nullptr;
  for (int i = 0; i < varCount_; ++i)
    if (std::memcmp(vars_[i].name, key, sizeof key) == 0) v = &vars_[i];
  if (!v) {
    if (varCount_ >= kInputVariables) return false;
    v = &vars_[varCount_++];
    std::memcpy(v->name, key, sizeof key);
  }
  if (valueLen < 0) valueLen = 0;
  if (valueLen > kInputVarValue) valueLen = kInputVarValue;
  if (valueLen > 0) std::memcpy(v->value, value, static_cast<size_t>(valueLen));
  v->valueLen = static_cast<int16_t>(valueLen);
  return true;
}

const char* InputReader::variable(const char* name, int nameLen, int* valueLen) const {
  // Unlike defineVariable, a name longer than kInputVarName is not cut here but gives no value.
  if (!name || nameLen <= 0 || nameLen > kInputVarName) return nullptr;
  char key[kInputVarName];
  std::memset(key, ' ', sizeof key);
  for (int k = 0; k < nameLen; ++k) key[k] = upperChar(name[k]);
  for (int i = 0; i < varCount_; ++i)
    if (std::memcmp(vars_[i].name, key, sizeof key) == 0) {
      if (valueLen) *valueLen = vars_[i].valueLen;
      return vars_[i].value;
    }
  return nullptr;
}

// A ".." line: returns 0 when it was a directive, 1 when it is passed on as
// data, -1 on error.
int InputReader::directive(int from) {
  int p = from + 2;
  while (p < len_ && line_[p] == ' ') ++p;
  const char* kw = line_ + p;
  const int kwRoom = len_ - p;
  // Skips the remaining letters of the keyword and then blanks, so "..INCLUDE x" and "..INCLUD x"
  // both reach x.
  auto restFrom = [&](int skip) {
    int q = p + skip;
    while (q < len_ && line_[q] != ' ') ++q;  // the rest of the keyword (INCLUDE, NEWPAGE)
    while (q < len_ && line_[q] == ' ') ++q;
    return q;
  };
  if (startsWithWord(kw, kwRoom, "PRINT")) {
    int q = p + 5;
    // Exactly one blank after PRINT is dropped; the rest, including further blanks, is printed as
    // written.
    if (q < len_ && line_[q] == ' ') ++q;
    printText(line_ + q, len_ - q);
    return 0;
  }
  if (startsWithWord(kw, kwRoom, "NEWPAG")) {
    Area& r = a_.routingArea();
    // A destination outside 0..4 falls back to page settings 1.
    const int dest = r.out.destination >= 0 && r.out.destination < 5 ? r.out.destination : 1;
    pageHeaderLine(a_, r.out.page[dest].lineSize, kClassPrompt);
    return 0;
  }
  if (startsWithWord(kw, kwRoom, "INPUT")) {
    int q = restFrom(5);
    const int nameAt = q;
    while (q < len_ && line_[q] != ' ' && line_[q] != '(') ++q;
    const int nameLen = q - nameAt;
    if (nameLen == 0) return 0;
    while (q < len_ && line_[q] == ' ') ++q;
    // "..INPUT N (5)" shows "Default value 5" and reads a typed line. An empty answer, or no
    // window, keeps 5. Without parentheses, the rest of the line is the value. A missing ')' takes
    // the rest of the line as the default.
    if (q < len_ && line_[q] == '(') {
      const int defAt = q + 1;
      int e = defAt;
      while (e < len_ && line_[e] != ')') ++e;
      std::string shown = "Default value ";
      shown.append(line_ + defAt, static_cast<size_t>(e - defAt));
      printText(shown.c_str(), static_cast<int>(shown.size()));
      std::string answer = a_.window ? a_.window->readTypedLine() : std::string();
      if (answer.empty())
        defineVariable(line_ + nameAt, nameLen, line_ + defAt, e - defAt);
      else
        defineVariable(line_ + nameAt, nameLen, answer.data(), static_cast<int>(answer.size()));
    } else {
      defineVariable(line_ + nameAt, nameLen, line_ + q, len_ - q);
    }
    return 0;
  }
  // The file name follows the keyword, either bare or inside parentheses. Only one include level
  // is allowed, so a nested INCLUD fails with error 233.
  if (startsWithWord(kw, kwRoom, "INCLUD")) {
    int q = restFrom(6);
    int e = len_;
    if (q < e && line_[q] == '(') {
      ++q;
      int c = q;
      while (c < e && line_[c] != ')') ++c;
      e = c;
    }
    while (q < e && line_[q] == ' ') ++q;
    while (e > q && line_[e - 1] == ' ') --e;
    if (depth_ >= 2 || e <= q) {
      code_ = kInputErrInclude;
      report(code_, line_ + q, e - q);
      return -1;
    }
    char given[kFileNameMax + 1];
    const int gn = e - q < kFileNameMax ? e - q : kFileNameMax;
    std::memcpy(given, line_ + q, static_cast<size_t>(gn));
    given[gn] = '\0';
    char path[kFileNameMax + 1] = {};
    const bool named = inputPath(given, false, "lp", path, sizeof path);
    bool opened = named && openSource(1, path);
    // If the name as given does not open and is not absolute, it is tried again relative to the
    // outer file's folder, taken up to its last '/'.
    if (!opened && named && path[0] != '/' && src_[0]) {
      // Relative to the including file's folder.
      const char* outer = src_[0]->name;
      const char* slash = std::strrchr(outer, '/');
      if (slash) {
        char joined[kFileNameMax + 1];
        const int dl = static_cast<int>(slash - outer) + 1;
        const int pl = static_cast<int>(std::strlen(path));
        if (dl + pl <= kFileNameMax) {
          std::memcpy(joined, outer, static_cast<size_t>(dl));
          std::memcpy(joined + dl, path, static_cast<size_t>(pl) + 1);
          opened = openSource(1, joined);
        }
      }
    }
    if (!opened) {
      code_ = kInputErrInclude;
      report(code_, given, gn);
      return -1;
    }
    // From here next() reads the included file until its end, then returns to the outer one.
    depth_ = 2;
    return 0;
  }
  // Any other ".." text is not a directive and goes on as a data line.
  return 1;
}

// Replaces &name. and &name references in line_; 0 or -1 on error.
int InputReader::substitute() {
  if (!std::memchr(line_, '&', static_cast<size_t>(len_))) return 0;
  int out = 0;
  int count = 0;
  int i = 0;
  bool changed = false;
  while (i < len_) {
    const char c = line_[i];
    if (c == '&') {
      int e = i + 1;
      while (e < len_ && e - (i + 1) <= kInputVarName && line_[e] != ' ' && line_[e] != '.' && line_[e] != '&') ++e;
      const int nameLen = e - (i + 1);
      const bool ends = e >= len_ || line_[e] == ' ' || line_[e] == '.';
      if (nameLen >= 1 && nameLen <= kInputVarName && ends) {
        int valueLen = 0;
        const char* value = variable(line_ + i + 1, nameLen, &valueLen);
        if (value) {
          // Values are copied to work_ and never rescanned, so this limit counts references on one
          // line, not nesting.
          if (++count > kInputMaxSubstitutions) {
            code_ = kInputErrTooManySubstitutions;
            report(code_, line_ + i, nameLen + 1);
            return -1;
          }
          if (out + valueLen > kInputReadMax) {
            code_ = kInputErrTooLong;
            report(code_, nullptr, 0);
            return -1;
          }
          std::memcpy(work_ + out, value, static_cast<size_t>(valueLen));
          out += valueLen;
          i = e < len_ && line_[e] == '.' ? e + 1 : e;
          changed = true;
          continue;
        }
        // An unknown name only warns; falling through copies the '&' and then the name characters
        // unchanged.
        report(kInputWarnUnknownVariable, line_ + i, nameLen + 1);
      }
    }
    if (out >= kInputReadMax) {
      code_ = kInputErrTooLong;
      report(code_, nullptr, 0);
      return -1;
    }
    work_[out++] = c;
    ++i;
  }
  // When nothing was replaced, line_ is left as it was and work_ is discarded.
  if (!changed) return 0;
  while (out > 0 && work_[out - 1] == ' ') --out;
  std::memcpy(line_, work_, static_cast<size_t>(out));
  len_ = out;
  line_[len_] = '\0';
  return 0;
}

int InputReader::process() {
  int n = rawLen_;
  while (n > 0 && raw_[n - 1] == ' ') --n;
  const char cc = a_.opt.commentChar;
  // '\0', 1 and blank mean no comment character. In MPS mode only the first four columns are
  // searched, so "*" in column 1 makes a comment line.
  if (cc != '\0' && cc != 1 && cc != ' ') {
    const int limit = mps_ ? (n < 4 ? n : 4) : n;
    const void* hit = std::memchr(raw_, cc, static_cast<size_t>(limit));
    if (hit) {
      int at = static_cast<int>(static_cast<const char*>(hit) - raw_);
      n = at;
      while (n > 0 && raw_[n - 1] == ' ') --n;
      if (n == 0) return 0;  // a comment line
      rawLong_ = false;      // the part after the comment character is gone
    }
  }
  if (n == 0) return 0;
  std::memcpy(line_, raw_, static_cast<size_t>(n));
  len_ = n;
  line_[len_] = '\0';
  // The length check comes after the comment strip, so an over-long trailing comment does not fail
  // the line.
  if (rawLong_) {
    code_ = kInputErrTooLong;
    report(code_, nullptr, 0);
    return -1;
  }
  int first = 0;
  while (first < len_ && line_[first] == ' ') ++first;
  if (first + 1 < len_ && line_[first] == '.' && line_[first + 1] == '.') {
    const int d = directive(first);
    // 0 means the directive was handled and -1 is an error. 1 falls through, so the ".." text is
    // substituted and delivered as data.
    if (d <= 0) return d;
  }
  if (substitute() < 0) return -1;
  // Substitution may grow the line to kInputReadMax characters, one past the data limit.
  if (len_ > kInputLineMax) {
    code_ = kInputErrTooLong;
    report(code_, nullptr, 0);
    return -1;
  }
  if (mps_) {
    // line_ has room for kInputReadMax plus the pad, and len_ keeps the unpadded length.
    for (int k = len_; k < kInputPadColumn; ++k) line_[k] = ' ';
    line_[len_ < kInputPadColumn ? kInputPadColumn : len_] = '\0';
  }
  return 1;
}

LineRead InputReader::next() {
  // The error is sticky: after one, every call returns kError until open() is called again.
  if (code_ != 0) return LineRead::kError;
  while (depth_ > 0) {
    Source& s = *src_[depth_ - 1];
    const Raw r = readPhysical(s);
    if (r != Raw::kLine) {
      // End of an included file returns to the including one.
      if (depth_ > 1) {
        closeSource(depth_ - 1);
        --depth_;
        continue;
      }
      return LineRead::kEnd;
    }
    const int p = process();
    if (p < 0) return LineRead::kError;
    // Comment lines, empty lines and directives are consumed, and the loop reads the next physical
    // line.
    if (p == 0) continue;
    ++delivered_;
    if (a_.routingArea().out.inputListing) writeCharsLine(a_, line_, len_, kClassPrompt);
    return LineRead::kLine;
  }
  return LineRead::kEnd;
}

}  // namespace kz
