// The first sections of the full and range report: heading, summary,
// variables (or what the trace pins), hard-coded parameters, dependencies,
// and the computation itself as folded formulas and as recorded operations.
#include <algorithm>
#include <cstring>
#include <new>

#include "persist/report.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

using ull = unsigned long long;


const char* markName(const CVORXNG_ReportMark& m) { return m.name ? m.name : "?"; }

// Census and cited files of the range.
bool collectFiles(ReportContext* ctx, uint64_t* census)
{
  for (uint64_t i = 0; i < ctx->rows.size; ++i) {
    const CVORXNG_TapeEntryInfo& e = ctx->rows[i].entry;
    ++census[e.opcode];
    const SourceLocation* loc = e.source;
    if (!loc || !loc->file) continue;
    ReportFileRecord* rec = nullptr;
    for (uint64_t f = 0; f < ctx->files.size; ++f) {
      if (std::strcmp(ctx->files[f].path, loc->file) == 0) {
        rec = &ctx->files[f];
        break;
      }
    }
    if (!rec) {
      void* mem = memCalloc(1, sizeof(GrowableArray<uint32_t>));
      if (!mem) {
        abortRecording();
        return false;
      }
      uint64_t before = ctx->files.size;
      ctx->files.push(ReportFileRecord{loc->file, new (mem) GrowableArray<uint32_t>()});
      if (ctx->files.size == before) {
        memFree(mem);
        return false;
      }
      rec = &ctx->files.back();
    }
    rec->lines->push(loc->line);
    if (rec->lines->failed) return false;
  }
  for (uint64_t f = 0; f < ctx->files.size; ++f) {
    GrowableArray<uint32_t>& lines = *ctx->files[f].lines;
    std::sort(lines.data, lines.data + lines.size);
    lines.size = uint64_t(std::unique(lines.data, lines.data + lines.size) - lines.data);
  }
  return true;
}

void writeBanner(ReportContext* ctx)
{
  ReportBuffer* b = ctx->buf;
  reportAppendf(b,
                "> **THIS IS A RANGE REPORT.** It covers entries `[%llu, %llu)` of a %llu-entry "
                "tape \xE2\x80\x94 %llu entries, %.1f%% of it. Everything below describes THAT\n> "
                "SLICE, not the model as a whole.\n>\n",
                ull(ctx->begin), ull(ctx->end), ull(ctx->n), ull(ctx->count()),
                ctx->n ? double(ctx->count()) * 100.0 / double(ctx->n) : 0.0);
  uint64_t inbound = 0;
  for (uint64_t i = 0; i < ctx->rows.size; ++i) {
    const ReportEntryRow& r = ctx->rows[i];
    for (int side = 0; side < 2; ++side) {
      if (r.entry.operandCount == 0 || (side == 1 && !entryHasB(r.entry))) break;
      uint64_t w = side ? r.entry.b : r.entry.a;
      int64_t p = side ? r.producerB : r.producerA;
      if (!isVariableWord(w) || ctx->inRange(p)) continue;
      const GrowableArray<uint8_t>& seen = ctx->earlier[w & 15];
      if ((w >> 4) < seen.size && seen[w >> 4]) ++inbound;
    }
  }
  if (inbound)
    reportAppendf(b,
                  "> %llu operand(s) here were produced EARLIER on the tape and are\n> shown as "
                  "inbound values rather than followed to their source, so a\n> formula below may "
                  "bottom out in a value this document does not\n> derive. (Marked inputs are not "
                  "counted \xE2\x80\x94 they have no producer\n> anywhere, and are leaves in the "
                  "whole-tape report too.)\n\n",
                  ull(inbound));
  else
    reportAppend(b,
                 "> No operand here depends on an entry outside the range, so this slice\n> is "
                 "self-contained: every value it uses is either a marked input, a\n> constant, or "
                 "computed within the range.\n\n");
}

