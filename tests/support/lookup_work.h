// Lists of values computed in a tape and read through lookups, beside lane
// work, with their temporaries released after their last use as a recorder
// releases them: the tapes of the reverse cost estimate's bench and of the
// tests of its decisions.
#pragma once
#include <cstdint>
#include <vector>

#include "replay/hand_tape.h"
#include "support/workspace.h"

namespace testlists {

using handtape::HandTape;
using vorxNG::VarIdx;

// The banks of the values and of the indices.
constexpr uint32_t kValueBank = 7, kIndexBank = 15;

// The step of lane work that multiplies and adds: y = y * 0.999 + b.
constexpr uint32_t kMulAdd = ~1u;
// No rule: the element is a * c_k, the step adds b * 0.5.
constexpr uint32_t kNone = ~0u;
// Elements that are inputs of the tape, not computed in it: list n holds
// leaves n to n + elements - 1, so that neighbouring lists share all but
// one element, as the tables of a curve's left and right nodes do.
constexpr uint32_t kLeaf = ~2u;

// A tape that reverses one segment: `lists` lists of `elements` elements
// f(a * c_k) (a * c_k + b for the sums; inputs for kLeaf), one lookup each
// (or lookupsPerList), their sum carried
// through `steps` steps of lane work, y = y + f(b * 0.5) or
// y = y * 0.999 + b. The seeds reach every step undiminished, so no adjoint
// turns subnormal; temporaries are released after their last use.
struct WorkTape {
  HandTape h;
  VarIdx a = 0, b = 0, out = 0;
  std::vector<VarIdx> indices, leaves;
  int lists, elements;
  bool releasing;

  // p = x * m, then f(p, operand) (opcode kNone: p). A temporary is
  // released after its last use, as a recorder releases it.
  VarIdx apply(uint32_t opcode, VarIdx x, VarIdx m, VarIdx operand)
  {
    const VarIdx p = h.slot(kValueBank);
    h.op(CVORXNG_Op_MulTT, p, x, m);
    if (opcode == kNone) return p;
    const VarIdx r = h.slot(kValueBank);
    if (opcode == CVORXNG_Op_AddTT || opcode == CVORXNG_Op_PowTT || opcode == CVORXNG_Op_DivTT ||
        opcode == CVORXNG_Op_MulTT)
      h.op(opcode, r, p, operand);
    else
      h.op(opcode, r, p);
    release(p);
    return r;
  }
  void release(VarIdx w)
  {
    if (releasing) h.op(CVORXNG_Op_DeallocVar, w, 0, 0);
  }
  // The second operand of a binary rule: b for the sums of the elements, 0.0
  // for those of the steps, a for pow, 1.0 for quotients and products.
  VarIdx operandOf(uint32_t opcode, bool element)
  {
    if (opcode == CVORXNG_Op_AddTT) return element ? b : h.constant(0.0);
    if (opcode == CVORXNG_Op_PowTT) return a;
    return h.constant(1.0);
  }

  // lookupsPerList lookups read each list, each by an index of its own;
  // without `releases` no temporary is released.
  WorkTape(int listCount, int elementCount, uint32_t elementOp, int steps, uint32_t stepOp, int lookupsPerList = 1,
       bool releases = true)
      : lists(listCount), elements(elementCount), releasing(releases)
  {
    a = h.slot(kValueBank);
    b = h.slot(kValueBank);
    if (elementOp == kLeaf)
      for (int k = 0; lists && k < elements + lists - 1; ++k) leaves.push_back(h.slot(kValueBank));
    std::vector<VarIdx> heads;
    for (int n = 0; n < lists; ++n) {
      std::vector<uint64_t> list;
      for (int k = 0; k < elements; ++k)
        list.push_back(elementOp == kLeaf ? leaves[size_t(n + k)]
                                          : apply(elementOp, a, h.constant(0.5 + 0.01 * k + 0.1 * n),
                                                  operandOf(elementOp, true)));
      heads.push_back(h.array(1, list, list.size()));
    }
    for (int n = 0; n < lists * lookupsPerList; ++n) {
      const VarIdx j = h.slot(kIndexBank), got = h.slot(kValueBank);
      indices.push_back(j);
      h.op(CVORXNG_Op_ArrayGetD3, got, j, heads[size_t(n % lists)]);
      if (n == 0) {
        out = got;
      } else {
        const VarIdx sum = h.slot(kValueBank);
        h.op(CVORXNG_Op_AddTT, sum, out, got);
        release(out);
        release(got);
        out = sum;
      }
    }
    if (!lists) out = a;
    const VarIdx half = h.constant(0.5), keep = h.constant(0.999);
    const VarIdx operand = stepOp == kMulAdd ? b : operandOf(stepOp, false);
    for (int k = 0; k < steps; ++k) {
      const VarIdx sum = h.slot(kValueBank);
      const VarIdx term = stepOp == kMulAdd ? apply(kNone, out, keep, 0) : apply(stepOp, b, half, operand);
      if (stepOp == kMulAdd) h.op(CVORXNG_Op_AddTT, sum, term, operand);
      else h.op(CVORXNG_Op_AddTT, sum, out, term);
      release(term);
      if (out != a) release(out);
      out = sum;
    }
    h.t.addOutput(out);
  }

  // a = 0.3, b = 1.5; lane l of lookup n picks element (3 l + n + 1) mod
  // the list's length.
  void fill(testws::Workspace& ws) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(a, l, 0.3);
      ws.setValue(b, l, 1.5);
      for (size_t k = 0; k < leaves.size(); ++k) ws.setValue(leaves[k], l, 0.02 + 0.001 * double(k));
      for (size_t n = 0; n < indices.size(); ++n)
        ws.setInt(indices[n], l, elements > 1 ? 1 + (3 * l + int(n)) % (elements - 1) : 0);
    }
  }
  void reverse(testws::Workspace& ws) const
  {
    ws.beginSeeding();
    for (int l = 0; l < ws.W; ++l) ws.seed(out, l, 1.0 + 0.5 * l);
    ws.reverse();
  }
};

}  // namespace testlists
