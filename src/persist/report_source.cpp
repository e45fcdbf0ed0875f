// The closing sections of the full and range report: the recording call
// structure, the source the tape cites, and what the report cannot show;
// with the cache through which every section reads source files.
//
// Source paths come from the tape, which may have been loaded from a stream
// the caller did not write: files are opened read-only with open(2), never
// through a shell, only regular files are read, and a file larger than
// kMaxSourceBytes counts as unreadable.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "persist/report.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

using ull = unsigned long long;

constexpr uint64_t kMaxSourceBytes = uint64_t(64) << 20;

void freeSourceFile(ReportSourceFile& f)
{
  memFree(f.path);
  memFree(f.contents);
  memFree(f.lineStarts);
  memFree(f.lineLengths);
}

// Reads a regular file of at most kMaxSourceBytes whole; null when it cannot.
char* readWholeFile(const char* path, uint64_t* size)
{
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  char* data = nullptr;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1 &&
      uint64_t(st.st_size) <= kMaxSourceBytes) {
    uint64_t want = uint64_t(st.st_size);
    data = static_cast<char*>(memAlloc(want + 1));
    uint64_t got = 0;
    while (data && got < want) {
      ssize_t k = ::read(fd, data + got, want - got);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      got += uint64_t(k);
    }
    if (data && got != want) {
      memFree(data);
      data = nullptr;
    }
    if (data) {
      data[want] = 0;
      *size = want;
    }
  }
  ::close(fd);
  return data;
}

bool indexLines(ReportSourceFile& f, uint64_t size)
{
  GrowableArray<uint32_t> starts, lengths;
  uint64_t lineStart = 0;
  for (uint64_t i = 0; i <= size; ++i) {
    bool last = i == size;
    if (!last && f.contents[i] != '\n') continue;
    if (last && i == lineStart) break;
    uint64_t len = i - lineStart;
    if (!last && len && f.contents[i - 1] == '\r') --len;
    starts.push(uint32_t(lineStart));
    lengths.push(uint32_t(len));
    lineStart = i + 1;
  }
  if (starts.failed || lengths.failed || starts.size == 0) return false;
  f.lineCount = starts.size;
  f.lineStarts = starts.data;
  f.lineLengths = lengths.data;
  starts.data = nullptr;
  lengths.data = nullptr;
  return true;
}

}  // namespace

ReportSourceCache::~ReportSourceCache()
{
  for (uint64_t i = 0; i < files.size; ++i) freeSourceFile(files[i]);
}

const ReportSourceFile* readSourceExtract(ReportSourceCache* cache, const char* path)
{
  if (!path || !cache->enabled || cache->failed) return nullptr;
  for (uint64_t i = 0; i < cache->files.size; ++i) {
    const ReportSourceFile& f = cache->files[i];
    if (std::strcmp(f.path, path) == 0) return f.readable ? &f : nullptr;
  }
  ReportSourceFile f;
  std::memset(&f, 0, sizeof f);
  uint64_t length = std::strlen(path);
  f.path = static_cast<char*>(memAlloc(length + 1));
  if (!f.path) {
    abortRecording();
    cache->failed = 1;
    return nullptr;
  }
  std::memcpy(f.path, path, length + 1);
  uint64_t size = 0;
  f.contents = readWholeFile(path, &size);
  if (f.contents && indexLines(f, size)) f.readable = 1;
  uint64_t before = cache->files.size;
  if (cache->files.capacity == 0) cache->files.reserve(8);
  cache->files.push(f);
  if (cache->files.size == before) {
    freeSourceFile(f);
    cache->failed = 1;
    return nullptr;
  }
  return f.readable ? &cache->files.back() : nullptr;
}

bool sourceLine(const ReportSourceFile* f, uint64_t k, const char** text, uint32_t* length)
{
  if (!f || k == 0 || k > f->lineCount) return false;
  *text = f->contents + f->lineStarts[k - 1];
  *length = f->lineLengths[k - 1];
  return true;
}