void writeSummary(ReportContext* ctx, const uint64_t* census)
{
  ReportBuffer* b = ctx->buf;
  const CVORXNG_ReportOptions& o = ctx->options;
  reportAppend(b, "## 1. Summary\n\n| | |\n|---|---|\n");
  if (ctx->range)
    reportAppendf(b, "| tape entries | %llu of %llu (this report covers [%llu, %llu)) |\n",
                  ull(ctx->count()), ull(ctx->n), ull(ctx->begin), ull(ctx->end));
  else
    reportAppendf(b, "| tape entries | %llu |\n", ull(ctx->n));
  reportAppendf(b, "| entries with source attribution | %llu / %llu", ull(ctx->attributed),
                ull(ctx->count()));
  if (ctx->count()) reportAppendf(b, "  (%llu%%)", ull(ctx->attributed * 100 / ctx->count()));
  reportAppend(b, " |\n");
  uint64_t lines = 0;
  for (uint64_t f = 0; f < ctx->files.size; ++f) lines += ctx->files[f].lines->size;
  reportAppendf(b, "| marked inputs | %llu |\n", ull(o.input_mark_count));
  reportAppendf(b, "| marked outputs | %llu |\n", ull(o.output_mark_count));
  reportAppendf(b, "| distinct source files | %llu |\n", ull(ctx->files.size));
  reportAppendf(b, "| distinct source lines | %llu |\n", ull(lines));
  reportAppendf(b, "| constants pool | %llu |\n", ull(ctx->poolCount));
  const GrowableArray<CVORXNG_PassiveWarning>& w = ctx->tape->passiveWarnings;
  uint64_t conversions = 0;
  for (uint64_t i = 0; i < w.size; ++i) conversions += w[i].count;
  reportAppendf(b, "| active-to-passive SITES | %llu%s |\n", ull(w.size),
                w.size ? "  **non-zero \xE2\x80\x94 see the limits section**" : "");
  reportAppendf(b, "| active-to-passive CONVERSIONS (sum over sites) | %llu |\n",
                ull(conversions));
  reportAppend(b, "\n**Operation census.** ");
  bool first = true;
  for (uint32_t op = 0; op < 256; ++op) {
    if (!census[op]) continue;
    if (!first) reportWrite(b, ", ", 2);
    first = false;
    reportAppendf(b, "%s x%llu", opcodeName(op).mnemonic, ull(census[op]));
  }
  reportWrite(b, "\n\n", 2);
}

// Code cell of a source line: blanks folded, bars escaped; "-" when blank
// or unreadable.
void appendCodeCell(ReportContext* ctx, const char* path, uint32_t lineNo)
{
  ReportBuffer* b = ctx->buf;
  const char* line = nullptr;
  uint32_t length = 0;
  const ReportSourceFile* f = ctx->source ? readSourceExtract(&ctx->cache, path) : nullptr;
  if (!f || !sourceLine(f, lineNo, &line, &length)) {
    reportWrite(b, "-", 1);
    return;
  }
  uint32_t s = 0, e = length;
  while (s < e && (line[s] == ' ' || line[s] == '\t')) ++s;
  while (e > s && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
  if (s == e) {
    reportWrite(b, "-", 1);
    return;
  }
  reportWrite(b, "`", 1);
  bool blank = false;
  for (uint32_t i = s; i < e; ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank) reportWrite(b, " ", 1);
    blank = false;
    if (c == '|') reportWrite(b, "\\", 1);
    reportWrite(b, &c, 1);
  }
  reportWrite(b, "`", 1);
}

struct LineRow {
  const char* base;
  uint32_t line;
  const char* function;
  const char* path;
  uint64_t count;
};

