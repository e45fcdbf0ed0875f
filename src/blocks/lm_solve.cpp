#include <cstddef>
#include <cstdint>

#include "blocks/minpack/minpack.h"
#include "recording/mem.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"
#include "vorxNG/apiNG"

VORXNG_UNIT_FLAG()

namespace vorxNG {

// The residual function of the plain solve running on this thread; lmdif
// passes its function no user pointer.
struct LMSolveCallback {
  CVORXNG_LMResidualFn fn;
  void* data;
};

thread_local LMSolveCallback* tlsLMSolveCallback = nullptr;

int lmSolveDTrampoline(const int* m, const int* n, const double* x, double* fvec, int* iflag)
{
  if (*iflag == 0) return 0;
  LMSolveCallback* cb = tlsLMSolveCallback;
  if (!cb) {
    *iflag = -1;
    return -1;
  }
  int r = cb->fn(cb->data, *m, *n, x, fvec);
  if (r < 0) *iflag = r;
  return r;
}

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API int32_t CVORXNG_Ctl_LMSolveD(CVORXNG_LMResidualFn fn, void* data, int32_t m,
                                         int32_t n, double* x, int32_t maxfev, double* fvec,
                                         int32_t* nfev, double ftol, double xtol, double gtol,
                                         int32_t* njev, int32_t* info)
{
  if (n < 1 || m < 1 || !fn || !x) return 0;
  const size_t M = size_t(m), N = size_t(n);
  // fvec (when the caller gave none), fjac, diag, qtf, wa1-wa3, wa4, then ipvt.
  const size_t doubles = (fvec ? 0 : M) + M * N + 5 * N + M;
  void* buf = memAlloc(doubles * sizeof(double) + N * sizeof(int));
  if (!buf) {
    abortRecording();
    return 0;
  }
  double* p = static_cast<double*>(buf);
  double* fv = fvec;
  if (!fv) {
    fv = p;
    p += M;
  }
  double* fjac = p;
  p += M * N;
  double* diag = p;
  double* qtf = diag + N;
  double* wa1 = qtf + N;
  double* wa2 = wa1 + N;
  double* wa3 = wa2 + N;
  double* wa4 = wa3 + N;
  int* ipvt = reinterpret_cast<int*>(wa4 + M);

  LMSolveCallback cb{fn, data};
  LMSolveCallback* saved = tlsLMSolveCallback;
  tlsLMSolveCallback = &cb;
  int inf = 0, nf = 0;
  minpack::lmdif(lmSolveDTrampoline, m, n, x, fv, ftol, xtol, gtol, maxfev, 0.0, diag, 1, 100.0,
                 0, &inf, &nf, fjac, m, ipvt, qtf, wa1, wa2, wa3, wa4);
  tlsLMSolveCallback = saved;
  if (nfev) *nfev = nf;
  if (njev) *njev = 0;
  if (info) *info = inf;
  memFree(buf);
  return 1;
}

}  // extern "C"
