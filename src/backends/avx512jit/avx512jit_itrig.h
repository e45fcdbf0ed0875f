// The inverse trigonometric steps of the AVX-512 JIT's inline atan, asin
// and acos: the x86-64 JIT's cores and double-double steps, the same calls
// on the EVEX step layer (routines_itrig.h).
#pragma once
#include <cstdint>

#include "backends/x64jit/routines_itrig.h"

namespace vorxNG {
namespace processor {
namespace Avx512Jit {

using X64Jit::emitAcosDdSub;
using X64Jit::emitAcosSelectDd;
using X64Jit::emitAsinAcosCore;
using X64Jit::emitAtanCore;
using X64Jit::emitAtanDdAdd;
using X64Jit::emitAtanDdMulDd;

// Bytes of the expansions with neither argument nor result move (the base
// loads included), and of the cores, with the division as vdivpd; under
// the divide-free switch each has the division inside a routine instead,
// 1,865 bytes more.
constexpr uint64_t kAtanExpansionBytes = 1345;
constexpr uint64_t kAsinExpansionBytes = 1359;
constexpr uint64_t kAcosExpansionBytes = 1837;
constexpr uint64_t kAtanCoreBytes = 1195;
constexpr uint64_t kAsinAcosCoreBytes = 1003;
// The reach of the three: 32 times the highest pool row (48) and 64 times
// the highest scratch slot (27, atan's).
constexpr uint64_t kInvTrigPoolBytes = 1536, kInvTrigScratchBytes = 1728;

}  // namespace Avx512Jit
}  // namespace processor
}  // namespace vorxNG
