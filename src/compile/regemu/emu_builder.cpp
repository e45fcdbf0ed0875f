#include "compile/bits_of.h"
#include "compile/regemu/emu_builder.h"

#include <cstring>

#include "compile/backends.h"
#include "recording/mem.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

// Family runs of the constant table (the trigonometric family's plain rows
// end where the Payne-Hanek rows begin).
const uint64_t kFamilyStarts[] = {1, 81, 181, 373, 473, 1249, 1533, 5413, 5609, 5713, 5953, 6029};

uint64_t familyEnd(uint64_t family)
{
  for (uint64_t s : kFamilyStarts)
    if (s > family) return s;
  return kTranscTableSlots;
}

bool findIn(const double* table, uint64_t from, uint64_t to, uint64_t bits, uint64_t* slot)
{
  for (uint64_t s = from; s + 3 < to; s += 4) {
    uint64_t v;
    std::memcpy(&v, &table[s], 8);
    if (v == bits) {
      *slot = s;
      return true;
    }
  }
  return false;
}

}  // namespace

EmuBuilder::EmuBuilder(const PackRoutineFrame& frame) : frame_(frame), failed_(0), topRow_(0) {}

EmuV EmuBuilder::push(const Node& n)
{
  nodes_.push(n);
  if (nodes_.failed) failed_ = 1;
  return EmuV{int(nodes_.size) - 1};
}

bool EmuBuilder::lookup(uint64_t bits, uint64_t* slot) const
{
  const double* table = transcConstTablePointer();
  if (findIn(table, frame_.base, familyEnd(frame_.base), bits, slot)) return true;
  // Constants shared with another family.
  if (findIn(table, 1, 1533, bits, slot)) return true;
  return findIn(table, 5413, kTranscTableSlots, bits, slot);
}

EmuV EmuBuilder::input(int which) { return push(Node{kInput, 0, int16_t(which), -1, -1, -1, 0}); }
EmuV EmuBuilder::zero() { return push(Node{kZero, 0, 0, -1, -1, -1, 0}); }

EmuV EmuBuilder::kbits(uint64_t bits)
{
  uint64_t slot = 0;
  if (!lookup(bits, &slot)) {
    failed_ = 1;
    return zero();
  }
  return push(Node{kConst, 0, 0, -1, -1, -1, slot});
}

EmuV EmuBuilder::k(double value) { return kbits(bitsOf(value)); }

bool EmuBuilder::hasKBits(uint64_t bits) const
{
  uint64_t slot;
  return findIn(transcConstTablePointer(), frame_.base, familyEnd(frame_.base), bits, &slot);
}

bool EmuBuilder::hasK(double value) const
{
  uint64_t slot;
  return lookup(bitsOf(value), &slot);
}

EmuV EmuBuilder::bin(char op, EmuV a, EmuV b) { return push(Node{kBin, op, 0, a.id, b.id, -1, 0}); }
EmuV EmuBuilder::fma(EmuV a, EmuV b, EmuV c) { return push(Node{kFma, 0, 0, a.id, b.id, c.id, 0}); }
EmuV EmuBuilder::ibin(int op, EmuV a, EmuV b)
{
  return push(Node{kIBin, 0, int16_t(op), a.id, b.id, -1, 0});
}
EmuV EmuBuilder::shift(int op, EmuV a, int n)
{
  return push(Node{kShift, 0, int16_t(op), a.id, -1, n, 0});
}
EmuV EmuBuilder::un(int op, EmuV a) { return push(Node{kUnary, 0, int16_t(op), a.id, -1, -1, 0}); }
EmuV EmuBuilder::blend(EmuM m, EmuV a, EmuV b) { return push(Node{kBlend, 0, 0, m.id, a.id, b.id, 0}); }

void EmuBuilder::gather(EmuV idx, uint64_t tableSlot, EmuV out[4])
{
  out[0] = push(Node{kGather, 0, 0, idx.id, -1, -1, tableSlot});
  for (int p = 1; p < 4; ++p) out[p] = push(Node{kGatherPart, 0, int16_t(p), out[0].id, -1, -1, 0});
}

