// Tape byte streams: save, load, the reader's refusals and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/raw_tables.h"
#include "support/workspace.h"
#include "vorxNG/apiNG"

namespace {

using Bytes = std::vector<uint8_t>;

// With VORXNG_STREAM_SEED_DIR set, every saved stream is also written there,
// and with VORXNG_RAW_SEED_DIR set the raw tables of every saved tape, each
// named by its hash: the seeds of the stream reader's and the raw-table
// rebuild's fuzzers.
void keepSeed(const char* variable, const Bytes& b)
{
  const char* dir = std::getenv(variable);
  if (!dir || !*dir) return;
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t c : b) h = (h ^ c) * 0x100000001b3ull;
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx.seed", static_cast<unsigned long long>(h));
  if (FILE* f = std::fopen((std::string(dir) + name).c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}

Bytes save(const CVORXNG_Tape* tape, int mode = 0)
{
  uint64_t n = CVORXNG_Ctl_TapeSaveBytes(tape, mode, nullptr, 0);
  Bytes b(n);
  EXPECT_EQ(CVORXNG_Ctl_TapeSaveBytes(tape, mode, b.data(), n), n);
  keepSeed("VORXNG_STREAM_SEED_DIR", b);
  if (std::getenv("VORXNG_RAW_SEED_DIR"))
    keepSeed("VORXNG_RAW_SEED_DIR", testraw::encode(testraw::RawTables::copyOut(tape)));
  return b;
}

struct TapePtr {
  CVORXNG_Tape* t;
  explicit TapePtr(CVORXNG_Tape* p = nullptr) : t(p) {}
  ~TapePtr() { CVORXNG_Ctl_FreeTape(t); }
  TapePtr(const TapePtr&) = delete;
  TapePtr& operator=(const TapePtr&) = delete;
};

CVORXNG_Tape* load(const Bytes& b) { return CVORXNG_Ctl_TapeLoadBytes(b.data(), b.size()); }

// A tape with blocks (a client block among them), checkpoints inside blocks,
// switch rows, an error check, a passive warning, traced source locations
// and a constant array.
struct Rich {
  CVORXNG_Tape* tape = nullptr;
  uint64_t wx = 0, wy = 0, wp = 0, wi = 0;
  uint64_t outs[3] = {};

  static int32_t noForward(void*, const CVORXNG_CBSelfFrame*) { return 0; }

  explicit Rich(uint32_t chunkBytes = 0)
  {
    static double x, y, p, t, u, m, a, f, g;
    static int64_t i;
    static unsigned char lt, passive;
    static CVORXNG_SourceLocation loc;
    static const double table[3] = {1.5, -2.0, 4.25};
    loc = CVORXNG_SourceLocation{};
    loc.file = "rich.c";
    loc.line = 40;
    loc.function = "rich";
    x = 2.0, y = 3.0, p = 0.5, i = 1;
    CVORXNG_RecordingOption opts[3] = {{CVORXNG_RecOpt_SourceTracing, 1},
                                       {CVORXNG_RecOpt_RegisterSwitches, 3},
                                       {CVORXNG_RecOpt_ChunkBytes, chunkBytes}};
    CVORXNG_Ctl_StartRecordingWithOptions(opts, chunkBytes ? 3 : 2);
    wx = CVORXNG_MarkAsInputScalar_DBG(&x, &loc);
    wy = CVORXNG_MarkAsInputScalar(&y);
    wp = CVORXNG_MarkAsDiffScalar(&p);
    wi = CVORXNG_iIntMarkAsInputScalar(&i);
    int64_t outer = CVORXNG_Ctl_CBOpen("outer", nullptr);
    CVORXNG_Mtt_DBG(&x, &p, &t, &loc);
    t = x * p;
    CVORXNG_CheckPoint();
    CVORXNG_Att(&t, &y, &u);
    u = t + y;
    CVORXNG_CmpLT(&x, &y, &lt);
    lt = x < y;
    CVORXNG_Maxtt(&u, &y, &m);
    m = u > y ? u : y;
    CVORXNG_Ctl_CBClose(outer);
    CVORXNG_CheckPoint();
    int64_t inner = CVORXNG_Ctl_CBOpen(nullptr, nullptr);
    CVORXNG_iIntArrayGetD(table, 1, 3, &i, &a);
    a = table[i];
    CVORXNG_Mtt(&a, &m, &f);
    f = a * m;
    CVORXNG_Ctl_CBClose(inner);
    CVORXNG_Stc(&f, &g, 1.0);
    g = f - 1.0;
    CVORXNG_ErrorCheckSite site = {0, &lt, "rich.c", 44};
    CVORXNG_ErrorCheckItem item = {CVORXNG_ErrItem_Int, 7};
    CVORXNG_RegisterErrorCheck(&site, 1, &item);
    CVORXNG_BoolExtractPassive(&lt, "rich.c", 45, 3, &passive);
    CVORXNG_MarkAsOutput(&f);
    CVORXNG_MarkAsOutput(&g);
    CVORXNG_MarkAsOutput(&m);
    CVORXNG_Ctl_GetRegisteredChecks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
    tape = CVORXNG_Ctl_StopRecording();
    for (int k = 0; k < 3 && tape; ++k) outs[k] = CVORXNG_Ctl_TapeOutputAt(tape, k);
  }
  ~Rich() { CVORXNG_Ctl_FreeTape(tape); }
};

// Forward with lane-varying inputs, then reverse seeded on every output; the
// value and adjoint banks of both sweeps.
struct Sweep {
  std::vector<uint8_t> values[16], adjoints[16];
};

Sweep banksOf(const testws::Workspace& ws)
{
  Sweep s;
  for (int b = 0; b < 16; ++b) {
    s.values[b] = ws.vStore[b];
    s.adjoints[b] = ws.dStore[b];
  }
  return s;
}

Sweep sweep(const CVORXNG_Tape* tape, int kind, const Rich& r)
{
  testws::Workspace ws(tape, kind);
  for (int l = 0; l < ws.W; ++l) {
    ws.setValue(r.wx, l, 1.0 + 0.25 * l);
    ws.setValue(r.wy, l, 2.5 - 0.5 * l);
    ws.setInt(r.wi, l, l % 3);
  }
  ws.forward();
  ws.beginSeeding();
  for (uint64_t w : r.outs)
    if (w & 2) ws.seedAll(w, 1.0);
  ws.reverse();
  return banksOf(ws);
}

class TapeStreamChunks : public testing::TestWithParam<uint32_t> {};

// Chunk sizes: the default, and two entries per chunk (chunk boundaries that
// are not checkpoints are not stored).
INSTANTIATE_TEST_SUITE_P(ChunkSizes, TapeStreamChunks, testing::Values(0u, 32u),
                         testing::PrintToStringParamName());

TEST_P(TapeStreamChunks, RichTapeSurvivesSaveAndLoadOnEveryKind)
{
  Rich r(GetParam());
  ASSERT_NE(r.tape, nullptr);
  ASSERT_GT(CVORXNG_Ctl_TapeCmpSwitchCount(r.tape), 0u);
  ASSERT_GT(CVORXNG_Ctl_GetTapePassiveWarningsCount(r.tape), 0u);
  Bytes b = save(r.tape);
  ASSERT_GT(b.size(), 32u);
  EXPECT_EQ(b.size() % 8, 0u);
  TapePtr back(load(b));
  ASSERT_NE(back.t, nullptr) << CVORXNG_Ctl_GetLastError();
  EXPECT_EQ(save(back.t), b) << "a loaded tape saves to the same bytes";

  EXPECT_EQ(CVORXNG_Ctl_TapeSize(back.t), CVORXNG_Ctl_TapeSize(r.tape));
  EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchCount(back.t), CVORXNG_Ctl_TapeCmpSwitchCount(r.tape));
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCount(back.t),
            CVORXNG_Ctl_GetTapePassiveWarningsCount(r.tape));
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointCount(back.t), CVORXNG_Ctl_TapeCheckPointCount(r.tape));
  EXPECT_STREQ(CVORXNG_Ctl_CBNodeName(back.t, 1), "outer");
  EXPECT_EQ(CVORXNG_Ctl_TapeCbAllOkIdx(back.t), CVORXNG_Ctl_TapeCbAllOkIdx(r.tape));
  for (uint64_t i = 0; i < CVORXNG_Ctl_TapeSize(r.tape); ++i) {
    CVORXNG_TapeEntryInfo a, c;
    ASSERT_TRUE(CVORXNG_Ctl_TapeGetEntry(r.tape, i, &a));
    ASSERT_TRUE(CVORXNG_Ctl_TapeGetEntry(back.t, i, &c));
    EXPECT_EQ(a.opcode, c.opcode);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.a, c.a);
    EXPECT_EQ(a.b, c.b);
    ASSERT_EQ(a.source == nullptr, c.source == nullptr) << "entry " << i;
    if (a.source) {
      EXPECT_STREQ(a.source->file, c.source->file);
      EXPECT_EQ(a.source->line, c.source->line);
    }
  }
  for (int kind : testws::f64Kinds()) {
    SCOPED_TRACE(kind);
    Sweep s1 = sweep(r.tape, kind, r), s2 = sweep(back.t, kind, r);
    for (int bank = 0; bank < 16; ++bank) {
      EXPECT_EQ(s1.values[bank], s2.values[bank]) << "values of bank " << bank;
      EXPECT_EQ(s1.adjoints[bank], s2.adjoints[bank]) << "adjoints of bank " << bank;
    }
  }
}

