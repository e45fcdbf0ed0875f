// The header-only C++ SDK: a VORXFunctions records f(x, y) = x*y + 3 on the
// calling thread and owns the sealed tape; a VORXWorkSpace per lane kind
// replays it forward for values and in reverse for the gradient, one
// scenario per lane, on the interpreter and then on compiled kernels.
#include <cstdio>

#include "vorxNG/Solvers"

int main() {
  vorxNG::VORXFunctions kernel;
  double x = 2.0, y = 5.0, t, f;
  kernel.startRecording();
  CVORXNG_MarkAsInput(&x);        // per lane: one scenario each
  CVORXNG_MarkAsInputScalar(&y);  // lane-shared: one value for all
  CVORXNG_Mtt(&x, &y, &t); t = x * y;
  CVORXNG_Atc(&t, &f, 3.0); f = t + 3.0;
  uint64_t in_x = CVORXNG_Ctl_GetVarIdx(&x), in_y = CVORXNG_Ctl_GetVarIdx(&y);
  CVORXNG_MarkAsOutput(&f);
  uint64_t out = CVORXNG_Ctl_GetVarIdx(&f);
  kernel.stopRecording();

  // Four scenarios at once on the AVX2 lane kind: x = 1..4, y = 10. The
  // second pass replays after compiling the tape with the x86-64 JIT (where
  // the host runs it): forward and reverse then run machine code built from
  // the tape, with the interpreter's results.
  vorxNG::VORXWorkSpace<vorxNG::VORXAvx2F64> ws(kernel.sharedTape());
  int bad = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      if (!CVORXNG_Ctl_HostSupportsBackend(CVORXNG_Backend_Avx2Jit)) {
        std::printf("no AVX2 JIT on this host: the tape stays on the interpreter\n");
        break;
      }
      CVORXNG_Ctl_TapeCompileAll(kernel.tape(), CVORXNG_Backend_Avx2Jit);
    }
    for (unsigned lane = 0; lane < 4; ++lane) ws.setValLane(in_x, lane, 1.0 + lane);
    ws.setVal(in_y, 10.0);
    ws.forward(kernel);
    ws.setDiff(out, 1.0);  // seed df = 1 in every lane
    ws.reverse(kernel);
    double value[4], dx[4], dy[4];
    ws.valp(out, value);
    ws.diff(in_x, dx);
    ws.diff(in_y, dy);
    std::printf("%s: forward %s, reverse %s\n", pass ? "compiled" : "interpreted",
                ws.lastForwardUsedCompiled() ? "on kernels" : "interpreted",
                ws.lastReverseUsedCompiled() ? "on kernels" : "interpreted");
    bad |= ws.lastForwardUsedCompiled() != (pass == 1) ||
           ws.lastReverseUsedCompiled() != (pass == 1);
    for (unsigned lane = 0; lane < 4; ++lane) {
      double xl = 1.0 + lane;
      std::printf("lane %u: x = %g, y = 10: f = %g, df/dx = %g\n", lane, xl, value[lane], dx[lane]);
      bad |= value[lane] != xl * 10.0 + 3.0 || dx[lane] != 10.0 || dy[lane] != dy[0];
    }
    // y is one value for all lanes, so its adjoint is the sum of the lanes'
    // df/dy = x: 1 + 2 + 3 + 4 (every lane reads the same total).
    std::printf("y, shared by the lanes: df/dy summed over the lanes = %g (one lane's is x)\n",
                dy[0]);
    bad |= dy[0] != 10.0;
  }
  return bad;
}
