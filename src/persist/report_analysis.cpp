// The analysis behind the full and range report: one pass over the entries
// of the range for producers, uses, select pairs and names, then the leaves
// with their declaration sites and the values at the recording point.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "persist/report.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

ReportContext::~ReportContext()
{
  for (uint64_t i = 0; i < files.size; ++i) {
    if (files[i].lines) {
      files[i].lines->~GrowableArray();
      memFree(files[i].lines);
    }
  }
}

int64_t ReportContext::producerOf(uint64_t w) const
{
  const GrowableArray<int64_t>& p = producer[w & 15];
  uint64_t i = w >> 4;
  return i < p.size ? p[i] : -1;
}

namespace {


// The name occurs in the line as a whole word.
bool lineCarries(const char* line, uint32_t length, const char* name)
{
  uint64_t k = std::strlen(name);
  if (k == 0 || k > length) return false;
  uint64_t at = 0;
  while (at + k <= length) {
    const char* hit = nullptr;
    for (uint64_t i = at; i + k <= length; ++i) {
      if (std::memcmp(line + i, name, k) == 0) {
        hit = line + i;
        break;
      }
    }
    if (!hit) return false;
    uint64_t pos = uint64_t(hit - line);
    bool before = pos > 0 && isWordChar(line[pos - 1]);
    bool after = pos + k < length && isWordChar(line[pos + k]);
    if (!before && !after) return true;
    at = pos + k;
  }
  return false;
}

int textCompare(const char* a, const char* b)
{
  return std::strcmp(a ? a : "", b ? b : "");
}

bool sameOrEmpty(const char* a, const char* b)
{
  bool ea = !a || !*a, eb = !b || !*b;
  if (ea || eb) return ea && eb;
  return std::strcmp(a, b) == 0;
}

struct LeafItem {
  uint64_t slot;
  const SourceLocation* record;
  uint64_t sequence;
};

// The per-bank tables cover the slots the range names: a bank's counter
// may lie far beyond them (a loaded tape's counters come from its stream).
bool allocTables(ReportContext* ctx)
{
  uint64_t used[16] = {};
  for (uint64_t i = 0; i < ctx->rows.size; ++i) {
    const CVORXNG_TapeEntryInfo& e = ctx->rows[i].entry;
    const uint64_t words[3] = {e.result, entryHasA(e) ? e.a : 0, entryHasB(e) ? e.b : 0};
    for (uint64_t w : words)
      if (isVariableWord(w) && (w >> 4) + 1 > used[w & 15]) used[w & 15] = (w >> 4) + 1;
  }
  for (uint32_t bank = 0; bank < 16; ++bank) {
    uint64_t slots = CVORXNG_Ctl_TapeBankCount(toHandle(ctx->tape), bank) + 1;
    if (used[bank] < slots) slots = used[bank];
    ctx->producer[bank].resize(slots, -1);
    ctx->leaf[bank].resize(slots, -1);
    if (ctx->producer[bank].size != slots || ctx->leaf[bank].size != slots) return false;
    if (ctx->range) {
      ctx->earlier[bank].resize(slots, 0);
      if (ctx->earlier[bank].size != slots) return false;
    }
  }
  return true;
}

void earlierPass(ReportContext* ctx)
{
  for (uint64_t e = 0; e < ctx->begin; ++e) {
    CVORXNG_TapeEntryInfo info;
    if (!CVORXNG_Ctl_TapeGetEntry(toHandle(ctx->tape), e, &info)) continue;
    if (info.opcode == CVORXNG_Op_DeallocVar || info.operandCount == 0) continue;
    GrowableArray<uint8_t>& seen = ctx->earlier[info.result & 15];
    uint64_t i = info.result >> 4;
    if (i < seen.size) seen[i] = 1;
  }
}

bool decodeRows(ReportContext* ctx)
{
  ctx->rows.reserve(ctx->count());
  if (ctx->rows.failed) return false;
  for (uint64_t e = ctx->begin; e < ctx->end; ++e) {
    ReportEntryRow row;
    std::memset(&row, 0, sizeof row);
    row.producerA = row.producerB = row.pair = -1;
    if (!CVORXNG_Ctl_TapeGetEntry(toHandle(ctx->tape), e, &row.entry)) return false;
    ctx->rows.push(row);
    if (ctx->rows.size != e - ctx->begin + 1) return false;
  }
  return true;
}

bool entryPass(ReportContext* ctx)
{
  for (uint64_t e = ctx->begin; e < ctx->end; ++e) {
    ReportEntryRow& r = ctx->row(e);
    const CVORXNG_TapeEntryInfo& info = r.entry;
    if (info.source) ++ctx->attributed;
    if (entryHasA(info) && isVariableWord(info.a)) {
      int64_t p = ctx->producerOf(info.a);
      if (p >= 0) {
        r.producerA = p;
        ++ctx->row(uint64_t(p)).uses;
      }
    }
    if (entryHasB(info) && isVariableWord(info.b)) {
      int64_t p = ctx->producerOf(info.b);
      if (p >= 0) {
        r.producerB = p;
        ++ctx->row(uint64_t(p)).uses;
      }
    }
    uint32_t op = info.opcode;
    if ((op == CVORXNG_Op_IfFalse || op == CVORXNG_Op_BoolIfFalse || op == CVORXNG_Op_iIntIfFalse) &&
        e > ctx->begin) {
      ReportEntryRow& prev = ctx->row(e - 1);
      uint32_t pop = prev.entry.opcode;
      if ((pop == CVORXNG_Op_IfTrue || pop == CVORXNG_Op_BoolIfTrue || pop == CVORXNG_Op_iIntIfTrue) &&
          prev.entry.result == info.result) {
        r.pair = int64_t(e - 1);
        ++prev.uses;
      }
    }
    if (info.operandCount != 0) {
      GrowableArray<int64_t>& p = ctx->producer[info.result & 15];
      uint64_t i = info.result >> 4;
      if (i < p.size) p[i] = int64_t(e);
    }
    // Consumer naming: the call site names the values it reads.
    const SourceLocation* loc = info.source;
    if (loc && entryHasA(info) && isVariableWord(info.a) && !(entryHasB(info) && !isVariableWord(info.b))) {
      if (r.producerA >= 0) {
        ReportEntryRow& pa = ctx->row(uint64_t(r.producerA));
        if (!pa.name && loc->detail1 && *loc->detail1) pa.name = loc->detail1;
      }
      if (entryHasB(info) && r.producerB >= 0) {
        ReportEntryRow& pb = ctx->row(uint64_t(r.producerB));
        if (!pb.name && loc->detail2 && *loc->detail2) pb.name = loc->detail2;
      }
    }
  }
  return true;
}

void corroborateNames(ReportContext* ctx)
{
  for (uint64_t i = 0; i < ctx->rows.size; ++i) {
    ReportEntryRow& r = ctx->rows[i];
    if (!r.name) continue;
    const SourceLocation* loc = r.entry.source;
    const ReportSourceFile* f = nullptr;
    const char* line = nullptr;
    uint32_t length = 0;
    bool checkable = ctx->source && loc && loc->file && *r.name && loc->line != 0 &&
                     (f = readSourceExtract(&ctx->cache, loc->file)) != nullptr &&
                     sourceLine(f, loc->line, &line, &length);
    if (!checkable) {
      ++ctx->namesUnchecked;
    } else if (lineCarries(line, length, r.name)) {
      ++ctx->namesKept;
    } else {
      r.name = nullptr;
      ++ctx->namesDropped;
    }
  }
}

void callerOutputNames(ReportContext* ctx)
{
  const CVORXNG_ReportOptions& o = ctx->options;
  for (uint64_t m = 0; m < o.output_mark_count; ++m) {
    int64_t p = ctx->producerOf(o.output_marks[m].var_idx);
    if (!ctx->inRange(p)) continue;
    ReportEntryRow& r = ctx->row(uint64_t(p));
    r.name = o.output_marks[m].name;
    r.callerNamed = 1;
  }
}

bool sharedNames(ReportContext* ctx)
{
  GrowableArray<uint64_t> named;
  for (uint64_t i = 0; i < ctx->rows.size; ++i)
    if (ctx->rows[i].name) named.push(i);
  if (named.failed) return false;
  ReportEntryRow* rows = ctx->rows.data;
  std::sort(named.data, named.data + named.size, [rows](uint64_t a, uint64_t b) {
    int c = std::strcmp(rows[a].name, rows[b].name);
    return c != 0 ? c < 0 : a < b;
  });
  for (uint64_t i = 0; i < named.size;) {
    uint64_t j = i + 1;
    while (j < named.size && std::strcmp(rows[named[i]].name, rows[named[j]].name) == 0) ++j;
    if (j - i >= 2)
      for (uint64_t k = i; k < j; ++k) rows[named[k]].sharedName = 1;
    i = j;
  }
  return true;
}

// First input mark with this slot word: 1 with a name, 0 with a null name,
// -1 when none.
int inputMarkNamed(const ReportContext* ctx, uint64_t w)
{
  const CVORXNG_ReportOptions& o = ctx->options;
  for (uint64_t i = 0; i < o.input_mark_count; ++i)
    if (o.input_marks[i].var_idx == w) return o.input_marks[i].name ? 1 : 0;
  return -1;
}

bool declaredOrFrozen(ReportContext* ctx, uint64_t w, double* out)
{
  if (CVORXNG_Ctl_TapeMarkValAt(toHandle(ctx->tape), w, out)) return true;
  const GrowableArray<double>& plane = ctx->tape->frozen[w & 15];
  if ((w >> 4) < plane.size) {
    *out = plane[w >> 4];
    return true;
  }
  return false;
}

bool hardcodedParameters(ReportContext* ctx)
{
  GrowableArray<LeafItem> items;
  for (uint64_t i = 0; i < ctx->rows.size; ++i) {
    const ReportEntryRow& r = ctx->rows[i];
    if (r.entry.operandCount == 0) continue;
    for (int side = 0; side < 2; ++side) {
      if (side == 1 && !entryHasB(r.entry)) break;
      uint64_t w = side ? r.entry.b : r.entry.a;
      int64_t p = side ? r.producerB : r.producerA;
      if (!isVariableWord(w) || p >= 0) continue;
      GrowableArray<int64_t>& leaf = ctx->leaf[w & 15];
      uint64_t k = w >> 4;
      if (k >= leaf.size || leaf[k] != -1) continue;
      if (inputMarkNamed(ctx, w) == 1) {
        leaf[k] = -2;
        continue;
      }
      const SourceLocation* rec = CVORXNG_Ctl_TapeMarkDbg(toHandle(ctx->tape), w);
      if (rec && rec->file) {
        items.push(LeafItem{w, rec, items.size});
        leaf[k] = -3;
      } else {
        leaf[k] = -2;
      }
    }
  }
  if (items.failed) return false;
  std::sort(items.data, items.data + items.size, [](const LeafItem& a, const LeafItem& b) {
    int c = std::strcmp(a.record->file, b.record->file);
    if (c) return c < 0;
    if (a.record->line != b.record->line) return a.record->line < b.record->line;
    if (a.record->column != b.record->column) return a.record->column < b.record->column;
    c = textCompare(a.record->function, b.record->function);
    if (c) return c < 0;
    return a.sequence < b.sequence;
  });
  auto sameSite = [](const LeafItem& a, const LeafItem& b) {
    return a.record->line == b.record->line && a.record->column == b.record->column &&
           std::strcmp(a.record->file, b.record->file) == 0 &&
           textCompare(a.record->function, b.record->function) == 0;
  };
  // Groups: [start, end) into the sorted items, ordered by first appearance.
  struct Group {
    uint64_t start, end, sequence;
  };
  GrowableArray<Group> groups;
  for (uint64_t i = 0; i < items.size;) {
    uint64_t j = i + 1;
    while (j < items.size && sameSite(items[i], items[j])) ++j;
    uint64_t first = items[i].sequence;
    for (uint64_t k = i; k < j; ++k) first = items[k].sequence < first ? items[k].sequence : first;
    groups.push(Group{i, j, first});
    i = j;
  }
  if (groups.failed) return false;
  std::sort(groups.data, groups.data + groups.size,
            [](const Group& a, const Group& b) { return a.sequence < b.sequence; });
  ctx->params.reserve(groups.size ? 8 : 0);
  for (uint64_t g = 0; g < groups.size; ++g) {
    // The group's first item in appearance order.
    uint64_t firstItem = groups[g].start;
    for (uint64_t k = groups[g].start; k < groups[g].end; ++k)
      if (items[k].sequence < items[firstItem].sequence) firstItem = k;
    const LeafItem& head = items[firstItem];
    HardcodedParameterRow row;
    std::memset(&row, 0, sizeof row);
    row.declaration = head.record;
    row.firstSlot = head.slot;
    row.times = groups[g].end - groups[g].start;
    row.allEqual = 1;
    bool any = false;
    uint64_t firstBits = 0;
    // Members in appearance order: the sorted group keeps sequence order
    // within equal sites.
    for (uint64_t k = groups[g].start; k < groups[g].end; ++k) {
      const LeafItem& it = items[k];
      if (!sameOrEmpty(it.record->name, head.record->name)) row.nameVaries = 1;
      ctx->leaf[it.slot & 15][it.slot >> 4] = int64_t(ctx->params.size);
      double v;
      if (!declaredOrFrozen(ctx, it.slot, &v)) continue;
      ++row.readBack;
      if (!any) {
        any = true;
        row.first = v;
        firstBits = doubleBits(v);
      } else if (doubleBits(v) != firstBits) {
        row.allEqual = 0;
      }
      if (std::isnan(v)) {
        ++row.nanCount;
        continue;
      }
      if (row.readBack - row.nanCount == 1) {
        row.minimum = row.maximum = v;
      } else {
        if (v < row.minimum) row.minimum = v;
        if (v > row.maximum) row.maximum = v;
      }
    }
    const char* declared = head.record->name;
    if (row.times > 1 && (row.readBack != row.times || !row.allEqual)) row.ambiguous = 1;
    if (row.nameVaries || !declared || !*declared) row.ambiguous = 1;
    uint64_t before = ctx->params.size;
    ctx->params.push(row);
    if (ctx->params.size == before) return false;
  }
  // Rows that declare the same name as another row.
  for (uint64_t i = 0; i < ctx->params.size; ++i) {
    const char* a = ctx->params[i].declaration->name;
    if (!a || !*a) continue;
    for (uint64_t j = i + 1; j < ctx->params.size; ++j) {
      const char* b = ctx->params[j].declaration->name;
      if (b && std::strcmp(a, b) == 0) ctx->params[i].ambiguous = ctx->params[j].ambiguous = 1;
    }
  }
  return true;
}

bool evaluate(uint32_t op, double a, double b, bool hasBValue, double* out)
{
  switch (op) {
    case CVORXNG_Op_AddTT: *out = a + b; return hasBValue;
    case CVORXNG_Op_SubTT: *out = a - b; return hasBValue;
    case CVORXNG_Op_MulTT: *out = a * b; return hasBValue;
    case CVORXNG_Op_DivTT: *out = a / b; return hasBValue;
    case CVORXNG_Op_NegT: *out = -a; return true;
    case CVORXNG_Op_ExpT: *out = std::exp(a); return true;
    case CVORXNG_Op_LogT: *out = std::log(a); return true;
    case CVORXNG_Op_SqrtT: *out = std::sqrt(a); return true;
    case CVORXNG_Op_SinT: *out = std::sin(a); return true;
    case CVORXNG_Op_CosT: *out = std::cos(a); return true;
    case CVORXNG_Op_TanT: *out = std::tan(a); return true;
    case CVORXNG_Op_AsinT: *out = std::asin(a); return true;
    case CVORXNG_Op_AcosT: *out = std::acos(a); return true;
    case CVORXNG_Op_AtanT: *out = std::atan(a); return true;
    case CVORXNG_Op_SinhT: *out = std::sinh(a); return true;
    case CVORXNG_Op_CoshT: *out = std::cosh(a); return true;
    case CVORXNG_Op_TanhT: *out = std::tanh(a); return true;
    case CVORXNG_Op_AsinhT: *out = std::asinh(a); return true;
    case CVORXNG_Op_AcoshT: *out = std::acosh(a); return true;
    case CVORXNG_Op_AtanhT: *out = std::atanh(a); return true;
    case CVORXNG_Op_ErfT: *out = std::erf(a); return true;
    case CVORXNG_Op_ErfcT: *out = std::erfc(a); return true;
    case CVORXNG_Op_CbrtT: *out = std::cbrt(a); return true;
    case CVORXNG_Op_Expm1T: *out = std::expm1(a); return true;
    case CVORXNG_Op_Log1pT: *out = std::log1p(a); return true;
    case CVORXNG_Op_FloorT: *out = std::floor(a); return true;
    case CVORXNG_Op_CeilT: *out = std::ceil(a); return true;
    case CVORXNG_Op_TruncT: *out = std::trunc(a); return true;
    case CVORXNG_Op_AbsT: *out = std::fabs(a); return true;
    case CVORXNG_Op_Atan2TT: *out = std::atan2(a, b); return hasBValue;
    case CVORXNG_Op_PowTT: *out = std::pow(a, b); return hasBValue;
    case CVORXNG_Op_BoolAnd: *out = (a == 0 || b == 0) ? 0 : 1; return hasBValue;
    case CVORXNG_Op_BoolOr: *out = (a == 0 && b == 0) ? 0 : 1; return hasBValue;
    case CVORXNG_Op_BoolXor: *out = ((a == 0) != (b == 0)) ? 1 : 0; return hasBValue;
    case CVORXNG_Op_BoolNot: *out = a == 0 ? 1 : 0; return true;
    case CVORXNG_Op_CmpLT: *out = a < b; return hasBValue;
    case CVORXNG_Op_CmpLE: *out = a <= b; return hasBValue;
    case CVORXNG_Op_CmpGT: *out = a > b; return hasBValue;
    case CVORXNG_Op_CmpGE: *out = a >= b; return hasBValue;
    case CVORXNG_Op_CmpEQ: *out = a == b; return hasBValue;
    case CVORXNG_Op_CmpNE: *out = !(a == b); return hasBValue;
    case CVORXNG_Op_IsNan: *out = std::isnan(a); return true;
    case CVORXNG_Op_IsFinite: *out = std::fabs(a) < HUGE_VAL; return true;
    case CVORXNG_Op_IsInf: *out = std::fabs(a) == HUGE_VAL; return true;
    case CVORXNG_Op_CopyT: *out = a; return true;
    case CVORXNG_Op_MaxTT: *out = a < b ? b : a; return hasBValue;
    case CVORXNG_Op_MinTT: *out = b < a ? b : a; return hasBValue;
    default: return false;
  }
}

bool recordingPointValues(ReportContext* ctx)
{
  uint64_t n = ctx->count();
  ctx->pointValue.resizeZeroed(n);
  ctx->evaluated.resize(n, 0);
  if (ctx->pointValue.size != n || ctx->evaluated.size != n) return false;
  for (uint64_t i = 0; i < n; ++i) {
    const ReportEntryRow& r = ctx->rows[i];
    uint32_t op = r.entry.opcode;
    double a = 0, b = 0, v = 0;
    bool ok = false;
    if (op == CVORXNG_Op_IfTrue) {
      ok = operandValue(ctx, r.entry.b, r.producerB, &v);
    } else if (op == CVORXNG_Op_IfFalse) {
      if (r.pair >= 0 && ctx->evaluated[uint64_t(r.pair) - ctx->begin] &&
          operandValue(ctx, r.entry.a, r.producerA, &a)) {
        if (a == 0)
          ok = operandValue(ctx, r.entry.b, r.producerB, &v);
        else {
          v = ctx->pointValue[uint64_t(r.pair) - ctx->begin];
          ok = true;
        }
      }
    } else if (r.entry.operandCount == 1 || r.entry.operandCount == 2) {
      if (operandValue(ctx, r.entry.a, r.producerA, &a)) {
        bool hb = entryHasB(r.entry) && operandValue(ctx, r.entry.b, r.producerB, &b);
        ok = evaluate(op, a, b, hb, &v);
      }
    }
    if (ok) {
      ctx->evaluated[i] = 1;
      ctx->pointValue[i] = v;
    }
  }
  return true;
}

}  // namespace