EmuV EmuBuilder::fnmaK(EmuV a, double c, EmuV b)
{
  const bool own = hasKBits(bitsOf(-c)) || (!hasKBits(bitsOf(c)) && hasK(-c));
  if (own) return fma(a, k(-c), b);
  return fma(neg(a), k(c), b);
}

EmuM EmuBuilder::cmp(const char* pred, EmuV a, EmuV b)
{
  masks_.push(MNode{0, pred, a.id, b.id});
  if (masks_.failed) failed_ = 1;
  return EmuM{int(masks_.size) - 1};
}
EmuM EmuBuilder::icmp(const char* pred, EmuV a, EmuV b)
{
  masks_.push(MNode{1, pred, a.id, b.id});
  if (masks_.failed) failed_ = 1;
  return EmuM{int(masks_.size) - 1};
}
EmuM EmuBuilder::isnan(EmuV a)
{
  masks_.push(MNode{2, "is_nan", a.id, -1});
  if (masks_.failed) failed_ = 1;
  return EmuM{int(masks_.size) - 1};
}
EmuM EmuBuilder::mlogic(int op, EmuM a, EmuM b)
{
  masks_.push(MNode{uint8_t(op), nullptr, a.id, b.id});
  if (masks_.failed) failed_ = 1;
  return EmuM{int(masks_.size) - 1};
}

void EmuBuilder::noteMaskUses(int m, int at, int* last)
{
  const MNode& n = masks_[uint64_t(m)];
  if (n.kind >= 3) {
    noteMaskUses(n.a, at, last);
    noteMaskUses(n.b, at, last);
    return;
  }
  last[n.a] = at;
  if (n.b >= 0) last[n.b] = at;
}

void EmuBuilder::load(TextBuffer& out, int temp, int v, const int64_t* rows, uint64_t base)
{
  const Node& n = nodes_[uint64_t(v)];
  if (n.kind == kConst)
    out.appendf("      e%d = Pack::bcast(xc, %lluULL);\n", temp, (unsigned long long)n.slot);
  else if (n.kind == kZero)
    out.appendf("      e%d = Pack::set1(0.0);\n", temp);
  else
    out.appendf("      e%d = Pack::loadu(xs, %lluULL);\n", temp,
                (unsigned long long)(base + uint64_t(rows[v])));
}

void EmuBuilder::printMask(TextBuffer& out, int m, const char* name, const char* other,
                           const int64_t* rows, uint64_t base)
{
  static const char* const logic[] = {"vorx_and", "vorx_or", "vorx_xor"};
  const MNode& n = masks_[uint64_t(m)];
  if (n.kind >= 3) {
    if (!other || masks_[uint64_t(n.a)].kind >= 3 || masks_[uint64_t(n.b)].kind >= 3) {
      failed_ = 1;
      return;
    }
    printMask(out, n.a, name, nullptr, rows, base);
    printMask(out, n.b, other, nullptr, rows, base);
    out.appendf("      %s = %s(%s, %s);\n", name, logic[n.kind - 3], name, other);
    return;
  }
  load(out, 4, n.a, rows, base);
  if (n.kind == 2) {
    out.appendf("      %s = Mask::is_nan(e4);\n", name);
    return;
  }
  const Node& b = nodes_[uint64_t(n.b)];
  if (n.kind == 0 && b.kind == kConst) {
    out.appendf("      %s = Mask::%s(e4, Pack::bcast(xc, %lluULL));\n", name, n.pred,
                (unsigned long long)b.slot);
    return;
  }
  load(out, 5, n.b, rows, base);
  out.appendf("      %s = Mask::%s(e4, e5);\n", name, n.pred);
}

