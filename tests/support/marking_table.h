// Every way the recorders mark a variable, address-bound and on handles, each
// feeding one small model recorded twice: one copy replayed on compiled
// kernels, the other on the interpreter, and every cell compared bit for bit.
//
// The model, with k the marked variable (or, for integers and bools, a
// double made from it) and s, x per-lane inputs:
//   segment 0:  z = 2k,  q = k k
//   segment 1:  y = z + q / s + k s + exp(s x)
// with y and z outputs. s takes powers of two, k and the seeds dyadic values,
// so every contribution to a lane-shared adjoint is exact and the lanes may
// be summed in any order; exp(s x) reaches per-lane adjoints only.
//
// A lookup variant of the model reads k only through an element lookup (a
// list shape per marking, below); replayed on workspaces that hold the
// tape's own frozen planes, it gives the outputs and adjoints of the model
// that reads k directly.
//
// Slot 0 of every value and adjoint plane belongs to no variable: it holds a
// sentinel that both replays must leave alone. No test framework here: the
// arm64 host check runs the same table under emulation.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/workspace.h"
#include "vorxNG/apiNG"

namespace testmarks {

// A recorded copy of the model: the per-lane inputs s and x, the words the
// marking made (given values by fill), and the two outputs.
struct Recorded {
  CVORXNG_Tape* tape = nullptr;
  uint64_t s = 0, x = 0, y = 0, z = 0;
  std::vector<uint64_t> marked;
  Recorded() = default;
  Recorded(const Recorded&) = delete;
  Recorded& operator=(const Recorded&) = delete;
  ~Recorded() { CVORXNG_Ctl_FreeTape(tape); }
};

// The address-bound model's client variables; a marking marks what it needs
// and leaves k an active double.
struct Vars {
  double s = 2.0, x = 0.3, k = 0.75;
  int64_t i = 1;
  unsigned char b = 1;
  Recorded* r = nullptr;
};

// The same on handles, with the values the client keeps beside them.
struct Handles {
  uint64_t s = 0, x = 0, k = 0, i = 0, b = 0;
  double vs = 2.0, vx = 0.3, vk = 0.75;
  int64_t vi = 1;
  int32_t vb = 1;
  Recorded* r = nullptr;
};

struct Marking {
  const char* name;
  void (*address)(Vars&);   // the address-bound form, or null
  void (*handle)(Handles&);  // the handle form, or null
  bool tracing;              // recorded with source tracing on
  // The row that stands for its bank where kernels are slow to build (text
  // for the host compiler): the first address-bound marking of each bank.
  bool bankRow;
};

inline void markedAs(Recorded& r, uint64_t w) { r.marked.push_back(w); }

// k = i as a double (the integer feeds the value).
inline void intToK(Vars& v)
{
  CVORXNG_iIntToDouble(&v.i, &v.k);
  v.k = double(v.i);
}
// k = b ? s : x.
inline void boolToK(Vars& v)
{
  CVORXNG_If(&v.b, &v.s, &v.x, &v.k);
  v.k = v.b ? v.s : v.x;
}
inline void intToK(Handles& h)
{
  h.k = CVORXNG_G_iIntToDoubleg(h.i);
  h.vk = double(h.vi);
}
inline void boolToK(Handles& h)
{
  h.k = CVORXNG_G_Ifg(h.b, h.vb, h.s, h.vs, h.x, h.vx);
  h.vk = h.vb ? h.vs : h.vx;
}

#define VORXNG_MARK_D(fn) [](Vars& v) { markedAs(*v.r, fn(&v.k)); }
#define VORXNG_MARK_G(fn) [](Handles& h) { markedAs(*h.r, fn(&h.k)); }

inline const std::vector<Marking>& markings()
{
  static CVORXNG_SourceLocation site;
  site.file = "model.c";
  site.line = 7;
  site.function = "model";
  static const std::vector<Marking> all = {
      {"MarkAsInput", VORXNG_MARK_D(CVORXNG_MarkAsInput), nullptr, false, true},
      {"MarkAsInputNoDiff", VORXNG_MARK_D(CVORXNG_MarkAsInputNoDiff), nullptr, false, true},
      {"MarkAsInputScalar", VORXNG_MARK_D(CVORXNG_MarkAsInputScalar), nullptr, false, true},
      {"MarkAsInputScalarNoDiff", VORXNG_MARK_D(CVORXNG_MarkAsInputScalarNoDiff), nullptr, false, true},
      {"MarkAsDiff", VORXNG_MARK_D(CVORXNG_MarkAsDiff), nullptr, false, true},
      {"MarkAsDiffScalar", VORXNG_MARK_D(CVORXNG_MarkAsDiffScalar), nullptr, false, true},
      {"MarkAsDiffTraced", [](Vars& v) { markedAs(*v.r, CVORXNG_MarkAsDiff_DBG(&v.k, &site)); }, nullptr, true, false},
      {"MarkAsDiffScalarTraced", [](Vars& v) { markedAs(*v.r, CVORXNG_MarkAsDiffScalar_DBG(&v.k, &site)); },
       nullptr, true, false},
      {"MarkAsInputWithFlagsDiff", [](Vars& v) { markedAs(*v.r, CVORXNG_MarkAsInputWithFlags(&v.k, 6)); },
       nullptr, false, false},
      {"MarkAsInputWithFlagsDiffScalar",
       [](Vars& v) { markedAs(*v.r, CVORXNG_MarkAsInputWithFlags(&v.k, 2)); }, nullptr, false, false},
      // An adjoint tap on an unbound address is a diff parameter; on a LIVE
      // input it is a copy that keeps the chain.
      {"MarkAdjointTap", VORXNG_MARK_D(CVORXNG_MarkAdjointTap), nullptr, false, false},
      {"MarkAdjointTapScalar", VORXNG_MARK_D(CVORXNG_MarkAdjointTapScalar), nullptr, false, false},
      {"MarkAdjointTapOnALiveInput",
       [](Vars& v) {
         markedAs(*v.r, CVORXNG_MarkAsInputNoDiff(&v.k));
         CVORXNG_MarkAdjointTap(&v.k);
       },
       nullptr, false, false},
      {"MarkAdjointTapScalarOnALiveInput",
       [](Vars& v) {
         markedAs(*v.r, CVORXNG_MarkAsInputScalarNoDiff(&v.k));
         CVORXNG_MarkAdjointTapScalar(&v.k);
       },
       nullptr, false, false},
      {"iIntMarkAsInput",
       [](Vars& v) {
         markedAs(*v.r, CVORXNG_iIntMarkAsInput(&v.i));
         intToK(v);
       },
       nullptr, false, true},
      {"iIntMarkAsInputScalar",
       [](Vars& v) {
         markedAs(*v.r, CVORXNG_iIntMarkAsInputScalar(&v.i));
         intToK(v);
       },
       nullptr, false, true},
      {"BoolMarkAsInput",
       [](Vars& v) {
         markedAs(*v.r, CVORXNG_BoolMarkAsInput(&v.b));
         boolToK(v);
       },
       nullptr, false, true},
      {"BoolMarkAsInputScalar",
       [](Vars& v) {
         markedAs(*v.r, CVORXNG_BoolMarkAsInputScalar(&v.b));
         boolToK(v);
       },
       nullptr, false, true},
      {"G_MarkAsInput", nullptr, VORXNG_MARK_G(CVORXNG_G_MarkAsInput), false, false},
      {"G_MarkAsInputNoDiff", nullptr, VORXNG_MARK_G(CVORXNG_G_MarkAsInputNoDiff), false, false},
      {"G_MarkAsInputScalar", nullptr, VORXNG_MARK_G(CVORXNG_G_MarkAsInputScalar), false, false},
      {"G_MarkAsInputScalarNoDiff", nullptr, VORXNG_MARK_G(CVORXNG_G_MarkAsInputScalarNoDiff), false, false},
      {"G_MarkAsDiff", nullptr, VORXNG_MARK_G(CVORXNG_G_MarkAsDiff), false, false},
      {"G_MarkAsDiffScalar", nullptr, VORXNG_MARK_G(CVORXNG_G_MarkAsDiffScalar), false, false},
      {"G_MarkAsInputWithFlagsDiff", nullptr,
       [](Handles& h) { markedAs(*h.r, CVORXNG_G_MarkAsInputWithFlags(&h.k, 6)); }, false, false},
      {"G_iIntMarkAsInput", nullptr,
       [](Handles& h) {
         markedAs(*h.r, CVORXNG_G_iIntMarkAsInput(&h.i));
         intToK(h);
       },
       false, false},
      {"G_iIntMarkAsInputScalar", nullptr,
       [](Handles& h) {
         markedAs(*h.r, CVORXNG_G_iIntMarkAsInputScalar(&h.i));
         intToK(h);
       },
       false, false},
      {"G_BoolMarkAsInput", nullptr,
       [](Handles& h) {
         markedAs(*h.r, CVORXNG_G_BoolMarkAsInput(&h.b));
         boolToK(h);
       },
       false, false},
      {"G_BoolMarkAsInputScalar", nullptr,
       [](Handles& h) {
         markedAs(*h.r, CVORXNG_G_BoolMarkAsInputScalar(&h.b));
         boolToK(h);
       },
       false, false},
  };
  return all;
}

#undef VORXNG_MARK_D
#undef VORXNG_MARK_G

// How the lookup variant reads k: as element 1 of a two-element list that
// holds k there and, at 0, what the shape names, picked by a LIVE index: the
// lower bound of s over {0}, 1 in every lane (s > 0), or for kByLowerBound
// the lower bound of s over {k}, 0 or 1 by lane, from a list of k twice.
enum LookupShape { kAlone, kBesidePassive, kBesideLive, kComputed, kByLowerBound, kLookupShapes };
const int kDirect = -1;

inline const char* shapeName(int shape)
{
  static const char* const names[kLookupShapes] = {"k twice", "k beside a passive double",
                                                   "k beside the LIVE input x", "k * 1 twice",
                                                   "k twice at the lower bound of s over {k}"};
  return shape == kDirect ? "k read directly" : names[shape];
}

// One list shape a marking: the shapes in turn down the table (the test
// parameter is a copy of its row, found by its name).
inline int lookupShapeOf(const Marking& m)
{
  const std::vector<Marking>& all = markings();
  for (size_t i = 0; i < all.size(); ++i)
    if (std::strcmp(all[i].name, m.name) == 0) return int(i % kLookupShapes);
  return kAlone;
}

// k rebound to the element the lookup reads; the client values follow.
inline void readThroughLookup(int shape, double* k, const double* s, const double* x)
{
  const double zero = 0.0;
  double t = *k;
  CVORXNG_VarConstructor(&t);
  const double* element = k;
  if (shape == kComputed) {
    CVORXNG_Mtc(k, &t, 1.0), t = *k * 1.0;
    element = &t;
  }
  const double* first = shape == kBesideLive ? x : element;
  double list[2] = {shape == kBesidePassive ? 1.5 : *first, *element};
  CVORXNG_VarConstructor(&list[0]);
  CVORXNG_VarConstructor(&list[1]);
  if (shape != kBesidePassive) CVORXNG_Assign(first, &list[0], 0);
  CVORXNG_Assign(element, &list[1], 0);
  int64_t at = 1;
  CVORXNG_iIntConstructor(&at);
  if (shape == kByLowerBound) {
    CVORXNG_iIntLowerBound(k, 1, 1, s, &at), at = *k < *s ? 1 : 0;
  } else {
    CVORXNG_iIntLowerBound(&zero, 1, 1, s, &at), at = 1;
  }
  double got = 0.0;
  CVORXNG_VarConstructor(&got);
  CVORXNG_iIntArrayGetD(list, 1, 2, &at, &got), got = list[at];
  CVORXNG_Assign(&got, k, 0), *k = got;
  for (double* p : {&t, &list[0], &list[1], &got}) CVORXNG_VarDestructor(p);
  CVORXNG_iIntDestructor(&at);
}

// The same for the handle form: k, s and x bound at client addresses for
// the lookup, and k replaced by a handle of the element read.
inline void readThroughLookup(int shape, Handles& h)
{
  double k = h.vk, s = h.vs, x = h.vx;
  CVORXNG_AssignG(h.k, &k, 0);
  CVORXNG_AssignG(h.s, &s, 0);
  CVORXNG_AssignG(h.x, &x, 0);
  readThroughLookup(shape, &k, &s, &x);
  CVORXNG_VarGDestructor(h.k);
  h.k = CVORXNG_G_FromVar(&k);
  h.vk = k;
  for (double* p : {&k, &s, &x}) CVORXNG_VarDestructor(p);
}

// Records the model with the given marking, reading k as the shape says.
inline void record(const Marking& m, Recorded& r, int shape = kDirect)
{
  CVORXNG_RecordingOption opt{CVORXNG_RecOpt_SourceTracing, m.tracing ? 1u : 0u};
  CVORXNG_Ctl_StartRecordingWithOptions(&opt, 1);
  if (m.address) {
    Vars v;
    v.r = &r;
    r.s = CVORXNG_MarkAsInput(&v.s);
    r.x = CVORXNG_MarkAsInput(&v.x);
    m.address(v);
    if (shape != kDirect) readThroughLookup(shape, &v.k, &v.s, &v.x);
    double z, q, a, b, c, e, y1, y2, y;
    CVORXNG_Mtc(&v.k, &z, 2.0), z = 2.0 * v.k;
    CVORXNG_Mtt(&v.k, &v.k, &q), q = v.k * v.k;
    CVORXNG_CheckPoint();
    CVORXNG_Dtt(&q, &v.s, &a), a = q / v.s;
    CVORXNG_Mtt(&v.k, &v.s, &b), b = v.k * v.s;
    CVORXNG_Mtt(&v.s, &v.x, &c), c = v.s * v.x;
    CVORXNG_Et(&c, &e), e = std::exp(c);
    CVORXNG_Att(&z, &a, &y1), y1 = z + a;
    CVORXNG_Att(&y1, &b, &y2), y2 = y1 + b;
    CVORXNG_Att(&y2, &e, &y), y = y2 + e;
    r.y = CVORXNG_MarkAsOutput(&y);
    r.z = CVORXNG_MarkAsOutput(&z);
  } else {
    Handles h;
    h.r = &r;
    r.s = CVORXNG_G_MarkAsInput(&h.s);
    r.x = CVORXNG_G_MarkAsInput(&h.x);
    m.handle(h);
    if (shape != kDirect) readThroughLookup(shape, h);
    const double vz = 2.0 * h.vk, vq = h.vk * h.vk;
    uint64_t z = CVORXNG_G_Mgc(h.k, h.vk, 2.0);
    const uint64_t q = CVORXNG_G_Mgg(h.k, h.vk, h.k, h.vk);
    CVORXNG_CheckPoint();
    const double va = vq / h.vs, vb = h.vk * h.vs, vc = h.vs * h.vx, ve = std::exp(vc);
    const uint64_t a = CVORXNG_G_Dgg_r(q, vq, h.s, h.vs, 1);
    const uint64_t b = CVORXNG_G_Mgg(h.k, h.vk, h.s, h.vs);
    const uint64_t e = CVORXNG_G_Eg_r(CVORXNG_G_Mgg(h.s, h.vs, h.x, h.vx), vc);
    const uint64_t y1 = CVORXNG_G_Agg_r(z, vz, a, va, 2);
    const uint64_t y2 = CVORXNG_G_Agg_r(y1, vz + va, b, vb, 3);
    uint64_t y = CVORXNG_G_Agg_r(y2, vz + va + vb, e, ve, 3);
    r.y = CVORXNG_G_MarkAsOutput(&y, vz + va + vb + ve);
    r.z = CVORXNG_G_MarkAsOutput(&z, vz);
    for (uint64_t held : {h.s, h.x, h.k, h.i, h.b, y, z}) CVORXNG_VarGDestructor(held);
  }
  r.tape = CVORXNG_Ctl_StopRecording();
}

inline bool hasAdjoint(uint64_t w) { return (w & 10) == 2; }
inline bool perLaneValue(uint64_t w) { return (w & 5) == 5; }

// The frozen planes as recorded, then the inputs of input set `set`: the
// marked variable, s (powers of two) and x; per-lane banks a value per lane.
inline void fill(testws::Workspace& ws, const Recorded& r, int set)
{
  for (int b : {2, 6, 8, 10}) {
    const double* plane = CVORXNG_Ctl_TapeFrozenValuePlane(r.tape, b);
    const uint64_t n = CVORXNG_Ctl_TapeFrozenValueCount(r.tape, b);
    for (uint64_t i = 1; plane && i < n && 8 * (i + 1) <= ws.vStore[b].size(); ++i)
      std::memcpy(ws.vStore[b].data() + 8 * i, &plane[i], 8);
  }
  const double powers[4] = {0.5, 1.0, 2.0, 4.0};
  for (int l = 0; l < ws.W; ++l) {
    ws.setValue(r.s, l, powers[(l + set) % 4]);
    ws.setValue(r.x, l, 0.3 + 0.1 * l - 0.2 * set);
  }
  for (uint64_t w : r.marked)
    for (int l = 0; l < (perLaneValue(w) ? ws.W : 1); ++l) {
      if ((w & 11) == 9) ws.setValue(w, l, double((l + set + 1) & 1));  // bools
      else if ((w & 10) == 10) ws.setInt(w, l, (l + set) % 3 - 1);     // integers
      else ws.setValue(w, l, 0.75 + 0.125 * l + 0.25 * set);
    }
}

// Slot 0 of a plane: its bytes in a value bank, in an adjoint bank.
inline size_t valueSlot0Bytes(const testws::Workspace& ws, int b)
{
  const size_t cell = (b & 11) == 9 ? 1 : size_t(ws.cellBytes(uint32_t(b)));
  return cell * size_t((b & 5) == 5 ? ws.W : 1);
}
inline size_t adjointSlot0Bytes(const testws::Workspace& ws, int b)
{
  return size_t(ws.adjBytes()) * size_t((b & 4) ? ws.W : 1);
}

const uint8_t kSentinel = 0xA5;

// The sentinel into slot 0 of every value bank (but the constant pool and
// the kernel tables, 4 and 12) and of every adjoint bank.
inline void presetSentinels(testws::Workspace& ws)
{
  for (int b = 1; b < 16; ++b) {
    if (b == 4 || b == 12) continue;
    if (ws.vStore[b].size() >= valueSlot0Bytes(ws, b))
      std::memset(ws.vStore[b].data(), kSentinel, valueSlot0Bytes(ws, b));
    if (ws.dStore[b].size() >= adjointSlot0Bytes(ws, b))
      std::memset(ws.dStore[b].data(), kSentinel, adjointSlot0Bytes(ws, b));
  }
}

// The frozen banks pointed at the tape's own planes, as the SDK's
// workspaces hold them: null where the tape keeps no value.
inline void useTapePlanes(testws::Workspace& ws, const Recorded& r)
{
  for (int b : {2, 6, 8, 10}) ws.v[b] = const_cast<double*>(CVORXNG_Ctl_TapeFrozenValuePlane(r.tape, b));
}

// Forward, seeds on both outputs where they carry an adjoint, reverse; on
// the workspace's own copies of the frozen planes, or on the tape's. The
// seeds go to the lanes that the outputs of `seedAs` (the twin of another
// reading, whose outputs may be lane-shared where these are per-lane) have,
// 0 to the others.
inline void replay(testws::Workspace& ws, const Recorded& r, int set, bool tapePlanes = false,
                   const Recorded* seedAs = nullptr)
{
  const Recorded& as = seedAs ? *seedAs : r;
  ws.addKernelTables();
  fill(ws, r, set);
  if (tapePlanes) useTapePlanes(ws, r);
  presetSentinels(ws);
  ws.forward();
  ws.beginSeeding();
  for (int l = 0; l < ((r.y & 4) ? ws.W : 1); ++l) ws.seed(r.y, l, l < ((as.y & 4) ? ws.W : 1) ? 1.0 + 0.25 * l : 0.0);
  if (hasAdjoint(r.z))
    for (int l = 0; l < ((r.z & 4) ? ws.W : 1); ++l) ws.seed(r.z, l, l < ((as.z & 4) ? ws.W : 1) ? 0.5 - 0.125 * l : 0.0);
  ws.reverse();
}

inline std::string hex(uint64_t v)
{
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llx", (unsigned long long)v);
  return buf;
}

// Where `got` (the compiled replay) and `want` (the interpreter's of the
// same inputs) differ, as lines "value bank 7 cell 9: got ... want ...":
// the slot-0 sentinels either replay overwrote; every value cell (8 bytes,
// 4 in the single-precision LIVE banks, 1 in the bool banks); the adjoint
// cells of every slot the interpreter left touched, which the kernels must
// have touched too; and the touched bytes of the inputs. (A kernel may leave
// the slots it consumed marked where the interpreter clears them.)
inline std::vector<std::string> differences(const testws::Workspace& got, const testws::Workspace& want,
                                            const Recorded& r)
{
  std::vector<std::string> out;
  auto cell = [](const std::vector<uint8_t>& v, size_t at, size_t n) {
    uint64_t bits = 0;
    if (at + n <= v.size()) std::memcpy(&bits, v.data() + at, n);
    return bits;
  };
  auto where = [](const char* what, int b, const char* unit, size_t i) {
    return std::string(what) + " bank " + std::to_string(b) + " " + unit + " " + std::to_string(i);
  };
  for (const testws::Workspace* ws : {&got, &want}) {
    const char* who = ws == &got ? "compiled" : "interpreted";
    for (int b = 1; b < 16; ++b) {
      if (b == 4 || b == 12) continue;
      const size_t vn = valueSlot0Bytes(*ws, b), dn = adjointSlot0Bytes(*ws, b);
      for (size_t i = 0; i < vn && i < ws->vStore[b].size(); ++i)
        if (ws->vStore[b][i] != kSentinel) {
          out.push_back(std::string(who) + ": " + where("value", b, "slot 0 byte", i) + " overwritten");
          break;
        }
      for (size_t i = 0; i < dn && i < ws->dStore[b].size(); ++i)
        if (ws->dStore[b][i] != kSentinel) {
          out.push_back(std::string(who) + ": " + where("adjoint", b, "slot 0 byte", i) + " overwritten: " +
                        hex(cell(ws->dStore[b], i & ~size_t(ws->adjBytes() - 1), size_t(ws->adjBytes()))));
          break;
        }
    }
  }
  std::vector<uint64_t> inputs = r.marked;
  inputs.push_back(r.s);
  inputs.push_back(r.x);
  for (int b = 1; b < 16; ++b) {
    if (b == 4 || b == 12) continue;
    if (got.vStore[b].size() != want.vStore[b].size() || got.dStore[b].size() != want.dStore[b].size()) {
      out.push_back("bank " + std::to_string(b) + ": the planes' sizes differ");
      continue;
    }
    const size_t vcell = (b & 11) == 9 ? 1 : size_t(got.cellBytes(uint32_t(b)));
    for (size_t at = valueSlot0Bytes(got, b); at + vcell <= got.vStore[b].size(); at += vcell) {
      const uint64_t g = cell(got.vStore[b], at, vcell), w = cell(want.vStore[b], at, vcell);
      if (g != w) out.push_back(where("value", b, "cell", at / vcell) + ": got " + hex(g) + " want " + hex(w));
    }
    if (want.dStore[b].empty()) continue;
    const size_t lanes = (b & 4) ? size_t(got.W) : 1, bytes = size_t(got.adjBytes());
    for (size_t slot = 1; slot < want.planeStore[b].size(); ++slot) {
      const uint8_t gt = got.planeStore[b][slot], wt = want.planeStore[b][slot];
      bool input = false;
      for (uint64_t w : inputs) input = input || w == ((uint64_t(slot) << 4) | uint64_t(b));
      if (gt != wt && (input || wt))
        out.push_back(where("touched", b, "slot", slot) + ": got " + std::to_string(gt) + " want " +
                      std::to_string(wt));
      if (!wt) continue;
      for (size_t l = 0; l < lanes; ++l) {
        const size_t at = (slot * lanes + l) * bytes;
        const uint64_t g = cell(got.dStore[b], at, bytes), w = cell(want.dStore[b], at, bytes);
        if (g != w)
          out.push_back(where("adjoint", b, "slot", slot) + " lane " + std::to_string(l) + ": got " + hex(g) +
                        " want " + hex(w));
      }
    }
  }
  return out;
}

// The bits of w in lane l after a replay on the tape's planes (a frozen
// slot's from its plane, 0 without one), as a double.
inline uint64_t replayedBits(const testws::Workspace& ws, uint64_t w, int l)
{
  const uint32_t b = uint32_t(w & 15);
  double value;
  if ((w & 1) == 0 && (b == 2 || b == 6 || b == 8 || b == 10)) {
    const double* plane = static_cast<const double*>(ws.v[b]);
    value = plane ? plane[w >> 4] : 0.0;
  } else {
    value = ws.value(w, perLaneValue(w) ? l : 0);
  }
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return bits;
}

inline uint64_t adjointBits(const testws::Workspace& ws, uint64_t w, int l)
{
  const double g = ws.adjoint(w, (w & 4) ? l : 0);
  uint64_t bits;
  std::memcpy(&bits, &g, 8);
  return bits;
}

// Where a replay of the lookup variant (`got`) and one of the model that
// reads k directly (`want`), both on the tape's planes, differ: the values
// of both outputs and the adjoints of the marked words and of s and x, lane
// by lane. The two tapes mark the same words.
inline std::vector<std::string> twinDifferences(const testws::Workspace& got, const Recorded& rg,
                                                const testws::Workspace& want, const Recorded& rw)
{
  std::vector<std::string> out;
  const char* names[2] = {"y", "z"};
  const uint64_t gotOut[2] = {rg.y, rg.z}, wantOut[2] = {rw.y, rw.z};
  for (int o = 0; o < 2; ++o)
    for (int l = 0; l < got.W; ++l) {
      const uint64_t g = replayedBits(got, gotOut[o], l), w = replayedBits(want, wantOut[o], l);
      if (g != w)
        out.push_back(std::string("value of ") + names[o] + " lane " + std::to_string(l) + ": got " + hex(g) +
                      " want " + hex(w));
    }
  std::vector<uint64_t> inputs = rw.marked;
  inputs.push_back(rw.s);
  inputs.push_back(rw.x);
  if (rg.marked != rw.marked) out.push_back("the two recordings marked different words");
  for (uint64_t w : inputs) {
    if (!hasAdjoint(w)) continue;
    for (int l = 0; l < ((w & 4) ? got.W : 1); ++l) {
      const uint64_t g = adjointBits(got, w, l), a = adjointBits(want, w, l);
      if (g != a)
        out.push_back("adjoint of " + hex(w) + " lane " + std::to_string(l) + ": got " + hex(g) + " want " + hex(a));
    }
  }
  return out;
}

}  // namespace testmarks