namespace {

// ---------------------------------------------------------------------------
// Section 5: who recorded what
// ---------------------------------------------------------------------------

struct CallRow {
  const char* function;
  const char* file;
  uint64_t entries;
  const char* via[6];
  uint32_t viaCount;
  uint8_t overflow;
};

bool textEq(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool writeCallStructure(ReportContext* ctx)
{
  ReportBuffer* b = ctx->buf;
  reportAppend(b, "## 5. Recording call structure\n\n");
  reportAppend(b,
               "Which function recorded how many operations, from the attribution on\neach entry. "
               "`via` is the immediate (inlined) caller the plugin\nrecorded, i.e. the recording "
               "helper the operator used.\n\n");
  reportAppend(b, "| function | entries | source file | via |\n|---|---|---|---|\n");
  GrowableArray<CallRow> rows;
  for (uint64_t i = 0; i < ctx->rows.size; ++i) {
    const SourceLocation* loc = ctx->rows[i].entry.source;
    const char* function = loc && loc->function ? loc->function : "(unattributed)";
    const char* file = loc && loc->file ? reportBaseName(loc->file) : "-";
    CallRow* row = nullptr;
    for (uint64_t k = 0; k < rows.size; ++k) {
      if (textEq(rows[k].function, function) && textEq(rows[k].file, file)) {
        row = &rows[k];
        break;
      }
    }
    if (!row) {
      CallRow fresh;
      std::memset(&fresh, 0, sizeof fresh);
      fresh.function = function;
      fresh.file = file;
      rows.push(fresh);
      if (rows.failed) return false;
      row = &rows.back();
    }
    ++row->entries;
    const char* via = loc ? loc->detail6 : nullptr;
    if (!via) continue;
    bool known = false;
    for (uint32_t k = 0; k < row->viaCount; ++k) known |= textEq(row->via[k], via);
    if (known) continue;
    if (row->viaCount < 6)
      row->via[row->viaCount++] = via;
    else
      row->overflow = 1;
  }
  for (uint64_t k = 0; k < rows.size; ++k) {
    const CallRow& r = rows[k];
    reportAppendf(b, "| `%s` | %llu | %s | ", r.function, ull(r.entries), r.file);
    for (uint32_t v = 0; v < r.viaCount; ++v) reportAppendf(b, v ? ", `%s`" : "`%s`", r.via[v]);
    if (r.viaCount == 0) reportWrite(b, "-", 1);
    if (r.overflow) reportAppend(b, ", ...");
    reportAppend(b, " |\n");
  }
  reportWrite(b, "\n", 1);
  return true;
}

// ---------------------------------------------------------------------------
// Source extracts
// ---------------------------------------------------------------------------

struct LineRange {
  uint64_t first;
  uint64_t last;
};

bool isKeyword(const char* w, uint64_t n)
{
  static const char* const keywords[] = {"if",    "do",     "for",    "try",      "else",
                                         "enum",  "while",  "catch",  "class",    "switch",
                                         "struct", "namespace"};
  for (const char* k : keywords)
    if (std::strlen(k) == n && std::memcmp(k, w, n) == 0) return true;
  return false;
}

bool opensBlock(const char* line, uint32_t len)
{
  if (!std::memchr(line, ')', len)) return true;
  uint32_t s = 0;
  while (s < len && (line[s] == ' ' || line[s] == '\t')) ++s;
  uint32_t e = s;
  while (e < len && isWordChar(line[e])) ++e;
  return isKeyword(line + s, e - s);
}

LineRange windowAround(uint64_t L, uint64_t count)
{
  uint64_t lo = (L > 4 ? L : 4) - 3;
  uint64_t hi = L + 3 < count ? L + 3 : count;
  return LineRange{lo, hi};
}

// The whole enclosing function of a cited line of a long file, or the
// window of three lines either side.
LineRange rangeOfCitedLine(const ReportSourceFile* f, uint64_t L)
{
  const uint64_t count = f->lineCount;
  if (L == 0 || L > count) return windowAround(L, count);
  uint64_t header = 0;
  int64_t depth = 0;
  uint32_t blocks = 0;
  for (uint64_t h = L; h >= 1 && !header; --h) {
    const char* line = nullptr;
    uint32_t len = 0;
    sourceLine(f, h, &line, &len);
    for (uint32_t i = len; i-- > 0;) {
      if (line[i] == '}') {
        ++depth;
      } else if (line[i] == '{') {
        if (depth > 0) {
          --depth;
          continue;
        }
        if (opensBlock(line, len)) {
          if (++blocks >= 8) return windowAround(L, count);
          depth = 0;
        } else {
          header = h;
        }
        break;
      }
    }
  }
  if (!header) return windowAround(L, count);
  int64_t balance = 0;
  for (uint64_t c = header; c <= count; ++c) {
    const char* line = nullptr;
    uint32_t len = 0;
    sourceLine(f, c, &line, &len);
    for (uint32_t i = 0; i < len; ++i) {
      if (line[i] == '{') ++balance;
      if (line[i] == '}') --balance;
    }
    if (balance <= 0) {
      if (c - header <= 199) return LineRange{header, c};
      return windowAround(L, count);
    }
  }
  return windowAround(L, count);
}

bool cited(const GrowableArray<uint32_t>& lines, uint64_t k)
{
  return std::binary_search(lines.data, lines.data + lines.size, uint32_t(k));
}

// Sites recorded from Python are fenced and described as Python: every site
// of a tape its client reports as recorded from Python, else the sites of
// Python files (a stream loaded without that word).
bool isPythonSource(const ReportContext* ctx, const char* path)
{
  if (ctx->python) return true;
  size_t n = std::strlen(path);
  return n >= 3 && std::strcmp(path + n - 3, ".py") == 0;
}

bool allSitesPython(const ReportContext* ctx)
{
  if (ctx->python) return true;
  if (ctx->files.size == 0) return false;
  for (uint64_t i = 0; i < ctx->files.size; ++i)
    if (!isPythonSource(ctx, ctx->files[i].path)) return false;
  return true;
}

bool writeSource(ReportContext* ctx)
{
  ReportBuffer* b = ctx->buf;
  if (ctx->math) {
    reportAppend(b, "## 5. The model, as source\n\n");
    reportAppend(b,
                 "WHOLE FUNCTIONS, including the branches this recording did not\ntake. One tape "
                 "is one path; the source is the model. `>` marks a\nline that recorded at least "
                 "one operation on THIS path.\n\n");
  } else {
    reportAppend(b, "## 6. Source\n\n");
  }
  reportAppendf(b,
                "Every source range the tape cites, extracted once and merged. `>`\nmarks a line "
                "that recorded at least one operation. Ranges carry %u lines\nof context; ranges "
                "closer than %u lines are merged.\n\n",
                3u, 6u);
  uint64_t budget = 0;
  GrowableArray<LineRange> ranges;
  for (uint64_t fi = 0; fi < ctx->files.size && !ctx->abort; ++fi) {
    const ReportFileRecord& rec = ctx->files[fi];
    const ReportSourceFile* f = readSourceExtract(&ctx->cache, rec.path);
    if (ctx->cache.failed) return false;
    if (!f) {
      reportAppendf(b, "### `%s`\n\n_not readable at report time_\n\n", rec.path);
      continue;
    }
    ranges.size = 0;
    const char* description;
    if (f->lineCount <= 1500) {
      ranges.push(LineRange{1, f->lineCount});
      description =
          "WHOLE FILE shown (including code no recording executed \xE2\x80\x94 that code is "
          "still part of the model)";
    } else {
      for (uint64_t i = 0; i < rec.lines->size; ++i) {
        LineRange r = rangeOfCitedLine(f, (*rec.lines)[i]);
        bool merged = false;
        for (uint64_t k = 0; k < ranges.size; ++k) {
          LineRange& s = ranges[k];
          if (r.first <= s.last + 6 && s.first <= r.last + 6) {
            s.first = r.first < s.first ? r.first : s.first;
            s.last = r.last > s.last ? r.last : s.last;
            merged = true;
            break;
          }
        }
        if (!merged) ranges.push(r);
      }
      std::sort(ranges.data, ranges.data + ranges.size,
                [](const LineRange& a, const LineRange& c) { return a.first < c.first; });
      description = "shown as whole enclosing functions";
    }
    if (ranges.failed) return false;
    reportAppendf(b, "### `%s`\n\n%llu cited line(s); %s.\n\n", rec.path, ull(rec.lines->size),
                  description);
    for (uint64_t k = 0; k < ranges.size; ++k) {
      reportAppend(b, isPythonSource(ctx, rec.path) ? "```python\n" : "```cpp\n");
      uint64_t last = ranges[k].last < f->lineCount ? ranges[k].last : f->lineCount;
      for (uint64_t line = ranges[k].first; line <= last; ++line) {
        const char* text;
        uint32_t len;
        if (!sourceLine(f, line, &text, &len)) continue;
        reportAppendf(b, "%c%5u | ", cited(*rec.lines, line) ? '>' : ' ', unsigned(line));
        reportWrite(b, text, len);
        reportWrite(b, "\n", 1);
        budget += 10 + len;
      }
      reportAppend(b, "```\n\n");
      if (budget > 900000) {
        reportAppend(b, "_source budget exhausted \xE2\x80\x94 remaining ranges omitted_\n\n");
        return true;
      }
    }
  }
  return true;
}

void writeLimits(ReportContext* ctx)
{
  ReportBuffer* b = ctx->buf;
  reportAppend(b, ctx->math ? "## 6. Limits of this report\n\n" : "## 7. Limits of this report\n\n");
  if (ctx->attributed == ctx->count())
    reportAppend(b, "* Every tape entry carries source attribution.\n");
  else
    reportAppendf(b,
                  "* **%llu of %llu entries carry NO source attribution.**\n  Either they were "
                  "recorded by compiled code outside an instrumented\n  translation unit, or the "
                  "recording did not opt into\n  `CVORXNG_RecOpt_SourceTracing = 1` (attribution "
                  "is dropped at record\n  time then). They are on the tape and in the dependency "
                  "analysis \xE2\x80\x94\n  they are not missing from the model, only from the "
                  "source listing.\n",
                  ull(ctx->count() - ctx->attributed), ull(ctx->count()));
  const GrowableArray<CVORXNG_PassiveWarning>& w = ctx->tape->passiveWarnings;
  if (w.size) {
    uint64_t conversions = 0;
    for (uint64_t i = 0; i < w.size; ++i) conversions += w[i].count;
    reportAppendf(b,
                  "* **%llu active-to-passive conversion(s) at %llu distinct SITE(S).** Each froze "
                  "a value\n  or a branch direction at RECORD time. The dependency graph above\n  "
                  "is the graph as recorded; a frozen branch can make it wrong at\n  other "
                  "inputs.\n",
                  ull(conversions), ull(w.size));
    for (uint64_t i = 0; i < w.size; ++i)
      reportAppendf(b, "  * `%s:%llu` kind=%d count=%llu\n", w[i].file ? w[i].file : "<unknown>",
                    ull(w[i].line), int(w[i].kind), ull(w[i].count));
  } else {
    reportAppend(b,
                 "* Zero active-to-passive conversions at zero sites: no derivative was\n  lost "
                 "and no branch was frozen during recording.\n");
  }
  reportAppend(b,
               "* The tape is ONE recorded path. Control flow that did not execute at\n  record "
               "time is absent by construction.\n");
  if (allSitesPython(ctx))
    reportAppend(b,
                 "* Names come from the `inputs=` and `outputs=` maps given to the report;\n  the "
                 "Python frames of a traced recording give each entry its file,\n  line and "
                 "function, not names. A value never named appears as\n  `t<entry>`; that is a "
                 "naming gap, not a gap in the computation.\n");
  else
    reportAppend(b,
                 "* Names come from DWARF via the LLVM debug-info plugin. A value whose\n  "
                 "consumers never named it appears as `t<entry>`; that is a naming gap,\n  not a "
                 "gap in the computation.\n");
  if (ctx->rows.failed || b->failed) ctx->abort = true;
}

}  // namespace

void writeReportTail(ReportContext* ctx)
{
  if (!ctx->math && !writeCallStructure(ctx)) {
    ctx->abort = true;
    return;
  }
  if (ctx->source && !writeSource(ctx)) {
    ctx->abort = true;
    return;
  }
  writeLimits(ctx);
}

}  // namespace vorxNG
