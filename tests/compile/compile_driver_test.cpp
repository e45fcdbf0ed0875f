// The compile driver around the lane-pack processor: the constant table, the
// host gate, refusals, installer failures and the private build directory,
// the slots' lifetime, and compiles and replays from several threads.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "compile/backends.h"
#include "compile/forward_table.h"
#include "replay/hand_tape.h"
#include "support/dir_listing.h"

using namespace handtape;
using testfiles::fileNames;
using testws::Workspace;

namespace {

constexpr uint32_t D = 7, B = 13;

// x -> y = x * 3 + x, z = (y < x) in segment 0; w = y - 2 in segment 1.
struct SmallTape {
  HandTape h;
  VarIdx x, y, z, w, t;
  explicit SmallTape(bool refusedSecondSegment = false)
  {
    x = h.slot(D);
    t = h.slot(D);
    y = h.slot(D);
    z = h.slot(B);
    w = h.slot(D);
    h.op(CVORXNG_Op_MulTT, t, x, h.constant(3.0));
    h.op(CVORXNG_Op_AddTT, y, t, x);
    h.op(CVORXNG_Op_CmpLT, z, y, x);
    h.t.checkPoint();
    // A comparison stored into a double bank has no lane-pack form.
    if (refusedSecondSegment) h.op(CVORXNG_Op_CmpNE, w, y, x);
    else h.op(CVORXNG_Op_SubTT, w, y, h.constant(2.0));
  }
  void fill(Workspace& ws) const
  {
    for (int l = 0; l < ws.W; ++l) ws.setValue(x, l, l == 1 ? -NAN : 0.25 * l - 1.0);
  }
};

// Runs the kernels and the interpreter on the same inputs and compares the
// cells of every named slot lane by lane.
void expectSameAsInterpreter(SmallTape& s, int kind, uint8_t expectCompiled)
{
  Workspace a(s.h.handle(), kind), b(s.h.handle(), kind);
  s.fill(a);
  s.fill(b);
  a.forward();
  EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&a.stats), expectCompiled);
  void* saved = s.h.t.forwardKernels;
  s.h.t.forwardKernels = nullptr;
  b.forward();
  s.h.t.forwardKernels = saved;
  for (VarIdx w : {s.t, s.y, s.z, s.w})
    for (int l = 0; l < a.W; ++l) {
      if ((w & 11) == 9) EXPECT_EQ(a.value(w, l), b.value(w, l));
      else EXPECT_EQ(a.valueBits(w, l), b.valueBits(w, l)) << "lane " << l;
    }
}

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

// A fresh directory for TMPDIR; counts what is left in it.
struct ScratchDir {
  std::string root, path;
  explicit ScratchDir(const char* suffix = "")
  {
    char tmpl[] = "/tmp/vorxng_test_XXXXXX";
    root = path = mkdtemp(tmpl);
    path += suffix;
    if (*suffix) mkdir(path.c_str(), 0700);
  }
  ~ScratchDir()
  {
    rmdir(path.c_str());
    rmdir(root.c_str());
  }
  int entries() const
  {
    DIR* d = opendir(path.c_str());
    int n = 0;
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++n;
    closedir(d);
    return n;
  }
};

TEST(TranscConstTable, HoldsTheRowsAndHashesToTheFingerprint)
{
  const double* t = static_cast<const double*>(CVORXNG_Ctl_TranscConstTable());
  EXPECT_EQ(vorxNG::kTranscTableSlots, 6029u);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(t);
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < 6029 * 8; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  EXPECT_EQ(h, 0x2860cd90bb6476a4ull);
  EXPECT_EQ(vorxNG::transcConstTableFingerprint(), h);
  EXPECT_EQ(bitsOf(t[0]), 0u);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(t[k], 6755399441055744.0);
  for (int k = 1361; k <= 1364; ++k) EXPECT_EQ(bitsOf(t[k]), 0xbca1a62630000000ull);
  EXPECT_NE(bitsOf(t[1533]), bitsOf(t[1534]));
  EXPECT_EQ(t[1533], 0.15915494309189532);
  EXPECT_EQ(bitsOf(t[6028]), 1u);
  EXPECT_TRUE(std::isinf(t[353]) && std::isinf(t[6013]));
}