TEST(TapeStream, LengthOnlyShortBuffersAndBadModes)
{
  Rich r;
  uint64_t n = CVORXNG_Ctl_TapeSaveBytes(r.tape, 0, nullptr, 0);
  Bytes full = save(r.tape);
  EXPECT_EQ(full.size(), n);
  Bytes shortBuf(n / 2, 0xEE);
  EXPECT_EQ(CVORXNG_Ctl_TapeSaveBytes(r.tape, 0, shortBuf.data(), shortBuf.size()), n);
  // Leading bytes agree except section lengths that did not fit whole.
  EXPECT_EQ(std::memcmp(shortBuf.data(), full.data(), 32), 0);
  uint8_t one = 0x77;
  for (int mode : {-1, 2, 1000}) {
    EXPECT_EQ(CVORXNG_Ctl_TapeSaveBytes(r.tape, mode, &one, 1), 0u) << mode;
    EXPECT_EQ(one, 0x77) << "nothing written for mode " << mode;
  }
  EXPECT_EQ(CVORXNG_Ctl_TapeSaveBytes(nullptr, 0, nullptr, 0), 0u);
  // Mode 1 without extractable kernels: mode 1 in the header, no blob section.
  Bytes m1 = save(r.tape, 1);
  ASSERT_EQ(m1.size(), full.size());
  EXPECT_EQ(m1[12], 1);
  TapePtr back(load(m1));
  EXPECT_NE(back.t, nullptr);
}

// ---------------------------------------------------------------------------
// Stream surgery: split a stream into its sections and join sections again.
// ---------------------------------------------------------------------------

struct Sec {
  uint32_t id;
  Bytes payload;
};

uint64_t rd64(const uint8_t* p)
{
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
void wr64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

std::vector<Sec> split(const Bytes& b)
{
  std::vector<Sec> out;
  uint64_t off = 32;
  while (off < b.size()) {
    uint32_t id;
    std::memcpy(&id, &b[off], 4);
    uint64_t L = rd64(&b[off + 8]);
    out.push_back({id, Bytes(b.begin() + off + 16, b.begin() + off + 16 + L)});
    off += (16 + L + 7) / 8 * 8;
  }
  return out;
}

Bytes join(const Bytes& headerFrom, const std::vector<Sec>& secs)
{
  Bytes b(headerFrom.begin(), headerFrom.begin() + 32);
  for (const Sec& s : secs) {
    uint8_t frame[16] = {};
    wr32(frame, s.id);
    wr64(frame + 8, s.payload.size());
    b.insert(b.end(), frame, frame + 16);
    b.insert(b.end(), s.payload.begin(), s.payload.end());
    b.resize((b.size() + 7) / 8 * 8, 0);
  }
  wr64(&b[16], b.size());
  return b;
}

Sec* find(std::vector<Sec>& secs, uint32_t id)
{
  for (Sec& s : secs)
    if (s.id == id) return &s;
  return nullptr;
}

bool refused(const Bytes& b)
{
  CVORXNG_Ctl_ClearError();
  CVORXNG_Tape* t = CVORXNG_Ctl_TapeLoadBytes(b.data(), b.size());
  bool no = t == nullptr;
  CVORXNG_Ctl_FreeTape(t);
  if (no) EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_TapeBytesRejected);
  CVORXNG_Ctl_ClearError();
  return no;
}

std::string loadStderr(const Bytes& b)
{
  testing::internal::CaptureStderr();
  EXPECT_TRUE(refused(b));
  return testing::internal::GetCapturedStderr();
}

TEST(TapeStream, HeaderRefusalsAndTheirMessages)
{
  Rich r;
  Bytes good = save(r.tape);
  EXPECT_TRUE(refused(Bytes(good.begin(), good.begin() + 31)));
  EXPECT_EQ(CVORXNG_Ctl_TapeLoadBytes(nullptr, 64), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_TapeBytesRejected);
  CVORXNG_Ctl_ClearError();
  EXPECT_EQ(CVORXNG_Ctl_TapeLoadBytes(good.data(), 0), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_TapeBytesRejected);
  CVORXNG_Ctl_ClearError();

  Bytes magic = good;
  magic[0] = 'X';
  EXPECT_EQ(loadStderr(magic), "");

  Bytes format = good;
  wr32(&format[4], 5);
  EXPECT_EQ(loadStderr(format),
            "[vorx] tape stream REFUSED: it was written with stream format v5, this build reads "
            "only v6.\n[vorx] Stream formats are not migrated (no backward compatibility, by "
            "design). Re-record and re-save the tape with this build.\n");
  // The format is checked before the IR version.
  wr32(&format[8], 19);
  EXPECT_NE(loadStderr(format).find("format v5"), std::string::npos);

  Bytes ir = good;
  wr32(&ir[8], 19);
  EXPECT_EQ(loadStderr(ir),
            "[vorx] tape stream REFUSED: it carries tape IR version 19, this build reads only "
            "20.\n[vorx] Opcode semantics are not migrated (no backward compatibility, by "
            "design). Re-record and re-save the tape with this build.\n");

  Bytes mode = good;
  wr32(&mode[12], 2);
  EXPECT_EQ(loadStderr(mode), "");
  Bytes total = good;
  wr64(&total[16], good.size() + 8);
  EXPECT_EQ(loadStderr(total), "");
  Bytes reserved = good;
  wr64(&reserved[24], 99);
  EXPECT_FALSE(refused(reserved)) << "the reserved header word is not examined";
}

