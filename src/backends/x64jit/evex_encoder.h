// The EVEX half of the JIT encoder layer: the AVX-512 kernels' instruction
// forms, one row each (evex_forms.inc), keyed like the VEX rows by mnemonic
// and operand shape. The emitters name a row and pass register numbers (zmm
// 0-31, k 0-7, general registers 0-15) and, where the form allows them, a
// write mask, zeroing, an embedded {1to8} broadcast or {rz-sae}; the encoder
// alone assembles the four-byte EVEX prefix (or, for the mask-register
// rows, the VEX prefix: two bytes where the operands allow), the ModRM, SIB
// and displacement bytes. Memory operands always carry a 32-bit displacement
// (mod 10), never the compressed 8-bit form.
#pragma once
#include <cstdint>

#include "backends/x64jit/vex_encoder.h"

namespace vorxNG {
namespace processor {

// Operand shapes by encoding field: r ModRM.reg, v EVEX.vvvv, m ModRM.rm (a
// register, or [base + disp32] for the memory shapes), i imm8.
enum class EvexShape : uint8_t {
  kRVM,     // op r, v, m
  kRVMI,    // op r, v, m, imm8
  kRM,      // op r, m
  kMR,      // op m, r (the destination in ModRM.rm)
  kRMI,     // op r, m, imm8
  kMRI,     // op m, r, imm8
  kVMI,     // op v, m, imm8 (ModRM.reg holds the opcode extension)
  kRMem,    // op r, [base + disp32]
  kRVMem,   // op r, v, [base + disp32]
  kRVMemI,  // op r, v, [base + disp32], imm8
  kMemR,    // op [base + disp32], r
  kGather,  // op r {k}, [base + zmm index * 8 + disp32]
};

enum EvexOp : uint16_t {
#define VORXNG_EVEX_ROW(id, text, shape, classes, map, pp, w, ll, opcode, ext, vex) id,
#include "backends/x64jit/evex_forms.inc"
#undef VORXNG_EVEX_ROW
  kEvexOpCount
};

struct EvexForm {
  const char* mnemonic;  // as the disassembler prints it
  EvexShape shape;
  const char* classes;   // operand classes in Intel order (see evex_forms.inc)
  uint8_t map, pp, w, ll, opcode, ext;
  uint8_t vex;           // 1: VEX-encoded (the mask-register rows)
};

const EvexForm& evexForm(EvexOp op);

// Write mask (k1-k7; 0 none), zeroing masking, embedded broadcast (memory
// forms) and round toward zero with exceptions suppressed (register forms).
struct EvexMods {
  uint8_t mask = 0;
  uint8_t zero = 0;
  uint8_t broadcast = 0;
  uint8_t rz = 0;
};

// Each returns false (and appends nothing) when the row's shape is not the
// one the call asks for, a register is outside its class, a modifier does
// not apply to the row, or a displacement reaches 2^31.
bool evexRVM(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned v, unsigned m, EvexMods mods = {});
bool evexRVMI(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned v, unsigned m, uint8_t imm,
              EvexMods mods = {});
bool evexRM(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned m, EvexMods mods = {});
bool evexMR(JitCodeBuffer& b, EvexOp op, unsigned m, unsigned r);
bool evexRMI(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned m, uint8_t imm);
bool evexMRI(JitCodeBuffer& b, EvexOp op, unsigned m, unsigned r, uint8_t imm);
bool evexVMI(JitCodeBuffer& b, EvexOp op, unsigned v, unsigned m, uint8_t imm);
bool evexLoad(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned base, uint32_t disp, EvexMods mods = {});
bool evexRVLoad(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned v, unsigned base, uint32_t disp,
                EvexMods mods = {});
bool evexRVLoadI(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned v, unsigned base, uint32_t disp,
                 uint8_t imm, EvexMods mods = {});
bool evexStore(JitCodeBuffer& b, EvexOp op, unsigned base, uint32_t disp, unsigned r);
// vgatherqpd r {mask}, [base + index * 8 + disp]: mask k1-k7, r != index.
bool evexGather(JitCodeBuffer& b, EvexOp op, unsigned r, unsigned mask, unsigned base, unsigned index,
                uint32_t disp);

}  // namespace processor
}  // namespace vorxNG
