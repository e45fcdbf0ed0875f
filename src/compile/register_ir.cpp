#include "compile/register_ir.h"

#include <cstring>

#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr uint64_t kZeroKey = 0x9e3779b97f4a7c15ull;
constexpr uint64_t kDeltaMask = (uint64_t(1) << 50) - 1;
constexpr uint64_t kFirstCapacity = 16;

const RegIrKeyEntry kEmptyEntry = {0, {kRegIrNoRegister, kRegIrNoRegister, kRegIrNoRegister}};

// The site of an entry: its recorded call-site word, else a hash of its
// source location (file text, line, column), else 0.
uint64_t siteWord(const Tape* t, uint64_t i, const CVORXNG_SourceLocation* loc)
{
  if (i < t->callSiteWords.size && t->callSiteWords.data[i] != 0) return t->callSiteWords.data[i];
  if (!loc) return 0;
  uint64_t h = kFnvBasis;
  if (loc->file)
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(loc->file); *p; ++p) {
      h ^= *p;
      h *= kFnvPrime;
    }
  h = (h ^ loc->line) * kFnvPrime;
  return (h ^ loc->column) * kFnvPrime;
}

uint64_t opKey(uint64_t site, uint8_t opcode)
{
  if (site == 0) return opcode;
  uint64_t k = (site ^ (uint64_t(opcode) * kFnvPrime)) * kFnvPrime;
  return k ^ (k >> 33);
}

// The register file of one lowering.
struct RegisterFile {
  uint64_t lastSlot[kRegIrMaxRegisters];
  uint64_t stamp[kRegIrMaxRegisters];
  uint64_t ownerKey[kRegIrMaxRegisters];
  int32_t ownerRole[kRegIrMaxRegisters];
};

}  // namespace

void RegIrKeyTable::resize(uint64_t n) { entries.resize(n, kEmptyEntry); }

uint32_t* RegIrKeyTable::findOrInsert(uint64_t key)
{
  if (entries.size < 2 * count + 2) {
    GrowableArray<RegIrKeyEntry> kept;
    for (uint64_t i = 0; i < entries.size; ++i)
      if (entries.data[i].key != 0) kept.push(entries.data[i]);
    uint64_t grown = entries.size ? 2 * entries.size : kFirstCapacity;
    entries.resize(0, kEmptyEntry);
    resize(grown);
    count = 0;
    if (kept.failed || entries.size != grown) return nullptr;
    for (uint64_t i = 0; i < kept.size; ++i) {
      uint64_t j = kept.data[i].key & (grown - 1);
      while (entries.data[j].key != 0) j = (j + 1) & (grown - 1);
      entries.data[j] = kept.data[i];
      ++count;
    }
  }
  if (key == 0) key = kZeroKey;
  const uint64_t mask = entries.size - 1;
  uint64_t j = key & mask;
  while (entries.data[j].key != key) {
    if (entries.data[j].key == 0) {
      entries.data[j].key = key;
      ++count;
      break;
    }
    j = (j + 1) & mask;
  }
  return entries.data[j].reg;
}