bool writePins(ReportContext* ctx)
{
  ReportBuffer* b = ctx->buf;
  reportAppend(b, "## 2. What the trace pins\n\n");
  reportAppend(b,
               "The tape does not replace the source; it tells you WHICH of the\nsource's paths "
               "this run took, with which constants, and how many\ntimes each line ran. Read it "
               "as the pin, and the source section as\nthe model.\n\n");
  reportAppend(b, "### 2.1 Constants that entered the computation\n\n");
  reportAppend(b,
               "Read back from the tape's constants pool \xE2\x80\x94 these are the numeric\n"
               "literals the recorded path actually used.\n\n```\n");
  GrowableArray<uint8_t> used;
  used.resize(ctx->poolCount, 0);
  if (used.size != ctx->poolCount) return false;
  for (uint64_t i = 0; i < ctx->rows.size; ++i) {
    const CVORXNG_TapeEntryInfo& e = ctx->rows[i].entry;
    if (e.operandCount != 0 && !isVariableWord(e.a) && (e.a >> 4) < used.size) used[e.a >> 4] = 1;
    if (entryHasB(e) && !isVariableWord(e.b) && (e.b >> 4) < used.size) used[e.b >> 4] = 1;
  }
  uint64_t listed = 0;
  for (uint64_t k = 0; k < used.size; ++k) {
    if (!used[k]) continue;
    appendReportNumber(b, bitsDouble(ctx->pool[k]));
    reportWrite(b, "  ", 2);
    if (++listed % 8 == 0) reportWrite(b, "\n", 1);
  }
  reportAppend(b, "\n```\n\n");

  reportAppend(b, "### 2.2 Source lines that recorded, and how many times\n\n");
  reportAppend(b,
               "A count above 1 is a LOOP TRIP COUNT: the line ran that many times\non this path. "
               "A line in the source section that is absent here did\nnot execute on this "
               "recording.\n\n**Cite the FUNCTION and the CODE, not the line number.** The line\n"
               "numbers here are for your navigation; they move when the file is\nedited, and a "
               "bare \"line 55\" does not even say which file. The\nfunction name and the source "
               "text do not move.\n\n");
  reportAppend(b, "| function | code | file | ran |\n|---|---|---|---:|\n");
  GrowableArray<LineRow> rows;
  for (uint64_t i = 0; i < ctx->rows.size; ++i) {
    const SourceLocation* loc = ctx->rows[i].entry.source;
    if (!loc || !loc->file) continue;
    const char* base = reportBaseName(loc->file);
    LineRow* row = nullptr;
    for (uint64_t k = 0; k < rows.size; ++k) {
      if (rows[k].line == loc->line && std::strcmp(rows[k].base, base) == 0) {
        row = &rows[k];
        break;
      }
    }
    if (!row) {
      rows.push(LineRow{base, loc->line, nullptr, loc->file, 0});
      if (rows.failed) return false;
      row = &rows.back();
    }
    if (!row->function && loc->function) row->function = loc->function;
    ++row->count;
  }
  std::sort(rows.data, rows.data + rows.size, [](const LineRow& a, const LineRow& c) {
    int k = std::strcmp(a.base, c.base);
    return k ? k < 0 : a.line < c.line;
  });
  for (uint64_t k = 0; k < rows.size && !ctx->cache.failed; ++k) {
    const LineRow& r = rows[k];
    reportAppendf(b, "| `%s` | ", r.function ? r.function : "-");
    appendCodeCell(ctx, r.path, r.line);
    reportAppendf(b, " | `%s:%u` | %llu |\n", r.base, r.line, ull(r.count));
  }
  reportWrite(b, "\n", 1);
  return !ctx->cache.failed;
}

bool countSlotReuse(ReportContext* ctx, uint64_t* distinct, uint64_t* reuse)
{
  GrowableArray<uint8_t> seen[16];
  for (uint32_t bank = 0; bank < 16; ++bank) {
    uint64_t slots = ctx->producer[bank].size;
    seen[bank].resize(slots, 0);
    if (seen[bank].size != slots) return false;
  }
  for (uint64_t i = 0; i < ctx->rows.size; ++i) {
    const ReportEntryRow& r = ctx->rows[i];
    if (r.entry.operandCount == 0 || r.pair >= 0) continue;
    GrowableArray<uint8_t>& s = seen[r.entry.result & 15];
    uint64_t k = r.entry.result >> 4;
    if (k >= s.size) {
      ++*distinct;
    } else if (s[k]) {
      ++*reuse;
    } else {
      s[k] = 1;
      ++*distinct;
    }
  }
  return true;
}

