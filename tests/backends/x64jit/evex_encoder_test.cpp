// The EVEX rows of the JIT encoder against the disassembler: every row twice,
// with registers that set and clear each extension bit of the prefix (R, X,
// B, R', V'), the masks, zeroing, {1to8} broadcast and {rz-sae}, memory
// operands over the bases that need a SIB byte, and the VEX mask rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/x64jit/evex_encoder.h"
#include "support/objdump_lines.h"

using namespace vorxNG::processor;
using testdis::haveObjdump;

namespace {

const char* const kGpr64[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
const char* const kGpr32[16] = {"eax", "ecx", "edx",  "ebx",  "esp",  "ebp",  "esi",  "edi",
                                "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};

std::string reg(char cls, unsigned r)
{
  switch (cls) {
    case 'z': return "zmm" + std::to_string(r);
    case 'y': return "ymm" + std::to_string(r);
    case 'x': return "xmm" + std::to_string(r);
    case 'k': return "k" + std::to_string(r);
    case 'q': return kGpr64[r];
    default: return kGpr32[r];
  }
}

std::string hex(uint32_t d)
{
  char s[16];
  std::snprintf(s, sizeof s, "0x%x", d);
  return s;
}

// Three registers of a class for instance i: the first instance sets bit 4
// of ModRM.reg and vvvv and bit 3 of rm, the second the others.
unsigned pick(char cls, int i, int field)
{
  static const unsigned vec[2][3] = {{17, 30, 9}, {8, 5, 27}};
  static const unsigned mask[2][3] = {{3, 5, 6}, {1, 2, 7}};
  static const unsigned gpr[2][3] = {{9, 3, 10}, {0, 1, 2}};
  if (cls == 'k') return mask[i][field];
  if (cls == 'q' || cls == 'd') return gpr[i][field];
  return vec[i][field];
}

// Encodes instance i of a row and returns the text objdump must print.
std::string encodeRow(JitCodeBuffer& b, EvexOp op, int i)
{
  const EvexForm& f = evexForm(op);
  const std::string m = f.mnemonic;
  const char* c = f.classes;
  const uint32_t disp = i ? 0x7FFFFFF0u : 0x1234;
  const unsigned base = i ? kR8 + 4 : kR8 + 3;  // r12 needs a SIB byte
  const std::string mem = std::string("[") + kGpr64[base] + "+" + hex(disp) + "]";
  switch (f.shape) {
    case EvexShape::kRVM: {
      unsigned r = pick(c[0], i, 0), v = pick(c[1], i, 1), x = pick(c[2], i, 2);
      EXPECT_TRUE(evexRVM(b, op, r, v, x));
      return m + " " + reg(c[0], r) + "," + reg(c[1], v) + "," + reg(c[2], x);
    }
    case EvexShape::kRVMI: {
      unsigned r = pick(c[0], i, 0), v = pick(c[1], i, 1), x = pick(c[2], i, 2);
      EXPECT_TRUE(evexRVMI(b, op, r, v, x, 0x2A));
      return m + " " + reg(c[0], r) + "," + reg(c[1], v) + "," + reg(c[2], x) + ",0x2a";
    }
    case EvexShape::kRM: {
      unsigned r = pick(c[0], i, 0), x = pick(c[1], i, 2);
      EXPECT_TRUE(evexRM(b, op, r, x));
      return m + " " + reg(c[0], r) + "," + reg(c[1], x);
    }
    case EvexShape::kMR: {
      unsigned x = pick(c[0], i, 2), r = pick(c[1], i, 0);
      EXPECT_TRUE(evexMR(b, op, x, r));
      return m + " " + reg(c[0], x) + "," + reg(c[1], r);
    }
    case EvexShape::kRMI: {
      unsigned r = pick(c[0], i, 0), x = pick(c[1], i, 2);
      EXPECT_TRUE(evexRMI(b, op, r, x, 0x2A));
      return m + " " + reg(c[0], r) + "," + reg(c[1], x) + ",0x2a";
    }
    case EvexShape::kMRI: {
      unsigned x = pick(c[0], i, 2), r = pick(c[1], i, 0);
      EXPECT_TRUE(evexMRI(b, op, x, r, 1));
      return m + " " + reg(c[0], x) + "," + reg(c[1], r) + ",0x1";
    }
    case EvexShape::kVMI: {
      unsigned v = pick(c[0], i, 1), x = pick(c[1], i, 2);
      EXPECT_TRUE(evexVMI(b, op, v, x, 0x2A));
      return m + " " + reg(c[0], v) + "," + reg(c[1], x) + ",0x2a";
    }
    case EvexShape::kRMem: {
      unsigned r = pick(c[0], i, 0);
      EXPECT_TRUE(evexLoad(b, op, r, base, disp));
      return m + " " + reg(c[0], r) + "," + mem;
    }
    case EvexShape::kRVMem: {
      unsigned r = pick(c[0], i, 0), v = pick(c[1], i, 1);
      EXPECT_TRUE(evexRVLoad(b, op, r, v, base, disp));
      return m + " " + reg(c[0], r) + "," + reg(c[1], v) + "," + mem;
    }
    case EvexShape::kRVMemI: {
      unsigned r = pick(c[0], i, 0), v = pick(c[1], i, 1);
      EXPECT_TRUE(evexRVLoadI(b, op, r, v, base, disp, 0x2A));
      return m + " " + reg(c[0], r) + "," + reg(c[1], v) + "," + mem + ",0x2a";
    }
    case EvexShape::kMemR: {
      unsigned r = pick(c[1], i, 0);
      EXPECT_TRUE(evexStore(b, op, base, disp, r));
      return m + " " + mem + "," + reg(c[1], r);
    }
    case EvexShape::kGather: {
      unsigned r = pick('z', i, 0), x = pick('z', i, 2);
      EXPECT_TRUE(evexGather(b, op, r, 1 + i, base, x, disp));
      return m + " " + reg('z', r) + "{k" + std::to_string(1 + i) + "},[" + kGpr64[base] + "+zmm" +
             std::to_string(x) + "*8+" + hex(disp) + "]";
    }
  }
  return "";
}

void expectText(const JitCodeBuffer& b, const std::vector<std::string>& want)
{
  std::vector<std::string> got = testdis::disassemble(b.data, size_t(b.length));
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // objdump marks EVEX forms that a VEX prefix could also encode.
    if (got[i].compare(0, 7, "{evex} ") == 0) got[i].erase(0, 7);
    // Newer versions print an embedded broadcast as "QWORD BCST [..]".
    const size_t bcst = got[i].find("QWORD BCST ");
    if (bcst != std::string::npos) got[i].erase(bcst, 11).append("{1to8}");
    EXPECT_EQ(got[i], want[i]) << "line " << i;
  }
}

TEST(EvexEncoder, EveryFormReadsBackFromTheDisassembler)
{
  if (!haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  JitCodeBuffer b;
  std::vector<std::string> want;
  for (int i = 0; i < 2; ++i)
    for (unsigned op = 0; op < kEvexOpCount; ++op) want.push_back(encodeRow(b, EvexOp(op), i));
  expectText(b, want);
}

// Masking, zeroing, broadcast, embedded rounding, and the other bases.
TEST(EvexEncoder, ModifiersAndBases)
{
  if (!haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  JitCodeBuffer b;
  std::vector<std::string> want;
  EvexMods k2;
  k2.mask = 2;
  evexRVM(b, kEvBlendmpd, 1, 19, 4, k2);
  want.push_back("vblendmpd zmm1{k2},zmm19,zmm4");
  EvexMods k3z;
  k3z.mask = 3;
  k3z.zero = 1;
  evexRM(b, kEvMovdqa64, 0, 0, k3z);
  want.push_back("vmovdqa64 zmm0{k3}{z},zmm0");
  EvexMods rz;
  rz.rz = 1;
  evexRVM(b, kEvAddpd, 1, 22, 1, rz);
  want.push_back("vaddpd zmm1,zmm22,zmm1{rz-sae}");
  evexRM(b, kEvPbroadcastqGpr, 5, kRax, k2);
  want.push_back("vpbroadcastq zmm5{k2},rax");
  EvexMods bc;
  bc.broadcast = 1;
  evexRVLoad(b, kEvAddpdMem, 0, 0, kRax, 0x20, bc);
  want.push_back("vaddpd zmm0,zmm0,[rax+0x20]{1to8}");
  for (unsigned base : {0u, 4u, 5u, 7u, 8u, 12u, 13u}) {
    evexLoad(b, kEvMovupdLoad, 31, base, 64 * base);
    want.push_back(std::string("vmovupd zmm31,[") + kGpr64[base] + "+" + hex(64 * base) + "]");
  }
  // Displacement 0 keeps its four bytes.
  evexStore(b, kEvMovupdStore, kR8, 0, 16);
  want.push_back("vmovupd [r8+0x0],zmm16");
  expectText(b, want);
}

// Exact bytes where the prefix fields matter most: the example encodings,
// the two-byte VEX of the mask rows and the 32-bit displacement of
// displacement 0.
TEST(EvexEncoder, BytesOfKnownInstructions)
{
  struct Case {
    std::vector<uint8_t> want;
    void (*emit)(JitCodeBuffer&);
  };
  const Case cases[] = {
      {{0x62, 0xC1, 0x0C, 0x40, 0x58, 0xC9}, [](JitCodeBuffer& b) { evexRVM(b, kEvAddps, 17, 30, 9); }},
      {{0x62, 0xF1, 0xFD, 0x48, 0x28, 0xD0}, [](JitCodeBuffer& b) { evexRM(b, kEvMovapd, 2, 0); }},
      {{0x62, 0xB1, 0xFD, 0x48, 0x28, 0xC5}, [](JitCodeBuffer& b) { evexRM(b, kEvMovapd, 0, 21); }},
      {{0xC5, 0xFC, 0x46, 0xC8}, [](JitCodeBuffer& b) { evexRVM(b, kKxnorw, 1, 0, 0); }},
      {{0xC5, 0xF8, 0x90, 0xD1}, [](JitCodeBuffer& b) { evexRM(b, kKmovw, 2, 1); }},
      {{0xC5, 0xE4, 0x41, 0xD9}, [](JitCodeBuffer& b) { evexRVM(b, kKandw, 3, 3, 1); }},
      {{0xC5, 0xE4, 0x42, 0xD1}, [](JitCodeBuffer& b) { evexRVM(b, kKandnw, 2, 3, 1); }},
      {{0x62, 0xD1, 0xFD, 0x48, 0x10, 0x80, 0, 0, 0, 0},
       [](JitCodeBuffer& b) { evexLoad(b, kEvMovupdLoad, 0, kR8, 0); }},
  };
  for (const Case& c : cases) {
    JitCodeBuffer b;
    c.emit(b);
    EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + b.length), c.want);
  }
}

TEST(EvexEncoder, MismatchedShapesRegistersAndModifiersAreRefused)
{
  JitCodeBuffer b;
  EvexMods bc;
  bc.broadcast = 1;
  EvexMods zeroOnly;
  zeroOnly.zero = 1;
  EvexMods k1;
  k1.mask = 1;
  EXPECT_FALSE(evexRVM(b, kEvSqrtpd, 1, 2, 3));
  EXPECT_FALSE(evexRVM(b, kEvAddpd, 32, 2, 3));
  EXPECT_FALSE(evexRVM(b, kEvCmppd, 1, 2, 3)) << "an RVMI row";
  EXPECT_FALSE(evexRVMI(b, kEvCmppd, 8, 2, 3, 0)) << "k8 does not exist";
  EXPECT_FALSE(evexRVM(b, kKandw, 1, 2, 9));
  EXPECT_FALSE(evexRVM(b, kKandw, 1, 2, 3, k1)) << "VEX rows take no mask";
  EXPECT_FALSE(evexRVM(b, kEvAddpd, 1, 2, 3, bc)) << "broadcast needs memory";
  EXPECT_FALSE(evexRM(b, kEvMovapd, 1, 2, zeroOnly)) << "zeroing needs a mask";
  EXPECT_FALSE(evexLoad(b, kEvMovupdLoad, 1, kRdi, 0x80000000u));
  EXPECT_FALSE(evexGather(b, kEvGatherqpd, 2, 1, kR8, 2, 0)) << "destination equal to the index";
  EXPECT_FALSE(evexGather(b, kEvGatherqpd, 2, 0, kR8, 3, 0)) << "k0 cannot mask a gather";
  EXPECT_EQ(b.length, 0u);
}

}  // namespace