TEST(TranscConstTable, ConcurrentCallersShareOneTable)
{
  std::vector<const void*> got(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&got, i] { got[size_t(i)] = CVORXNG_Ctl_TranscConstTable(); });
  for (auto& th : threads) th.join();
  for (const void* g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(vorxNG::transcConstTableFingerprint(), 0x2860cd90bb6476a4ull);
}

struct MaskCase {
  const char* value;
  uint32_t mask;
};
const MaskCase kMaskCases[] = {
    {"arm64,avx2", 7}, {"avx2", 3},          {"ARM64 arm arm64x", 0}, {"arm64 , avx2", 7},
    {"all", 7},        {"avx512\tarm64", 6}, {"", 0},                 {",,  ,", 0},
};

TEST(HostGate, DisableTokensParseExactly)
{
  for (const MaskCase& c : kMaskCases) {
    EnvGuard g("VORXNG_HOST_ISA_DISABLE", c.value);
    EXPECT_EQ(vorxNG::hostIsaDisableMaskFromEnv(), c.mask) << c.value;
  }
  EnvGuard g("VORXNG_HOST_ISA_DISABLE", nullptr);
  EXPECT_EQ(vorxNG::hostIsaDisableMaskFromEnv(), 0u);
}

TEST(HostGate, AnswersForThisHostAndNamesSelectors)
{
  EXPECT_STREQ(vorxNG::backendDisplayName(24), "this");
  EXPECT_STREQ(vorxNG::backendDisplayName(12), "AVX2 C (kmask)");
  EXPECT_EQ(CVORXNG_Ctl_HostSupportsBackend(0), 1);
  EXPECT_EQ(CVORXNG_Ctl_HostSupportsBackend(CVORXNG_Backend_Arm64ScalarJit), 0);
  EXPECT_EQ(CVORXNG_Ctl_HostSupportsBackend(CVORXNG_Backend_Avx2C), vorxNG::hostCpuHasAvx2());
  // Selectors that do not exist, and back-ends this build has no processor for.
  for (int32_t selector : {24, 1000, -1}) EXPECT_EQ(CVORXNG_Ctl_HostSupportsBackend(selector), 0);
  for (int32_t selector = 0; selector < 24; ++selector)
    if (vorxNG::backendUnavailable(uint32_t(selector)))
      EXPECT_EQ(CVORXNG_Ctl_HostSupportsBackend(selector), 0) << selector;
  // The scalar JIT answer is a selector this build compiles.
  SmallTape s;
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Ctl_HostScalarJitBackend()), 2u);
}

TEST(HostGate, ADisabledFamilyIsRefusedWithOneNoticePerSelector)
{
  vorxNG::setHostIsaDisableMask(vorxNG::kIsaAvx2 | vorxNG::kIsaAvx512);
  SmallTape s;
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Backend_Avx2C), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Backend_Avx2C), 0u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[vorx] the AVX2 C backend needs a CPU with"), std::string::npos) << err;
  EXPECT_EQ(err.find("AVX2 C backend", err.find("AVX2 C backend") + 1), std::string::npos);
  EXPECT_EQ(CVORXNG_Ctl_HostSupportsBackend(CVORXNG_Backend_Avx512C), 0);
  vorxNG::setHostIsaDisableMask(vorxNG::hostIsaDisableMaskFromEnv());
  EXPECT_EQ(s.h.t.forwardKernels, nullptr);
}

TEST(CompileDriver, RefusesBadArgumentsAndUnavailableBackends)
{
  SmallTape s;
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 2, 2, CVORXNG_Backend_ScalarC), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 1, 0, CVORXNG_Backend_ScalarC), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(nullptr, 0, 0, CVORXNG_Backend_ScalarC), 0u);
  for (int sel : {9, 10, 24, -1}) EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, sel), 0u);
  // An arm64 selector passes the gate: its segments are compiled, and the
  // installer refuses the arm64 machine code on this host.
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Backend_Arm64ScalarJit), 0u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("arm64 JIT backend (BinArm64F64) needs an arm64 host"), std::string::npos) << err;
  EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(s.h.handle(), 0), 0);
  // An x86-64 back-end without a processor in this build says so (once per
  // selector and process).
  for (uint32_t selector = 0; selector < 24; ++selector) {
    if (!vorxNG::backendUnavailable(selector) || vorxNG::backendIn(vorxNG::kArm64Backends, selector))
      continue;
    if (!vorxNG::hostCanCompileBackend(selector)) continue;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, int32_t(selector)), 0u);
    std::string notice = testing::internal::GetCapturedStderr();
    if (!notice.empty())
      EXPECT_NE(notice.find(" backend is not built into this engine"), std::string::npos) << notice;
  }
}