void writeVariables(ReportContext* ctx, uint64_t distinct, uint64_t reuse)
{
  ReportBuffer* b = ctx->buf;
  const CVORXNG_ReportOptions& o = ctx->options;
  reportAppend(b, "## 2. Variables\n\n");
  if (reuse)
    reportAppendf(b,
                  "**Tape slot recycling is ACTIVE on this tape**: %llu distinct bank\nslots "
                  "carry %llu results, with %llu slot reuse event(s). A released slot\ngoes on "
                  "the free list and the next allocation takes it \xE2\x80\x94 and release is\nnot "
                  "only scope exit: `a = c + b;` releases `a`'s previous slot at the\nassignment. "
                  "So a bank slot such as `RD#7` names SEVERAL unrelated\nvalues over this tape's "
                  "life and is NOT a variable identity.\n\nRecord with "
                  "`CVORXNG_RecOpt_DisableSlotRecycling = 1` to give every\nvalue its own slot "
                  "(costs memory: bank population becomes\nvalues-ever-created rather than "
                  "peak-live).\n\n",
                  ull(distinct), ull(ctx->count()), ull(reuse));
  else
    reportAppendf(b,
                  "**Tape slot recycling left no reuse on this tape** (recorded with\n"
                  "`CVORXNG_RecOpt_DisableSlotRecycling`, or simply never recycled):\n%llu "
                  "distinct bank slots for %llu results, zero reuse. Every value has\nits own slot "
                  "here, so a varIdx IS a stable variable identity on this\ntape.\n\n",
                  ull(distinct), ull(ctx->count()));
  reportAppendf(b,
                "**Name corroboration.** A name taken from a consuming operation is an\n"
                "assumption, and source that REASSIGNS a variable breaks it. Every name\nbelow "
                "was therefore checked against the source line that produced the\nvalue, and "
                "dropped where the source does not carry it: **%llu kept, %llu\ndropped as "
                "uncorroborated, %llu unchecked** (no readable source line).\n\n",
                ull(ctx->namesKept), ull(ctx->namesDropped), ull(ctx->namesUnchecked));
  reportAppend(b,
               "Either way this report names temporaries `t<entry>` after the entry that\n"
               "produced them, which is unique by construction and does not depend on\nwhich "
               "recycling rule was in force.\n\n");
  if (ctx->valuesGiven)
    reportAppend(b,
                 "### Inputs\n\n| name | varIdx (bank) | value at recording | role |\n"
                 "|---|---|---|---|\n");
  else
    reportAppend(b, "### Inputs\n\n| name | varIdx (bank) | role |\n|---|---|---|\n");
  for (uint64_t m = 0; m < o.input_mark_count; ++m) {
    reportAppendf(b, "| `%s` | ", markName(o.input_marks[m]));
    appendSlotWord(b, o.input_marks[m].var_idx);
    reportWrite(b, " | ", 3);
    if (ctx->valuesGiven) {
      if (m < ctx->valueCount) {
        reportWrite(b, "`", 1);
        appendReportNumber(b, ctx->values[m]);
        reportWrite(b, "` | ", 4);
      } else {
        reportAppend(b, "_(not supplied)_ | ");
      }
    }
    reportAppend(b, "differentiable input |\n");
  }
  reportAppend(b, "\n### Outputs\n\n| name | varIdx (bank) | produced at |\n|---|---|---|\n");
  for (uint64_t m = 0; m < o.output_mark_count; ++m) {
    reportAppendf(b, "| `%s` | ", markName(o.output_marks[m]));
    appendSlotWord(b, o.output_marks[m].var_idx);
    reportWrite(b, " | ", 3);
    int64_t p = ctx->producerOf(o.output_marks[m].var_idx);
    if (ctx->inRange(p)) {
      reportAppendf(b, "entry %llu, ", ull(p));
      appendLocationText(ctx->row(uint64_t(p)).entry.source, b);
    } else {
      reportAppend(b, "(leaf / constant)");
    }
    reportAppend(b, " |\n");
  }
  reportAppend(b, "\n### Named intermediates\n\n");
  reportAppend(b, "| symbol | recorded at | source |\n|---|---|---|\n");
  bool any = false;
  for (uint64_t e = ctx->begin; e < ctx->end; ++e) {
    const ReportEntryRow& r = ctx->row(e);
    if (!r.name || r.callerNamed) continue;
    any = true;
    reportWrite(b, "| `", 3);
    appendTempName(ctx, e, b);
    reportAppendf(b, "` | t%llu | ", ull(e));
    appendLocationText(r.entry.source, b);
    reportAppend(b, " |\n");
  }
  if (!any) reportAppend(b, "| _(none \xE2\x80\x94 no consumer named a temporary)_ | | |\n");
  reportWrite(b, "\n", 1);
}

