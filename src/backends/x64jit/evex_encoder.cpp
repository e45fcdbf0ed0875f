#include "backends/x64jit/evex_encoder.h"

namespace vorxNG {
namespace processor {

namespace {

const EvexForm kEvexForms[kEvexOpCount] = {
#define VORXNG_EVEX_ROW(id, text, shape, classes, map, pp, w, ll, opcode, ext, vex) \
  {text, shape, classes, map, pp, w, ll, opcode, ext, vex},
#include "backends/x64jit/evex_forms.inc"
#undef VORXNG_EVEX_ROW
};

// The register count of an operand class: vector registers 32, masks 8,
// general registers 16; memory and immediates take no register.
unsigned classLimit(char c)
{
  switch (c) {
    case 'z': case 'y': case 'x': return 32;
    case 'k': return 8;
    case 'q': case 'd': return 16;
    default: return 0;
  }
}

bool fitsClass(const EvexForm& f, unsigned position, unsigned reg)
{
  return reg < classLimit(f.classes[position]);
}

// Where a register goes: ModRM.reg, vvvv, and the rm register or the memory
// base (bx) and index (ix; an index register of a VSIB operand, else 0).
struct Fields {
  unsigned reg, vvvv, bx, ix;
  bool memory;
};

// The EVEX prefix and the opcode. A VSIB index reaches V' with bit 4; a
// register rm reaches X with bit 4.
void evexPrefix(JitCodeBuffer& b, const EvexForm& f, const Fields& x, EvexMods mods, bool vsib)
{
  const unsigned xbit = x.memory ? (x.ix >> 3) & 1 : (x.bx >> 4) & 1;
  const unsigned vhigh = vsib ? (x.ix >> 4) & 1 : (x.vvvv >> 4) & 1;
  uint8_t p[5];
  p[0] = 0x62;
  p[1] = uint8_t(((x.reg >> 3) & 1 ? 0 : 0x80) | (xbit ? 0 : 0x40) | ((x.bx >> 3) & 1 ? 0 : 0x20) |
                 ((x.reg >> 4) & 1 ? 0 : 0x10) | f.map);
  p[2] = uint8_t((f.w << 7) | ((~x.vvvv & 15) << 3) | 4 | f.pp);
  const unsigned ll = mods.rz ? 3 : f.ll;
  p[3] = uint8_t((mods.zero ? 0x80 : 0) | (ll << 5) | (mods.broadcast || mods.rz ? 0x10 : 0) |
                 (vhigh ? 0 : 8) | (mods.mask & 7));
  p[4] = f.opcode;
  b.append(p, 5);
}

// The VEX prefix of the mask-register rows: two bytes where neither X, B nor
// W is needed, else three.
void vexPrefix(JitCodeBuffer& b, const EvexForm& f, const Fields& x)
{
  const uint8_t rvl = uint8_t(((x.reg >> 3) & 1 ? 0 : 0x80) | ((~x.vvvv & 15) << 3) | (f.ll << 2) | f.pp);
  if (f.map == 1 && !f.w && !((x.bx >> 3) & 1)) {
    const uint8_t p[3] = {0xC5, rvl, f.opcode};
    b.append(p, 3);
    return;
  }
  const uint8_t p[4] = {0xC4, uint8_t((rvl & 0x80) | 0x40 | ((x.bx >> 3) & 1 ? 0 : 0x20) | f.map),
                        uint8_t((f.w << 7) | (rvl & 0x7F)), f.opcode};
  b.append(p, 4);
}

bool modsFit(const EvexForm& f, EvexMods m, bool memory)
{
  if (f.vex) return !m.mask && !m.zero && !m.broadcast && !m.rz;
  if (m.mask > 7 || (m.zero && !m.mask)) return false;
  if (m.broadcast && !memory) return false;
  if (m.rz && memory) return false;
  return true;
}

bool shaped(EvexOp op, EvexShape s) { return op < kEvexOpCount && kEvexForms[op].shape == s; }

// A register-register instruction: the prefix, the opcode and ModRM (reg
// holds the opcode extension of kVMI rows).
bool emitRegForm(JitCodeBuffer& b, const EvexForm& f, unsigned reg, unsigned vvvv, unsigned rm, EvexMods mods,
                 unsigned modrmReg)
{
  if (!modsFit(f, mods, false)) return false;
  const Fields x{reg, vvvv, rm, 0, false};
  if (f.vex) vexPrefix(b, f, x);
  else evexPrefix(b, f, x, mods, false);
  regModrm(b, modrmReg, rm);
  return true;
}

bool emitMemForm(JitCodeBuffer& b, const EvexForm& f, unsigned reg, unsigned vvvv, unsigned base, uint32_t disp,
                 EvexMods mods)
{
  if (!modsFit(f, mods, true) || base >= 16 || disp > 0x7FFFFFFFu) return false;
  evexPrefix(b, f, Fields{reg, vvvv, base, 0, true}, mods, false);
  memModrm(b, reg, base, disp);
  return true;
}

}  // namespace

const EvexForm& evexForm(EvexOp op) { return kEvexForms[op]; }

bool evexRVM(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned v, unsigned m, EvexMods mods)
{
  if (!shaped(op, EvexShape::kRVM)) return false;
  const EvexForm& f = kEvexForms[op];
  if (!fitsClass(f, 0, r) || !fitsClass(f, 1, v) || !fitsClass(f, 2, m)) return false;
  return emitRegForm(b, f, r, v, m, mods, r);
}

bool evexRVMI(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned v, unsigned m, uint8_t imm, EvexMods mods)
{
  if (!shaped(op, EvexShape::kRVMI)) return false;
  const EvexForm& f = kEvexForms[op];
  if (!fitsClass(f, 0, r) || !fitsClass(f, 1, v) || !fitsClass(f, 2, m)) return false;
  if (!emitRegForm(b, f, r, v, m, mods, r)) return false;
  b.put(imm);
  return true;
}

bool evexRM(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned m, EvexMods mods)
{
  if (!shaped(op, EvexShape::kRM)) return false;
  const EvexForm& f = kEvexForms[op];
  if (!fitsClass(f, 0, r) || !fitsClass(f, 1, m)) return false;
  return emitRegForm(b, f, r, 0, m, mods, r);
}

bool evexMR(JitCodeBuffer& b, EvexOp op, unsigned m, unsigned r)
{
  if (!shaped(op, EvexShape::kMR)) return false;
  const EvexForm& f = kEvexForms[op];
  if (!fitsClass(f, 0, m) || !fitsClass(f, 1, r)) return false;
  return emitRegForm(b, f, r, 0, m, {}, r);
}

bool evexRMI(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned m, uint8_t imm)
{
  if (!shaped(op, EvexShape::kRMI)) return false;
  const EvexForm& f = kEvexForms[op];
  if (!fitsClass(f, 0, r) || !fitsClass(f, 1, m)) return false;
  emitRegForm(b, f, r, 0, m, {}, r);
  b.put(imm);
  return true;
}

bool evexMRI(JitCodeBuffer& b, EvexOp op, unsigned m, unsigned r, uint8_t imm)
{
  if (!shaped(op, EvexShape::kMRI)) return false;
  const EvexForm& f = kEvexForms[op];
  if (!fitsClass(f, 0, m) || !fitsClass(f, 1, r)) return false;
  emitRegForm(b, f, r, 0, m, {}, r);
  b.put(imm);
  return true;
}

bool evexVMI(JitCodeBuffer& b, EvexOp op, unsigned v, unsigned m, uint8_t imm)
{
  if (!shaped(op, EvexShape::kVMI)) return false;
  const EvexForm& f = kEvexForms[op];
  if (!fitsClass(f, 0, v) || !fitsClass(f, 1, m)) return false;
  emitRegForm(b, f, 0, v, m, {}, f.ext);
  b.put(imm);
  return true;
}

bool evexLoad(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned base, uint32_t disp, EvexMods mods)
{
  if (!shaped(op, EvexShape::kRMem) || !fitsClass(kEvexForms[op], 0, r)) return false;
  return emitMemForm(b, kEvexForms[op], r, 0, base, disp, mods);
}

bool evexRVLoad(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned v, unsigned base, uint32_t disp, EvexMods mods)
{
  const EvexForm& f = kEvexForms[op < kEvexOpCount ? op : 0];
  if (!shaped(op, EvexShape::kRVMem) || !fitsClass(f, 0, r) || !fitsClass(f, 1, v)) return false;
  return emitMemForm(b, f, r, v, base, disp, mods);
}

bool evexRVLoadI(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned v, unsigned base, uint32_t disp,
                 uint8_t imm, EvexMods mods)
{
  const EvexForm& f = kEvexForms[op < kEvexOpCount ? op : 0];
  if (!shaped(op, EvexShape::kRVMemI) || !fitsClass(f, 0, r) || !fitsClass(f, 1, v)) return false;
  if (!emitMemForm(b, f, r, v, base, disp, mods)) return false;
  b.put(imm);
  return true;
}

bool evexStore(JitCodeBuffer& b, EvexOp op, unsigned base, uint32_t disp, unsigned r)
{
  if (!shaped(op, EvexShape::kMemR) || !fitsClass(kEvexForms[op], 1, r)) return false;
  return emitMemForm(b, kEvexForms[op], r, 0, base, disp, {});
}

bool evexGather(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned mask, unsigned base, unsigned index,
                uint32_t disp)
{
  // The mask must be k1-k7 and the destination differ from the index.
  if (!shaped(op, EvexShape::kGather) || r >= 32 || index >= 32 || r == index || mask < 1 || mask > 7 ||
      base >= 16 || disp > 0x7FFFFFFFu)
    return false;
  EvexMods mods;
  mods.mask = uint8_t(mask);
  evexPrefix(b, kEvexForms[op], Fields{r, 0, base, index, true}, mods, true);
  b.put(uint8_t(0x84 | (r & 7) << 3));
  b.put(uint8_t(0xC0 | (index & 7) << 3 | (base & 7)));
  b.put32(disp);
  return true;
}

}  // namespace processor
}  // namespace vorxNG
