// The tape handle as a whole: freeing, identity, raw copies.
#include <cstdlib>

#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

using namespace vorxNG;

extern "C" CVORXNG_API void CVORXNG_Ctl_FreeTape(CVORXNG_Tape* tape)
{
  if (!tape) return;
  Tape* t = fromHandle(tape);
  t->~Tape();
  memFree(t);
}

extern "C" CVORXNG_API uint64_t CVORXNG_Ctl_TapeGeneration(const CVORXNG_Tape* tape)
{
  return tape ? fromHandle(tape)->generation : 0;
}

extern "C" CVORXNG_API uint64_t CVORXNG_Ctl_TapeCbAllOkIdx(const CVORXNG_Tape* tape)
{
  return tape ? fromHandle(tape)->allBlocksOk : 0;
}

extern "C" CVORXNG_API int32_t CVORXNG_Ctl_IRVersion(void) { return 20; }

extern "C" CVORXNG_API uint64_t CVORXNG_Ctl_TapeCopyBytes(const CVORXNG_Tape* tape, void* buffer,
                                                          uint64_t length)
{
  return tape ? fromHandle(tape)->copyOpBytes(buffer, length) : 0;
}

extern "C" CVORXNG_API CVORXNG_Tape* CVORXNG_Ctl_TapeFromBytes(
    const void* ops, uint64_t opsLength, const uint64_t* constants, uint64_t constantCount,
    const uint64_t* bankCounts, const uint64_t* usedSlots, uint64_t usedCount,
    const uint64_t* outputs, uint64_t outputCount, const double* const* frozenPlanes,
    const uint64_t* frozenLengths, int32_t irVersion)
{
  Tape* t = irVersion == CVORXNG_Ctl_IRVersion() ? Tape::createEmpty() : nullptr;
  if (t && !t->fromArrays(static_cast<const uint8_t*>(ops), opsLength, constants, constantCount,
                          bankCounts, usedSlots, usedCount, outputs, outputCount, frozenPlanes,
                          frozenLengths)) {
    CVORXNG_Ctl_FreeTape(toHandle(t));
    t = nullptr;
  }
  if (!t) tls.tapeBytesRejected = 1;
  return toHandle(t);
}

namespace {
// A heap copy the client frees with CVORXNG_Ctl_ReleaseMem (plain free).
bool copyOut(const GrowableArray<uint8_t>& src, void** out)
{
  *out = nullptr;
  if (!src.size) return true;
  if (memInjectedFailure()) return false;
  void* p = std::malloc(src.size);
  if (!p) return false;
  std::memcpy(p, src.data, src.size);
  *out = p;
  return true;
}
}  // namespace

extern "C" CVORXNG_API int32_t CVORXNG_Ctl_TapeCopyErrorChecks(
    const CVORXNG_Tape* tape, uint64_t* allChecksOk, void** checks, uint64_t* checksLength,
    uint64_t* checkCount, void** strings, uint64_t* stringsLength, void** contexts,
    uint64_t* contextsLength)
{
  if (allChecksOk) *allChecksOk = 0;
  if (checks) *checks = nullptr;
  if (checksLength) *checksLength = 0;
  if (checkCount) *checkCount = 0;
  if (strings) *strings = nullptr;
  if (stringsLength) *stringsLength = 0;
  if (contexts) *contexts = nullptr;
  if (contextsLength) *contextsLength = 0;
  if (!tape) return 0;
  const Tape* t = fromHandle(tape);
  if (!t->checkStream.size && t->allOkCheck == 0 && t->allBlocksOk == 0) return 0;
  void* c = nullptr;
  void* s = nullptr;
  void* x = nullptr;
  if (!copyOut(t->checkStream, &c) || !copyOut(t->checkStrings, &s) ||
      !copyOut(t->contextStream, &x)) {
    std::free(c);
    std::free(s);
    std::free(x);
    abortRecording();
    return 0;
  }
  if (allChecksOk) *allChecksOk = t->allOkCheck;
  if (checks) {
    *checks = c;
  } else {
    std::free(c);
  }
  if (checksLength) *checksLength = t->checkStream.size;
  if (checkCount) *checkCount = t->checkCount;
  if (strings) {
    *strings = s;
  } else {
    std::free(s);
  }
  if (stringsLength) *stringsLength = t->checkStrings.size;
  if (contexts) {
    *contexts = x;
  } else {
    std::free(x);
  }
  if (contextsLength) *contextsLength = t->contextStream.size;
  return 1;
}

extern "C" CVORXNG_API void CVORXNG_Ctl_ReleaseMem(void* p) { std::free(p); }