void writeParameters(ReportContext* ctx)
{
  if (ctx->params.size == 0) return;
  ReportBuffer* b = ctx->buf;
  reportAppend(b,
               "### Hardcoded parameters\n\nNumbers the model consumed that the CALLER never "
               "supplied \xE2\x80\x94 literals\nwritten into the source, such as `Real tolerance "
               "= 1e-6;`. Each is a leaf\nof the computation exactly as a supplied input is, so "
               "each is a value\nthis valuation depends on and nobody chose at run time.\n\nThey "
               "carry no sensitivity, because nothing seeds them. That is the point:\nthey are an "
               "exposure the risk report cannot show you.\n\nOne row per source site; `times` "
               "counts how often that line's value\nentered the computation (a literal in a loop "
               "mints one leaf per iteration).\n\n");
  if (ctx->math)
    reportAppend(b, "| name | value | times | declared |\n|---|---|---|---|\n");
  else
    reportAppend(b,
                 "| name | first varIdx (bank) | value | times | declared |\n"
                 "|---|---|---|---|---|\n");
  for (uint64_t i = 0; i < ctx->params.size; ++i) {
    const HardcodedParameterRow& r = ctx->params[i];
    const char* declared = r.declaration->name;
    if (r.nameVaries || !declared || !*declared) {
      if (ctx->math) {
        reportAppend(b, "| _(unnamed)_ `");
        appendSlotWord(b, r.firstSlot);
        reportAppend(b, "` | ");
      } else {
        reportAppend(b, "| _(unnamed)_ | ");
      }
    } else {
      reportAppendf(b, "| `%s` | ", declared);
    }
    if (!ctx->math) {
      appendSlotWord(b, r.firstSlot);
      reportWrite(b, " | ", 3);
    }
    if (r.readBack == 0) {
      reportAppend(b, "_(not read back)_ | ");
    } else {
      if (r.allEqual) {
        reportWrite(b, "`", 1);
        appendReportNumber(b, r.first);
        reportWrite(b, "`", 1);
      } else if (r.nanCount == 0) {
        reportWrite(b, "`", 1);
        appendReportNumber(b, r.minimum);
        reportWrite(b, " .. ", 4);
        appendReportNumber(b, r.maximum);
        reportWrite(b, "`", 1);
      } else {
        reportAppend(b, "_(varies)_");
      }
      if (r.readBack != r.times)
        reportAppendf(b, " _(%llu of %llu read back)_", ull(r.readBack), ull(r.times));
      reportWrite(b, " | ", 3);
    }
    const char* file = reportBaseName(r.declaration->file);
    reportAppendf(b, "%llu | `%s` in `%s:%u` |\n", ull(r.times),
                  r.declaration->function ? r.declaration->function : "?", file ? file : "?",
                  r.declaration->line);
  }
  reportWrite(b, "\n", 1);
}

bool writeDependencies(ReportContext* ctx)
{
  ReportBuffer* b = ctx->buf;
  const CVORXNG_ReportOptions& o = ctx->options;
  reportAppend(b, "## 3. Input to output dependency\n\n");
  reportAppend(b,
               "Derived from the tape's producer graph, not from reading source: an\ninput is "
               "REACHED iff a chain of recorded operations connects it to the\noutput. An input "
               "that is not reached has EXACTLY ZERO sensitivity.\n\n");
  reportAppend(b, "| output | ops | reached inputs | not reached |\n|---|---|---|---|\n");
  GrowableArray<uint8_t> visited, reached;
  GrowableArray<int64_t> stack;
  for (uint64_t m = 0; m < o.output_mark_count; ++m) {
    visited.size = 0;
    visited.resize(ctx->count(), 0);
    reached.size = 0;
    reached.resize(o.input_mark_count, 0);
    if (visited.size != ctx->count() || reached.size != o.input_mark_count) return false;
    uint64_t ops = 0;
    stack.size = 0;
    int64_t start = ctx->producerOf(o.output_marks[m].var_idx);
    if (ctx->inRange(start)) stack.push(start);
    while (stack.size && !stack.failed) {
      uint64_t e = uint64_t(stack.data[--stack.size]);
      if (visited[e - ctx->begin]) continue;
      visited[e - ctx->begin] = 1;
      ++ops;
      const ReportEntryRow& r = ctx->row(e);
      for (int side = 0; side < 2; ++side) {
        if (r.entry.operandCount == 0 || (side == 1 && !entryHasB(r.entry))) break;
        uint64_t w = side ? r.entry.b : r.entry.a;
        int64_t p = side ? r.producerB : r.producerA;
        if (!isVariableWord(w)) continue;
        if (ctx->inRange(p)) {
          stack.push(p);
        } else {
          for (uint64_t k = 0; k < o.input_mark_count; ++k)
            if (o.input_marks[k].var_idx == w) reached[k] = 1;
        }
      }
      if (r.pair >= 0) stack.push(r.pair);
    }
    if (stack.failed) return false;
    reportAppendf(b, "| `%s` | %llu | ", markName(o.output_marks[m]), ull(ops));
    for (int want = 1; want >= 0; --want) {
      bool first = true;
      for (uint64_t k = 0; k < o.input_mark_count; ++k) {
        if (reached[k] != want) continue;
        if (!first) reportWrite(b, ", ", 2);
        first = false;
        reportAppendf(b, "`%s`", markName(o.input_marks[k]));
      }
      if (first) reportAppend(b, "_none_");
      reportWrite(b, " | ", want ? 3 : 2);
    }
    reportWrite(b, "\n", 1);
  }
  reportWrite(b, "\n", 1);
  return true;
}

}  // namespace

