// Kernel blobs: x86-64 JIT kernels carried through a saved stream and put
// back without a compiler, the refusals of reinstatement in their order,
// damaged blobs, extraction's choice of kernels, and the load-time switch.
//
// No JIT processor is part of this build, so the kernels here are written
// out by hand as x86-64 machine code for one small recorded tape, installed
// through the installer like any JIT kernel would be.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "api/fixture.h"
#include "compile/backends.h"
#include "compile/forward_table.h"
#include "compile/kernel_blobs.h"
#include "compile/reverse_table.h"
#include "recording/mem.h"
#include "recording/tape.h"
#include "support/workspace.h"

using namespace vorxNG;
using Bytes = std::vector<uint8_t>;

namespace {

struct EnvGuard {
  std::string name;
  bool had;
  std::string old;
  EnvGuard(const char* n, const char* value) : name(n)
  {
    const char* o = std::getenv(n);
    had = o != nullptr;
    if (o) old = o;
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~EnvGuard()
  {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

uint32_t rd32(const Bytes& b, size_t at)
{
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
uint64_t rd64(const Bytes& b, size_t at)
{
  uint64_t v;
  std::memcpy(&v, &b[at], 8);
  return v;
}
void wr32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void wr64(Bytes& b, size_t at, uint64_t v) { std::memcpy(&b[at], &v, 8); }
// Stores the body hash that matches the bytes after the header.
void rehash(Bytes& b) { wr64(b, 48, kernelBlobBodyHash(b.data() + 72, b.size() - 72)); }

// x (per lane) -> y = x * x | checkpoint | z = y + 3 (+ extra); output z.
struct Model {
  CVORXNG_Tape* tape = nullptr;
  uint64_t x = 0, y = 0, z = 0, three = 0;
  Model(const Model&) = delete;
  explicit Model(bool extraConstant = false)
  {
    static double vx, vy, vz, vu;
    vx = 1.5;
    CVORXNG_Ctl_StartRecording();
    x = CVORXNG_MarkAsInput(&vx);
    CVORXNG_Mtt(&vx, &vx, &vy);
    vy = vx * vx;
    y = CVORXNG_Ctl_GetVarIdx(&vy);
    CVORXNG_CheckPoint();
    CVORXNG_Atc(&vy, &vz, 3.0);
    vz = vy + 3.0;
    z = CVORXNG_Ctl_GetVarIdx(&vz);
    if (extraConstant) {
      CVORXNG_Atc(&vz, &vu, 0.5);
      vu = vz + 0.5;
      CVORXNG_MarkAsOutput(&vu);
    } else {
      CVORXNG_MarkAsOutput(&vz);
    }
    tape = CVORXNG_Ctl_StopRecording();
    const Tape* t = fromHandle(tape);
    for (uint64_t i = 0; i < t->constants.size; ++i)
      if (t->constants[i] == doubleBits(3.0)) three = i << 4;
  }
  ~Model() { CVORXNG_Ctl_FreeTape(tape); }
  Tape* t() { return fromHandle(tape); }
};

// Hand-written x86-64 kernels over the value banks (rdi = v): scalar SSE2
// for one lane, AVX2 for four.
struct Code {
  Bytes b;
  bool wide;
  void put(std::initializer_list<uint8_t> x) { b.insert(b.end(), x); }
  void disp(uint32_t d)
  {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(d >> (8 * i)));
  }
  // mov rax, [rdi + 8 * bank]
  void bank(uint64_t w) { put({0x48, 0x8B, 0x47, uint8_t(8 * (w & 15))}); }
  uint32_t cell(uint64_t w) const
  {
    uint32_t per = (wide && (w & 5) == 5) ? 32 : 8;
    return uint32_t(w >> 4) * per;
  }
  // Load (0x10), multiply (0x59), add (0x58) or store (0x11) with [rax + cell].
  void op(uint8_t code, uint64_t w)
  {
    bank(w);
    if (wide) put({0xC5, 0xFD, code, 0x80});
    else put({0xF2, 0x0F, code, 0x80});
    disp(cell(w));
  }
  // Adds a pool constant: addsd, or a broadcast into ymm1 and vaddpd.
  void addConstant(uint64_t w)
  {
    if (!wide) return op(0x58, w);
    bank(w);
    put({0xC4, 0xE2, 0x7D, 0x19, 0x88});
    disp(cell(w));
    put({0xC5, 0xFD, 0x58, 0xC1});
  }
  void ret()
  {
    if (wide) put({0xC5, 0xF8, 0x77});
    put({0xC3});
  }
};

Bytes segmentKernel(const Model& m, bool wide, int segment)
{
  Code c{{}, wide};
  if (segment == 0) {
    c.op(0x10, m.x);
    c.op(0x59, m.x);
    c.op(0x11, m.y);
  } else {
    c.op(0x10, m.y);
    c.addConstant(m.three);
    c.op(0x11, m.z);
  }
  c.ret();
  return c.b;
}

const Bytes kRet = {0xC3};

// Installs machine code as the segment's forward kernel, as a JIT would.
void putKernel(Tape* t, uint64_t segment, processor::KernelKind kind, KernelTag tag,
               const Bytes& code, uint8_t transcendental = 0, bool inPlace = false)
{
  processor::CompiledKernel r;
  r.kind = kind;
  std::snprintf(r.name, sizeof r.name, "vorxng_seg_%llu", (unsigned long long)segment);
  if (inPlace) {
    r.codeMappingLength = 4096;
    r.code = static_cast<uint8_t*>(memMap(4096));
    r.codeIsMapping = 1;
  } else {
    r.code = static_cast<uint8_t*>(std::malloc(code.size()));
  }
  std::memcpy(r.code, code.data(), code.size());
  r.codeLength = code.size();
  r.codeOffsets[1] = int32_t(code.size() - 1);
  ASSERT_EQ(processor::install(r), 1);
  pthread_mutex_lock(forwardCompileMutex());
  EXPECT_EQ(putForwardKernel(t, segment, r, tag, transcendental), 1);
  pthread_mutex_unlock(forwardCompileMutex());
  r.destroy();
}

void putModelKernels(Model& m, processor::KernelKind kind, KernelTag tag, bool wide)
{
  for (int s = 0; s < 2; ++s) putKernel(m.t(), uint64_t(s), kind, tag, segmentKernel(m, wide, s));
}

Bytes save(const CVORXNG_Tape* tape, int mode)
{
  Bytes b(CVORXNG_Ctl_TapeSaveBytes(tape, mode, nullptr, 0));
  CVORXNG_Ctl_TapeSaveBytes(tape, mode, b.data(), b.size());
  return b;
}

CVORXNG_Tape* load(const Bytes& b) { return CVORXNG_Ctl_TapeLoadBytes(b.data(), b.size()); }

// The payload of a stream's section, empty when absent.
Bytes section(const Bytes& stream, uint32_t id)
{
  for (size_t off = 32; off + 16 <= stream.size();) {
    uint64_t length = rd64(stream, off + 8);
    if (rd32(stream, off) == id)
      return Bytes(stream.begin() + long(off + 16), stream.begin() + long(off + 16 + length));
    off += 16 + length + ((8 - (length & 7)) & 7);
  }
  return {};
}

Bytes extract(const CVORXNG_Tape* tape, uint32_t* kindCode = nullptr)
{
  CVORXNG_KernelBlob* blob = nullptr;
  uint64_t size = 0;
  uint32_t code = 0;
  int32_t rc = CVORXNG_Ctl_TapeExtractBlobs(tape, &blob, &size, &code);
  EXPECT_EQ(rc, 0);
  if (kindCode) *kindCode = code;
  Bytes b(reinterpret_cast<uint8_t*>(blob), reinterpret_cast<uint8_t*>(blob) + size);
  CVORXNG_Ctl_ReleaseMem(blob);
  return b;
}

int32_t reinstate(CVORXNG_Tape* tape, const Bytes& b, uint32_t kindCode)
{
  return CVORXNG_Ctl_TapeReinstateBlobs(tape, b.data(), b.size(), kindCode);
}

int installedCount(const CVORXNG_Tape* tape)
{
  return CVORXNG_Ctl_TapeSegmentCompiled(tape, 0) + CVORXNG_Ctl_TapeSegmentCompiled(tape, 1);
}

struct Replayed {
  std::vector<uint64_t> y, z;
  uint8_t usedCompiled;
};

Replayed replay(const CVORXNG_Tape* tape, const Model& m, int kind)
{
  testws::Workspace ws(tape, kind);
  const double inputs[4] = {1.5, -2.25, 1e200, 0.1};
  for (int l = 0; l < ws.W; ++l) ws.setValue(m.x, l, inputs[l]);
  ws.forward();
  Replayed r;
  for (int l = 0; l < ws.W; ++l) {
    r.y.push_back(ws.valueBits(m.y, l));
    r.z.push_back(ws.valueBits(m.z, l));
  }
  r.usedCompiled = CVORXNG_Ctl_WSLastForwardUsedCompiled(&ws.stats);
  return r;
}

struct ReplayKind {
  const char* name;
  uint32_t kindCode;
  processor::KernelKind kind;
  KernelTag tag;
  bool wide;
  int workspace;
};
const ReplayKind kReplayKinds[] = {
    {"x86-64 scalar", BLOB_KIND_X64_SCALAR, 20, 0, false, CVORXNG_WS_ScalarF64},
    {"AVX2 f64", BLOB_KIND_X64_F64, 11, 1, true, CVORXNG_WS_Avx2F64},
};

#define SKIP_WITHOUT_X64_JIT() \
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run x86-64 JIT code"

TEST(KernelBlobs, SavedKernelsReplayAfterLoadWithoutACompiler)
{
  SKIP_WITHOUT_X64_JIT();
  if (loadKernelBlobsEnabled()) GTEST_SKIP() << "VORXNG_LOAD_KERNEL_BLOBS is set";
  for (const ReplayKind& k : kReplayKinds) {
    SCOPED_TRACE(k.name);
    Model m;
    putModelKernels(m, k.kind, k.tag, k.wide);
    uint32_t code = 0;
    Bytes blob = extract(m.tape, &code);
    ASSERT_EQ(code, k.kindCode);
    ASSERT_GE(blob.size(), 72u);
    EXPECT_EQ(rd32(blob, 0), 0x4C42474Eu);
    EXPECT_EQ(rd32(blob, 4), 3u);
    EXPECT_EQ(rd32(blob, 8), k.kindCode);
    EXPECT_EQ(rd32(blob, 12), uint32_t(CVORXNG_Ctl_IRVersion()));
    EXPECT_EQ(rd64(blob, 16), 2u);
    EXPECT_EQ(rd64(blob, 24), 2u);
    EXPECT_EQ(rd64(blob, 32), 0u);
    EXPECT_EQ(rd64(blob, 40), kernelBlobTapeHash(m.t()));
    EXPECT_EQ(rd64(blob, 48), kernelBlobBodyHash(blob.data() + 72, blob.size() - 72));
    EXPECT_EQ(rd64(blob, 56), 1u);
    EXPECT_EQ(rd64(blob, 64), transcConstTableFingerprint());
    EXPECT_EQ(blob.size(), 72 + 2 * 92 + segmentKernel(m, k.wide, 0).size() +
                               segmentKernel(m, k.wide, 1).size());

    // Mode 1 carries the blob in section 12: kind code, 0, length, blob.
    Bytes stream = save(m.tape, 1);
    Bytes s12 = section(stream, 12);
    ASSERT_EQ(s12.size(), 16 + blob.size());
    EXPECT_EQ(rd32(s12, 0), k.kindCode);
    EXPECT_EQ(rd32(s12, 4), 0u);
    EXPECT_EQ(rd64(s12, 8), blob.size());
    EXPECT_EQ(Bytes(s12.begin() + 16, s12.end()), blob);
    EXPECT_TRUE(section(save(m.tape, 0), 12).empty());

    // Any compiler run would fail and say so on standard error.
    EnvGuard cc("VORXNG_PROC_CC", "false {OUT} {IN}");
    EnvGuard cxx("VORXNG_PROC_CXX", "false {OUT} {IN}");
    testing::internal::CaptureStderr();
    CVORXNG_Tape* loaded = load(stream);
    ASSERT_NE(loaded, nullptr);
    // By default a loaded tape leaves its blob section unused.
    EXPECT_EQ(installedCount(loaded), 0);
    Replayed interpreted = replay(loaded, m, k.workspace);
    EXPECT_EQ(interpreted.usedCompiled, 0);

    EXPECT_EQ(CVORXNG_Ctl_TapeReinstateBlobs(loaded, s12.data() + 16, rd64(s12, 8), rd32(s12, 0)),
              0);
    EXPECT_EQ(installedCount(loaded), 2);
    Replayed compiled = replay(loaded, m, k.workspace);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(compiled.usedCompiled, 1);
    EXPECT_EQ(compiled.y, interpreted.y);
    EXPECT_EQ(compiled.z, interpreted.z);
    EXPECT_EQ(replay(m.tape, m, k.workspace).z, compiled.z);

    for (uint64_t s = 0; s < 2; ++s) {
      KernelTag tag = 255, originalTag = 255;
      const processor::CompiledKernel* r = forwardKernelRecord(fromHandle(loaded), s, &tag);
      const processor::CompiledKernel* o = forwardKernelRecord(m.t(), s, &originalTag);
      ASSERT_TRUE(r && o);
      EXPECT_EQ(tag, k.tag);
      EXPECT_EQ(r->kind, k.kind);
      EXPECT_STREQ(r->name, o->name);
      EXPECT_EQ(r->codeOffsets[0], o->codeOffsets[0]);
      EXPECT_EQ(r->codeOffsets[1], o->codeOffsets[1]);
      EXPECT_EQ(r->codeLength, o->codeLength);
    }
    // A second reinstatement finds the slots filled.
    EXPECT_EQ(reinstate(loaded, blob, code), 6);
    // The tape with its kernels saves the same blob again.
    EXPECT_EQ(extract(loaded), blob);
    CVORXNG_Ctl_FreeTape(loaded);
  }
}

TEST(KernelBlobs, EveryKindReturnsUnderItsTagWithItsFlag)
{
  SKIP_WITHOUT_X64_JIT();
  struct Case {
    uint32_t kindCode;
    processor::KernelKind kind;
    KernelTag tag;
  };
  for (Case c : {Case{BLOB_KIND_X64_F64, 11, 1}, Case{BLOB_KIND_X64_SCALAR, 20, 0},
                 Case{BLOB_KIND_X64_F32, 12, 19}}) {
    SCOPED_TRACE(c.kindCode);
    Model m;
    putKernel(m.t(), 0, c.kind, c.tag, kRet, 0);
    putKernel(m.t(), 1, c.kind, c.tag, kRet, 1, /*inPlace=*/true);
    uint32_t code = 0;
    Bytes blob = extract(m.tape, &code);
    EXPECT_EQ(code, c.kindCode);
    CVORXNG_Tape* loaded = load(save(m.tape, 0));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(reinstate(loaded, blob, code), 0);
    for (uint64_t s = 0; s < 2; ++s) {
      ForwardKernelRef ref = forwardKernelLookup(fromHandle(loaded), s);
      EXPECT_NE(ref.entry, nullptr);
      EXPECT_EQ(ref.tag, c.tag);
      EXPECT_EQ(ref.usesTranscendental, s == 1 ? 1 : 0);
      EXPECT_EQ(ref.entryCount, 1u);
    }
    // f32 kernels read the shadow planes, which now exist.
    if (c.kind == 12) EXPECT_NE(fromHandle(loaded)->planeTable, nullptr);
    CVORXNG_Ctl_FreeTape(loaded);
  }
}

// Turns the installed kernel of the segment into one of three chunks.
void chunkSlot(Tape* t, uint64_t segment)
{
  ForwardKernelSlot& slot = forwardTableOf(t)->slots[segment];
  void* records = memAlloc(2 * sizeof(processor::CompiledKernel));
  slot.chunkRecords = static_cast<processor::CompiledKernel*>(records);
  new (&slot.chunkRecords[0]) processor::CompiledKernel();
  new (&slot.chunkRecords[1]) processor::CompiledKernel();
  slot.entries = static_cast<processor::KernelFn*>(memAlloc(3 * sizeof(processor::KernelFn)));
  for (int i = 0; i < 3; ++i) slot.entries[i] = slot.kernel.entry;
  slot.extraChunkCount = 2;
}

TEST(KernelBlobs, ExtractionTakesOneKindOfSingleChunkJitKernels)
{
  SKIP_WITHOUT_X64_JIT();
  struct Case {
    const char* name;
    void (*setup)(Tape* t);
    int32_t result;
    uint32_t kindCode;
    std::vector<uint64_t> segments;  // of the forward entries, in order
  };
  const Case cases[] = {
      {"no kernels", [](Tape*) {}, 1, 0, {}},
      {"scalar and f32: the scalar ones",
       [](Tape* t) {
         putKernel(t, 0, 12, 19, kRet);
         putKernel(t, 1, 20, 0, kRet);
       },
       0, BLOB_KIND_X64_SCALAR, {1}},
      {"f32 alone", [](Tape* t) { putKernel(t, 1, 12, 19, kRet); }, 0, BLOB_KIND_X64_F32, {1}},
      {"AVX2 f64 before scalar",
       [](Tape* t) {
         putKernel(t, 0, 20, 0, kRet);
         putKernel(t, 1, 11, 1, kRet);
       },
       0, BLOB_KIND_X64_F64, {1}},
      {"a chunked kernel stays out",
       [](Tape* t) {
         putKernel(t, 0, 11, 1, kRet);
         putKernel(t, 1, 11, 1, kRet);
         chunkSlot(t, 0);
       },
       0, BLOB_KIND_X64_F64, {1}},
      {"only chunked kernels: nothing",
       [](Tape* t) {
         putKernel(t, 0, 20, 0, kRet);
         chunkSlot(t, 0);
       },
       1, 0, {}},
      {"code made executable in place",
       [](Tape* t) {
         putKernel(t, 0, 20, 0, kRet, 0, true);
         putKernel(t, 1, 20, 0, kRet);
       },
       0, BLOB_KIND_X64_SCALAR, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    c.setup(m.t());
    CVORXNG_KernelBlob* blob = reinterpret_cast<CVORXNG_KernelBlob*>(1);
    uint64_t size = 99;
    uint32_t code = 99;
    ASSERT_EQ(CVORXNG_Ctl_TapeExtractBlobs(m.tape, &blob, &size, &code), c.result);
    EXPECT_EQ(code, c.kindCode);
    if (c.result != 0) {
      EXPECT_EQ(blob, nullptr);
      EXPECT_EQ(size, 0u);
      continue;
    }
    Bytes b(reinterpret_cast<uint8_t*>(blob), reinterpret_cast<uint8_t*>(blob) + size);
    CVORXNG_Ctl_ReleaseMem(blob);
    ASSERT_EQ(rd64(b, 24), c.segments.size());
    EXPECT_EQ(b.size(), 72 + 93 * c.segments.size());
    for (size_t i = 0; i < c.segments.size(); ++i) {
      size_t at = 72 + 93 * i;
      EXPECT_EQ(rd64(b, at), c.segments[i]);
      EXPECT_EQ(b[at + 92], 0xC3);  // the code itself, also when read from the mapping
    }
  }
}

TEST(KernelBlobs, LaneBackKernelsBuiltByTheToolchainAreNotCarried)
{
  Model m;
  if (CVORXNG_Ctl_TapeCompile(m.tape, 0, 1, CVORXNG_Backend_ScalarC) != 2u)
    GTEST_SKIP() << "no host C++ compiler";
  CVORXNG_KernelBlob* blob = nullptr;
  uint64_t size = 1;
  uint32_t code = 1;
  EXPECT_EQ(CVORXNG_Ctl_TapeExtractBlobs(m.tape, &blob, &size, &code), 1);
  EXPECT_EQ(blob, nullptr);
  EXPECT_EQ(size, 0u);
  // Mode 1 still says mode 1, without a blob section.
  Bytes stream = save(m.tape, 1);
  EXPECT_EQ(rd32(stream, 12), 1u);
  EXPECT_TRUE(section(stream, 12).empty());
}

TEST(KernelBlobs, NullArgumentsAndExhaustedMemory)
{
  Model m;
  CVORXNG_KernelBlob* blob = reinterpret_cast<CVORXNG_KernelBlob*>(1);
  uint64_t size = 5;
  uint32_t code = 5;
  EXPECT_EQ(CVORXNG_Ctl_TapeExtractBlobs(m.tape, &blob, &size, nullptr), 2);
  EXPECT_EQ(blob, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeExtractBlobs(nullptr, &blob, &size, &code), 2);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeExtractBlobs(m.tape, nullptr, &size, &code), 2);
  EXPECT_EQ(CVORXNG_Ctl_TapeExtractBlobs(m.tape, &blob, nullptr, &code), 2);
  Bytes some(100, 0);
  EXPECT_EQ(reinstate(nullptr, some, BLOB_KIND_X64_SCALAR), 2);
  EXPECT_EQ(CVORXNG_Ctl_TapeReinstateBlobs(m.tape, nullptr, 100, BLOB_KIND_X64_SCALAR), 2);

  if (!hostRunsX64Jit())
    GTEST_SKIP() << "this host does not run AVX2 and FMA code (the refusals above ran)";
  putModelKernels(m, 20, 0, false);
  CVORXNG_Ctl_ClearError();
  CVORXNG_Ctl_Test_FailAllocation(0);
  EXPECT_EQ(CVORXNG_Ctl_TapeExtractBlobs(m.tape, &blob, &size, &code), 7);
  CVORXNG_Ctl_Test_FailAllocation(-1);
  EXPECT_EQ(blob, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
  CVORXNG_Ctl_ClearError();

  // Allocations of a two-entry reinstatement: code copy, table, code copy.
  // A failure keeps what was installed before it.
  Bytes b = extract(m.tape);
  Bytes stream = save(m.tape, 0);
  for (int64_t failing : {0, 1, 2}) {
    CVORXNG_Tape* loaded = load(stream);
    CVORXNG_Ctl_Test_FailAllocation(failing);
    EXPECT_EQ(reinstate(loaded, b, BLOB_KIND_X64_SCALAR), 7) << failing;
    CVORXNG_Ctl_Test_FailAllocation(-1);
    EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
    CVORXNG_Ctl_ClearError();
    EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(loaded, 0), failing == 2 ? 1 : 0);
    EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(loaded, 1), 0);
    CVORXNG_Ctl_FreeTape(loaded);
  }
}

// A valid scalar blob of two entries and a fresh copy of its tape.
struct BlobFixture {
  Model m;
  Bytes blob, stream;
  size_t second;  // offset of the second entry
  BlobFixture()
  {
    putModelKernels(m, 20, 0, false);
    blob = extract(m.tape);
    stream = save(m.tape, 0);
    second = 72 + 92 + size_t(rd64(blob, 72 + 84));
  }
};

TEST(KernelBlobs, ReinstatementRefusesInOrderAndTouchesNothing)
{
  SKIP_WITHOUT_X64_JIT();
  BlobFixture f;
  const uint32_t S = BLOB_KIND_X64_SCALAR;
  struct Case {
    const char* name;
    void (*damage)(Bytes& b, uint32_t& kindArg);
    int32_t result;
  };
  // Each case breaks one check and, where it can, a later one too, so the
  // result shows which check came first.
  const Case cases[] = {
      {"71 bytes", [](Bytes& b, uint32_t&) { b.resize(71); }, 2},
      {"magic, and an unknown kind in both",
       [](Bytes& b, uint32_t& k) {
         b[0] = 'X';
         wr32(b, 8, 0x10004);
         k = 0x10004;
       },
       4},
      {"version 2, and an unknown kind",
       [](Bytes& b, uint32_t& k) {
         wr32(b, 4, 2);
         wr32(b, 8, 0x10004);
         k = 0x10004;
       },
       4},
      {"kind argument differs from the header", [](Bytes&, uint32_t& k) { k = 0x10001; }, 4},
      {"unknown kind in both, and the IR version",
       [](Bytes& b, uint32_t& k) {
         wr32(b, 8, 0x10004);
         wr32(b, 12, 19);
         k = 0x10004;
       },
       3},
      {"IR version, and the fingerprint kind",
       [](Bytes& b, uint32_t&) {
         wr32(b, 12, 19);
         wr32(b, 56, 2);
       },
       4},
      {"fingerprint kind, and the body",
       [](Bytes& b, uint32_t&) {
         wr32(b, 56, 2);
         b.back() ^= 1;
       },
       8},
      {"fingerprint, and the body",
       [](Bytes& b, uint32_t&) {
         b[64] ^= 1;
         b.back() ^= 1;
       },
       8},
      {"body, and the tape hash",
       [](Bytes& b, uint32_t&) {
         b.back() ^= 1;
         b[40] ^= 1;
       },
       4},
      {"one byte appended", [](Bytes& b, uint32_t&) { b.push_back(0); }, 4},
      {"segment count, and no entries",
       [](Bytes& b, uint32_t&) {
         wr64(b, 16, 3);
         wr64(b, 24, 0);
       },
       5},
      {"tape hash, and no entries",
       [](Bytes& b, uint32_t&) {
         b[40] ^= 1;
         wr64(b, 24, 0);
       },
       5},
      {"no entries",
       [](Bytes& b, uint32_t&) {
         b.resize(72);
         wr64(b, 24, 0);
         rehash(b);
       },
       4},
      {"entry tag of another kind", [](Bytes& b, uint32_t&) { b[72 + 8] = 1; rehash(b); }, 4},
      {"entry segment past the tape",
       [](Bytes& b, uint32_t&) {
         wr64(b, 72, 2);
         rehash(b);
       },
       4},
      {"code offset at the code length",
       [](Bytes& b, uint32_t&) {
         wr32(b, 72 + 16, uint32_t(rd64(b, 72 + 84)));
         rehash(b);
       },
       4},
      {"negative code offset",
       [](Bytes& b, uint32_t&) {
         wr32(b, 72 + 12, 0xFFFFFFFFu);
         rehash(b);
       },
       4},
      {"empty name",
       [](Bytes& b, uint32_t&) {
         b[72 + 20] = 0;
         rehash(b);
       },
       4},
      {"code length 0",
       [](Bytes& b, uint32_t&) {
         wr64(b, 72 + 84, 0);
         rehash(b);
       },
       4},
      {"code length past the blob",
       [](Bytes& b, uint32_t&) {
         wr64(b, 72 + 84, ~uint64_t(0) - 50);
         rehash(b);
       },
       4},
      {"a byte after the last entry",
       [](Bytes& b, uint32_t&) {
         b.push_back(0);
         rehash(b);
       },
       4},
      {"one forward entry too many counted",
       [](Bytes& b, uint32_t&) {
         wr64(b, 24, 3);
         rehash(b);
       },
       4},
      {"a huge forward count",
       [](Bytes& b, uint32_t&) {
         wr64(b, 24, uint64_t(1) << 63);
         rehash(b);
       },
       4},
      {"the last entry counted as a reverse one",
       [](Bytes& b, uint32_t&) {
         wr64(b, 24, 1);
         wr64(b, 32, 1);
         rehash(b);
       },
       4},
      {"a reverse word count past the blob",
       [](Bytes& b, uint32_t&) {
         wr64(b, 24, 1);
         wr64(b, 32, 1);
         for (int i = 0; i < 8; ++i) b.push_back(0xFF);
         rehash(b);
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = f.blob;
    uint32_t kindArg = S;
    c.damage(b, kindArg);
    CVORXNG_Tape* loaded = load(f.stream);
    testing::internal::CaptureStderr();
    EXPECT_EQ(reinstate(loaded, b, kindArg), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(installedCount(loaded), 0);
    EXPECT_EQ(fromHandle(loaded)->forwardKernels, nullptr);
    CVORXNG_Ctl_FreeTape(loaded);
  }
}

TEST(KernelBlobs, ReinstatementRefusesOtherHostsTapesAndFilledSlots)
{
  SKIP_WITHOUT_X64_JIT();
  BlobFixture f;
  const uint32_t S = BLOB_KIND_X64_SCALAR;
  {
    // A host without x86-64 JIT code: every well-formed blob stops there.
    CVORXNG_Tape* loaded = load(f.stream);
    setHostIsaDisableMask(kIsaAvx2);
    Bytes b = f.blob;
    b[64] ^= 1;  // also of another build
    EXPECT_EQ(reinstate(loaded, b, S), 3);
    setHostIsaDisableMask(hostIsaDisableMaskFromEnv());
    EXPECT_EQ(installedCount(loaded), 0);
    CVORXNG_Ctl_FreeTape(loaded);
  }
  {
    // The tape re-recorded with one more constant.
    Model other(true);
    EXPECT_NE(kernelBlobTapeHash(other.t()), kernelBlobTapeHash(f.m.t()));
    EXPECT_EQ(reinstate(other.tape, f.blob, S), 5);
    EXPECT_EQ(installedCount(other.tape), 0);
  }
  {
    // One target slot filled: nothing is installed, not even the other one.
    CVORXNG_Tape* loaded = load(f.stream);
    putKernel(fromHandle(loaded), 1, 20, 0, kRet);
    EXPECT_EQ(reinstate(loaded, f.blob, S), 6);
    EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(loaded, 0), 0);
    CVORXNG_Ctl_FreeTape(loaded);
  }
  {
    // A slot whose compile failed is not empty either.
    CVORXNG_Tape* loaded = load(f.stream);
    Tape* t = fromHandle(loaded);
    t->forwardKernels = createForwardKernelTable(2);
    forwardTableOf(t)->slots[0].status = 2;
    EXPECT_EQ(reinstate(loaded, f.blob, S), 6);
    EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(loaded, 1), 0);
    CVORXNG_Ctl_FreeTape(loaded);
  }
  {
    // The tape hash is the same for the loaded copy and the original.
    CVORXNG_Tape* loaded = load(f.stream);
    EXPECT_EQ(kernelBlobTapeHash(fromHandle(loaded)), kernelBlobTapeHash(f.m.t()));
    CVORXNG_Ctl_FreeTape(loaded);
  }
}

TEST(KernelBlobs, DamagedBlobsAreRefusedWithoutHarm)
{
  SKIP_WITHOUT_X64_JIT();
  BlobFixture f;
  const uint32_t S = BLOB_KIND_X64_SCALAR;
  CVORXNG_Tape* loaded = load(f.stream);
  // Every truncation, first as it is, then with a body hash that matches,
  // so that the entry reader sees the cut.
  for (size_t n = 0; n < f.blob.size(); ++n) {
    Bytes b(f.blob.begin(), f.blob.begin() + long(n));
    EXPECT_EQ(reinstate(loaded, b, S), n < 72 ? 2 : 4) << n;
    if (n >= 72) {
      rehash(b);
      EXPECT_EQ(reinstate(loaded, b, S), 4) << n;
    }
  }
  EXPECT_EQ(installedCount(loaded), 0);
  CVORXNG_Ctl_FreeTape(loaded);

  // Random damage to the entries, passed off as intact. Code bytes are not
  // checked by anything, so some of these install; none is ever run.
  std::mt19937_64 rng(0x6b626c62);
  for (int round = 0; round < 300; ++round) {
    Bytes b = f.blob;
    int flips = 1 + int(rng() % 4);
    for (int i = 0; i < flips; ++i) {
      size_t at = 72 + size_t(rng() % (b.size() - 72));
      b[at] = (round & 1) ? uint8_t(rng()) : uint8_t(b[at] ^ (1u << (rng() % 8)));
    }
    rehash(b);
    CVORXNG_Tape* t = load(f.stream);
    int32_t rc = reinstate(t, b, S);
    // 7: two entries for one segment; the first of them is installed.
    EXPECT_TRUE(rc == 0 || rc == 4 || rc == 7) << rc;
    if (rc == 4) EXPECT_EQ(installedCount(t), 0);
    CVORXNG_Ctl_FreeTape(t);
  }
}

TEST(KernelBlobs, ReverseEntriesRoundTripThroughTheReverseTable)
{
  SKIP_WITHOUT_X64_JIT();
  Model m;
  Tape* t = m.t();
  processor::CompiledKernel r;
  r.kind = 20;
  std::strcpy(r.name, "vorxng_rev_seg_1");
  r.code = static_cast<uint8_t*>(std::malloc(1));
  r.code[0] = 0xC3;
  r.codeLength = 1;
  ASSERT_EQ(processor::install(r), 1);
  const uint64_t words[2] = {m.y, m.x};
  int put = ensureReverseKernelTable(t) && putReverseKernel(t, 1, r, 0, 1, words, 2);
  r.destroy();
  if (!put) GTEST_SKIP() << "this build's reverse kernel table takes no kernels";
  putKernel(t, 0, 20, 0, kRet);

  uint32_t code = 0;
  Bytes blob = extract(m.tape, &code);
  EXPECT_EQ(code, BLOB_KIND_X64_SCALAR);
  EXPECT_EQ(rd64(blob, 24), 1u);
  EXPECT_EQ(rd64(blob, 32), 1u);
  EXPECT_EQ(blob.size(), 72u + 93 + 101 + 16);
  CVORXNG_Tape* loaded = load(save(m.tape, 0));
  ASSERT_EQ(reinstate(loaded, blob, code), 0);
  KernelTag tag = 255;
  const uint64_t* pre = nullptr;
  uint64_t n = 0;
  const processor::CompiledKernel* back =
      reverseKernelRecord(fromHandle(loaded), 1, &tag, &pre, &n);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->name, "vorxng_rev_seg_1");
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(pre[0], m.y);
  EXPECT_EQ(pre[1], m.x);
  EXPECT_EQ(reverseKernelLookup(fromHandle(loaded), 1).usesTranscendental(), 1);
  EXPECT_EQ(reinstate(loaded, blob, code), 6);
  CVORXNG_Ctl_FreeTape(loaded);
}

// The load-time switch is read once per process, so each setting runs in a
// child of its own.
TEST(KernelBlobsChild, DISABLED_LoadFollowsTheSwitch)
{
  if (!apitest::InChildProcess()) GTEST_SKIP();
  const char* expected = std::getenv("VORXNG_TEST_EXPECT_BLOBS");
  ASSERT_NE(expected, nullptr);
  const bool on = expected[0] == '1';
  Model m;
  putModelKernels(m, 20, 0, false);
  Bytes stream = save(m.tape, 1);
  ASSERT_FALSE(section(stream, 12).empty());
  testing::internal::CaptureStderr();
  CVORXNG_Tape* loaded = load(stream);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(installedCount(loaded), on ? 2 : 0);
  Replayed r = replay(loaded, m, CVORXNG_WS_ScalarF64);
  EXPECT_EQ(r.usedCompiled, on ? 1 : 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  CVORXNG_Ctl_FreeTape(loaded);
  // Changing the variable afterwards changes nothing.
  setenv("VORXNG_LOAD_KERNEL_BLOBS", on ? "0" : "1", 1);
  loaded = load(stream);
  EXPECT_EQ(installedCount(loaded), on ? 2 : 0);
  CVORXNG_Ctl_FreeTape(loaded);
}

TEST(KernelBlobs, LoadInstallsBlobsOnlyWhenSwitchedOn)
{
  SKIP_WITHOUT_X64_JIT();
  struct Case {
    const char* value;
    const char* expected;
  };
  for (Case c : {Case{"1", "1"}, Case{nullptr, "0"}, Case{"0", "0"}, Case{"", "0"},
                 Case{"10", "0"}, Case{"yes", "0"}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_CHILD_PASSES(apitest::RunChildTest(
        "KernelBlobsChild.DISABLED_LoadFollowsTheSwitch",
        {{"VORXNG_LOAD_KERNEL_BLOBS", c.value},
         {"VORXNG_TEST_EXPECT_BLOBS", c.expected},
         {"VORXNG_PROC_CC", "false {OUT} {IN}"},
         {"VORXNG_PROC_CXX", "false {OUT} {IN}"}}));
  }
}

}  // namespace
