/* Kernel compilation: backend selectors, the host capability queries, the
 * forward compile entry point and the transcendental constant table that
 * compiled kernels read through bank 4 of the value-bank table. */
#ifndef VORXNG_NG_COMPILE_H
#define VORXNG_NG_COMPILE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum CVORXNG_CompileBackend {
  CVORXNG_Backend_ScalarC = 0,
  CVORXNG_Backend_Avx2C = 1,
  CVORXNG_Backend_Avx512C = 2,
  CVORXNG_Backend_Avx2Asm = 3,
  CVORXNG_Backend_Avx512Asm = 4,
  CVORXNG_Backend_Avx2AsmF32 = 5,
  CVORXNG_Backend_Avx512AsmF32 = 6,
  CVORXNG_Backend_Arm64NeonAsm = 7,
  CVORXNG_Backend_Arm64NeonAsmF32 = 8,
  CVORXNG_Backend_PtxF64 = 9,
  CVORXNG_Backend_PtxF32 = 10,
  CVORXNG_Backend_ScalarCKMask = 11,
  CVORXNG_Backend_Avx2CKMask = 12,
  CVORXNG_Backend_Avx2Jit = 13,
  CVORXNG_Backend_Avx512Jit = 14,
  CVORXNG_Backend_Arm64NeonJit = 15,
  CVORXNG_Backend_X64ScalarJit = 16,
  CVORXNG_Backend_Arm64ScalarJit = 17,
  CVORXNG_Backend_ScalarCF32 = 18,
  CVORXNG_Backend_Avx2CF32 = 19,
  CVORXNG_Backend_Avx512CF32 = 20,
  CVORXNG_Backend_Avx2JitF32 = 21,
  CVORXNG_Backend_Avx512JitF32 = 22,
  CVORXNG_Backend_Arm64NeonJitF32 = 23
} CVORXNG_CompileBackend;

/* Compiles the forward kernels of segments first .. last (inclusive) with
 * one selector; returns how many segments of the range hold a kernel. */
CVORXNG_API uint64_t CVORXNG_Ctl_TapeCompile(CVORXNG_Tape* tape, uint64_t first, uint64_t last,
                                             int32_t backend);
/* Reverse (adjoint) kernels of every segment, or of segments first .. last,
 * compiled from the last segment to the first; returns how many kernels this
 * call installed. A tape whose reverse analysis refuses gets none. */
CVORXNG_API int64_t CVORXNG_Ctl_TapeCompileReverse(CVORXNG_Tape* tape, uint32_t backend);
CVORXNG_API int64_t CVORXNG_Ctl_TapeCompileReverseRange(CVORXNG_Tape* tape, uint64_t first,
                                                        uint64_t last, uint32_t backend);
/* Forward kernels of every segment, then reverse kernels; returns the forward
 * count plus the number of segments holding a reverse kernel. */
CVORXNG_API uint64_t CVORXNG_Ctl_TapeCompileAll(CVORXNG_Tape* tape, int32_t backend);
/* Segments whose reverse slot holds an installed kernel. */
CVORXNG_API uint64_t CVORXNG_Ctl_TapeReverseKernelCount(const CVORXNG_Tape* tape);

/* Segment state (built on first use): for the i-th variable that
 * CVORXNG_Ctl_TapeSegStateCreatedAt lists, 1 + 2 * flags when the segment
 * state lists it (flag bit 0 adjoint needed on entry, bit 1 output, bit 2
 * never released), 0 when it does not outlive the segment. */
CVORXNG_API uint32_t CVORXNG_Ctl_TapeSegStateCreatedFlagsAt(const CVORXNG_Tape* tape,
                                                            uint64_t segment, uint64_t i);
/* Variables a segment reads from earlier segments (forward imports) or sends
 * adjoints back to; kind 1 import, 2 reverse-carried, 3 both; birth is the
 * creating segment. */
CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateAccessedCount(const CVORXNG_Tape* tape,
                                                           uint64_t segment);
CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateAccessedAt(const CVORXNG_Tape* tape,
                                                        uint64_t segment, uint64_t i);
CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateAccessedBirthAt(const CVORXNG_Tape* tape,
                                                             uint64_t segment, uint64_t i);
CVORXNG_API uint32_t CVORXNG_Ctl_TapeSegStateAccessedKindAt(const CVORXNG_Tape* tape,
                                                            uint64_t segment, uint64_t i);
/* Variables alive at stop that need adjoints but are not marked as outputs. */
CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegCarriedStateCount(const CVORXNG_Tape* tape);
CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegCarriedStateAt(const CVORXNG_Tape* tape, uint64_t i);
/* 1 when the segment's forward slot holds an installed kernel. */
CVORXNG_API int32_t CVORXNG_Ctl_TapeSegmentCompiled(const CVORXNG_Tape* tape, uint64_t segment);
/* 1 when kernels of the selector can run on this host. */
CVORXNG_API int32_t CVORXNG_Ctl_HostSupportsBackend(int32_t backend);
/* The scalar JIT selector native to this host. */
CVORXNG_API int32_t CVORXNG_Ctl_HostScalarJitBackend(void);
/* The read-only table of 6,029 doubles for v[4]; built on first call. */
CVORXNG_API const void* CVORXNG_Ctl_TranscConstTable(void);

/* Kernel blobs: the machine code of a tape's installed x86-64 JIT kernels
 * (one kernel kind per blob: kind code 0x10001 AVX2 f64, 0x10002 scalar,
 * 0x10003 AVX2 f32), tied to the tape, to this build and to the host.
 * Result codes of both functions: 0 done, 1 nothing to extract, 2 bad
 * arguments, 3 kind or host unsupported, 4 malformed blob, 5 blob of another
 * tape, 6 a target slot already holds a kernel, 7 out of memory or an
 * installation failed, 8 blob of another build. */
typedef struct CVORXNG_KernelBlob CVORXNG_KernelBlob;

/* On 0, *blob is a new block of *size bytes that the caller frees with
 * CVORXNG_Ctl_ReleaseMem, and *kindCode its kind code; otherwise *blob is
 * null and *size 0. */
CVORXNG_API int32_t CVORXNG_Ctl_TapeExtractBlobs(const CVORXNG_Tape* tape, CVORXNG_KernelBlob** blob,
                                                 uint64_t* size, uint32_t* kindCode);
/* Checks the blob against the tape, this build and this host, then installs
 * its kernels into the tape's empty kernel slots. The blob is machine code
 * that runs in this process: reinstate only blobs of a trusted origin. The
 * caller keeps the blob. */
CVORXNG_API int32_t CVORXNG_Ctl_TapeReinstateBlobs(CVORXNG_Tape* tape, const void* blob,
                                                   uint64_t size, uint32_t kindCode);

#ifdef __cplusplus
}
#endif

#endif