TEST(Installer, MachineCodeOfAnotherArchitectureIsRefused)
{
  using vorxNG::processor::CompiledKernel;
  static uint8_t code[4] = {0xc0, 0x03, 0x5f, 0xd6};
  CompiledKernel k;
  k.kind = 21;
  std::strcpy(k.name, "k");
  k.code = static_cast<uint8_t*>(std::malloc(4));
  std::memcpy(k.code, code, 4);
  k.codeLength = 4;
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorxNG::processor::install(k), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("needs an arm64 host"), std::string::npos);
  k.destroy();
}

TEST(Installer, ThisHostsMachineCodeRunsFromAnExecutableMapping)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  using vorxNG::processor::CompiledKernel;
  CompiledKernel k;
  k.kind = 20;
  std::strcpy(k.name, "ret");
  k.code = static_cast<uint8_t*>(std::malloc(1));
  k.code[0] = 0xc3;  // ret
  k.codeLength = 1;
  ASSERT_EQ(vorxNG::processor::install(k), 1);
  k.entry(nullptr, nullptr);
  k.destroy();
  EXPECT_EQ(k.handle, nullptr);
}

// Paths of ordinary characters go in as they are (a template may quote its
// own placeholders); any other path is one single-quoted shell word.
TEST(Installer, PathsAreQuotedForTheShellUnlessPlain)
{
  struct Case {
    const char* tmpl;
    const char* in;
    const char* out;
    const char* want;
  } cases[] = {
      {"cc {FLAGS} -o {OUT} {IN} {X}", "/t/a'b.c", "/t/o.so", "cc -O1 -o /t/o.so '/t/a'\\''b.c' {X}"},
      {"cc -o '{OUT}' \"{IN}\"", "/tmp/vorxng_Ab9/p_1+2.cpp", "/tmp/vorxng_Ab9/p-1.so",
       "cc -o '/tmp/vorxng_Ab9/p-1.so' \"/tmp/vorxng_Ab9/p_1+2.cpp\""},
      {"cc {IN} {OUT}", "/with space/a.c", "/t/$HOME.so", "cc '/with space/a.c' '/t/$HOME.so'"},
      {"cc {IN} {OUT}", "", "/t/a;b", "cc '' '/t/a;b'"},
  };
  for (const Case& c : cases) {
    char* cmd = vorxNG::processor::expandToolchainTemplate(c.tmpl, c.in, c.out, "-O1");
    EXPECT_STREQ(cmd, c.want);
    std::free(cmd);
  }
}

// Every allocation of a compile in turn fails once: that compile reports it
// and leaves its segments on the interpreter; the process goes on.
TEST(CompileDriver, AFailedAllocationFailsThatCompileOnly)
{
  for (int64_t n = 0;; ++n) {
    ASSERT_LT(n, 400);
    SmallTape s;
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_Test_FailAllocation(n);
    uint64_t count = CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Backend_ScalarC);
    CVORXNG_Ctl_Test_FailAllocation(-1);
    const bool failed = CVORXNG_Ctl_GetLastError() == 1;
    CVORXNG_Ctl_ClearError();
    expectSameAsInterpreter(s, CVORXNG_WS_ScalarF64, count ? 1 : 0);
    if (!failed && count == 2) {
      EXPECT_GT(n, 8) << "the compile allocates more than this";
      break;
    }
  }
}

TEST(CompileDriver, KernelsRunAndTheBuildDirectoryIsGone)
{
  ScratchDir dir("/with space 'and quote");
  EnvGuard g("TMPDIR", dir.path.c_str());
  SmallTape s;
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Backend_ScalarC), 2u);
  EXPECT_EQ(dir.entries(), 0);
  expectSameAsInterpreter(s, CVORXNG_WS_ScalarF64, 1);
  // A second call compiles nothing, whatever the selector, and counts.
  EnvGuard cxx("VORXNG_PROC_CXX", "false {OUT} {IN}");
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Backend_ScalarCKMask), 2u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 1, 1, CVORXNG_Backend_ScalarC), 1u);
  // Kernels of another workspace kind's tag interpret, with one notice.
  testing::internal::CaptureStderr();
  expectSameAsInterpreter(s, CVORXNG_WS_Arm64F64, 0);
  expectSameAsInterpreter(s, CVORXNG_WS_Arm64F64, 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the tags do not match"), std::string::npos);
}