TEST(TapeStream, SectionIndexRefusals)
{
  Rich r;
  Bytes good = save(r.tape);
  std::vector<Sec> secs = split(good);
  ASSERT_FALSE(refused(join(good, secs)));

  Bytes trailing = good;
  trailing.push_back(0);
  wr64(&trailing[16], trailing.size());
  EXPECT_TRUE(refused(trailing));

  for (uint32_t badId : {0u, 21u}) {
    std::vector<Sec> s = secs;
    s.push_back({badId, {}});
    EXPECT_TRUE(refused(join(good, s))) << "id " << badId;
  }
  {
    std::vector<Sec> s = secs;
    s.push_back(*find(s, 5));
    EXPECT_TRUE(refused(join(good, s))) << "duplicate";
  }
  for (uint32_t id = 1; id <= 11; ++id) {
    std::vector<Sec> s;
    for (const Sec& x : secs)
      if (x.id != id) s.push_back(x);
    EXPECT_TRUE(refused(join(good, s))) << "without section " << id;
  }
  {
    std::vector<Sec> s = secs;
    s.push_back({15, {1, 2, 3}});
    EXPECT_FALSE(refused(join(good, s))) << "section 15 is ignored";
  }
  {
    // A payload length past the end of the stream.
    Bytes b = good;
    wr64(&b[32 + 8], good.size());
    EXPECT_TRUE(refused(b));
  }
  {
    // The last fill missing.
    std::vector<Sec> s = secs;
    s.push_back({15, {1, 2, 3}});
    Bytes b = join(good, s);
    b.resize(b.size() - 5);
    wr64(&b[16], b.size());
    EXPECT_TRUE(refused(b));
  }
}

TEST(TapeStream, ExtraPayloadBytesOnlyWhereIgnored)
{
  Rich r;
  Bytes good = save(r.tape);
  std::vector<Sec> secs = split(good);
  for (const Sec& x : secs) {
    std::vector<Sec> s = secs;
    for (int k = 0; k < 8; ++k) find(s, x.id)->payload.push_back(0);
    bool ignored = x.id == 2;
    EXPECT_EQ(refused(join(good, s)), !ignored) << "section " << x.id;
  }
}

// Edits of one section's payload, each of which the reader must refuse.
struct Edit {
  const char* what;
  uint32_t id;
  std::function<void(Bytes&)> apply;
};

TEST(TapeStream, ContentRefusals)
{
  Rich r;
  Bytes good = save(r.tape);
  std::vector<Sec> secs = split(good);
  const uint64_t entries = find(secs, 1)->payload.size() / 16;
  const std::vector<Edit> edits = {
      {"ops not a multiple of 16", 1, [](Bytes& p) { p.resize(p.size() - 8); }},
      {"result slot past its bank", 1,
       [](Bytes& p) { p[1] = 0xF3, p[2] = 0xFF, p[3] = 0xFF; }},
      {"unknown opcode", 1, [](Bytes& p) { p[0] = 120; }},
      {"constant count past payload", 2, [](Bytes& p) { wr64(p.data(), 1u << 30); }},
      {"bank counter 0", 3, [](Bytes& p) { wr64(p.data() + 16, 0); }},
      {"slot table past payload", 3, [](Bytes& p) { wr64(p.data() + 8, uint64_t(1) << 60); }},
      {"flag length past payload", 4, [](Bytes& p) { wr64(p.data(), 1u << 20); }},
      {"output count wrong", 5, [](Bytes& p) { wr64(p.data(), rd64(p.data()) + 1); }},
      {"output past its bank", 5, [](Bytes& p) { wr64(p.data() + 8, 0xFFFFF3); }},
      {"record value past its bank", 6,
       [](Bytes& p) {
         wr64(p.data(), 1);
         p.resize(24);
         wr64(p.data() + 8, 0xFFFFF3);
       }},
      {"frozen count past payload", 7, [](Bytes& p) { wr64(p.data(), uint64_t(-1)); }},
      {"array kind 5", 8, [](Bytes& p) { wr64(p.data() + 8, 5); }},
      {"array past the pool", 8, [](Bytes& p) { wr64(p.data() + 16, uint64_t(-2)); }},
      {"array count overflow", 8, [](Bytes& p) { wr64(p.data() + 24, uint64_t(1) << 63); }},
      {"checkpoint not a multiple of 16", 9, [](Bytes& p) { wr64(p.data() + 8, 8); }},
      {"checkpoints decreasing", 9, [](Bytes& p) { wr64(p.data() + 8 + 144, 0); wr64(p.data() + 8, 16); }},
      {"checkpoint past ops", 9,
       [entries](Bytes& p) { wr64(p.data() + 8 + 144, 16 * (entries + 1)); }},
      {"checkpoint destroyed count", 9, [](Bytes& p) { wr64(p.data() + 8 + 136, 1000); }},
      {"destroyed past its bank", 10,
       [](Bytes& p) {
         wr64(p.data(), 1);
         p.resize(16);
         wr64(p.data() + 8, 0xFFFFF3);
       }},
      {"node count past payload", 11, [](Bytes& p) { wr64(p.data(), 1u << 20); }},
      {"root not ending at the segment count", 11,
       [](Bytes& p) { wr64(p.data() + 8 + 8 + 8 + 8, 2); }},
      {"node kind 7", 11, [](Bytes& p) { wr32(p.data() + 8, 7); }},
      {"switch entry index past the tape", 20,
       [entries](Bytes& p) { wr64(p.data() + 8 + 16, entries); }},
      {"switch op 9", 20, [](Bytes& p) { wr32(p.data() + 8 + 24, 9); }},
      {"switch reserved byte", 20, [](Bytes& p) { p[8 + 36] = 1; }},
      {"switch result not its entry's", 20, [](Bytes& p) { wr64(p.data() + 8 + 8, 0x13); }},
      {"error-check section short", 14, [](Bytes& p) { p.resize(24); }},
      {"error-check record block index", 14,
       [](Bytes& p) {
         // A tag-10 record naming node 99.
         uint64_t L1 = rd64(p.data() + 24);
         ASSERT_GE(L1, 28u);
         p[32] = 10;
         wr64(p.data() + 32 + 19, 99);
       }},
      {"block ok flag outside the lane-bool bank", 14,
       [](Bytes& p) {
         p[32] = 10;
         wr64(p.data() + 32 + 1, 0x11);
         wr64(p.data() + 32 + 19, 1);
       }},
      {"error-check variable past its bank", 14,
       [](Bytes& p) { wr64(p.data() + 32 + 1, 0xFFFFF9); }},
      {"location pool not ending in 0", 19,
       [](Bytes& p) {
         uint64_t S = rd64(p.data());
         p[8 + S - 1] = 'x';
       }},
      {"location offset past the pool", 19,
       [](Bytes& p) {
         uint64_t S = rd64(p.data());
         uint64_t rows = 8 + (S + 7) / 8 * 8 + 8;
         wr32(p.data() + rows, uint32_t(S));
       }},
      {"entry site past the rows", 18, [](Bytes& p) { wr32(p.data() + 8, 1000); }},
      {"entry sites past the tape", 18, [entries](Bytes& p) { wr64(p.data(), entries + 1); }},
      {"passive text past payload", 13, [](Bytes& p) { wr32(p.data() + 8 + 28, 1u << 30); }},
  };
  for (const Edit& e : edits) {
    std::vector<Sec> s = secs;
    Sec* target = find(s, e.id);
    ASSERT_NE(target, nullptr) << e.what;
    e.apply(target->payload);
    EXPECT_TRUE(refused(join(good, s))) << e.what;
  }
  // Sections 16 and 18 need section 19.
  for (uint32_t id : {16u, 18u}) {
    std::vector<Sec> s;
    for (const Sec& x : secs)
      if (x.id != 19) s.push_back(x);
    if (!find(s, id)) {
      Bytes payload(id == 16 ? 16 * 8 : 8, 0);
      s.push_back({id, payload});
    }
    EXPECT_TRUE(refused(join(good, s))) << "section " << id << " without 19";
  }
}

