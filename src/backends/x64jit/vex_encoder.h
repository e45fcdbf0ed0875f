// The x86-64 JIT's instruction encoder. Every vector instruction form is one
// row of a table keyed by mnemonic and operand shape (VexOp); the emitters
// name a row and pass register numbers, and the encoder alone assembles the
// VEX prefix (three bytes; two for the operand-less vzeroupper), the ModRM,
// SIB and displacement bytes. Memory operands always carry a 32-bit
// displacement (mod 10) and are never RIP-relative. A handful of
// general-register forms (moves, the bool byte arithmetic, the frame
// adjustment, call and ret) sit beside the table.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorxNG {
namespace processor {

// A growable byte buffer: capacity starts at 256 and doubles; one zero byte
// always follows the last code byte. A growth that cannot be had sets the
// sticky failed byte and the thread's allocation-failure error; the appends
// after it do nothing, and the processor that owns the buffer discards its
// kernel (a compile is optional work: the segment stays on the interpreter).
struct JitCodeBuffer {
  uint8_t* data = nullptr;
  uint64_t length = 0;
  uint64_t capacity = 0;
  uint8_t failed = 0;

  JitCodeBuffer() = default;
  ~JitCodeBuffer();
  JitCodeBuffer(const JitCodeBuffer&) = delete;
  JitCodeBuffer& operator=(const JitCodeBuffer&) = delete;