void lowerTapeToRegIr(const Tape* tape, GrowableArray<RegIrOp>& out, uint32_t registerCount,
                      RegIrStats* stats)
{
  out.resize(0, RegIrOp{});
  if (stats) *stats = RegIrStats{0, 0};
  if (!tape) return;
  const uint32_t n = registerCount > 2 ? (registerCount < kRegIrMaxRegisters ? registerCount
                                                                              : kRegIrMaxRegisters)
                                       : 2;
  RegisterFile* file = static_cast<RegisterFile*>(memCalloc(1, sizeof(RegisterFile)));
  if (!file) {
    abortRecording();
    return;
  }
  for (uint32_t g = 0; g < kRegIrMaxRegisters; ++g) file->ownerRole[g] = -1;
  uint32_t nextFree = 1;
  uint64_t clock = 0, evictions = 0;
  RegIrKeyTable table;
  table.resize(kFirstCapacity);
  const CVORXNG_Tape* handle = reinterpret_cast<const CVORXNG_Tape*>(tape);
  bool stopped = table.entries.size != kFirstCapacity;
  for (uint64_t i = 0; !stopped && 16 * i < tape->opBytes && !out.failed; ++i) {
    CVORXNG_TapeEntryInfo e;
    uint64_t next;
    if (!CVORXNG_Ctl_TapeDecodeAt(handle, 16 * i, &e, &next)) break;
    const uint64_t key = opKey(siteWord(tape, i, e.source), e.opcode);
    const uint64_t words[3] = {e.result, e.a, e.b};
    uint64_t lowered[3] = {0, 0, 0};
    const int roles = 1 + (e.operandCount >= 1) + (e.operandCount >= 2);
    for (int r = 0; r < roles; ++r) {
      uint32_t* regs = table.findOrInsert(key);
      if (!regs) {
        stopped = true;
        break;
      }
      uint32_t g = regs[r];
      if (g == kRegIrNoRegister) {
        if (nextFree < n) {
          g = nextFree++;
        } else {
          g = 1;
          for (uint32_t x = 2; x < n; ++x)
            if (file->stamp[x] < file->stamp[g]) g = x;
          uint32_t* owner = table.findOrInsert(file->ownerKey[g]);
          if (!owner) {
            stopped = true;
            break;
          }
          if (file->ownerRole[g] >= 0) owner[file->ownerRole[g]] = kRegIrNoRegister;
          ++evictions;
          // The eviction's lookup may have rebuilt the table.
          regs = table.findOrInsert(key);
          if (!regs) {
            stopped = true;
            break;
          }
        }
        regs[r] = g;
        file->ownerKey[g] = key;
        file->ownerRole[g] = r;
      }
      file->stamp[g] = ++clock;
      const uint64_t w = words[r], x = w >> 4;
      const uint64_t delta = x - file->lastSlot[g];
      file->lastSlot[g] = x;
      lowered[r] = (uint64_t(g) << 54) | ((delta & kDeltaMask) << 4) | (w & 15);
    }
    if (stopped) break;
    RegIrOp op{};
    op.opcode = e.opcode;
    op.operandCount = e.operandCount;
    op.result = lowered[0];
    op.a = lowered[1];
    op.b = lowered[2];
    op.source = e.source;
    out.push(op);
  }
  if (stats) *stats = RegIrStats{evictions, nextFree - 1};
  table.entries.release();
  memFree(file);
}

void resolveRegIr(const GrowableArray<RegIrOp>& in, GrowableArray<RegIrOp>& out)
{
  out.resize(0, RegIrOp{});
  uint64_t* last = static_cast<uint64_t*>(memCalloc(kRegIrMaxRegisters, 8));
  if (!last) {
    abortRecording();
    return;
  }
  for (uint64_t i = 0; i < in.size && !out.failed; ++i) {
    const RegIrOp& src = in.data[i];
    RegIrOp op = src;
    uint64_t* words[3] = {&op.result, &op.a, &op.b};
    const int present = 1 + (src.operandCount != 0) + (src.operandCount >= 2);
    for (int r = 0; r < 3; ++r) {
      uint64_t w = *words[r];
      if (r >= present) {
        *words[r] = 0;
        continue;
      }
      uint32_t g = uint32_t(w >> 54);
      uint64_t delta = (w >> 4) & kDeltaMask;
      if (delta & (uint64_t(1) << 49)) delta |= ~kDeltaMask;  // sign extension
      uint64_t value = last[g] + delta;
      if (g != 0) last[g] = value;
      *words[r] = (value << 4) | (w & 15);
    }
    out.push(op);
  }
  memFree(last);
}

void serializeRegIrOp(const RegIrOp& op, GrowableArray<uint8_t>& bytes)
{
  bytes.resize(0, 0);
  const uint8_t c = op.operandCount & 3;
  bytes.push(op.opcode);
  bytes.push(c);
  const uint64_t words[3] = {op.result, op.a, op.b};
  const int present = 1 + (c == 1 || c == 2) + (c == 2);
  for (int r = 0; r < present; ++r)
    for (int k = 0; k < 8; ++k) bytes.push(uint8_t(words[r] >> (8 * k)));
}

uint64_t deserializeRegIrOp(const uint8_t* bytes, uint64_t length, RegIrOp* out)
{
  if (!bytes || length < 2 || !out) return 0;
  std::memset(out, 0, sizeof *out);
  out->opcode = bytes[0];
  const uint8_t c = bytes[1];
  if (c > 2) return 0;
  out->operandCount = c;
  const uint64_t need = 10 + 8 * uint64_t(c);
  if (length < need) return 0;
  uint64_t* words[3] = {&out->result, &out->a, &out->b};
  for (int r = 0; r <= c; ++r) {
    uint64_t w = 0;
    for (int k = 0; k < 8; ++k) w |= uint64_t(bytes[2 + 8 * r + k]) << (8 * k);
    *words[r] = w;
  }
  return need;
}

}  // namespace vorxNG