TEST(TapeStream, BlockTreeShapesAreChecked)
{
  // A tape whose tree is root -> {A, B}, A and B over disjoint segments.
  static double x = 1.0, y = 2.0, t = 0.0, u = 0.0;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_MarkAsInputScalar(&y);
  int64_t a = CVORXNG_Ctl_CBOpen("A", nullptr);
  CVORXNG_Mtt(&x, &y, &t);
  CVORXNG_Ctl_CBClose(a);
  CVORXNG_CheckPoint();
  int64_t b = CVORXNG_Ctl_CBOpen("B", nullptr);
  CVORXNG_Att(&t, &y, &u);
  CVORXNG_Ctl_CBClose(b);
  CVORXNG_MarkAsOutput(&u);
  TapePtr tape(CVORXNG_Ctl_StopRecording());
  ASSERT_NE(tape.t, nullptr);
  Bytes good = save(tape.t);
  ASSERT_FALSE(refused(good));
  std::vector<Sec> secs = split(good);
  Bytes& tree = find(secs, 11)->payload;
  ASSERT_EQ(rd64(tree.data()), 3u);
  // Record layout here: root "top" (3 + fill -> 8 name bytes), 2 children.
  const uint64_t root = 8, rootChildren = root + 8 + 8 + 32;
  const uint64_t nodeA = rootChildren + 16;
  const uint64_t nodeB = nodeA + 16 + 32;
  ASSERT_EQ(rd64(&tree[rootChildren - 8]), 2u);
  uint64_t aBegin, aEnd, bBegin, bEnd, rBegin, rEnd;
  ASSERT_TRUE(CVORXNG_Ctl_CBNodeRange(tape.t, 0, &rBegin, &rEnd));
  ASSERT_TRUE(CVORXNG_Ctl_CBNodeRange(tape.t, 1, &aBegin, &aEnd));
  ASSERT_TRUE(CVORXNG_Ctl_CBNodeRange(tape.t, 2, &bBegin, &bEnd));
  ASSERT_EQ(rd64(&tree[nodeA + 16 + 8]), aEnd);
  ASSERT_EQ(rd64(&tree[nodeB + 16 + 8]), bEnd);
  ASSERT_LT(bBegin, rEnd);
  const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> bad = {
      {"A overlapping B", [&](Bytes& p) { wr64(&p[nodeA + 16 + 8], bBegin + 1); }},
      {"B outside the root", [&](Bytes& p) { wr64(&p[nodeB + 16 + 8], rEnd + 1); }},
      {"child naming the root", [&](Bytes& p) { wr64(&p[rootChildren], 0); }},
      {"child twice", [&](Bytes& p) { wr64(&p[rootChildren + 8], 1); }},
      {"children out of order", [&](Bytes& p) {
         wr64(&p[rootChildren], 2);
         wr64(&p[rootChildren + 8], 1);
       }},
  };
  for (const auto& e : bad) {
    std::vector<Sec> s = secs;
    e.second(find(s, 11)->payload);
    EXPECT_TRUE(refused(join(good, s))) << e.first;
  }
}

// Bounded random damage with a fixed seed: every load either refuses or
// gives a tape that replays on every kind and whose own stream loads again
// into a tape that saves to the same bytes (the reader and the writer agree
// on what they accept).
TEST(TapeStream, DamagedStreamsNeverMisbehave)
{
  Rich r;
  Bytes good = save(r.tape);
  std::mt19937_64 rng(20261226);
  int loaded = 0, refusedCount = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes b = good;
    int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits; ++k) {
      uint64_t at = 32 + rng() % (b.size() - 32);
      switch (rng() % 4) {
        case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: b[at] = uint8_t(rng()); break;
        case 2: {
          uint64_t v = rng() % 5 == 0 ? uint64_t(-1) : rng() % 64;
          if (at + 8 <= b.size()) wr64(&b[at], v);
          break;
        }
        default: b.resize(at); break;
      }
    }
    if (rng() % 2 && b.size() >= 32) wr64(&b[16], b.size());
    CVORXNG_Tape* t = CVORXNG_Ctl_TapeLoadBytes(b.data(), b.size());
    CVORXNG_Ctl_ClearError();
    if (!t) {
      ++refusedCount;
      continue;
    }
    ++loaded;
    Bytes again = save(t);
    TapePtr second(load(again));
    ASSERT_NE(second.t, nullptr) << "round " << round << ": a loaded tape's stream is refused";
    EXPECT_EQ(save(second.t), again) << "round " << round;
    for (int kind : testws::f64Kinds()) {
      testws::Workspace ws(t, kind);
      ws.forward();
      ws.beginSeeding();
      ws.reverse();
    }
    CVORXNG_Ctl_FreeTape(t);
  }
  // The damage is neither always fatal nor always harmless.
  EXPECT_GT(loaded, 20);
  EXPECT_GT(refusedCount, 1000);
}

}  // namespace

namespace {

TEST(TapeStream, ClientBlocksComeBackWaitingForTheirTable)
{
  static double x = 1.0, t = 0.0;
  CVORXNG_CBClientVTable table = {};
  table.supported_kinds = 1;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInputScalar(&x);
  int64_t c = CVORXNG_Ctl_CBOpen("client", &table);
  ASSERT_GE(c, 1);
  CVORXNG_Mtt(&x, &x, &t);
  CVORXNG_Ctl_CBClose(c);
  CVORXNG_MarkAsOutput(&t);
  TapePtr tape(CVORXNG_Ctl_StopRecording());
  ASSERT_NE(tape.t, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_CBReinstallVTable(tape.t, uint64_t(c), &table), 0) << "has its table";
  Bytes b = save(tape.t);
  TapePtr back(load(b));
  ASSERT_NE(back.t, nullptr);
  uint32_t mask = 0;
  ASSERT_TRUE(CVORXNG_Ctl_CBNodeSupportedKinds(back.t, uint64_t(c), &mask));
  EXPECT_EQ(mask, 1u) << "the saved mask";
  EXPECT_EQ(CVORXNG_Ctl_CBReinstallVTable(back.t, uint64_t(c), &table), 1)
      << "a loaded client block takes its table again";
  EXPECT_EQ(save(back.t), b);
}

TEST(TapeStream, AdjointTapsComeBackInBankThenSlotOrder)
{
  static double x = 1.0, y = 2.0, t = 0.0, u = 0.0, v = 0.0;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_MarkAsInput(&y);
  CVORXNG_Mtt(&x, &y, &t);
  CVORXNG_Att(&t, &y, &u);
  CVORXNG_Mtt(&x, &x, &v);
  CVORXNG_MarkAdjointTap(&u);
  CVORXNG_MarkAdjointTapScalar(&v);
  CVORXNG_MarkAdjointTapScalar(&t);
  CVORXNG_MarkAsOutput(&u);
  TapePtr tape(CVORXNG_Ctl_StopRecording());
  ASSERT_NE(tape.t, nullptr);
  std::vector<uint64_t> taps;
  for (uint64_t i = 0; i < CVORXNG_Ctl_TapeDiffTapCount(tape.t); ++i)
    taps.push_back(CVORXNG_Ctl_TapeDiffTapAt(tape.t, i));
  ASSERT_GE(taps.size(), 2u);
  std::sort(taps.begin(), taps.end(), [](uint64_t p, uint64_t q) {
    return (p & 15) != (q & 15) ? (p & 15) < (q & 15) : (p >> 4) < (q >> 4);
  });
  TapePtr back(load(save(tape.t)));
  ASSERT_NE(back.t, nullptr);
  ASSERT_EQ(CVORXNG_Ctl_TapeDiffTapCount(back.t), taps.size());
  for (uint64_t i = 0; i < taps.size(); ++i)
    EXPECT_EQ(CVORXNG_Ctl_TapeDiffTapAt(back.t, i), taps[i]) << i;
}

}  // namespace

