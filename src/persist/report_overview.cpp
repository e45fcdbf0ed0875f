// The "Tape contents" overview: one streaming pass over the entries whose
// memory grows with the number of functions and runs, never with the tape.
#include <algorithm>
#include <cstring>
#include <new>

#include "persist/report.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

const char* const kUnattributed = "(unattributed)";

struct BucketPair {
  const char* key;
  uint64_t count;
};

struct FunctionRow {
  const char* function;
  const char* file;
  uint64_t entries;
  uint64_t runs;
  uint64_t first;
  uint64_t last;
  uint32_t lowest;
  uint32_t highest;
};

struct Run {
  uint64_t begin;
  uint64_t end;
  const char* function;
  const char* file;
  uint32_t firstLine;
  uint32_t lastLine;
};

bool sameText(const char* a, const char* b)
{
  if (a == b) return true;
  if (!a || !b) return false;
  return std::strcmp(a, b) == 0;
}

// A null file counts as the empty text in function rows.
const char* orEmpty(const char* s) { return s ? s : ""; }

template <typename T>
void reserve8(GrowableArray<T>& a)
{
  a.reserve(8);
}

// Where one decoded entry was recorded; all null and 0 when it carries no
// location record.
struct EntrySite {
  const char* function;
  const char* file;  // base name
  uint32_t line;
};

struct Overview {
  uint64_t n = 0;        // entries
  uint64_t B = 1;        // buckets
  uint64_t W = 1;        // bucket width
  uint64_t attributed = 0;
  uint64_t runTotal = 0;
  GrowableArray<GrowableArray<BucketPair>*> buckets;
  GrowableArray<FunctionRow> functions;
  GrowableArray<Run> runs;
  bool open = false;  // current is a run still growing
  Run current{};
  bool failed = false;

  ~Overview()
  {
    for (uint64_t i = 0; i < buckets.size; ++i) {
      if (buckets[i]) {
        buckets[i]->~GrowableArray();
        memFree(buckets[i]);
      }
    }
  }
};

template <typename T>
bool append(GrowableArray<T>& a, const T& v)
{
  uint64_t before = a.size;
  if (a.capacity == 0) reserve8(a);
  a.push(v);
  return a.size != before;
}

FunctionRow* findFunctionRow(Overview& ov, const char* function, const char* file)
{
  for (uint64_t i = 0; i < ov.functions.size; ++i)
    if (sameText(ov.functions[i].function, function) &&
        sameText(ov.functions[i].file, orEmpty(file)))
      return &ov.functions[i];
  return nullptr;
}

// min(n, 64) empty buckets of width ceil(n / B); one for an empty tape.
bool makeBuckets(Overview& ov, uint64_t n)
{
  ov.n = n;
  ov.B = n ? (n < 64 ? n : 64) : 1;
  ov.W = n ? (n + ov.B - 1) / ov.B : 1;
  ov.buckets.reserve(ov.B);
  if (ov.buckets.failed) return false;
  for (uint64_t k = 0; k < ov.B; ++k) {
    void* mem = memCalloc(1, sizeof(GrowableArray<BucketPair>));
    if (!mem) {
      abortRecording();
      return false;
    }
    ov.buckets.push(new (mem) GrowableArray<BucketPair>());
  }
  return true;
}

void countInBucket(Overview& ov, uint64_t e, const EntrySite& site)
{
  GrowableArray<BucketPair>& bucket = *ov.buckets[e / ov.W < ov.B - 1 ? e / ov.W : ov.B - 1];
  const char* key = site.function ? site.function : kUnattributed;
  for (uint64_t i = 0; i < bucket.size; ++i) {
    if (sameText(bucket[i].key, key)) {
      ++bucket[i].count;
      return;
    }
  }
  if (!append(bucket, BucketPair{key, 1})) ov.failed = true;
}

// Only entries whose location names a function have a row.
void countInFunctionRow(Overview& ov, uint64_t e, const EntrySite& site)
{
  if (!site.function) return;
  FunctionRow* row = findFunctionRow(ov, site.function, site.file);
  if (!row) {
    if (!append(ov.functions, FunctionRow{site.function, orEmpty(site.file), 0, 0, e, e,
                                          site.line, site.line})) {
      ov.failed = true;
      return;
    }
    row = &ov.functions.back();
  }
  ++row->entries;
  row->last = e;
  if (site.line) {
    if (row->lowest == 0 || site.line < row->lowest) row->lowest = site.line;
    if (site.line > row->highest) row->highest = site.line;
  }
}

