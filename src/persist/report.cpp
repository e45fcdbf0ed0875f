// The report's entry point, its text buffer and the vocabulary every section
// writes numbers, opcodes, slots and locations in.
#include "persist/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

// ---------------------------------------------------------------------------
// Text buffer
// ---------------------------------------------------------------------------

namespace {

bool reportGrow(ReportBuffer* b, uint64_t n)
{
  if (b->failed) return false;
  uint64_t need = b->length + n + 1;
  if (need < b->length) {
    b->failed = 1;
    return false;
  }
  if (b->capacity >= need) return true;
  uint64_t cap = b->capacity ? b->capacity : 256;
  while (cap < need) {
    if (cap > UINT64_MAX / 2) {
      b->failed = 1;
      return false;
    }
    cap *= 2;
  }
  char* grown = static_cast<char*>(memRealloc(b->data, cap));
  if (!grown) {
    b->failed = 1;
    return false;
  }
  b->data = grown;
  b->capacity = cap;
  return true;
}

}  // namespace

void reportWrite(ReportBuffer* b, const char* text, uint64_t n)
{
  if (!reportGrow(b, n)) return;
  if (n) std::memcpy(b->data + b->length, text, n);
  b->length += n;
  b->data[b->length] = 0;
}

void reportAppend(ReportBuffer* b, const char* text)
{
  if (!text || !*text) return;
  reportWrite(b, text, std::strlen(text));
}

void reportAppendf(ReportBuffer* b, const char* format, ...)
{
  if (b->failed) return;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int measure = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (measure >= 0 && reportGrow(b, uint64_t(measure) + 1)) {
    std::vsnprintf(b->data + b->length, size_t(measure) + 1, format, again);
    b->length += uint64_t(measure);
    b->data[b->length] = 0;
  }
  va_end(again);
}

void reportSpaces(ReportBuffer* b, uint64_t n)
{
  static const char spaces[] = "                                ";
  while (n) {
    uint64_t k = n < 32 ? n : 32;
    reportWrite(b, spaces, k);
    n -= k;
  }
}

// ---------------------------------------------------------------------------
// Vocabulary
// ---------------------------------------------------------------------------

OpcodeVocab opcodeName(uint32_t op)
{
  if (op == CVORXNG_Op_DeallocVar) return OpcodeVocab{"DeallocVar", nullptr, nullptr};
  if (op >= uint32_t(kOpCount)) return OpcodeVocab{"op?", nullptr, "op?"};
  if (opIsInfix(op)) return OpcodeVocab{opPrintedName(op), opSymbol(op), nullptr};
  return OpcodeVocab{opPrintedName(op), nullptr, opSymbol(op)};
}

namespace {

// Writes with snprintf into the 64-byte scratch; false when it did not fit.
bool formatInto(char out[64], const char* format, int precision, double v)
{
  int n = std::snprintf(out, 64, format, precision, v);
  return n >= 0 && n < 64;
}

bool readsBack(const char* text, double v) { return std::strtod(text, nullptr) == v; }

}  // namespace

void formatReportNumber(char scratch[64], double v)
{
  std::snprintf(scratch, 64, "%.17g", v);
  char trial[64];
  for (int p = 1; p <= 17; ++p) {
    if (formatInto(trial, "%.*g", p, v) && readsBack(trial, v)) {
      std::memcpy(scratch, trial, 64);
      break;
    }
  }
  if (!std::strchr(scratch, 'e')) return;
  for (int p = 0; p <= 17; ++p) {
    if (formatInto(trial, "%.*f", p, v) && std::strlen(trial) <= 24 && readsBack(trial, v)) {
      std::memcpy(scratch, trial, 64);
      return;
    }
  }
}

void appendReportNumber(ReportBuffer* b, double v)
{
  char text[64];
  formatReportNumber(text, v);
  reportAppend(b, text);
}

void formatSlotWord(char scratch[64], uint64_t w)
{
  std::snprintf(scratch, 64, "%s#%llu", kBankNames[w & 15], static_cast<unsigned long long>(w >> 4));
}

void appendSlotWord(ReportBuffer* b, uint64_t w)
{
  char text[64];
  formatSlotWord(text, w);
  reportAppend(b, text);
}

const char* reportBaseName(const char* path)
{
  if (!path) return nullptr;
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

void appendLocationText(const SourceLocation* loc, ReportBuffer* b)
{
  if (loc && loc->file)
    reportAppendf(b, "%s:%u", reportBaseName(loc->file), loc->line);
  else
    reportWrite(b, "-", 1);
}

void formatGrouped(char scratch[32], uint64_t v)
{
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(v));
  int out = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) scratch[out++] = ',';
    scratch[out++] = digits[i];
  }
  scratch[out] = 0;
}