namespace {

TEST(TapeStream, KernelBlobSectionIsFramedButNeverRequired)
{
  Rich r;
  Bytes good = save(r.tape);
  std::vector<Sec> secs = split(good);
  auto withBlob = [&](Bytes payload) {
    std::vector<Sec> s = secs;
    s.push_back({12, std::move(payload)});
    return join(good, s);
  };
  Bytes blob(16 + 5 + 3, 0);
  wr32(&blob[0], 0x10001);
  wr64(&blob[8], 5);
  EXPECT_FALSE(refused(withBlob(blob))) << "bytes after the blob are ignored";
  EXPECT_TRUE(refused(withBlob(Bytes(15, 0)))) << "shorter than its head";
  wr64(&blob[8], 9);
  EXPECT_TRUE(refused(withBlob(blob))) << "blob length past the payload";
}

}  // namespace

// ---------------------------------------------------------------------------
// Solver blocks in the stream
// ---------------------------------------------------------------------------

// out = 3 x + 2 z + p with x the Newton root of x^2 - a, z the Brent root
// of z^3 - a on [lo, hi] and p the least-squares fit of p - y0, p - y1.
struct Solvers {
  CVORXNG_Tape* tape = nullptr;
  uint64_t wa = 0, wlo = 0, whi = 0, wy0 = 0, wy1 = 0, wout = 0, wx = 0, wz = 0, wp = 0;

  Solvers()
  {
    static double a, lo, hi, y0, y1, x, xx, fx, z, z2, z3, fz, p, r0, r1, t1, t2, t3, out;
    a = 2.0, lo = 0.5, hi = 3.0, y0 = 1.0, y1 = 2.0;
    CVORXNG_Ctl_StartRecording();
    wa = CVORXNG_MarkAsInput(&a);
    wlo = CVORXNG_MarkAsInput(&lo);
    whi = CVORXNG_MarkAsInput(&hi);
    wy0 = CVORXNG_MarkAsInput(&y0);
    wy1 = CVORXNG_MarkAsInput(&y1);
    int64_t newton = CVORXNG_Ctl_CBOpenNewton("sqrt");
    x = std::sqrt(a);
    wx = CVORXNG_MarkAsInput(&x);
    CVORXNG_Mtt(&x, &x, &xx);
    CVORXNG_Stt(&xx, &a, &fx);
    CVORXNG_Ctl_CBClose(newton);
    CVORXNG_NewtonConfig nc = {wx, CVORXNG_Ctl_GetVarIdx(&fx), wa, std::sqrt(2.0), 1e-13, 60};
    EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(uint64_t(newton), &nc), 1);
    int64_t brent = CVORXNG_Ctl_CBOpenBrent(nullptr);
    z = std::cbrt(a);
    wz = CVORXNG_MarkAsInput(&z);
    CVORXNG_Mtt(&z, &z, &z2);
    CVORXNG_Mtt(&z2, &z, &z3);
    CVORXNG_Stt(&z3, &a, &fz);
    CVORXNG_Ctl_CBClose(brent);
    CVORXNG_BrentConfig bc = {wz, CVORXNG_Ctl_GetVarIdx(&fz), wlo, whi, std::cbrt(2.0), 1e-14, 100};
    EXPECT_EQ(CVORXNG_Ctl_CBBrentConfigure(uint64_t(brent), &bc), 1);
    int64_t lm = CVORXNG_Ctl_CBOpenLM("fit");
    p = 1.5;
    wp = CVORXNG_MarkAsInput(&p);
    CVORXNG_Stt(&p, &y0, &r0);
    CVORXNG_Stt(&p, &y1, &r1);
    CVORXNG_Ctl_CBClose(lm);
    uint64_t params[1] = {wp};
    uint64_t residuals[2] = {CVORXNG_Ctl_GetVarIdx(&r0), CVORXNG_Ctl_GetVarIdx(&r1)};
    double x0[1] = {0.25};
    CVORXNG_LMConfig lc = {};
    lc.nx = 1;
    lc.ny = 2;
    lc.params = params;
    lc.residuals = residuals;
    lc.x0 = x0;
    lc.ftol = lc.xtol = 1e-15;
    lc.max_fev = 400;
    EXPECT_EQ(CVORXNG_Ctl_CBLMConfigure(uint64_t(lm), &lc), 1);
    CVORXNG_Mtc(&x, &t1, 3.0);
    CVORXNG_Mtc(&z, &t2, 2.0);
    CVORXNG_Att(&t1, &t2, &t3);
    CVORXNG_Att(&t3, &p, &out);
    wout = CVORXNG_MarkAsOutput(&out);
    CVORXNG_Ctl_GetRegisteredChecks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
    tape = CVORXNG_Ctl_StopRecording();
  }
  ~Solvers() { CVORXNG_Ctl_FreeTape(tape); }
};

// Block replays forward and in reverse with lane-varying inputs; the banks.
Sweep solverSweep(const CVORXNG_Tape* tape, int kind, const Solvers& s, std::string* error)
{
  testws::Workspace ws(tape, kind);
  for (int l = 0; l < ws.W; ++l) {
    ws.setValue(s.wa, l, 2.0 + l);
    ws.setValue(s.wlo, l, 0.5);
    ws.setValue(s.whi, l, 3.0);
    ws.setValue(s.wy0, l, 1.0 - l);
    ws.setValue(s.wy1, l, 2.0 + l);
  }
  CVORXNG_CBExec* exec = CVORXNG_Ctl_CBExecCreate(tape);
  CVORXNG_Ctl_CBForwardBlock(exec, ws.v, ws.d, ws.touched, kind, 0);
  ws.beginSeeding();
  ws.seedAll(s.wout, 1.0);
  CVORXNG_Ctl_CBReverseBlock(exec, ws.v, ws.d, ws.touched, kind, 0);
  if (CVORXNG_Ctl_CBExecError(exec)) *error = CVORXNG_Ctl_CBExecErrorMessage(exec);
  CVORXNG_Ctl_CBExecDestroy(exec);
  for (int l = 0; l < ws.W; ++l) {
    EXPECT_NEAR(ws.value(s.wx, l), std::sqrt(2.0 + l), 1e-12);
    EXPECT_NEAR(ws.value(s.wz, l), std::cbrt(2.0 + l), 1e-12);
    EXPECT_NEAR(ws.value(s.wp, l), 1.5, 1e-9);
  }
  return banksOf(ws);
}

