// The steps of the AVX-512 JIT's sinh, cosh and tanh: the x86-64 JIT's
// hyperbolic steps (routines_hyp.h), which encode as their EVEX zmm twins on
// Avx512JitSteps (masks in k2 and k3, korw joining them, vblendmpd under k2
// selecting, pool constants broadcast).
#pragma once

#include "backends/x64jit/routines_hyp.h"

namespace vorxNG {
namespace processor {
namespace Avx512Jit {

using X64Jit::emitHypCmpConst;
using X64Jit::emitHypDdAdd2Ds;
using X64Jit::emitHypDdAddConst;
using X64Jit::emitHypDdAddDd;
using X64Jit::emitHypDdMulDd;
using X64Jit::emitHypDdSqu;
using X64Jit::emitHypExpArg;
using X64Jit::emitHypExpk2Core;
using X64Jit::emitHypReciprocal;
using X64Jit::emitHypSpecialCases;
using X64Jit::emitTanhDdAdd2Dd;

}  // namespace Avx512Jit
}  // namespace processor
}  // namespace vorxNG
