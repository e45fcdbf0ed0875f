// Stand-ins for the services kernel blobs use from the reverse kernel table,
// for builds that do not define them yet.
//
// They are weak definitions: a strong definition of the same function
// anywhere in the library replaces them at link time. Until then a tape has
// no reverse kernel slots (nothing to extract, and a blob with reverse
// entries is refused as not fitting the tape).
#include "compile/kernel_blobs.h"
#include "recording/tape.h"

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

__attribute__((weak)) processor::CompiledKernel* reverseKernelRecord(const Tape*, uint64_t,
                                                                     KernelTag*,
                                                                     const uint64_t**,
                                                                     uint64_t*)
{
  return nullptr;
}

__attribute__((weak)) uint64_t reverseKernelEntryCount(const Tape*, uint64_t) { return 0; }

__attribute__((weak)) int reverseSlotEmpty(const Tape*, uint64_t) { return 1; }

__attribute__((weak)) int ensureReverseKernelTable(Tape*) { return 0; }

__attribute__((weak)) int putReverseKernel(Tape*, uint64_t, processor::CompiledKernel&, KernelTag,
                                           uint8_t, const uint64_t*, uint64_t)
{
  return 0;
}

__attribute__((weak)) void fireCarriedStateNotice(const Tape*) {}

}  // namespace vorxNG