TEST(TapeStream, SolverBlocksComeBackAndSolveAlike)
{
  Solvers s;
  ASSERT_NE(s.tape, nullptr);
  Bytes b = save(s.tape);
  TapePtr back(load(b));
  ASSERT_NE(back.t, nullptr) << CVORXNG_Ctl_GetLastError();
  EXPECT_EQ(save(back.t), b) << "a loaded tape saves to the same bytes";
  for (uint64_t node = 1; node <= 3; ++node) {
    uint32_t m1 = 0, m2 = 0;
    ASSERT_TRUE(CVORXNG_Ctl_CBNodeSupportedKinds(s.tape, node, &m1));
    ASSERT_TRUE(CVORXNG_Ctl_CBNodeSupportedKinds(back.t, node, &m2));
    EXPECT_EQ(m1, m2);
    int32_t seq = 1;
    ASSERT_TRUE(CVORXNG_Ctl_CBNodeIsSequential(back.t, node, &seq));
    EXPECT_EQ(seq, 0);
  }
  EXPECT_STREQ(CVORXNG_Ctl_CBNodeName(back.t, 1), "sqrt");
  EXPECT_EQ(CVORXNG_Ctl_CBNodeName(back.t, 2), nullptr);
  // Kinds every solver serves: Brent's mask 5 within Newton's and LM's 69.
  for (int kind : {CVORXNG_WS_ScalarF64, CVORXNG_WS_Avx2F64}) {
    SCOPED_TRACE(kind);
    std::string e1, e2;
    Sweep a = solverSweep(s.tape, kind, s, &e1), c = solverSweep(back.t, kind, s, &e2);
    EXPECT_EQ(e1, "");
    EXPECT_EQ(e2, "");
    for (int bank = 0; bank < 16; ++bank) {
      EXPECT_EQ(a.values[bank], c.values[bank]) << "values of bank " << bank;
      EXPECT_EQ(a.adjoints[bank], c.adjoints[bank]) << "adjoints of bank " << bank;
    }
  }
}

// The solver payloads are checked like the rest of the tree.
TEST(TapeStream, SolverPayloadsAreChecked)
{
  Solvers s;
  Bytes good = save(s.tape);
  std::vector<Sec> secs = split(good);
  const Bytes& tree = find(secs, 11)->payload;
  // Walk the node records to the payload of each solver node.
  uint64_t at = 8, payload[5] = {};
  for (uint64_t n = 0; n < rd64(tree.data()); ++n) {
    uint32_t kind, nameLength;
    std::memcpy(&kind, &tree[at], 4);
    std::memcpy(&nameLength, &tree[at + 4], 4);
    uint64_t from = at;
    at += 8 + nameLength;
    at += (8 - ((at - from) & 7)) & 7;
    uint64_t children = rd64(&tree[at + 24]);
    at += 32 + 8 * children;
    payload[kind] = at;
    uint32_t nx, ny;
    std::memcpy(&nx, &tree[at], 4);
    std::memcpy(&ny, &tree[at + 4], 4);
    at += kind == 1 ? 48 : kind == 3 ? 56 : kind == 4 ? 40 + 8 * (2 * nx + ny) : 0;
  }
  ASSERT_EQ(at, tree.size());
  ASSERT_TRUE(payload[1] && payload[3] && payload[4]);
  const uint64_t beyond = (uint64_t(1) << 30) << 4 | 3;
  const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> bad = {
      {"Newton x past its bank", [&](Bytes& p) { wr64(&p[payload[1]], beyond); }},
      {"Newton guess past the pool", [&](Bytes& p) { wr64(&p[payload[1] + 16], 0x7FFF0); }},
      {"Brent f past its bank", [&](Bytes& p) { wr64(&p[payload[3] + 8], beyond); }},
      {"Brent bound of 41 bits", [&](Bytes& p) { wr64(&p[payload[3] + 24], uint64_t(1) << 40); }},
      {"LM parameter past its bank", [&](Bytes& p) { wr64(&p[payload[4] + 40], beyond); }},
      {"LM residual count past the payload", [&](Bytes& p) { wr32(&p[payload[4] + 4], 1u << 30); }},
      {"LM parameters past the payload", [&](Bytes& p) { wr32(&p[payload[4]], 0xFFFFFFFFu); }},
      {"kind 5", [&](Bytes& p) { wr32(&p[payload[4] - 48], 5); }},
      {"truncated LM payload", [&](Bytes& p) { p.resize(p.size() - 8); }},
  };
  for (const auto& e : bad) {
    std::vector<Sec> edited = secs;
    e.second(find(edited, 11)->payload);
    EXPECT_TRUE(refused(join(good, edited))) << e.first;
  }
  // Unknown flag bits and odd tolerances are carried, not refused.
  std::vector<Sec> edited = secs;
  wr32(&find(edited, 11)->payload[payload[4] + 12], 0x7);
  EXPECT_FALSE(refused(join(good, edited)));
}

// ---------------------------------------------------------------------------
// Constant arrays of every kind, and the words a replay indexes through them
// ---------------------------------------------------------------------------

namespace {

// Lookups in arrays of each kind (passive, LIVE, frozen with an adjoint,
// LIVE with one, mixed) and a search in a LIVE array, inside a block.
struct Arrays {
  CVORXNG_Tape* tape = nullptr;
  uint64_t wi = 0, wk = 0, wl[3] = {}, wd[3] = {}, wf[3] = {}, wout = 0;

  Arrays()
  {
    static double passive[3], live[3], frozen[3], diff[3], mixed[3], key, g[6], sum[6];
    static int64_t i, pos;
    for (int k = 0; k < 3; ++k) {
      passive[k] = 1.0 + k;
      live[k] = 10.0 + k;
      frozen[k] = 20.0 + k;
      diff[k] = 30.0 + 2 * k;
    }
    i = 1;
    key = 31.0;
    CVORXNG_Ctl_StartRecording();
    wi = CVORXNG_iIntMarkAsInputScalar(&i);
    for (int k = 0; k < 3; ++k) {
      wl[k] = CVORXNG_MarkAsInputScalarNoDiff(&live[k]);
      wf[k] = CVORXNG_MarkAsDiffScalar(&frozen[k]);
      wd[k] = CVORXNG_MarkAsInputScalar(&diff[k]);
    }
    wk = CVORXNG_MarkAsInputScalar(&key);
    mixed[0] = 5.0;
    mixed[1] = diff[1];
    CVORXNG_Assign(&diff[1], &mixed[1], 0);
    mixed[2] = frozen[2];
    CVORXNG_Assign(&frozen[2], &mixed[2], 0);
    int64_t block = CVORXNG_Ctl_CBOpen("lookups", nullptr);
    const double* arrays[5] = {passive, live, frozen, diff, mixed};
    for (int k = 0; k < 5; ++k) {
      CVORXNG_iIntArrayGetD(arrays[k], 1, 3, &i, &g[k]);
      g[k] = arrays[k][i];
    }
    CVORXNG_iIntLowerBound(diff, 1, 3, &key, &pos);
    pos = 1;
    CVORXNG_Ctl_CBClose(block);
    CVORXNG_CheckPoint();
    CVORXNG_Mtt(&g[3], &key, &g[5]);
    g[5] = g[3] * key;
    sum[0] = g[0];
    CVORXNG_Assign(&g[0], &sum[0], 0);
    for (int k = 1; k < 6; ++k) {
      CVORXNG_Att(&sum[k - 1], &g[k], &sum[k]);
      sum[k] = sum[k - 1] + g[k];
    }
    wout = CVORXNG_MarkAsOutput(&sum[5]);
    CVORXNG_iIntMarkAsOutput(&pos);
    tape = CVORXNG_Ctl_StopRecording();
  }
  ~Arrays() { CVORXNG_Ctl_FreeTape(tape); }

