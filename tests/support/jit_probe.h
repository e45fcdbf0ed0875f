// A routine probe of the JIT tests: hand-framed machine code around one
// routine body or expansion, installed as a kernel and called directly, and
// the one-instruction change the harnesses apply to show that they catch it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backends/x64jit/vex_encoder.h"
#include "compile/kernel_record.h"

namespace testroutines {

typedef void (*ProbeFn)(void* const* v, const double* x, const double* y, double* out, double* keep);

struct Probe {
  vorxNG::processor::CompiledKernel record;
  ProbeFn fn = nullptr;
  ~Probe() { record.destroy(); }
};

// An instruction changed to another of the same length: the first run of
// `find` in the code becomes `replace`.
struct Mutation {
  std::vector<uint8_t> find, replace;
};

// Applies m (when given; false when its bytes are not in the code), then
// installs the code as a kernel of the kind under name.
inline bool installProbe(Probe& p, vorxNG::processor::JitCodeBuffer& c, const Mutation* m, int kind,
                         const char* name)
{
  if (m) {
    bool done = false;
    for (uint64_t i = 0; !done && i + m->find.size() <= c.length; ++i)
      if (!std::memcmp(c.data + i, m->find.data(), m->find.size())) {
        std::memcpy(c.data + i, m->replace.data(), m->replace.size());
        done = true;
      }
    if (!done) return false;
  }
  p.record.kind = kind;
  std::snprintf(p.record.name, sizeof p.record.name, "%s", name);
  p.record.code = c.take(&p.record.codeLength);
  if (!vorxNG::processor::install(p.record)) return false;
  p.fn = reinterpret_cast<ProbeFn>(p.record.entry);
  return true;
}

}  // namespace testroutines