void writeReportHead(ReportContext* ctx)
{
  ReportBuffer* b = ctx->buf;
  reportWrite(b, "# ", 2);
  reportAppend(b, ctx->options.title ? ctx->options.title : "VORX tape");
  reportWrite(b, "\n\n", 2);
  reportAppend(b,
               "Generated from a sealed VORX-NG tape. Every operation below was\nactually recorded "
               "by the running model; nothing is inferred from\nreading source. The source "
               "sections below are the exact code the\ntape entries cite.\n\n");
  if (ctx->range) writeBanner(ctx);
  uint64_t census[256] = {};
  if (!collectFiles(ctx, census)) {
    ctx->abort = true;
    return;
  }
  writeSummary(ctx, census);
  uint64_t distinct = 0, reuse = 0;
  if (!countSlotReuse(ctx, &distinct, &reuse)) {
    ctx->abort = true;
    return;
  }
  if (ctx->math) {
    if (!writePins(ctx)) {
      ctx->abort = true;
      return;
    }
  } else {
    writeVariables(ctx, distinct, reuse);
  }
  writeParameters(ctx);
  if (!writeDependencies(ctx)) ctx->abort = true;
}

// ---------------------------------------------------------------------------
// Section 4
// ---------------------------------------------------------------------------

namespace {

void renderFoldedExpr(ReportContext* ctx, uint64_t e, uint32_t depth, ReportBuffer* b);

void appendFoldedOperand(ReportContext* ctx, uint64_t w, int64_t producer, uint32_t depth,
                         ReportBuffer* b)
{
  if (ctx->inRange(producer)) {
    if (ctx->inlinable(producer) && depth <= 511 && ctx->inlineCount < 40) {
      ++ctx->inlineCount;
      ReportBuffer scratch;
      renderFoldedExpr(ctx, uint64_t(producer), depth + 1, &scratch);
      if (scratch.failed) {
        b->failed = 1;
        return;
      }
      bool spaced = scratch.data && std::strchr(scratch.data, ' ');
      if (spaced) reportWrite(b, "(", 1);
      if (scratch.data) reportWrite(b, scratch.data, scratch.length);
      if (spaced) reportWrite(b, ")", 1);
      return;
    }
    appendTempName(ctx, uint64_t(producer), b);
    return;
  }
  appendRawOperand(ctx, w, b);
}

// One-level operand of the listing: a producer's name or the raw operand.
void appendListedOperand(ReportContext* ctx, uint64_t w, int64_t producer, ReportBuffer* b)
{
  if (ctx->inRange(producer))
    appendTempName(ctx, uint64_t(producer), b);
  else
    appendRawOperand(ctx, w, b);
}

// The forms shared by the folded formulas (fold) and the listing.
void renderEntry(ReportContext* ctx, uint64_t e, uint32_t depth, bool fold, ReportBuffer* b)
{
  const ReportEntryRow& r = ctx->row(e);
  OpcodeVocab v = opcodeName(r.entry.opcode);
  auto operand = [&](uint64_t w, int64_t p) {
    if (fold)
      appendFoldedOperand(ctx, w, p, depth, b);
    else
      appendListedOperand(ctx, w, p, b);
  };
  const char* function = v.function ? v.function : v.mnemonic;
  if (r.entry.operandCount == 1) {
    if (v.function && std::strcmp(v.function, "-") == 0) {
      reportWrite(b, "-", 1);
      operand(r.entry.a, r.producerA);
    } else {
      reportAppend(b, function);
      reportWrite(b, "(", 1);
      operand(r.entry.a, r.producerA);
      reportWrite(b, ")", 1);
    }
    return;
  }
  if (v.infix) {
    operand(r.entry.a, r.producerA);
    reportAppendf(b, " %s ", v.infix);
    operand(r.entry.b, r.producerB);
    return;
  }
  if (r.pair < 0) {
    reportAppend(b, function);
    reportWrite(b, "(", 1);
    operand(r.entry.a, r.producerA);
    reportWrite(b, ", ", 2);
    operand(r.entry.b, r.producerB);
    reportWrite(b, ")", 1);
    return;
  }
  reportAppend(b, "if_else(");
  operand(r.entry.a, r.producerA);
  reportWrite(b, ", ", 2);
  uint64_t pe = uint64_t(r.pair);
  if (fold && ctx->inlinable(r.pair) && depth <= 511 && ctx->inlineCount < 40) {
    ++ctx->inlineCount;
    const ReportEntryRow& pr = ctx->row(pe);
    appendFoldedOperand(ctx, pr.entry.b, pr.producerB, depth + 1, b);
  } else {
    appendTempName(ctx, pe, b);
  }
  reportWrite(b, ", ", 2);
  operand(r.entry.b, r.producerB);
  reportWrite(b, ")", 1);
}

void renderFoldedExpr(ReportContext* ctx, uint64_t e, uint32_t depth, ReportBuffer* b)
{
  renderEntry(ctx, e, depth, true, b);
}

void appendPointValue(ReportContext* ctx, uint64_t e, ReportBuffer* b)
{
  if (!ctx->valuesGiven || !ctx->evaluated[e - ctx->begin]) return;
  reportWrite(b, "   = ", 5);
  appendReportNumber(b, ctx->pointValue[e - ctx->begin]);
}

// Name padded to width: spaces until it is width bytes long.
void appendPaddedName(ReportBuffer* b, uint64_t start, uint64_t width)
{
  uint64_t written = b->length - start;
  if (!b->failed && written < width) reportSpaces(b, width - written);
}

struct Frame {
  uint64_t entry;
  uint32_t next;
};

bool collectReferences(ReportContext* ctx, uint64_t r, GrowableArray<uint8_t>& seen,
                       GrowableArray<uint64_t>& refs)
{
  GrowableArray<Frame> stack;
  stack.push(Frame{r, 0});
  while (stack.size && !stack.failed) {
    Frame& f = stack.back();
    const ReportEntryRow& row = ctx->row(f.entry);
    if (f.next >= 3) {
      --stack.size;
      continue;
    }
    int64_t c = -1;
    switch (f.next++) {
      case 0: c = row.entry.operandCount != 0 ? row.producerA : -1; break;
      case 1: c = entryHasB(row.entry) ? row.producerB : -1; break;
      default: c = row.pair; break;
    }
    if (!ctx->inRange(c)) continue;
    uint64_t ce = uint64_t(c);
    if (!ctx->inlinable(c)) {
      if (seen[ce - ctx->begin]) continue;
      seen[ce - ctx->begin] = 1;
      refs.push(ce);
      if (refs.failed) return false;
    }
    if (stack.size > 512) continue;
    stack.push(Frame{ce, 0});
  }
  return !stack.failed;
}

}  // namespace