  void append(const uint8_t* bytes, size_t n);
  void put(uint8_t b) { append(&b, 1); }
  void put32(uint32_t v);
  void put64(uint64_t v);
  // Hands the bytes over (null when empty or failed); the buffer is left
  // empty and usable again.
  uint8_t* take(uint64_t* lengthOut);
  // Exchanges the whole state with another buffer.
  void swap(JitCodeBuffer& other);
};

// Operand shapes. r: ModRM.reg, v: VEX.vvvv, m: ModRM.rm (a register or
// [base + disp32]), i: an 8-bit immediate, x: a fourth register in imm8[7:4].
enum class VexShape : uint8_t {
  kRVM,      // op r, v, m
  kRVMI,     // op r, v, m, imm8
  kRVMX,     // op r, v, m, x
  kRVXI,     // op r, v, m, imm8 with an xmm m (vinserti128)
  kMRI,      // op m, r, imm8 (vextractf128: the destination in ModRM.rm)
  kRVGprI,   // op xmm r, xmm v, general register m, imm8 (vpinsrq)
  kRM,       // op r, m
  kRMI,      // op r, m, imm8
  kVMI,      // op v, m, imm8 (ModRM.reg holds the opcode extension)
  kRMem,     // op r, [base + disp32]
  kMemR,     // op [base + disp32], r
  kGather,   // op r, [base + index*8 + disp32], v
  kRGpr,     // op xmm r, general register m
  kGprR,     // op general register r, vector m (vmovmskpd, vcvttsd2si)
  kGprMem,   // op general register m, xmm r (vmovq rax, xmm)
  kGprRI,    // op general register m, xmm r, imm8 (vpextrq)
  kNone,     // no operand
};

enum VexOp : uint16_t {
#define VORXNG_VEX_ROW(id, text, shape, map, pp, w, l, opcode, ext) id,
#include "backends/x64jit/vex_forms.inc"
#undef VORXNG_VEX_ROW
  kVexOpCount
};

struct VexForm {
  const char* mnemonic;  // as the disassembler prints it
  VexShape shape;
  uint8_t map;     // 1: 0F, 2: 0F38, 3: 0F3A
  uint8_t pp;      // 0: none, 1: 66, 2: F3, 3: F2
  uint8_t w;       // VEX.W
  uint8_t l;       // VEX.L (1: 256 bits)
  uint8_t opcode;
  uint8_t ext;     // ModRM.reg extension of kVMI rows
};

const VexForm& vexForm(VexOp op);

// Register forms. Each returns false (and appends nothing) when the row's
// shape is not the one the call asks for, or a register is out of range.
bool vexRVM(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned m);
bool vexRVMI(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned m, uint8_t imm);
bool vexRVMX(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned m, unsigned x);
bool vexRVXI(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned m, uint8_t imm);
bool vexMRI(JitCodeBuffer& b, VexOp op, unsigned m, unsigned r, uint8_t imm);
bool vexRVGprI(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned gpr, uint8_t imm);
bool vexRM(JitCodeBuffer& b, VexOp op, unsigned r, unsigned m);
bool vexRMI(JitCodeBuffer& b, VexOp op, unsigned r, unsigned m, uint8_t imm);
bool vexVMI(JitCodeBuffer& b, VexOp op, unsigned v, unsigned m, uint8_t imm);
bool vexNone(JitCodeBuffer& b, VexOp op);
// Memory forms: base is a general register (0 rax ... 15 r15), disp a
// displacement below 2^31.
bool vexLoad(JitCodeBuffer& b, VexOp op, unsigned r, unsigned base, uint32_t disp);
bool vexStore(JitCodeBuffer& b, VexOp op, unsigned base, uint32_t disp, unsigned r);
// The kRVM and kRVMI rows with [base + disp32] in place of the m register.
bool vexRVMem(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned base, uint32_t disp);
bool vexRVMemI(JitCodeBuffer& b, VexOp op, unsigned r, unsigned v, unsigned base, uint32_t disp, uint8_t imm);
bool vexGather(JitCodeBuffer& b, VexOp op, unsigned r, unsigned base, unsigned index, uint32_t disp,
               unsigned mask);
// Moves between vector and general registers (kRGpr, kGprR, kGprMem rows).
bool vexGpr(JitCodeBuffer& b, VexOp op, unsigned vec, unsigned gpr);
// Element imm of xmm vec into a general register (kGprRI rows).
bool vexGprI(JitCodeBuffer& b, VexOp op, unsigned gpr, unsigned vec, uint8_t imm);
// The kRMem rows, and the kRM rows with a memory source, on
// [base + index * 2^scale + disp32] (index a general register other than rsp,
// scale 0 to 3).
bool vexLoadIndexed(JitCodeBuffer& b, VexOp op, unsigned r, unsigned base, unsigned index, unsigned scale,
                    uint32_t disp);

// ModRM bytes shared by the VEX and EVEX forms: a register pair (mod 11),
// and [base + disp32] (mod 10, with the SIB byte that rsp and r12 need).
void regModrm(JitCodeBuffer& b, unsigned reg, unsigned rm);
void memModrm(JitCodeBuffer& b, unsigned reg, unsigned base, uint32_t disp);

// General-register forms.
enum Gpr : unsigned { kRax = 0, kRcx = 1, kRdx = 2, kRsp = 4, kRsi = 6, kRdi = 7, kR8 = 8 };
void gprMovImm64(JitCodeBuffer& b, unsigned r, uint64_t imm);                   // mov r64, imm64
void gprMovImm32(JitCodeBuffer& b, unsigned r, uint32_t imm);                   // mov r32, imm32
void gprLoad64(JitCodeBuffer& b, unsigned r, unsigned base, uint32_t disp);     // mov r64, [base+disp32]
void gprLoad64Indexed8(JitCodeBuffer& b, unsigned r, unsigned base, unsigned index,
                       uint32_t disp);                                          // mov r64, [base+index*8+disp32]
void gprStore64(JitCodeBuffer& b, unsigned base, uint32_t disp, unsigned r);    // mov [base+disp32], r64
void gprLoadByte(JitCodeBuffer& b, unsigned r, unsigned base, uint32_t disp);   // movzx r32, byte [..]
void gprStore32(JitCodeBuffer& b, unsigned base, uint32_t disp, unsigned r);    // mov [..], r32
void gprStoreByte(JitCodeBuffer& b, unsigned base, uint32_t disp, unsigned r);  // mov [..], r8 (al-bl)
void gprNeg64(JitCodeBuffer& b, unsigned r);                                    // neg r64
void gprSbb64(JitCodeBuffer& b, unsigned r);                                    // sbb r64, r64
void gprAndImm32(JitCodeBuffer& b, unsigned r, uint32_t imm);                   // and r32, imm32
void gprImulImm32(JitCodeBuffer& b, unsigned r, uint32_t imm);                  // imul r32, r32, imm32
void gprShrImm(JitCodeBuffer& b, unsigned r, uint8_t imm);                      // shr r32, imm8
void gprShr64Imm(JitCodeBuffer& b, unsigned r, uint8_t imm);                    // shr r64, imm8
void gprShl64Imm(JitCodeBuffer& b, unsigned r, uint8_t imm);                    // shl r64, imm8
void gprMov64(JitCodeBuffer& b, unsigned r, unsigned m);                        // mov r64, m64
void gprXor32(JitCodeBuffer& b, unsigned r, unsigned m);                        // xor r32, m32
void gprCmp64(JitCodeBuffer& b, unsigned r, unsigned m);                        // cmp r64, m64
void gprTestImm32(JitCodeBuffer& b, unsigned r, uint32_t imm);                  // test r32, imm32
// lea r64, [base + index * 2^scale + disp32]; index 4 (rsp) means none.
void gprLea64(JitCodeBuffer& b, unsigned r, unsigned base, unsigned index, unsigned scale, uint32_t disp);
// sub rsp, imm and add rsp, imm: the imm8 form below 128, the imm32 form above.
void gprSubRsp(JitCodeBuffer& b, uint32_t imm);
void gprAddRsp(JitCodeBuffer& b, uint32_t imm);
void gprRet(JitCodeBuffer& b);
// Jumps with a 32-bit displacement from the end of the instruction: jcc
// (0F 80+cc) and jmp (E9). Each returns the offset of its displacement, for
// gprPatchRel32 when the target comes later.
// The condition codes serve the conditional moves too.
enum JumpCond : uint8_t {
  kJumpCarry = 0x2,
  kJumpNotCarry = 0x3,
  kJumpZero = 0x4,
  kJumpNotZero = 0x5,
  kJumpBelowOrEqual = 0x6,
  kJumpAbove = 0x7,
  kJumpLess = 0xC,
  kJumpGreater = 0xF
};
uint64_t gprJccRel32(JitCodeBuffer& b, JumpCond cc, int32_t rel);
void gprCmov64(JitCodeBuffer& b, JumpCond cc, unsigned r, unsigned m);          // cmovcc r64, m64
uint64_t gprJmpRel32(JitCodeBuffer& b, int32_t rel);
// Points the displacement at offset `at` to the code offset `target`.
void gprPatchRel32(JitCodeBuffer& b, uint64_t at, uint64_t target);

}  // namespace processor
}  // namespace vorxNG
