// What the fuzzers do with a tape that was accepted: everything a client
// may do with a loaded or rebuilt tape, so that a word the reader let
// through and a replay, an analysis or a compile then indexes shows up under
// the sanitizers.
//
// With VORXNG_FUZZ_COMPILE=1 the first segment is also compiled with the
// scalar lane-pack back-end (a host compiler run per input: slow, so off
// for the CI minute).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blocks/solver_blocks.h"
#include "recording/tape.h"
#include "support/workspace.h"
#include "vorxNG/apiNG"

namespace fuzzing {

// A solver's step limit is a value the stream reader trusts: a Newton block
// stored with four million steps and a tolerance no step meets replays for
// minutes, slow but not wrong, and the fuzzer would report it as a timeout.
// The replays here keep every solver block within a few steps (nested
// blocks multiply them), which still takes both the converged and the
// fallen-back roads.
inline void boundSolverSteps(CVORXNG_Tape* handle)
{
  constexpr int32_t kSteps = 8, kEvaluations = 32;
  vorxNG::Tape* t = vorxNG::fromHandle(handle);
  for (uint64_t i = 0; i < t->blocks.size; ++i) {
    vorxNG::ComputeBlockNode* node = t->blocks.data[i];
    if (!node || !node->ops) continue;
    if (vorxNG::NewtonCoreNode* n = node->ops->asNewton(node)) {
      if (n->config.max_iter > kSteps) n->config.max_iter = kSteps;
    } else if (vorxNG::BrentCoreNode* b = node->ops->asBrent(node)) {
      if (b->config.max_iter > kSteps) b->config.max_iter = kSteps;
    } else if (vorxNG::LMCoreNode* m = node->ops->asLM(node)) {
      if (m->max_fev > kEvaluations) m->max_fev = kEvaluations;
    }
  }
}

inline bool compileWanted()
{
  static const bool on = [] {
    const char* e = std::getenv("VORXNG_FUZZ_COMPILE");
    return e && std::strcmp(e, "1") == 0;
  }();
  return on;
}

// A workspace set up as a client sets one up: the kernels' constant table
// in v[4], a scratch plane in v[12], and the tape's frozen planes in the
// banks they belong to.
struct ClientWorkspace : testws::Workspace {
  std::vector<double> scratch;
  ClientWorkspace(const CVORXNG_Tape* t, int kind) : Workspace(t, kind)
  {
    scratch.assign(size_t(64 + CVORXNG_Ctl_TapeTranscScratchRows(t)) * size_t(W), 0.0);
    v[4] = const_cast<void*>(CVORXNG_Ctl_TranscConstTable());
    v[12] = scratch.data();
    for (int b = 1; b < 16; ++b)
      if (CVORXNG_Ctl_TapeFrozenValueCount(t, b))
        v[b] = const_cast<double*>(CVORXNG_Ctl_TapeFrozenValuePlane(t, b));
  }
  // Forward, then reverse seeded on every output that carries an adjoint.
  void sweep()
  {
    forward();
    beginSeeding();
    for (uint64_t i = 0; i < CVORXNG_Ctl_TapeOutputCount(tape); ++i) {
      uint64_t w = CVORXNG_Ctl_TapeOutputAt(tape, i);
      if (d[bank(w)]) seedAll(w, 1.0);
    }
    reverse();
  }
};

// Saves the tape, which must load again (the reader accepts what the writer
// writes) and save to the same bytes.
inline void saveAndReload(const CVORXNG_Tape* t)
{
  uint64_t n = CVORXNG_Ctl_TapeSaveBytes(t, 0, nullptr, 0);
  std::vector<uint8_t> bytes(n);
  CVORXNG_Ctl_TapeSaveBytes(t, 0, bytes.data(), n);
  CVORXNG_Tape* again = CVORXNG_Ctl_TapeLoadBytes(bytes.data(), n);
  if (!again) std::abort();
  std::vector<uint8_t> second(n);
  if (CVORXNG_Ctl_TapeSaveBytes(again, 0, second.data(), n) != n || second != bytes) std::abort();
  CVORXNG_Ctl_FreeTape(again);
}

inline void reports(const CVORXNG_Tape* t)
{
  // Reports read no source files here: the paths are the fuzzer's.
  CVORXNG_ReportOptions o = {};
  o.size = 72;
  o.detail = CVORXNG_ReportDetail_NoSource;
  uint64_t entries = CVORXNG_Ctl_TapeSize(t);
  o.range_begin = entries / 3;
  o.range_end = entries - entries / 3;
  for (uint32_t kind = 0; kind < 3; ++kind) {
    o.kind = kind;
    uint64_t length = CVORXNG_Ctl_TapeReport(t, &o, nullptr, 0);
    std::vector<char> text(length);
    if (CVORXNG_Ctl_TapeReport(t, &o, text.data(), length) != length) std::abort();
  }
}

inline void exercise(CVORXNG_Tape* t)
{
  CVORXNG_Ctl_ClearError();
  saveAndReload(t);
  boundSolverSteps(t);
  // Segment state of every segment.
  for (uint64_t s = 0; s <= CVORXNG_Ctl_TapeCheckPointCount(t); ++s)
    CVORXNG_Ctl_TapeSegStateCreatedCount(t, s);
  for (int kind = 0; kind < 8; ++kind) {
    ClientWorkspace ws(t, kind);
    ws.sweep();
  }
  // Block replays from the root, on the scalar kind.
  {
    ClientWorkspace ws(t, CVORXNG_WS_ScalarF64);
    CVORXNG_CBExec* exec = CVORXNG_Ctl_CBExecCreate(t);
    if (exec) {
      CVORXNG_Ctl_CBForwardBlock(exec, ws.v, ws.d, ws.touched, ws.kind, 0);
      ws.beginSeeding();
      CVORXNG_Ctl_CBReverseBlock(exec, ws.v, ws.d, ws.touched, ws.kind, 0);
      CVORXNG_Ctl_CBExecDestroy(exec);
    }
  }
  reports(t);
  if (compileWanted() && CVORXNG_Ctl_TapeCompile(t, 0, 0, CVORXNG_Backend_ScalarC)) {
    ClientWorkspace ws(t, CVORXNG_WS_ScalarF64);
    ws.sweep();
  }
  CVORXNG_Ctl_ClearError();
}

}  // namespace fuzzing