void extendRuns(Overview& ov, uint64_t e, const EntrySite& site)
{
  Run& run = ov.current;
  if (ov.open && sameText(run.function, site.function) && sameText(run.file, site.file)) {
    run.end = e + 1;
    if (site.line) run.lastLine = site.line;
    return;
  }
  if (ov.open && !append(ov.runs, run)) ov.failed = true;
  run = Run{e, e + 1, site.function, site.file, site.line, site.line};
  ov.open = true;
  ++ov.runTotal;
}

// The one pass over the entries; an entry that does not decode is skipped.
void tallyEntries(Tape* tape, Overview& ov)
{
  for (uint64_t e = 0; e < ov.n && !ov.failed; ++e) {
    CVORXNG_TapeEntryInfo info;
    if (!CVORXNG_Ctl_TapeGetEntry(toHandle(tape), e, &info)) continue;
    EntrySite site{nullptr, nullptr, 0};
    if (const SourceLocation* loc = info.source) {
      ++ov.attributed;
      site = EntrySite{loc->function, reportBaseName(loc->file), loc->line};
    }
    countInBucket(ov, e, site);
    countInFunctionRow(ov, e, site);
    if (ov.failed) break;
    extendRuns(ov, e, site);
  }
  if (ov.open && !append(ov.runs, ov.current)) ov.failed = true;
}

void countFunctionRuns(Overview& ov)
{
  for (uint64_t r = 0; r < ov.runs.size; ++r) {
    const Run& run = ov.runs[r];
    if (!run.function) continue;
    if (FunctionRow* row = findFunctionRow(ov, run.function, run.file)) ++row->runs;
  }
}

// By entries, most first; ties by the first entry.
void sortFunctionRows(Overview& ov)
{
  std::sort(ov.functions.data, ov.functions.data + ov.functions.size,
            [](const FunctionRow& a, const FunctionRow& c) {
              if (a.entries != c.entries) return a.entries > c.entries;
              return a.first < c.first;
            });
}

void writeHeading(ReportBuffer* b, const char* title, const Overview& ov)
{
  char g1[32], g2[32], g3[32];
  reportWrite(b, "# ", 2);
  reportAppend(b, title ? title : "Tape contents");
  reportWrite(b, "\n\n", 2);
  formatGrouped(g1, ov.n);
  formatGrouped(g2, ov.attributed);
  formatGrouped(g3, ov.runTotal);
  reportAppendf(b,
                "%s tape entries, %s attributed to a source location (%.1f%%), in %s run(s) over "
                "%llu function(s).\n\n",
                g1, g2, ov.n ? double(ov.attributed) * 100.0 / double(ov.n) : 0.0, g3,
                static_cast<unsigned long long>(ov.functions.size));
  reportAppend(b,
               "A *run* is a maximal stretch of consecutive entries recorded by one\nfunction. "
               "Ranges below are half-open `[begin, end)` in entry index \xE2\x80\x94\nthe same "
               "coordinates the range report (CVORXNG_Report_Range) takes.\n\n");
}

void writeFunctionTable(ReportBuffer* b, const Overview& ov)
{
  char g1[32], g2[32], g3[32], g4[32];
  reportAppend(b, "## 1. Functions, by share of the tape\n\n");
  reportAppend(b,
               "| function | file | entries | share | runs | first entry | last entry | lines |\n"
               "|---|---|---:|---:|---:|---:|---:|---|\n");
  for (uint64_t i = 0; i < ov.functions.size; ++i) {
    const FunctionRow& r = ov.functions[i];
    formatGrouped(g1, r.entries);
    formatGrouped(g2, r.runs);
    formatGrouped(g3, r.first);
    formatGrouped(g4, r.last);
    reportAppendf(b, "| `%s` | `%s` | %s | %.1f%% | %s | %s | %s | %u-%u |\n", r.function, r.file,
                  g1, double(r.entries) * 100.0 / double(ov.n), g2, g3, g4, r.lowest, r.highest);
  }
}

// One row of the shape table: the bucket's dominant key (the first of the
// largest count) and its share as a bar of twelve.
void writeShapeRow(ReportBuffer* b, const GrowableArray<BucketPair>& bucket, uint64_t begin,
                   uint64_t end)
{
  char g1[32], g2[32];
  const char* dominant = "";
  uint64_t best = 0;
  for (uint64_t i = 0; i < bucket.size; ++i) {
    if (bucket[i].count > best) {
      best = bucket[i].count;
      dominant = bucket[i].key;
    }
  }
  double share = double(best) / double(end - begin);
  unsigned m = unsigned(share * 12 + 0.5);
  char bar[13];
  for (unsigned i = 0; i < 12; ++i) bar[i] = i < m ? '#' : '.';
  bar[12] = 0;
  formatGrouped(g1, begin);
  formatGrouped(g2, end);
  reportAppendf(b, "| `[%s, %s)` | `%s` | `%s` %3.0f%% | %llu |\n", g1, g2, dominant, bar,
                share * 100.0, static_cast<unsigned long long>(bucket.size));
}