void writeComputationSection(ReportContext* ctx)
{
  ReportBuffer* b = ctx->buf;
  const CVORXNG_ReportOptions& o = ctx->options;
  reportAppend(b, "## 4. Computation\n\n### 4a. Output formulas (folded)\n\n");
  reportAppend(b,
               "Single-use unnamed temporaries are inlined; NAMED values and any\nvalue used more "
               "than once stay as references, so shared\nsubexpressions remain visible rather "
               "than being duplicated.\n\n");
  if (ctx->valuesGiven) {
    uint64_t evaluated = 0, computing = 0;
    for (uint64_t i = 0; i < ctx->rows.size; ++i) {
      evaluated += ctx->evaluated[i];
      computing += ctx->rows[i].entry.opcode != CVORXNG_Op_DeallocVar;
    }
    reportAppendf(b,
                  "Each line carries the value it took AT THE RECORDING POINT, evaluated\nby one "
                  "forward walk of the sealed tape from the caller-supplied input\nvalues, the "
                  "constants pool and the frozen leaves. The tape is ONE\nrecorded path at one "
                  "input set: these numbers describe THIS recording,\nnot the model at other "
                  "inputs. A line WITHOUT a value depends on an\noperation this walk does not "
                  "evaluate (the iInt family, LowerBound)\nor on an unvalued leaf \xE2\x80\x94 no "
                  "value is ever guessed. %llu of %llu computation\nentries evaluated.\n\n",
                  ull(evaluated), ull(computing));
  }
  GrowableArray<uint8_t> seen;
  GrowableArray<uint64_t> refs;
  for (uint64_t m = 0; m < o.output_mark_count && !ctx->abort; ++m) {
    const char* name = markName(o.output_marks[m]);
    reportAppend(b, "```\n");
    int64_t r = ctx->producerOf(o.output_marks[m].var_idx);
    if (!ctx->inRange(r)) {
      reportAppendf(b, "%s = <leaf>\n```\n\n", name);
      continue;
    }
    seen.size = 0;
    seen.resize(ctx->count(), 0);
    refs.size = 0;
    if (seen.size != ctx->count() || !collectReferences(ctx, uint64_t(r), seen, refs)) {
      ctx->abort = true;
      return;
    }
    std::sort(refs.data, refs.data + refs.size);
    for (uint64_t i = 0; i < refs.size; ++i) {
      ctx->inlineCount = 0;
      uint64_t start = b->length;
      appendTempName(ctx, refs[i], b);
      appendPaddedName(b, start, 16);
      reportWrite(b, " = ", 3);
      renderFoldedExpr(ctx, refs[i], 0, b);
      appendPointValue(ctx, refs[i], b);
      reportWrite(b, "\n", 1);
    }
    ctx->inlineCount = 0;
    uint64_t start = b->length;
    reportAppend(b, name);
    appendPaddedName(b, start, 16);
    reportWrite(b, " = ", 3);
    renderFoldedExpr(ctx, uint64_t(r), 0, b);
    appendPointValue(ctx, uint64_t(r), b);
    reportAppend(b, "        # OUTPUT\n```\n\n");
  }
  if (ctx->math) return;

  reportAppend(b, "### 4b. Recorded operations, in order\n\n");
  reportAppend(b,
               "`t<i>` is the value produced by entry `i`. Constants are shown as\ntheir values, "
               "read back from the tape's constants pool.\n\n```\n");
  ReportBuffer previous, current;
  for (uint64_t e = ctx->begin; e < ctx->end && !b->failed; ++e) {
    const ReportEntryRow& r = ctx->row(e);
    current.length = 0;
    if (current.data) current.data[0] = 0;
    appendLocationText(r.entry.source, &current);
    if (current.failed || previous.failed) {
      b->failed = 1;
      break;
    }
    if (e == ctx->begin || previous.length != current.length ||
        std::memcmp(previous.data, current.data, current.length) != 0) {
      reportWrite(b, "\n  # ", 5);
      reportWrite(b, current.data, current.length);
      const SourceLocation* loc = r.entry.source;
      if (loc && loc->function)
        reportAppendf(b, "  in %s", loc->function);
      else if (!loc)
        reportAppend(b,
                     "  (no debug info \xE2\x80\x94 recorded outside an instrumented TU, or "
                     "source tracing off)");
      reportWrite(b, "\n", 1);
      previous.length = 0;
      reportWrite(&previous, current.data, current.length);
    }
    uint64_t start = b->length;
    reportWrite(b, "  ", 2);
    appendTempName(ctx, e, b);
    appendPaddedName(b, start, 18);
    reportWrite(b, " = ", 3);
    renderEntry(ctx, e, 0, false, b);
    appendPointValue(ctx, e, b);
    if (r.callerNamed) reportAppend(b, "        # OUTPUT");
    reportWrite(b, "\n", 1);
  }
  reportAppend(b, "```\n\n");
}

void tapeReportBody(ReportContext* ctx)
{
  if (!analyseReportRange(ctx)) {
    ctx->abort = true;
    return;
  }
  writeReportHead(ctx);
  if (ctx->abort) return;
  writeComputationSection(ctx);
  if (ctx->abort) return;
  writeReportTail(ctx);
}

}  // namespace vorxNG