int64_t* EmuBuilder::planRows(EmuV result)
{
  const uint64_t base = frame_.scratch;
  const int n = int(nodes_.size);
  int* last = static_cast<int*>(memAlloc(sizeof(int) * size_t(n + 1)));
  int64_t* rows = static_cast<int64_t*>(memAlloc(sizeof(int64_t) * size_t(n + 1)));
  int64_t* live = static_cast<int64_t*>(memAlloc(sizeof(int64_t) * size_t(n + 1)));
  int64_t* freeRows = static_cast<int64_t*>(memAlloc(sizeof(int64_t) * size_t(n + 4)));
  // The values whose last use is node i: dieHead[i], then dieNext[...].
  int* dieHead = static_cast<int*>(memAlloc(sizeof(int) * size_t(n + 1)));
  int* dieNext = static_cast<int*>(memAlloc(sizeof(int) * size_t(n + 1)));
  auto freeTemps = [&]() {
    memFree(last);
    memFree(live);
    memFree(freeRows);
    memFree(dieHead);
    memFree(dieNext);
  };
  if (!last || !rows || !live || !freeRows || !dieHead || !dieNext) {
    freeTemps();
    memFree(rows);
    abortRecording();
    failed_ = 1;
    return nullptr;
  }
  for (int i = 0; i < n; ++i) {
    last[i] = i;
    rows[i] = -1;
    live[i] = -1;
  }
  for (int i = 0; i < n; ++i) {
    const Node& x = nodes_[uint64_t(i)];
    switch (x.kind) {
      case kBin: case kIBin: last[x.a] = i; last[x.b] = i; break;
      case kFma: last[x.a] = i; last[x.b] = i; last[x.c] = i; break;
      case kShift: case kUnary: case kGather: last[x.a] = i; break;
      case kBlend:
        noteMaskUses(x.a, i, last);
        last[x.b] = i;
        last[x.c] = i;
        break;
      default: break;
    }
  }
  last[result.id] = n;
  for (int i = 0; i <= n; ++i) dieHead[i] = -1;
  for (int v = 0; v < n; ++v) {
    dieNext[v] = dieHead[last[v]];
    dieHead[last[v]] = v;
  }

  int64_t freeCount = 0, nextRow = 0;
  auto takeRow = [&](int v) {
    int64_t r = freeCount ? freeRows[--freeCount] : nextRow++;
    if (base + uint64_t(r) > topRow_) topRow_ = base + uint64_t(r);
    rows[v] = live[v] = r;
  };
  auto release = [&](int v, int at) {
    if (v >= 0 && last[v] == at && live[v] >= 0) {
      freeRows[freeCount++] = live[v];
      live[v] = -1;
    }
  };

  topRow_ = base;
  for (int i = 0; i < n; ++i) {
    const Node& x = nodes_[uint64_t(i)];
    switch (x.kind) {
      case kInput: takeRow(i); continue;
      case kConst: case kZero: case kGatherPart: continue;
      case kGather: {
        const Node& idx = nodes_[uint64_t(x.a)];
        if (idx.kind == kConst || idx.kind == kZero) {
          failed_ = 1;
          continue;
        }
        release(x.a, i);
        for (int p = 0; p < 4; ++p) takeRow(i + p);
        for (int p = 0; p < 4; ++p) release(i + p, i + p);
        continue;
      }
      default: break;
    }
    for (int v = dieHead[i]; v >= 0; v = dieNext[v]) release(v, i);
    takeRow(i);
    release(i, i);
  }
  freeTemps();
  return rows;
}

