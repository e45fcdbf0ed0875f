#include "backends/x64jit/vex_encoder.h"

#include <cstring>
#include <utility>

#include "recording/mem.h"
#include "recording/thread_state.h"

namespace vorxNG {
namespace processor {

JitCodeBuffer::~JitCodeBuffer() { memFree(data); }

void JitCodeBuffer::append(const uint8_t* bytes, size_t n)
{
  if (failed) return;
  if (length + n + 1 > capacity) {
    uint64_t c = capacity ? capacity : 256;
    while (length + n + 1 > c) c *= 2;
    uint8_t* grown = static_cast<uint8_t*>(memRealloc(data, size_t(c)));
    if (!grown) {
      failed = 1;
      abortRecording();
      return;
    }
    data = grown;
    capacity = c;
  }
  std::memcpy(data + length, bytes, n);
  length += n;
  data[length] = 0;
}

void JitCodeBuffer::put32(uint32_t v)
{
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  append(b, 4);
}

void JitCodeBuffer::put64(uint64_t v)
{
  put32(uint32_t(v));
  put32(uint32_t(v >> 32));
}

uint8_t* JitCodeBuffer::take(uint64_t* lengthOut)
{
  const bool keep = length && !failed;
  uint8_t* d = keep ? data : nullptr;
  if (!keep) memFree(data);
  *lengthOut = keep ? length : 0;
  data = nullptr;
  length = capacity = 0;
  failed = 0;
  return d;
}

void JitCodeBuffer::swap(JitCodeBuffer& other)
{
  std::swap(data, other.data);
  std::swap(length, other.length);
  std::swap(capacity, other.capacity);
  std::swap(failed, other.failed);
}

namespace {

const VexForm kForms[kVexOpCount] = {
#define VORXNG_VEX_ROW(id, text, shape, map, pp, w, l, opcode, ext) {text, shape, map, pp, w, l, opcode, ext},
#include "backends/x64jit/vex_forms.inc"
#undef VORXNG_VEX_ROW
};

// The three-byte prefix and the opcode. rx: the register in ModRM.reg,
// ix: the SIB index, bx: the ModRM.rm register or base.
void prefix(JitCodeBuffer& b, const VexForm& f, unsigned rx, unsigned ix, unsigned bx, unsigned vvvv)
{
  uint8_t p[4];
  p[0] = 0xC4;
  p[1] = uint8_t((rx & 8 ? 0 : 0x80) | (ix & 8 ? 0 : 0x40) | (bx & 8 ? 0 : 0x20) | f.map);
  p[2] = uint8_t((f.w << 7) | ((~vvvv & 15) << 3) | (f.l << 2) | f.pp);
  p[3] = f.opcode;
  b.append(p, 4);
}

}  // namespace

void regModrm(JitCodeBuffer& b, unsigned reg, unsigned rm) { b.put(uint8_t(0xC0 | (reg & 7) << 3 | (rm & 7))); }

void memModrm(JitCodeBuffer& b, unsigned reg, unsigned base, uint32_t disp)
{
  b.put(uint8_t(0x80 | (reg & 7) << 3 | (base & 7)));
  if ((base & 7) == 4) b.put(0x24);
  b.put32(disp);
}

namespace {

bool fits(unsigned r) { return r < 16; }

bool shaped(VexOp op, VexShape s) { return op < kVexOpCount && kForms[op].shape == s; }

}  // namespace

const VexForm& vexForm(VexOp op) { return kForms[op]; }

bool vexRVM(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned m)
{
  if (!shaped(op, VexShape::kRVM) || !fits(r) || !fits(v) || !fits(m)) return false;
  prefix(b, kForms[op], r, 0, m, v);
  regModrm(b, r, m);
  return true;
}

bool vexRVMI(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned m, uint8_t imm)
{
  if (!shaped(op, VexShape::kRVMI) || !fits(r) || !fits(v) || !fits(m)) return false;
  prefix(b, kForms[op], r, 0, m, v);
  regModrm(b, r, m);
  b.put(imm);
  return true;
}

bool vexRVMX(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned m, unsigned x)
{
  if (!shaped(op, VexShape::kRVMX) || !fits(r) || !fits(v) || !fits(m) || !fits(x)) return false;
  prefix(b, kForms[op], r, 0, m, v);
  regModrm(b, r, m);
  b.put(uint8_t(x << 4));
  return true;
}

bool vexRVXI(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned m, uint8_t imm)
{
  if (!shaped(op, VexShape::kRVXI) || !fits(r) || !fits(v) || !fits(m)) return false;
  prefix(b, kForms[op], r, 0, m, v);
  regModrm(b, r, m);
  b.put(imm);
  return true;
}

bool vexMRI(JitCodeBuffer& b, VexOp op, unsigned m, unsigned r, uint8_t imm)
{
  if (!shaped(op, VexShape::kMRI) || !fits(r) || !fits(m)) return false;
  prefix(b, kForms[op], r, 0, m, 0);
  regModrm(b, r, m);
  b.put(imm);
  return true;
}

bool vexRVGprI(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned gpr, uint8_t imm)
{
  if (!shaped(op, VexShape::kRVGprI) || !fits(r) || !fits(v) || !fits(gpr)) return false;
  prefix(b, kForms[op], r, 0, gpr, v);
  regModrm(b, r, gpr);
  b.put(imm);
  return true;
}

bool vexRM(JitCodeBuffer& b, VexOp op, unsigned r, unsigned m)
{
  if (!shaped(op, VexShape::kRM) || !fits(r) || !fits(m)) return false;
  prefix(b, kForms[op], r, 0, m, 0);
  regModrm(b, r, m);
  return true;
}

bool vexRMI(JitCodeBuffer& b, VexOp op, unsigned r, unsigned m, uint8_t imm)
{
  if (!shaped(op, VexShape::kRMI) || !fits(r) || !fits(m)) return false;
  prefix(b, kForms[op], r, 0, m, 0);
  regModrm(b, r, m);
  b.put(imm);
  return true;
}

bool vexVMI(JitCodeBuffer& b, VexOp op, unsigned v, unsigned m, uint8_t imm)
{
  if (!shaped(op, VexShape::kVMI) || !fits(v) || !fits(m)) return false;
  prefix(b, kForms[op], 0, 0, m, v);
  regModrm(b, kForms[op].ext, m);
  b.put(imm);
  return true;
}

// An operand-less form needs none of R, X, B and W: the two-byte prefix.
bool vexNone(JitCodeBuffer& b, VexOp op)
{
  if (!shaped(op, VexShape::kNone)) return false;
  const VexForm& f = kForms[op];
  const uint8_t p[3] = {0xC5, uint8_t(0xF8 | (f.l << 2) | f.pp), f.opcode};
  b.append(p, 3);
  return true;
}

bool vexLoad(JitCodeBuffer& b, VexOp op, unsigned r, unsigned base, uint32_t disp)
{
  if (!shaped(op, VexShape::kRMem) || !fits(r) || !fits(base) || disp > 0x7FFFFFFFu) return false;
  prefix(b, kForms[op], r, 0, base, 0);
  memModrm(b, r, base, disp);
  return true;
}

bool vexStore(JitCodeBuffer& b, VexOp op, unsigned base, uint32_t disp, unsigned r)
{
  if (!shaped(op, VexShape::kMemR) || !fits(r) || !fits(base) || disp > 0x7FFFFFFFu) return false;
  prefix(b, kForms[op], r, 0, base, 0);
  memModrm(b, r, base, disp);
  return true;
}

bool vexRVMem(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned base, uint32_t disp)
{
  if (!shaped(op, VexShape::kRVM) || !fits(r) || !fits(v) || !fits(base) || disp > 0x7FFFFFFFu) return false;
  prefix(b, kForms[op], r, 0, base, v);
  memModrm(b, r, base, disp);
  return true;
}

bool vexRVMemI(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned base, uint32_t disp, uint8_t imm)
{
  if (!shaped(op, VexShape::kRVMI) || !fits(r) || !fits(v) || !fits(base) || disp > 0x7FFFFFFFu) return false;
  prefix(b, kForms[op], r, 0, base, v);
  memModrm(b, r, base, disp);
  b.put(imm);
  return true;
}

bool vexGather(JitCodeBuffer& b, VexOp op, unsigned r, unsigned base, unsigned index, uint32_t disp,
               unsigned mask)
{
  // The three vector registers of a gather must differ.
  if (!shaped(op, VexShape::kGather) || !fits(r) || !fits(base) || !fits(index) || !fits(mask) ||
      r == index || r == mask || index == mask || disp > 0x7FFFFFFFu)
    return false;
  prefix(b, kForms[op], r, index, base, mask);
  b.put(uint8_t(0x84 | (r & 7) << 3));
  b.put(uint8_t(0xC0 | (index & 7) << 3 | (base & 7)));
  b.put32(disp);
  return true;
}

bool vexGpr(JitCodeBuffer& b, VexOp op, unsigned vec, unsigned gpr)
{
  if (op >= kVexOpCount || !fits(vec) || !fits(gpr)) return false;
  const VexShape s = kForms[op].shape;
  if (s == VexShape::kRGpr || s == VexShape::kGprMem) {
    prefix(b, kForms[op], vec, 0, gpr, 0);
    regModrm(b, vec, gpr);
  } else if (s == VexShape::kGprR) {
    prefix(b, kForms[op], gpr, 0, vec, 0);
    regModrm(b, gpr, vec);
  } else {
    return false;
  }
  return true;
}

bool vexGprI(JitCodeBuffer& b, VexOp op, unsigned gpr, unsigned vec, uint8_t imm)
{
  if (!shaped(op, VexShape::kGprRI) || !fits(vec) || !fits(gpr)) return false;
  prefix(b, kForms[op], vec, 0, gpr, 0);
  regModrm(b, vec, gpr);
  b.put(imm);
  return true;
}

bool vexLoadIndexed(JitCodeBuffer& b, VexOp op, unsigned r, unsigned base, unsigned index, unsigned scale,
                    uint32_t disp)
{
  if (op >= kVexOpCount || (kForms[op].shape != VexShape::kRMem && kForms[op].shape != VexShape::kRM) ||
      !fits(r) || !fits(base) || !fits(index) || index == 4 || scale > 3 || disp > 0x7FFFFFFFu)
    return false;
  prefix(b, kForms[op], r, index, base, 0);
  b.put(uint8_t(0x84 | (r & 7) << 3));
  b.put(uint8_t(scale << 6 | (index & 7) << 3 | (base & 7)));
  b.put32(disp);
  return true;
}

// ---------------------------------------------------------------------------
// General-register forms
// ---------------------------------------------------------------------------

namespace {

// A REX byte when one is needed (always with W).
void rex(JitCodeBuffer& b, bool w, unsigned reg, unsigned rm)
{
  uint8_t x = uint8_t(0x40 | (w ? 8 : 0) | (reg & 8 ? 4 : 0) | (rm & 8 ? 1 : 0));
  if (x != 0x40) b.put(x);
}

}  // namespace

void gprMovImm64(JitCodeBuffer& b, unsigned r, uint64_t imm)
{
  rex(b, true, 0, r);
  b.put(uint8_t(0xB8 | (r & 7)));
  b.put64(imm);
}

void gprMovImm32(JitCodeBuffer& b, unsigned r, uint32_t imm)
{
  rex(b, false, 0, r);
  b.put(uint8_t(0xB8 | (r & 7)));
  b.put32(imm);
}

void gprLoad64(JitCodeBuffer& b, unsigned r, unsigned base, uint32_t disp)
{
  rex(b, true, r, base);
  b.put(0x8B);
  memModrm(b, r, base, disp);
}

void gprLoad64Indexed8(JitCodeBuffer& b, unsigned r, unsigned base, unsigned index, uint32_t disp)
{
  b.put(uint8_t(0x48 | (r & 8 ? 4 : 0) | (index & 8 ? 2 : 0) | (base & 8 ? 1 : 0)));
  b.put(0x8B);
  b.put(uint8_t(0x84 | (r & 7) << 3));
  b.put(uint8_t(0xC0 | (index & 7) << 3 | (base & 7)));
  b.put32(disp);
}

void gprStore64(JitCodeBuffer& b, unsigned base, uint32_t disp, unsigned r)
{
  rex(b, true, r, base);
  b.put(0x89);
  memModrm(b, r, base, disp);
}

void gprLoadByte(JitCodeBuffer& b, unsigned r, unsigned base, uint32_t disp)
{
  rex(b, false, r, base);
  b.put(0x0F);
  b.put(0xB6);
  memModrm(b, r, base, disp);
}

void gprStore32(JitCodeBuffer& b, unsigned base, uint32_t disp, unsigned r)
{
  rex(b, false, r, base);
  b.put(0x89);
  memModrm(b, r, base, disp);
}

void gprStoreByte(JitCodeBuffer& b, unsigned base, uint32_t disp, unsigned r)
{
  rex(b, false, r, base);
  b.put(0x88);
  memModrm(b, r, base, disp);
}

void gprNeg64(JitCodeBuffer& b, unsigned r)
{
  rex(b, true, 0, r);
  b.put(0xF7);
  regModrm(b, 3, r);
}

void gprSbb64(JitCodeBuffer& b, unsigned r)
{
  rex(b, true, r, r);
  b.put(0x19);
  regModrm(b, r, r);
}

void gprAndImm32(JitCodeBuffer& b, unsigned r, uint32_t imm)
{
  rex(b, false, 0, r);
  b.put(0x81);
  regModrm(b, 4, r);
  b.put32(imm);
}

void gprImulImm32(JitCodeBuffer& b, unsigned r, uint32_t imm)
{
  rex(b, false, r, r);
  b.put(0x69);
  regModrm(b, r, r);
  b.put32(imm);
}

void gprShrImm(JitCodeBuffer& b, unsigned r, uint8_t imm)
{
  rex(b, false, 0, r);
  b.put(0xC1);
  regModrm(b, 5, r);
  b.put(imm);
}

void gprShr64Imm(JitCodeBuffer& b, unsigned r, uint8_t imm)
{
  rex(b, true, 0, r);
  b.put(0xC1);
  regModrm(b, 5, r);
  b.put(imm);
}

void gprShl64Imm(JitCodeBuffer& b, unsigned r, uint8_t imm)
{
  rex(b, true, 0, r);
  b.put(0xC1);
  regModrm(b, 4, r);
  b.put(imm);
}

void gprMov64(JitCodeBuffer& b, unsigned r, unsigned m)
{
  rex(b, true, r, m);
  b.put(0x8B);
  regModrm(b, r, m);
}

void gprXor32(JitCodeBuffer& b, unsigned r, unsigned m)
{
  rex(b, false, r, m);
  b.put(0x33);
  regModrm(b, r, m);
}

void gprCmp64(JitCodeBuffer& b, unsigned r, unsigned m)
{
  rex(b, true, r, m);
  b.put(0x3B);
  regModrm(b, r, m);
}

void gprTestImm32(JitCodeBuffer& b, unsigned r, uint32_t imm)
{
  rex(b, false, 0, r);
  b.put(0xF7);
  regModrm(b, 0, r);
  b.put32(imm);
}

void gprLea64(JitCodeBuffer& b, unsigned r, unsigned base, unsigned index, unsigned scale, uint32_t disp)
{
  b.put(uint8_t(0x48 | (r & 8 ? 4 : 0) | (index & 8 ? 2 : 0) | (base & 8 ? 1 : 0)));
  b.put(0x8D);
  b.put(uint8_t(0x84 | (r & 7) << 3));
  b.put(uint8_t((scale & 3) << 6 | (index & 7) << 3 | (base & 7)));
  b.put32(disp);
}

void gprCmov64(JitCodeBuffer& b, JumpCond cc, unsigned r, unsigned m)
{
  rex(b, true, r, m);
  b.put(0x0F);
  b.put(uint8_t(0x40 | cc));
  regModrm(b, r, m);
}

namespace {

// REX.W 83 /ext ib or REX.W 81 /ext id on rsp.
void gprRspImm(JitCodeBuffer& b, uint8_t modrm, uint32_t imm)
{
  if (imm < 128) {
    const uint8_t code[4] = {0x48, 0x83, modrm, uint8_t(imm)};
    b.append(code, 4);
  } else {
    const uint8_t code[3] = {0x48, 0x81, modrm};
    b.append(code, 3);
    b.put32(imm);
  }
}

}  // namespace

void gprSubRsp(JitCodeBuffer& b, uint32_t imm) { gprRspImm(b, 0xEC, imm); }

void gprAddRsp(JitCodeBuffer& b, uint32_t imm) { gprRspImm(b, 0xC4, imm); }

void gprRet(JitCodeBuffer& b) { b.put(0xC3); }

uint64_t gprJccRel32(JitCodeBuffer& b, JumpCond cc, int32_t rel)
{
  const uint8_t code[2] = {0x0F, uint8_t(0x80 | cc)};
  b.append(code, 2);
  b.put32(uint32_t(rel));
  return b.length - 4;
}

uint64_t gprJmpRel32(JitCodeBuffer& b, int32_t rel)
{
  b.put(0xE9);
  b.put32(uint32_t(rel));
  return b.length - 4;
}

void gprPatchRel32(JitCodeBuffer& b, uint64_t at, uint64_t target)
{
  // A buffer that could not grow holds fewer bytes than were appended.
  if (b.failed || at + 4 > b.length) return;
  const uint32_t rel = uint32_t(int64_t(target) - int64_t(at + 4));
  for (int i = 0; i < 4; ++i) b.data[at + uint64_t(i)] = uint8_t(rel >> (8 * i));
}

}  // namespace processor
}  // namespace vorxNG