void appendTempName(ReportContext* ctx, uint64_t e, ReportBuffer* b)
{
  const ReportEntryRow& r = ctx->row(e);
  if (r.name) {
    reportAppend(b, r.name);
    if (r.sharedName) reportAppendf(b, "@t%llu", static_cast<unsigned long long>(e));
  } else {
    reportAppendf(b, "t%llu", static_cast<unsigned long long>(e));
  }
}

void appendRawOperand(ReportContext* ctx, uint64_t w, ReportBuffer* b)
{
  uint32_t bank = bankOf(w);
  if (bank != 0) {
    const CVORXNG_ReportOptions& o = ctx->options;
    for (uint64_t i = 0; i < o.input_mark_count; ++i) {
      if (o.input_marks[i].var_idx != w) continue;
      if (o.input_marks[i].name) {
        reportAppend(b, o.input_marks[i].name);
        return;
      }
      break;
    }
    const GrowableArray<int64_t>& leaf = ctx->leaf[bank];
    uint64_t i = indexOf(w);
    if (i < leaf.size && leaf[i] >= 0 && uint64_t(leaf[i]) < ctx->params.size) {
      const HardcodedParameterRow& row = ctx->params[uint64_t(leaf[i])];
      const char* declared = row.declaration ? row.declaration->name : nullptr;
      if (!row.nameVaries && declared && *declared) {
        reportAppend(b, declared);
        if (row.ambiguous) {
          reportWrite(b, "@", 1);
          appendSlotWord(b, w);
        }
        return;
      }
    }
    appendSlotWord(b, w);
    return;
  }
  uint64_t index = indexOf(w);
  if (ctx->pool && index < ctx->poolCount)
    appendReportNumber(b, bitsDouble(ctx->pool[index]));
  else
    reportAppendf(b, "const[%llu]", static_cast<unsigned long long>(index));
}

// ---------------------------------------------------------------------------
// Entry point
// ---------------------------------------------------------------------------

uint64_t tapeReport(Tape* tape, const CVORXNG_ReportOptions* given, char* out, uint64_t capacity)
{
  if (!tape || !given) return 0;
  // Read only the bytes the caller's record declares.
  CVORXNG_ReportOptions o;
  std::memset(&o, 0, sizeof o);
  uint64_t size;
  std::memcpy(&size, given, 8);
  if (size != 72 && size != 88) return 0;
  std::memcpy(&o, given, size_t(size));
  if (o.kind > 2 || o.detail > 7) return 0;
  if (o.input_mark_count && !o.input_marks) return 0;
  if (o.output_mark_count && !o.output_marks) return 0;
  if (size == 88 && o.input_value_count && !o.input_values) return 0;

  ReportBuffer buffer;
  bool failed = false;
  if (o.kind == CVORXNG_Report_Overview) {
    failed = !writeTapeOverview(tape, o.title, &buffer);
  } else {
    ReportContext ctx;
    ctx.tape = tape;
    ctx.options = o;
    ctx.buf = &buffer;
    ctx.math = (o.detail & CVORXNG_ReportDetail_Math) != 0;
    ctx.source = (o.detail & CVORXNG_ReportDetail_NoSource) == 0;
    ctx.python = (o.detail & CVORXNG_ReportDetail_Python) != 0;
    ctx.cache.enabled = ctx.source ? 1 : 0;
    if (size == 88 && o.input_values && o.input_value_count) {
      ctx.valuesGiven = true;
      ctx.values = o.input_values;
      ctx.valueCount = o.input_value_count;
    }
    tapeReportBody(&ctx);
    failed = ctx.abort;
  }
  if (failed || buffer.failed) return 0;
  uint64_t length = buffer.length;
  if (out && capacity && length) std::memcpy(out, buffer.data, size_t(capacity < length ? capacity : length));
  return length;
}

}  // namespace vorxNG

using namespace vorxNG;

extern "C" CVORXNG_API uint64_t CVORXNG_Ctl_TapeReport(const CVORXNG_Tape* tape,
                                                       const CVORXNG_ReportOptions* options,
                                                       char* buffer, uint64_t capacity)
{
  return tapeReport(const_cast<Tape*>(fromHandle(tape)), options, buffer, capacity);
}