void writeShapeTable(ReportBuffer* b, const Overview& ov)
{
  reportAppend(b, "\n## 2. Shape of the tape\n\n");
  reportAppend(b,
               "The entry range cut into equal buckets; each names the function that\nowns the "
               "most entries in it. Constant size however long the tape is \xE2\x80\x94\nread it "
               "for structure (phases, loops, where a function's work sits),\nnot for exact "
               "counts.\n\n");
  reportAppend(b, "| range | dominant function | share | distinct |\n|---|---|---|---:|\n");
  for (uint64_t k = 0; k < ov.B && k * ov.W < ov.n; ++k) {
    uint64_t begin = k * ov.W;
    uint64_t end = begin + ov.W < ov.n ? begin + ov.W : ov.n;
    writeShapeRow(b, *ov.buckets[k], begin, end);
  }
}

// Runs are listed in tape order while they hold entries, at most 400.
constexpr uint64_t kListedRuns = 400;

void writeUnlistedRuns(ReportBuffer* b, const Overview& ov)
{
  char g1[32], g2[32];
  uint64_t listed = 0, unlisted = 0, unlistedEntries = 0;
  for (uint64_t r = 0; r < ov.runs.size; ++r) {
    const Run& run = ov.runs[r];
    if (run.end > run.begin && listed < kListedRuns) {
      ++listed;
    } else {
      ++unlisted;
      unlistedEntries += run.end - run.begin;
    }
  }
  if (!unlisted) return;
  formatGrouped(g1, unlisted);
  formatGrouped(g2, unlistedEntries);
  reportAppendf(b,
                "**%s run(s) holding %s entries are not listed** (below the size threshold, or "
                "past the listing cap). They are still in the tape and still inside the ranges "
                "above \xE2\x80\x94 this table is a drill-down menu, not an inventory.\n\n",
                g1, g2);
}

void writeSectionsTable(ReportBuffer* b, const Overview& ov)
{
  char g1[32], g2[32], g3[32];
  reportAppend(b, "\n## 3. Sections\n\n");
  writeUnlistedRuns(b, ov);
  reportAppend(b, "| # | range | entries | function | file | lines |\n|---:|---|---:|---|---|---|\n");
  uint64_t listed = 0;
  for (uint64_t r = 0; r < ov.runs.size && listed < kListedRuns; ++r) {
    const Run& run = ov.runs[r];
    if (run.end <= run.begin) continue;
    formatGrouped(g1, run.begin);
    formatGrouped(g2, run.end);
    formatGrouped(g3, run.end - run.begin);
    reportAppendf(b, "| %llu | `[%s, %s)` | %s | `%s` | `%s` | %u-%u |\n",
                  static_cast<unsigned long long>(listed), g1, g2, g3,
                  run.function ? run.function : kUnattributed, orEmpty(run.file), run.firstLine,
                  run.lastLine);
    ++listed;
  }
}

void writeClosingNotes(ReportBuffer* b)
{
  reportAppend(b, "\n## How to look at one of these\n\n");
  reportAppend(b,
               "Ask for a report on the range, in the same `[begin, end)` coordinates:\nset `kind "
               "= CVORXNG_Report_Range` with `range_begin`/`range_end` in\nCVORXNG_ReportOptions "
               "(C++: `vorxNG::tapeReport` with a ReportSpec), and\npass the same marks.\n\n");
  reportAppend(b,
               "The range report is the ordinary report restricted to those entries:\nsame "
               "constants, same per-line trip counts, same source extracts, same\nfolded algebra "
               "\xE2\x80\x94 over that slice alone. Operands produced OUTSIDE the\nrange are "
               "reported as inbound values rather than followed.\n\n");
  reportAppend(b,
               "Its MEMORY is proportional to the range, which is what makes it possible\non a "
               "tape too large to report whole. Its TIME is not: classifying those\ninbound "
               "values needs one decode pass over the entries before the range.\nSo a range at "
               "the end of a very long tape is cheap in memory and not in\ntime \xE2\x80\x94 "
               "worth knowing before asking for a hundred of them in a loop.\n");
}

}  // namespace

bool writeTapeOverview(Tape* tape, const char* title, ReportBuffer* b)
{
  Overview ov;
  if (!makeBuckets(ov, tape->entryCount())) return false;
  tallyEntries(tape, ov);
  if (ov.failed) return false;
  countFunctionRuns(ov);
  sortFunctionRows(ov);
  writeHeading(b, title, ov);
  writeFunctionTable(b, ov);
  writeShapeTable(b, ov);
  writeSectionsTable(b, ov);
  writeClosingNotes(b);
  return !b->failed;
}

}  // namespace vorxNG
