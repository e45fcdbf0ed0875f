// Lists of values computed in a tape and read through one lookup each:
// element k of a list is a * c[k] + b for two inputs shared by the elements
// (c[k] constants), element 0 is sqrt(a - 0.3), whose partial is infinite
// at a = 0.3; the lookups' sum is the output. Each lane picks an element of
// its own, so most elements go unpicked. With `listBefore` the lists are
// computed in the segment before the lookups'; `steps` steps of
// out = out * a + b after the lookups are work the lanes always do.
#pragma once
#include <cstdint>
#include <vector>

#include "replay/hand_tape.h"
#include "support/workspace.h"

namespace testlists {

using handtape::HandTape;
using vorxNG::VarIdx;

struct LookupLists {
  HandTape h;
  VarIdx a = 0, b = 0, out = 0;
  std::vector<VarIdx> indices;
  int lists, elements;

  LookupLists(int listCount, int elementCount, bool listBefore = false, int steps = 0)
      : lists(listCount), elements(elementCount)
  {
    const uint32_t D = 7, I = 15;
    a = h.slot(D);
    b = h.slot(D);
    std::vector<VarIdx> heads;
    for (int n = 0; n < lists; ++n) {
      std::vector<uint64_t> list;
      for (int k = 0; k < elements; ++k) {
        VarIdx e = h.slot(D);
        if (k == 0) {
          const VarIdx d = h.slot(D);
          h.op(CVORXNG_Op_SubTT, d, a, h.constant(0.3));
          h.op(CVORXNG_Op_SqrtT, e, d);
        } else {
          const VarIdx p = h.slot(D);
          h.op(CVORXNG_Op_MulTT, p, a, h.constant(0.25 * k + n));
          h.op(CVORXNG_Op_AddTT, e, p, b);
        }
        list.push_back(e);
      }
      heads.push_back(h.array(1, list, list.size()));
    }
    if (listBefore) h.t.checkPoint();
    for (int n = 0; n < lists; ++n) {
      const VarIdx j = h.slot(I), got = h.slot(D);
      indices.push_back(j);
      h.op(CVORXNG_Op_ArrayGetD3, got, j, heads[size_t(n)]);
      if (n == 0) {
        out = got;
      } else {
        const VarIdx sum = h.slot(D);
        h.op(CVORXNG_Op_AddTT, sum, out, got);
        out = sum;
      }
    }
    for (int k = 0; k < steps; ++k) {
      const VarIdx p = h.slot(D), q = h.slot(D);
      h.op(CVORXNG_Op_MulTT, p, out, a);
      h.op(CVORXNG_Op_AddTT, q, p, b);
      out = q;
    }
    h.t.addOutput(out);
  }

  // a = 0.3 (element 0's partial infinite), b = 1.5; lane l of list n picks
  // element (3 l + n + 1) mod the list's length, never element 0.
  void fill(testws::Workspace& ws) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(a, l, 0.3);
      ws.setValue(b, l, 1.5);
      for (int n = 0; n < lists; ++n)
        ws.setInt(indices[size_t(n)], l, elements > 1 ? 1 + (3 * l + n) % (elements - 1) : 0);
    }
  }
  // One reverse replay: the output seeded in every lane.
  void reverse(testws::Workspace& ws) const
  {
    ws.beginSeeding();
    for (int l = 0; l < ws.W; ++l) ws.seed(out, l, 1.0 + 0.5 * l);
    ws.reverse();
  }
};

}  // namespace testlists