struct FailingToolchain {
  const char* command;
};
const FailingToolchain kFailingToolchains[] = {
    {"false {OUT} {IN}"},
    {"/nonexistent/vorxng-cxx {FLAGS} -o {OUT} {IN}"},
    {"c++ -x c++ -DVORX_BROKEN -include /nonexistent.h {FLAGS} -o {OUT} {IN}"},
};

TEST(Installer, AFailingCompilerLeavesTheSegmentOnTheInterpreter)
{
  for (const FailingToolchain& f : kFailingToolchains) {
    ScratchDir dir;
    EnvGuard g("TMPDIR", dir.path.c_str());
    EnvGuard cxx("VORXNG_PROC_CXX", f.command);
    SmallTape s;
    CVORXNG_Ctl_ClearError();
    testing::internal::CaptureStderr();
    EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Backend_ScalarC), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vorxng::processor::install: toolchain failed (rc="), std::string::npos)
        << err;
    // Not a lack of memory: the message alone tells.
    EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0) << f.command;
    EXPECT_NE(err.find("\n  cmd: "), std::string::npos);
    EXPECT_EQ(dir.entries(), 0) << f.command;
    EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(s.h.handle(), 0), 0);
    expectSameAsInterpreter(s, CVORXNG_WS_ScalarF64, 0);
    // A failed segment is not retried.
    EnvGuard fine("VORXNG_PROC_CXX", nullptr);
    EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Backend_ScalarC), 0u);
  }
}

// A built file that the loader refuses (here the source itself): the
// loader's text is reported, and, memory not being the cause, no error code
// is set; the segment interprets.
TEST(Installer, ALoaderRefusalIsReportedWithoutAnErrorCode)
{
  ScratchDir dir;
  EnvGuard g("TMPDIR", dir.path.c_str());
  EnvGuard cxx("VORXNG_PROC_CXX", "cp {IN} {OUT}");
  SmallTape s;
  CVORXNG_Ctl_ClearError();
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Backend_ScalarC), 0u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("vorxng::processor::install: dlopen("), std::string::npos) << err;
  EXPECT_EQ(err.find(std::strerror(ENOMEM)), std::string::npos) << err;
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
  EXPECT_EQ(dir.entries(), 0);
  expectSameAsInterpreter(s, CVORXNG_WS_ScalarF64, 0);
}

// Assembly kernels leave a copy of their text in VORXNG_ASM_KEEP_DIR, named
// like the temporary file; lane-pack sources are not copied.
TEST(Installer, AssemblyTextIsKeptWhereAsked)
{
  if (!CVORXNG_Ctl_HostSupportsBackend(CVORXNG_Backend_Avx2Asm)) GTEST_SKIP() << "no AVX2 here";
  ScratchDir keep;
  EnvGuard g("VORXNG_ASM_KEEP_DIR", keep.path.c_str());
  SmallTape lanePack;
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(lanePack.h.handle(), 0, 0, CVORXNG_Backend_ScalarC), 1u);
  EXPECT_EQ(keep.entries(), 0);
  SmallTape s;
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Backend_Avx2Asm), 2u);
  const std::vector<std::string> names = fileNames(keep.path);
  EXPECT_EQ(names.size(), 2u);
  const std::string prefix = "vorxng_proc_" + std::to_string(getpid()) + "_";
  for (const std::string& n : names) {
    EXPECT_EQ(n.compare(0, prefix.size(), prefix), 0) << n;
    EXPECT_EQ(n.substr(n.size() - 2), ".s") << n;
    const std::string path = keep.path + "/" + n;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text(1 << 16, 0);
    text.resize(std::fread(&text[0], 1, text.size(), f));
    std::fclose(f);
    EXPECT_NE(text.find(".globl"), std::string::npos) << n;
    unlink(path.c_str());
  }
  expectSameAsInterpreter(s, CVORXNG_WS_Avx2F64, 1);
}