bool operandValue(ReportContext* ctx, uint64_t w, int64_t producer, double* out)
{
  if (ctx->inRange(producer)) {
    uint64_t i = uint64_t(producer) - ctx->begin;
    if (!ctx->evaluated[i]) return false;
    *out = ctx->pointValue[i];
    return true;
  }
  uint32_t bank = bankOf(w);
  uint64_t k = indexOf(w);
  if (ctx->range && bank != 0 && k < ctx->earlier[bank].size && ctx->earlier[bank][k]) return false;
  if (bank != 0) {
    const CVORXNG_ReportOptions& o = ctx->options;
    uint64_t limit = o.input_mark_count < ctx->valueCount ? o.input_mark_count : ctx->valueCount;
    for (uint64_t m = 0; m < limit; ++m) {
      if (o.input_marks[m].var_idx == w) {
        *out = ctx->values[m];
        return true;
      }
    }
    return declaredOrFrozen(ctx, w, out);
  }
  if (ctx->pool && k < ctx->poolCount) {
    *out = bitsDouble(ctx->pool[k]);
    return true;
  }
  return false;
}

bool analyseReportRange(ReportContext* ctx)
{
  Tape* t = ctx->tape;
  ctx->n = t->entryCount();
  if (ctx->options.kind == CVORXNG_Report_Range) {
    ctx->begin = ctx->options.range_begin < ctx->n ? ctx->options.range_begin : ctx->n;
    uint64_t end = ctx->options.range_end > ctx->begin ? ctx->options.range_end : ctx->begin;
    ctx->end = end < ctx->n ? end : ctx->n;
  } else {
    ctx->begin = 0;
    ctx->end = ctx->n;
  }
  ctx->range = ctx->begin != 0 || ctx->end != ctx->n;
  ctx->pool = t->constants.data;
  ctx->poolCount = t->constants.size;
  if (!decodeRows(ctx) || !allocTables(ctx)) return false;
  if (ctx->range) earlierPass(ctx);
  if (!entryPass(ctx)) return false;
  corroborateNames(ctx);
  if (ctx->cache.failed) return false;
  callerOutputNames(ctx);
  if (!sharedNames(ctx)) return false;
  if (!hardcodedParameters(ctx)) return false;
  if (ctx->valuesGiven && !recordingPointValues(ctx)) return false;
  return true;
}

}  // namespace vorxNG
