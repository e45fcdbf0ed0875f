// The shape both machine-code step layers share: the address of an operand
// (pool constants of the family block and the table through rax, scratch
// slots and rows through rcx, every displacement 32-bit), an instruction
// whose last source is a register or memory, and the choice of the fused
// multiply-add form by aliasing. An ISA policy supplies the encodings:
//
//   Form                      an instruction's register and memory forms
//   rvm(code, f, d, a, b)     f d, a, b on registers
//   rvmMem(code, f, d, a, base, disp, o)   f d, a, [base + disp] for operand o
//   rvmi / rvmMemI            the same with an immediate
//   kFma231, kFma213          the two fused multiply-add forms
//
// X64JitSteps (VEX ymm, 32-byte rows) and Avx512JitSteps (EVEX zmm, 64-byte
// rows, pool constants as broadcast operands) are the two instances.
#pragma once
#include <cstdint>

#include "backends/x64jit/vex_encoder.h"
#include "backends/x86asm/asm_steps.h"

namespace vorxNG {
namespace processor {

template <class Isa>
class JitStepsBase : public RoutineSteps {
 public:
  // False once an instruction could not be encoded (a displacement beyond
  // 31 bits, a register out of range); nothing was appended for it.
  // False as well while a branch waits for a label never placed.
  bool ok() const { return ok_ && pending_ == 0; }
  JitCodeBuffer& code() { return code_; }

 protected:
  typedef typename Isa::Form Form;

  JitStepsBase(bool avx512, uint64_t block, uint64_t scratch, JitCodeBuffer& code)
      : RoutineSteps(avx512, block, scratch), code_(code)
  {
  }
  ~JitStepsBase() = default;

  void check(bool done) { ok_ = ok_ && done; }

  // Base register and displacement of a memory operand; beyond 31 bits the
  // displacement is one the encoders refuse.
  void address(AsmOperand o, unsigned* reg, uint32_t* disp) const
  {
    uint64_t at = 0;
    *reg = kRax;
    switch (o.kind) {
      case AsmOperand::Pool: at = 8 * base() + 32 * o.n; break;
      case AsmOperand::Table: at = 8 * o.n; break;
      case AsmOperand::Slot: *reg = kRcx; at = rowBytes() * (scratch() + o.n); break;
      case AsmOperand::Row: *reg = kRcx; at = rowBytes() * o.n; break;
      case AsmOperand::Reg: break;
    }
    *disp = at > 0x7FFFFFFFu ? 0xFFFFFFFFu : uint32_t(at);
  }

  // f d, a, b with b a register or memory.
  void rvmAny(const Form& f, unsigned d, unsigned a, AsmOperand b)
  {
    if (b.kind == AsmOperand::Reg) {
      check(Isa::rvm(code_, f, d, a, unsigned(b.n)));
      return;
    }
    unsigned reg;
    uint32_t disp;
    address(b, &reg, &disp);
    check(Isa::rvmMem(code_, f, d, a, reg, disp, b));
  }

  // f d, a, b, imm with b a register or memory.
  void rvmiAny(const Form& f, unsigned d, unsigned a, AsmOperand b, uint8_t imm)
  {
    if (b.kind == AsmOperand::Reg) {
      check(Isa::rvmi(code_, f, d, a, unsigned(b.n), imm));
      return;
    }
    unsigned reg;
    uint32_t disp;
    address(b, &reg, &disp);
    check(Isa::rvmMemI(code_, f, d, a, reg, disp, imm, b));
  }

  // d := a * b + c, one rounding: the accumulating form where c is d, the
  // form that overwrites a factor where d is one, else c loaded into d first.
  void fmaByAliasing(unsigned d, unsigned a, unsigned b, AsmOperand c)
  {
    if (c.kind == AsmOperand::Reg && c.n == d) {
      check(Isa::rvm(code_, Isa::kFma231, d, a, b));
    } else if (d == a) {
      rvmAny(Isa::kFma213, d, b, c);
    } else if (d == b) {
      rvmAny(Isa::kFma213, d, a, c);
    } else {
      load(d, c);
      check(Isa::rvm(code_, Isa::kFma231, d, a, b));
    }
  }

  // A jump or jcc to label with a rel32 displacement: resolved now when the
  // label is placed, else when bindLabel places it.
  void branchTo(unsigned label, const uint8_t* cc)
  {
    if (label >= kMaxLabels || fixups_ >= kMaxFixups) {
      check(false);
      return;
    }
    const uint64_t at = cc ? gprJccRel32(code_, JumpCond(*cc), 0) : gprJmpRel32(code_, 0);
    if (placed_ >> label & 1u) {
      gprPatchRel32(code_, at, where_[label]);
      return;
    }
    fixupAt_[fixups_] = at;
    fixupLabel_[fixups_++] = label;
    ++pending_;
  }

 public:
  void bindLabel(unsigned label) override
  {
    if (label >= kMaxLabels || (placed_ >> label & 1u)) {
      check(false);
      return;
    }
    placed_ |= 1u << label;
    where_[label] = code_.length;
    for (unsigned i = 0; i < fixups_; ++i)
      if (fixupLabel_[i] == label) {
        gprPatchRel32(code_, fixupAt_[i], code_.length);
        fixupLabel_[i] = kMaxLabels;
        --pending_;
      }
  }
  void jump(unsigned label) override { branchTo(label, nullptr); }

 protected:
  JitCodeBuffer& code_;

 private:
  static constexpr unsigned kMaxFixups = 64;
  bool ok_ = true;
  uint32_t placed_ = 0;
  unsigned pending_ = 0, fixups_ = 0;
  uint64_t where_[kMaxLabels] = {};
  uint64_t fixupAt_[kMaxFixups] = {};
  unsigned fixupLabel_[kMaxFixups] = {};
};

// The condition of a jcc after vtestpd or kortestb for each mask test: CF
// for All / NotAll, ZF for None / Any.
inline uint8_t maskTestCondition(AsmMaskTest t)
{
  static const uint8_t kCond[4] = {kJumpCarry, kJumpNotCarry, kJumpZero, kJumpNotZero};
  return kCond[int(t)];
}

}  // namespace processor
}  // namespace vorxNG