void EmuBuilder::print(const char* banner, const char* maskDecl,
                       const char* mask1, const char* mask2, unsigned d, unsigned a, unsigned b,
                       int operands, EmuV result, int resultTemp)
{
  TextBuffer& out = *frame_.out;
  const uint64_t base = frame_.scratch;
  const int n = int(nodes_.size);
  int64_t* rows = planRows(result);
  if (!rows) return;

  out.appendText(banner);
  out.appendf("      const void* xc = v[4]; void* xs = v[%d];\n", 12);
  out.appendf("      Pack e0, e1, e2, e3, e4, e5; Mask %s;\n", maskDecl);
  if (operands == 2) out.appendf("      e0 = r%u; e1 = r%u;\n", a, b);
  else out.appendf("      e0 = r%u;\n", a);

  static const char* const ibinName[] = {"vorx_iadd", "vorx_isub", "vorx_iand", "vorx_ior",
                                         "vorx_ixor"};
  for (int i = 0; i < n; ++i) {
    const Node& x = nodes_[uint64_t(i)];
    int resultIn = -1;
    switch (x.kind) {
      case kInput:
        out.appendf("      Pack::storeu(xs, %lluULL, e%d);\n",
                    (unsigned long long)(base + uint64_t(rows[i])), int(x.aux));
        continue;
      case kConst: case kZero: case kGatherPart: continue;
      case kBin:
        load(out, 0, x.a, rows, base);
        load(out, 1, x.b, rows, base);
        out.appendf("      e2 = e0 %c e1;\n", x.op);
        resultIn = 2;
        break;
      case kFma:
        load(out, 0, x.a, rows, base);
        load(out, 1, x.b, rows, base);
        load(out, 2, x.c, rows, base);
        out.appendText("      e3 = vorx_fma(e0, e1, e2);\n");
        resultIn = 3;
        break;
      case kIBin:
        load(out, 0, x.a, rows, base);
        load(out, 1, x.b, rows, base);
        out.appendf("      e2 = %s(e0, e1);\n", ibinName[x.aux]);
        resultIn = 2;
        break;
      case kShift:
        load(out, 0, x.a, rows, base);
        out.appendf("      e1 = %s(e0, %d);\n", x.aux ? "vorx_ishr" : "vorx_ishl", x.c);
        resultIn = 1;
        break;
      case kUnary:
        load(out, 0, x.a, rows, base);
        out.appendf("      e1 = %s(e0);\n", x.aux ? "vorx_trunc" : "vorx_sqrt");
        resultIn = 1;
        break;
      case kBlend:
        printMask(out, x.a, mask1, mask2, rows, base);
        load(out, 0, x.b, rows, base);
        load(out, 1, x.c, rows, base);
        out.appendf("      e2 = vorx_blend(%s, e0, e1);\n", mask1);
        resultIn = 2;
        break;
      case kGather: {
        if (rows[x.a] < 0) break;
        const unsigned long long from = (unsigned long long)(base + uint64_t(rows[x.a]));
        uint64_t g[4];
        for (int p = 0; p < 4; ++p) g[p] = base + uint64_t(rows[i + p]);
        out.appendf(
            "      { long long _ib[Pack::W]; double _g0[Pack::W],_g1[Pack::W],_g2[Pack::W],"
            "_g3[Pack::W];\n"
            "        Pack::store_ilanes(_ib, Pack::loadu(xs, %lluULL));\n"
            "        const double* _tab = (const double*)xc + %lluULL;\n"
            "        for (int _l=0;_l<(int)Pack::W;++_l){ long long _t=_ib[_l];\n"
            "          _g0[_l]=_tab[_t]; _g1[_l]=_tab[_t+1]; _g2[_l]=_tab[_t+2]; "
            "_g3[_l]=_tab[_t+3]; }\n"
            "        Pack::storeu(xs, %lluULL, Pack::load_dlanes(_g0));\n"
            "        Pack::storeu(xs, %lluULL, Pack::load_dlanes(_g1));\n"
            "        Pack::storeu(xs, %lluULL, Pack::load_dlanes(_g2));\n"
            "        Pack::storeu(xs, %lluULL, Pack::load_dlanes(_g3)); }\n",
            from, (unsigned long long)x.slot, (unsigned long long)g[0],
            (unsigned long long)g[1], (unsigned long long)g[2], (unsigned long long)g[3]);
        continue;
      }
      default: break;
    }
    if (resultIn < 0) continue;
    out.appendf("      Pack::storeu(xs, %lluULL, e%d);\n",
                (unsigned long long)(base + uint64_t(rows[i])), resultIn);
  }
  load(out, resultTemp, result.id, rows, base);
  out.appendf("      r%u = e%d;\n", d, resultTemp);
  out.appendText("    }\n");
  memFree(rows);
}

}  // namespace processor
}  // namespace vorxNG