  // Forward with lane-varying indices and keys, reverse seeded on the sum.
  Sweep sweep(const CVORXNG_Tape* t, int kind) const
  {
    testws::Workspace ws(t, kind);
    for (int l = 0; l < ws.W; ++l) {
      ws.setInt(wi, l, l % 4 - 1);
      ws.setValue(wk, l, 29.0 + l);
      for (int k = 0; k < 3; ++k) ws.setValue(wd[k], l, 30.0 + 2 * k + 0.5 * l);
    }
    ws.forward();
    ws.beginSeeding();
    ws.seedAll(wout, 1.0);
    ws.reverse();
    return banksOf(ws);
  }
};

// The descriptors of section 8: {kind, first pool index, count}.
struct ArrayRecord {
  uint64_t kind, first, count;
};
std::vector<ArrayRecord> arrayRecords(std::vector<Sec>& secs)
{
  const Bytes& p = find(secs, 8)->payload;
  std::vector<ArrayRecord> out;
  for (uint64_t i = 0; i < rd64(p.data()); ++i)
    out.push_back({rd64(&p[8 + 24 * i]), rd64(&p[16 + 24 * i]), rd64(&p[24 + 24 * i])});
  return out;
}
uint8_t* poolCell(std::vector<Sec>& secs, uint64_t i) { return &find(secs, 2)->payload[8 + 8 * i]; }

TEST(TapeStream, ArraysOfEveryKindComeBackAndReplayAlike)
{
  Arrays a;
  ASSERT_NE(a.tape, nullptr) << CVORXNG_Ctl_GetLastError();
  Bytes b = save(a.tape);
  std::vector<Sec> secs = split(b);
  std::vector<ArrayRecord> records = arrayRecords(secs);
  std::vector<bool> kinds(5, false);
  for (const ArrayRecord& r : records) kinds[r.kind] = true;
  EXPECT_EQ(kinds, std::vector<bool>(5, true)) << "an array of every kind";
  TapePtr back(load(b));
  ASSERT_NE(back.t, nullptr);
  EXPECT_EQ(save(back.t), b);
  for (int kind : testws::f64Kinds()) {
    SCOPED_TRACE(kind);
    Sweep s1 = a.sweep(a.tape, kind), s2 = a.sweep(back.t, kind);
    for (int bank = 0; bank < 16; ++bank) {
      EXPECT_EQ(s1.values[bank], s2.values[bank]) << "values of bank " << bank;
      EXPECT_EQ(s1.adjoints[bank], s2.adjoints[bank]) << "adjoints of bank " << bank;
    }
  }
}

// An array cell that names a slot is an index into a value bank and, on
// the reverse sweep, into an adjoint bank: it is checked like an operand.
TEST(TapeStream, ArrayCellsAndLookupOperandsAreChecked)
{
  Arrays a;
  ASSERT_NE(a.tape, nullptr);
  Bytes good = save(a.tape);
  std::vector<Sec> secs = split(good);
  std::vector<ArrayRecord> records = arrayRecords(secs);
  ASSERT_FALSE(refused(good));
  for (const ArrayRecord& r : records) {
    if (r.kind == 0) continue;
    // Element 1: a slot in every kind (the mixed array's element 0 is passive).
    const uint64_t cell = r.first + ((r.kind == 2 || r.kind == 4) ? 2 : 1);
    uint64_t bank = rd64(poolCell(secs, cell)) & 15;
    uint64_t count = CVORXNG_Ctl_TapeBankCount(a.tape, int(bank));
    ASSERT_NE(bank, 0u) << "kind " << r.kind;
    const uint64_t bad[] = {
        (count + 1) << 4 | bank,             // just past its bank
        (uint64_t(1) << 30) << 4 | bank,     // far past it
        uint64_t(1) << 4 | 4,                // the kernels' constant table
        uint64_t(1) << 4 | 12,               // the scratch plane
        uint64_t(1) << 40 | bank,            // not a slot word
    };
    for (uint64_t w : bad) {
      std::vector<Sec> s = secs;
      wr64(poolCell(s, cell), w);
      EXPECT_TRUE(refused(join(good, s))) << "kind " << r.kind << " cell " << std::hex << w;
    }
  }
  // A passive element of a mixed array may hold a pool cell's word instead.
  for (const ArrayRecord& r : records) {
    if (r.kind != 4) continue;
    std::vector<Sec> s = secs;
    wr64(poolCell(s, r.first), 0x10);
    EXPECT_FALSE(refused(join(good, s)));
    wr64(poolCell(s, r.first), uint64_t(1000000) << 4);
    EXPECT_TRUE(refused(join(good, s))) << "pool index past the pool";
  }

  // The array operand of every lookup and search: a pool cell holding an
  // array number.
  Bytes& ops = find(secs, 1)->payload;
  int lookups = 0;
  for (uint64_t e = 0; e < ops.size() / 16; ++e) {
    CVORXNG_TapeEntryInfo info;
    ASSERT_TRUE(CVORXNG_Ctl_TapeGetEntry(a.tape, e, &info));
    if (info.opcode < CVORXNG_Op_ArrayGetD0 || info.opcode > CVORXNG_Op_ArrayGetI4) continue;
    ++lookups;
    ASSERT_EQ(info.b & 15, 0u);
    uint64_t number = rd64(poolCell(secs, info.b >> 4));
    ASSERT_LT(number, records.size());
    // Find a pool cell that holds no array number.
    uint64_t other = 0;
    const uint64_t poolSize = rd64(find(secs, 2)->payload.data());
    for (uint64_t c = 1; c < poolSize && !other; ++c)
      if (rd64(poolCell(secs, c)) >= records.size()) other = c;
    ASSERT_NE(other, 0u);
    {
      // The pool cell the entry names holds a number past the arrays.
      std::vector<Sec> s = secs;
      wr64(poolCell(s, info.b >> 4), records.size());
      EXPECT_TRUE(refused(join(good, s))) << "entry " << e << " array number past the arrays";
    }
    // Operand b as a pool cell without an array number, a slot word, and a
    // cell past the pool (entry word 1 holds b in its top 40 bits).
    for (uint64_t w : {other << 4, a.wd[0], (poolSize + 100) << 4}) {
      std::vector<Sec> s = secs;
      uint8_t* word1 = &find(s, 1)->payload[16 * e + 8];
      wr64(word1, (rd64(word1) & 0xFFFFFF) | (w << 24));
      EXPECT_TRUE(refused(join(good, s))) << "entry " << e << " b " << std::hex << w;
    }
  }
  EXPECT_EQ(lookups, 6);
}

}  // namespace

