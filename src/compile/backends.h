// Backend selectors, kernel kinds and kernel tags; the host capability gate;
// the transcendental constant table.
#pragma once
#include <cstdint>

namespace vorxNG {

// Selector sets as bit masks over the selector value (0-23).
constexpr uint32_t kCompilableBackends = 0xFFF9FF;
constexpr uint32_t kF32Backends = 0xFC0160;
constexpr uint32_t kArm64Backends = 0x828180;
constexpr uint32_t kAvx2Backends = 0x29202A;
constexpr uint32_t kAvx512Backends = 0x505054;

inline bool backendIn(uint32_t set, uint32_t selector)
{
  return selector <= 23 && ((set >> selector) & 1) != 0;
}

const char* backendDisplayName(uint32_t selector);

// Instruction-set families switched off: 1 AVX2, 2 AVX-512, 4 arm64.
using HostIsaDisableMask = uint32_t;
constexpr HostIsaDisableMask kIsaAvx2 = 1, kIsaAvx512 = 2, kIsaArm64 = 4;
HostIsaDisableMask hostIsaDisableMaskFromEnv();
HostIsaDisableMask readHostIsaDisableMask();
void setHostIsaDisableMask(HostIsaDisableMask mask);
int hostArm64Enabled();
int hostSupportsBackend(uint32_t selector);
int hostCanCompileBackend(uint32_t selector);
void noticeBackendNeedsCpu(uint32_t selector, const char* cpuName);
// True when this build has no processor for a compilable selector.
bool backendUnavailable(uint32_t selector);
// The once-per-selector notice for such a selector: the arm64 family needs
// its CPU, every other one is not built into this engine.
void noticeBackendNotBuilt(uint32_t selector);
int hostRunsX64Jit();
// The AVX-512 JIT kernels (kinds 19 and 25) run here.
int hostRunsAvx512Jit();
// What the processor reports, before the disable mask.
int hostCpuHasAvx2();
int hostCpuHasAvx512();

constexpr uint64_t kTranscTableSlots = 6029;
void buildTranscConstTable();
const double* transcConstTablePointer();
uint64_t transcConstTableFingerprint();

namespace processor {
using KernelKind = uint8_t;
// Kinds holding machine code (unmapped on release), x86-64 and arm64 ones.
constexpr uint32_t kMachineCodeKinds = 0x2387800;
constexpr uint32_t kX64MachineCodeKinds = 0x2181800;
constexpr uint32_t kArm64MachineCodeKinds = 0x206000;
inline bool kindIn(uint32_t set, KernelKind k) { return k < 32 && ((set >> k) & 1) != 0; }
}  // namespace processor

}  // namespace vorxNG
