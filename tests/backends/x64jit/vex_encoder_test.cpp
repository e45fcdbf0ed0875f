// The JIT's encoder against the disassembler: every row of the form table,
// with registers that need the extension bits of the prefix, and every base
// register of the memory forms. A wrong prefix bit usually gives another
// valid instruction, so each line must read back as the form intended.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "backends/x64jit/vex_encoder.h"
#include "support/objdump_lines.h"

using namespace vorxNG::processor;

namespace {

const char* const kGpr64[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
const char* const kGpr32[16] = {"eax", "ecx", "edx",  "ebx",  "esp",  "ebp",  "esi",  "edi",
                                "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};

bool haveObjdump() { return testdis::haveObjdump(); }

std::vector<std::string> disassemble(const JitCodeBuffer& b) { return testdis::disassemble(b.data, b.length); }

std::string vreg(const VexForm& f, unsigned r) { return (f.l ? "ymm" : "xmm") + std::to_string(r); }

std::string hex(uint32_t d)
{
  char s[16];
  std::snprintf(s, sizeof s, "0x%x", d);
  return s;
}

// Encodes one instance of row op and returns the text objdump must print.
std::string encodeRow(JitCodeBuffer& b, VexOp op)
{
  const VexForm& f = vexForm(op);
  const std::string m = f.mnemonic;
  switch (f.shape) {
    case VexShape::kRVM:
      EXPECT_TRUE(vexRVM(b, op, 1, 9, 12));
      return m + " " + vreg(f, 1) + "," + vreg(f, 9) + "," + vreg(f, 12);
    case VexShape::kRVMI:
      EXPECT_TRUE(vexRVMI(b, op, 10, 2, 13, 0x2A));
      return m + " " + vreg(f, 10) + "," + vreg(f, 2) + "," + vreg(f, 13) + ",0x2a";
    case VexShape::kRVMX:
      EXPECT_TRUE(vexRVMX(b, op, 8, 3, 14, 11));
      return m + " " + vreg(f, 8) + "," + vreg(f, 3) + "," + vreg(f, 14) + "," + vreg(f, 11);
    case VexShape::kRVXI:
      EXPECT_TRUE(vexRVXI(b, op, 10, 2, 13, 1));
      return m + " " + vreg(f, 10) + "," + vreg(f, 2) + ",xmm13,0x1";
    case VexShape::kMRI:
      EXPECT_TRUE(vexMRI(b, op, 7, 12, 1));
      return m + " xmm7," + vreg(f, 12) + ",0x1";
    case VexShape::kRVGprI:
      EXPECT_TRUE(vexRVGprI(b, op, 3, 9, kR8 + 2, 1));
      return m + " xmm3,xmm9,r10,0x1";
    case VexShape::kRM: {
      EXPECT_TRUE(vexRM(b, op, 11, 4));
      // Broadcasts and widenings read an xmm source; the narrowing
      // conversion writes an xmm destination.
      const bool narrowSource = (f.map == 2 && op != kVtestpd) || op == kVcvtps2pd;
      const bool narrowDestination = op == kVcvttpd2dq;
      return m + " " + (narrowDestination ? "xmm11" : vreg(f, 11)) + "," + (narrowSource ? "xmm4" : vreg(f, 4));
    }
    case VexShape::kRMI:
      EXPECT_TRUE(vexRMI(b, op, 5, 15, 9));
      return m + " " + vreg(f, 5) + "," + vreg(f, 15) + ",0x9";
    case VexShape::kVMI:
      EXPECT_TRUE(vexVMI(b, op, 12, 7, 33));
      return m + " " + vreg(f, 12) + "," + vreg(f, 7) + ",0x21";
    case VexShape::kRMem:
      EXPECT_TRUE(vexLoad(b, op, 13, kR8 + 3, 0x1234));
      return m + " " + vreg(f, 13) + ",[r11+0x1234]";
    case VexShape::kMemR:
      EXPECT_TRUE(vexStore(b, op, kR8 + 1, 0x7FFFFFF0u, 9));
      return m + " [r9+" + hex(0x7FFFFFF0u) + "]," + vreg(f, 9);
    case VexShape::kGather:
      EXPECT_TRUE(vexGather(b, op, 2, kR8 + 2, 15, 0x80, 3));
      return m + " " + vreg(f, 2) + ",[r10+ymm15*8+0x80]," + vreg(f, 3);
    case VexShape::kRGpr:
      EXPECT_TRUE(vexGpr(b, op, 14, kR8 + 1));
      return m + " xmm14," + (f.w ? kGpr64[9] : kGpr32[9]);
    case VexShape::kGprMem:
      EXPECT_TRUE(vexGpr(b, op, 10, kRax));
      return m + " rax,xmm10";
    case VexShape::kGprR:
      EXPECT_TRUE(vexGpr(b, op, 13, kR8 + 4));
      return m + " " + (f.w ? "r12," : "r12d,") + vreg(f, 13);
    case VexShape::kGprRI:
      EXPECT_TRUE(vexGprI(b, op, kR8 + 2, 12, 1));
      return m + " r10,xmm12,0x1";
    case VexShape::kNone: EXPECT_TRUE(vexNone(b, op)); return m;
  }
  return "";
}

TEST(VexEncoder, EveryFormReadsBackFromTheDisassembler)
{
  if (!haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  JitCodeBuffer b;
  std::vector<std::string> want;
  for (unsigned op = 0; op < kVexOpCount; ++op) want.push_back(encodeRow(b, VexOp(op)));
  const std::vector<std::string> got = disassemble(b);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // (The immediate 0x2a is beyond the compare predicates, so vcmppd
    // prints it as a number.)
    EXPECT_EQ(got[i], want[i]) << "row " << i << " (" << vexForm(VexOp(i)).mnemonic << ")";
  }
}

// Memory operands over every base register the kernels use, the ones that
// need a SIB byte (rsp, r12) and the one without a mod-00 form (r13)
// included, and the general-register forms.
TEST(VexEncoder, MemoryOperandsAndGeneralRegisterForms)
{
  if (!haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  JitCodeBuffer b;
  std::vector<std::string> want;
  for (unsigned base : {0u, 4u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u}) {
    vexLoad(b, kVbroadcastsdLoad, 3, base, 8 * base);
    want.push_back(std::string("vbroadcastsd ymm3,[") + kGpr64[base] + "+" + hex(8 * base) + "]");
    gprLoad64(b, kR8 + (base & 3), base, 0x60);
    want.push_back(std::string("mov ") + kGpr64[8 + (base & 3)] + ",[" + kGpr64[base] + "+0x60]");
  }
  gprMovImm64(b, kRax, 0x4330000000000000ull);
  want.push_back("movabs rax,0x4330000000000000");
  gprMovImm32(b, kRax, 0x03020100u);
  want.push_back("mov eax,0x3020100");
  gprLoadByte(b, kRax, kR8 + 2, 17);
  want.push_back("movzx eax,[r10+0x11]");
  gprStore32(b, kR8 + 3, 64, kRax);
  want.push_back("mov [r11+0x40],eax");
  gprStoreByte(b, kR8, 5, kRax);
  want.push_back("mov [r8+0x5],al");
  gprNeg64(b, kRax);
  want.push_back("neg rax");
  gprSbb64(b, kRax);
  want.push_back("sbb rax,rax");
  gprAndImm32(b, kRax, 0x01010101u);
  want.push_back("and eax,0x1010101");
  gprImulImm32(b, kRax, 0x00204081u);
  want.push_back("imul eax,eax,0x204081");
  gprShrImm(b, kRax, 4);
  want.push_back("shr eax,0x4");
  gprShr64Imm(b, kR8 + 1, 4);
  want.push_back("shr r9,0x4");
  gprShl64Imm(b, kRax, 2);
  want.push_back("shl rax,0x2");
  gprMov64(b, kRdx, kR8 + 3);
  want.push_back("mov rdx,r11");
  gprXor32(b, kRcx, kRcx);
  want.push_back("xor ecx,ecx");
  gprCmp64(b, kR8 + 2, kRax);
  want.push_back("cmp r10,rax");
  gprTestImm32(b, kRdx, 1);
  want.push_back("test edx,0x1");
  gprCmov64(b, kJumpBelowOrEqual, kRdx, kRax);
  want.push_back("cmovbe rdx,rax");
  gprCmov64(b, kJumpAbove, kR8, kRcx);
  want.push_back("cmova r8,rcx");
  gprCmov64(b, kJumpLess, kRax, kR8 + 3);
  want.push_back("cmovl rax,r11");
  gprCmov64(b, kJumpGreater, kRax, kRcx);
  want.push_back("cmovg rax,rcx");
  gprCmov64(b, kJumpZero, kRdx, kRax);
  want.push_back("cmove rdx,rax");
  gprLea64(b, kRax, kRcx, kRdx, 0, 0);
  want.push_back("lea rax,[rcx+rdx*1+0x0]");
  gprLea64(b, kRdx, kR8 + 3, kRcx, 3, 0x48);
  want.push_back("lea rdx,[r11+rcx*8+0x48]");
  gprLea64(b, kRax, kRax, 4, 0, 2);
  want.push_back("lea rax,[rax+riz*1+0x2]");  // a SIB byte without an index
  gprLoad64Indexed8(b, kRdx, kRdi, kRdx, 0);
  want.push_back("mov rdx,[rdi+rdx*8+0x0]");
  vexLoadIndexed(b, kVbroadcastsdLoad, 12, kR8 + 1, kRax, 3, 0x100);
  want.push_back("vbroadcastsd ymm12,[r9+rax*8+0x100]");
  vexLoadIndexed(b, kVucomisd, 9, kR8 + 2, kRax, 3, 0x18);
  want.push_back("vucomisd xmm9,[r10+rax*8+0x18]");
  vexLoadIndexed(b, kVbroadcastsdLoad, 2, kR8 + 5, kRcx, 0, 8);
  want.push_back("vbroadcastsd ymm2,[r13+rcx*1+0x8]");
  gprSubRsp(b, 8);
  want.push_back("sub rsp,0x8");
  gprAddRsp(b, 8);
  want.push_back("add rsp,0x8");
  gprSubRsp(b, 192);
  want.push_back("sub rsp,0xc0");
  gprAddRsp(b, 192);
  want.push_back("add rsp,0xc0");
  gprRet(b);
  want.push_back("ret");
  const std::vector<std::string> got = disassemble(b);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i;
}

// Exact bytes of the prefix forms: the three-byte prefix of every operand
// form, with and without the extension bits, and the two-byte prefix of the
// kernels' closing vzeroupper.
TEST(VexEncoder, BytesOfKnownInstructions)
{
  struct Case {
    std::vector<uint8_t> want;
    void (*emit)(JitCodeBuffer&);
  };
  const Case cases[] = {
      {{0xC4, 0xE1, 0x6D, 0x58, 0xCB}, [](JitCodeBuffer& b) { vexRVM(b, kVaddpd, 1, 2, 3); }},
      {{0xC4, 0x41, 0x2D, 0x58, 0xCB}, [](JitCodeBuffer& b) { vexRVM(b, kVaddpd, 9, 10, 11); }},
      {{0xC4, 0xE1, 0x7C, 0x58, 0xCB}, [](JitCodeBuffer& b) { vexRVM(b, kVaddps, 1, 0, 3); }},
      {{0xC5, 0xF8, 0x77}, [](JitCodeBuffer& b) { vexNone(b, kVzeroupper); }},
  };
  for (const Case& c : cases) {
    JitCodeBuffer b;
    c.emit(b);
    EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + b.length), c.want);
  }
}

// Calls that do not fit their row's shape append nothing.
TEST(VexEncoder, MismatchedShapesAndRegistersAreRefused)
{
  JitCodeBuffer b;
  EXPECT_FALSE(vexRVM(b, kVsqrtpd, 1, 2, 3));
  EXPECT_FALSE(vexRM(b, kVaddpd, 1, 2));
  EXPECT_FALSE(vexRVM(b, kVaddpd, 16, 2, 3));
  EXPECT_FALSE(vexLoad(b, kVmovupdLoad, 1, 7, 0x80000000u));
  EXPECT_FALSE(vexGather(b, kVgatherqpd, 2, 8, 2, 0, 3)) << "destination equal to the index";
  EXPECT_FALSE(vexGpr(b, kVaddpd, 1, 0));
  EXPECT_FALSE(vexLoadIndexed(b, kVbroadcastsdLoad, 1, kR8, 4, 3, 0)) << "rsp as the index";
  EXPECT_FALSE(vexLoadIndexed(b, kVaddpd, 1, kR8, kRax, 3, 0));
  EXPECT_EQ(b.length, 0u);
}

}  // namespace