namespace {

// Byte offsets of the sixteen bank records of section 3.
std::vector<uint64_t> slotRecords(const Bytes& p)
{
  std::vector<uint64_t> at;
  uint64_t off = 0;
  for (int b = 0; b < 16; ++b) {
    at.push_back(off);
    uint64_t m = rd64(&p[off + 8]);
    uint64_t cells = m >= 2 ? m - 1 : 0;
    off += 16 + 25 * cells;
    off = (off + 7) / 8 * 8;
  }
  return at;
}

// Section 7 with bank b's plane replaced by n values.
Bytes frozenWith(const Bytes& p, int bank, uint64_t n)
{
  Bytes out;
  uint64_t off = 0;
  for (int b = 0; b < 16; ++b) {
    uint64_t k = rd64(&p[off]);
    Bytes rec(p.begin() + off, p.begin() + off + 8 + 8 * k);
    if (b == bank) {
      rec.assign(8 + 8 * n, 0);
      wr64(rec.data(), n);
    }
    out.insert(out.end(), rec.begin(), rec.end());
    off += 8 + 8 * k;
  }
  return out;
}

// A counter claims slots a replay allocates for; the stream must pay for
// each one, and banks 4 and 12 (the kernels' table and scratch plane) hold
// none.
TEST(TapeStream, BankCountersAreBoundByTheStream)
{
  Rich r;
  Bytes good = save(r.tape);
  std::vector<Sec> secs = split(good);
  const std::vector<uint64_t> at = slotRecords(find(secs, 3)->payload);
  ASSERT_FALSE(refused(good));
  for (int bank : {4, 12, 14}) {
    // 2^30 slots claimed by a 16-byte record: a segment-state build would
    // zero-fill gigabytes for them.
    std::vector<Sec> s = secs;
    Bytes& slots = find(s, 3)->payload;
    ASSERT_EQ(rd64(&slots[at[bank]]), 1u) << "bank " << bank << " is unused";
    wr64(&slots[at[bank]], uint64_t(1) << 30);
    EXPECT_TRUE(refused(join(good, s))) << "bank " << bank;
    wr64(&slots[at[bank]], 2);
    EXPECT_TRUE(refused(join(good, s))) << "bank " << bank << " with one undescribed slot";
  }
  {
    // A counter one past the bank's slot table.
    const uint64_t bank = r.wx & 15;
    std::vector<Sec> s = secs;
    Bytes& slots = find(s, 3)->payload;
    uint64_t m = rd64(&slots[at[bank] + 8]);
    wr64(&slots[at[bank]], m + 1);
    EXPECT_TRUE(refused(join(good, s)));
  }
  // Words naming bank 4 or 12 are refused wherever they stand.
  for (uint64_t w : {uint64_t(0x14), uint64_t(0x1C)}) {
    std::vector<Sec> s = secs;
    wr64(find(s, 5)->payload.data() + 8, w);
    EXPECT_TRUE(refused(join(good, s))) << "output " << std::hex << w;
    s = secs;
    find(s, 6)->payload = Bytes(24, 0);
    wr64(find(s, 6)->payload.data(), 1);
    wr64(find(s, 6)->payload.data() + 8, w);
    EXPECT_TRUE(refused(join(good, s))) << "record-time value " << std::hex << w;
  }
}

// A plane may end short of its bank's counter (the slots past it keep no
// value): it loads as long as it was saved and saves back to the same bytes.
TEST(TapeStream, FrozenPlanesKeepTheirLength)
{
  Rich r;
  Bytes good = save(r.tape);
  std::vector<Sec> secs = split(good);
  const uint64_t bank = r.wp & 15;  // the frozen diff bank
  const uint64_t counter = CVORXNG_Ctl_TapeBankCount(r.tape, int(bank)) + 1;
  ASSERT_GE(counter, 2u);
  const Bytes& frozen = find(secs, 7)->payload;
  for (uint64_t n : {counter - 1, uint64_t(1)}) {
    std::vector<Sec> s = secs;
    find(s, 7)->payload = frozenWith(frozen, int(bank), n);
    const Bytes stream = join(good, s);
    TapePtr back(load(stream));
    ASSERT_NE(back.t, nullptr) << n << " values for " << counter << " slots";
    EXPECT_EQ(CVORXNG_Ctl_TapeFrozenValueCount(back.t, int(bank)), n);
    EXPECT_EQ(save(back.t), stream) << n << " values for " << counter << " slots";
  }
  std::vector<Sec> s = secs;
  find(s, 7)->payload = frozenWith(frozen, int(bank), counter);
  TapePtr back(load(join(good, s)));
  ASSERT_NE(back.t, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeFrozenValueCount(back.t, int(bank)), counter);
  for (int slotless : {0, 4, 12}) {
    s = secs;
    find(s, 7)->payload = frozenWith(frozen, slotless, 1);
    EXPECT_TRUE(refused(join(good, s))) << "a plane in bank " << slotless;
  }
}

// A load either gives a whole tape or null: never a tape built past an
// allocation failure.
TEST(TapeStream, AllocationFailuresNeverGiveAHalfBuiltTape)
{
  Solvers s;
  ASSERT_NE(s.tape, nullptr);
  Bytes good = save(s.tape);
  int refusals = 0;
  for (int64_t n = 0; n < 400; ++n) {
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_Test_FailAllocation(n);
    CVORXNG_Tape* t = CVORXNG_Ctl_TapeLoadBytes(good.data(), good.size());
    CVORXNG_Ctl_Test_FailAllocation(-1);
    int32_t error = CVORXNG_Ctl_GetLastError();
    CVORXNG_Ctl_ClearError();
    if (!t) {
      EXPECT_EQ(error, CVORXNG_Err_TapeBytesRejected) << "allocation " << n;
      ++refusals;
      continue;
    }
    EXPECT_EQ(error, CVORXNG_Err_None) << "allocation " << n;
    EXPECT_EQ(save(t), good) << "allocation " << n;
    testws::Workspace ws(t, CVORXNG_WS_ScalarF64);
    ws.forward();
    ws.beginSeeding();
    ws.reverse();
    CVORXNG_Ctl_FreeTape(t);
  }
  EXPECT_GT(refusals, 10);
}

TEST(TapeStream, TheAllBlocksOkWordSurvives)
{
  Solvers s;
  ASSERT_NE(s.tape, nullptr);
  const uint64_t all = CVORXNG_Ctl_TapeCbAllOkIdx(s.tape);
  ASSERT_NE(all, 0u);
  Bytes good = save(s.tape);
  TapePtr back(load(good));
  ASSERT_NE(back.t, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeCbAllOkIdx(back.t), all);
  // Streams written before the word was stored hold 0 there and still load.
  std::vector<Sec> secs = split(good);
  Bytes& checks = find(secs, 14)->payload;
  ASSERT_EQ(rd64(checks.data()), all);
  wr64(checks.data(), 0);
  TapePtr old(load(join(good, secs)));
  ASSERT_NE(old.t, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeCbAllOkIdx(old.t), 0u);
  // The word is a per-lane bool the block replay writes.
  for (uint64_t w : {uint64_t(0x13), (uint64_t(1) << 30) << 4 | 13}) {
    wr64(checks.data(), w);
    EXPECT_TRUE(refused(join(good, secs))) << std::hex << w;
  }
}

}  // namespace