// The assembler is run without a shell: a failing one (found on PATH) is
// reported with its status and a command line whose odd paths are quoted,
// and nothing stays in the build directory.
TEST(Installer, AFailingAssemblerLeavesTheSegmentOnTheInterpreter)
{
  if (!CVORXNG_Ctl_HostSupportsBackend(CVORXNG_Backend_Avx2Asm)) GTEST_SKIP() << "no AVX2 here";
  ScratchDir tools, dir("/with space 'and quote");
  const std::string fake = tools.path + "/as";
  FILE* f = std::fopen(fake.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("#!/bin/sh\nexit 3\n", f);
  std::fclose(f);
  chmod(fake.c_str(), 0700);
  const char* path = std::getenv("PATH");
  EnvGuard p("PATH", (tools.path + ":" + (path ? path : "/usr/bin:/bin")).c_str());
  EnvGuard g("TMPDIR", dir.path.c_str());
  SmallTape s;
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 0, CVORXNG_Backend_Avx2Asm), 0u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("vorxng::processor::install_asm: as failed (rc=3)\n  cmd: as --64 -o '"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("/with space '\\''and quote/vorxng_"), std::string::npos) << err;
  EXPECT_EQ(dir.entries(), 0);
  unlink(fake.c_str());
  expectSameAsInterpreter(s, CVORXNG_WS_Avx2F64, 0);
}

TEST(CompileDriver, ARefusedSegmentInterpretsBesideCompiledOnes)
{
  SmallTape s(true);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Backend_ScalarC), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(s.h.handle(), 0), 1);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(s.h.handle(), 1), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(s.h.handle(), 2), 0);
  expectSameAsInterpreter(s, CVORXNG_WS_ScalarF64, 1);
}

TEST(CompileDriver, TablesGoWithTheirTape)
{
  auto* s = new SmallTape;
  ASSERT_EQ(CVORXNG_Ctl_TapeCompile(s->h.handle(), 0, 1, CVORXNG_Backend_ScalarC), 2u);
  vorxNG::ForwardKernelTable* table = vorxNG::forwardTableOf(&s->h.t);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->slotCount, 2u);
  EXPECT_NE(table->slots[0].kernel.handle, nullptr);
  delete s;  // the sanitizer build reports a table or library left behind
}

TEST(CompileDriver, ThreadsCompileOneAtATimeAndReplayTogether)
{
  const int kThreads = 3;
  std::vector<SmallTape*> tapes;
  for (int i = 0; i < kThreads; ++i) tapes.push_back(new SmallTape);
  std::vector<uint64_t> counts(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      counts[size_t(i)] =
          CVORXNG_Ctl_TapeCompile(tapes[size_t(i)]->h.handle(), 0, 1, CVORXNG_Backend_ScalarC);
    });
  for (auto& th : threads) th.join();
  threads.clear();
  for (uint64_t c : counts) EXPECT_EQ(c, 2u);
  SmallTape& shared = *tapes[0];
  std::vector<int> good(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      int ok = 1;
      for (int round = 0; round < 50; ++round) {
        Workspace ws(shared.h.handle(), CVORXNG_WS_ScalarF64);
        ws.setValue(shared.x, 0, i + round * 0.5);
        ws.forward();
        double x = i + round * 0.5, t = x * 3.0, y = t + x;
        ok &= CVORXNG_Ctl_WSLastForwardUsedCompiled(&ws.stats) == 1;
        ok &= ws.value(shared.y) == y && ws.value(shared.w) == y - 2.0;
      }
      good[size_t(i)] = ok;
    });
  for (auto& th : threads) th.join();
  for (int g : good) EXPECT_EQ(g, 1);
  for (SmallTape* t : tapes) delete t;
}

}  // namespace

namespace {

TEST(CompileDriver, SinglePrecisionNeedsTheShadowCopiesBeforeAnything)
{
  SmallTape s;
  CVORXNG_Ctl_ClearError();
  CVORXNG_Ctl_Test_FailAllocation(0);  // the copies' table
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Backend_ScalarCF32), 0u);
  CVORXNG_Ctl_Test_FailAllocation(-1);
  CVORXNG_Ctl_ClearError();
  EXPECT_EQ(s.h.t.forwardKernels, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(s.h.handle(), 0, 1, CVORXNG_Backend_ScalarCF32), 2u);
  EXPECT_EQ(vorxNG::forwardTableOf(&s.h.t)->slots[0].tag, 18);
  Workspace a(s.h.handle(), CVORXNG_WS_ScalarF32);
  s.fill(a);
  a.forward();
  EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&a.stats), 1);
}

}  // namespace
