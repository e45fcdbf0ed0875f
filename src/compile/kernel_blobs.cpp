// Kernel blobs: extraction of a tape's installed x86-64 JIT kernels into one
// byte block, and their reinstatement into a tape after checking that the
// block belongs to that tape, to this build and to this host.
//
// A blob is machine code from outside the process. It is installed only by
// an explicit CVORXNG_Ctl_TapeReinstateBlobs, or by a tape load when
// VORXNG_LOAD_KERNEL_BLOBS is "1". The hashes it carries catch a blob that
// was made for another tape or build, or that was damaged; they do not make
// a deliberately crafted blob safe to run.
#include "compile/kernel_blobs.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "compile/backends.h"
#include "compile/forward_routines.h"
#include "compile/forward_table.h"
#include "compile/reverse_table.h"
#include "compile/segment_state.h"
#include "recording/mem.h"
#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

uint64_t fnvBytes(uint64_t h, const void* bytes, uint64_t length)
{
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (uint64_t i = 0; i < length; ++i) {
    h ^= p[i];
    h *= kFnvPrime;
  }
  return h;
}

uint64_t fnvWord(uint64_t h, uint64_t w)
{
  for (int i = 0; i < 8; ++i) {
    h ^= (w >> (8 * i)) & 0xFF;
    h *= kFnvPrime;
  }
  return h;
}

uint64_t segmentCountOf(const Tape* t) { return t->checkPoints.size + 1; }

// A kernel that can go into a blob, with the bytes of its code.
struct Candidate {
  const processor::CompiledKernel* record;
  const uint8_t* code;
  KernelTag tag;
  uint8_t transcendental;
  const uint64_t* words;
  uint64_t wordCount;
};

// The code of an installed machine-code record: its heap copy, or the
// executable mapping when the code was turned executable in place.
const uint8_t* codeOf(const processor::CompiledKernel& r)
{
  if (r.code) return r.code;
  if (processor::kindIn(processor::kMachineCodeKinds, r.kind) && r.handle &&
      r.codeLength <= r.mappingLength)
    return static_cast<const uint8_t*>(r.handle);
  return nullptr;
}

bool forwardCandidate(const Tape* t, uint64_t s, processor::KernelKind kind, Candidate* c)
{
  KernelTag tag = 0;
  const processor::CompiledKernel* r = forwardKernelRecord(t, s, &tag);
  if (!r || r->kind != kind || !r->codeLength || forwardKernelEntryCount(t, s) >= 2) return false;
  const uint8_t* code = codeOf(*r);
  if (!code) return false;
  if (c) *c = Candidate{r, code, tag, forwardKernelLookup(t, s).usesTranscendental, nullptr, 0};
  return true;
}

bool reverseCandidate(const Tape* t, uint64_t s, processor::KernelKind kind, Candidate* c)
{
  KernelTag tag = 0;
  const uint64_t* words = nullptr;
  uint64_t n = 0;
  const processor::CompiledKernel* r = reverseKernelRecord(t, s, &tag, &words, &n);
  if (!r || r->kind != kind || !r->codeLength || reverseKernelEntryCount(t, s) >= 2) return false;
  // A kernel that needs its lookup plan at run time is not stored: the
  // stream carries no plan, and a stored kernel runs without one.
  if (reverseKernelLookup(t, s).picks.count) return false;
  const uint8_t* code = codeOf(*r);
  if (!code || (n && !words)) return false;
  if (c) *c = Candidate{r, code, tag, reverseKernelLookup(t, s).usesTranscendental(), words, n};
  return true;
}

// Sums of entry sizes, refusing a total that does not fit a block.
bool addSize(uint64_t* total, uint64_t a, uint64_t b)
{
  uint64_t sum;
  if (__builtin_add_overflow(a, b, &sum) || __builtin_add_overflow(*total, sum, total))
    return false;
  return *total <= uint64_t(SIZE_MAX);
}

struct BlobWriter {
  uint8_t* p;
  uint64_t at;
  void bytes(const void* src, uint64_t n)
  {
    if (n) std::memcpy(p + at, src, n);
    at += n;
  }
  void u8(uint8_t v) { bytes(&v, 1); }
  void u16(uint16_t v) { bytes(&v, 2); }
  void i32(int32_t v) { bytes(&v, 4); }
  void u64(uint64_t v) { bytes(&v, 8); }
  void entry(uint64_t segment, const Candidate& c)
  {
    u64(segment);
    u8(c.tag);
    u8(c.transcendental);
    u16(0);
    i32(c.record->codeOffsets[0]);
    i32(c.record->codeOffsets[1]);
    bytes(c.record->name, 64);
    u64(c.record->codeLength);
    bytes(c.code, c.record->codeLength);
  }
};

// The forward compile mutex for the rest of a scope. A reinstatement, which
// may create the reverse table, lets its pending notice fire once the mutex
// is free again.
struct ForwardLock {
  const Tape* tape;
  bool notice;
  pthread_mutex_t* mutex;
  ForwardLock(const Tape* t, bool fireNotice)
      : tape(t), notice(fireNotice), mutex(forwardCompileMutex())
  {
    pthread_mutex_lock(mutex);
  }
  ~ForwardLock()
  {
    pthread_mutex_unlock(mutex);
    if (notice) fireCarriedStateNotice(tape);
  }
};

uint64_t readU64(const uint8_t* p)
{
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

uint64_t kernelBlobBodyHash(const void* bytes, uint64_t length)
{
  return fnvBytes(kFnvBasis, bytes, length);
}

uint64_t kernelBlobTapeHash(const Tape* t)
{
  uint64_t h = kFnvBasis;
  for (uint64_t i = 0; i < t->chunks.size; ++i) {
    const OpChunk* c = t->chunks[i];
    if (c && c->used) h = fnvBytes(h, c->data, c->used);
  }
  for (int b = 0; b < 16; ++b) h = fnvWord(h, t->nextSlot[b] ? t->nextSlot[b] - 1 : 0);
  h = fnvWord(h, t->constants.size);
  for (uint64_t i = 0; i < t->constants.size; ++i) h = fnvWord(h, t->constants[i]);
  h = fnvWord(h, t->outputs.size);
  for (uint64_t i = 0; i < t->outputs.size; ++i) h = fnvWord(h, t->outputs[i]);
  return h;
}

processor::KernelKind kernelKindOfBlob(uint32_t kindCode)
{
  switch (kindCode) {
    case BLOB_KIND_X64_F64: return 11;
    case BLOB_KIND_X64_SCALAR: return 20;
    case BLOB_KIND_X64_F32: return 12;
    default: return 0;
  }
}

KernelTag slotTagOfBlob(uint32_t kindCode)
{
  switch (kindCode) {
    case BLOB_KIND_X64_F64: return 1;
    case BLOB_KIND_X64_F32: return 19;
    default: return 0;
  }
}

int readKernelBlobEntry(StreamIn& in, bool reverse, uint64_t segmentCount, KernelBlobEntry& e)
{
  std::memset(&e, 0, sizeof e);
  uint16_t zero = 0;
  bool ok = in.u64(&e.segment) && in.take(&e.tag, 1) && in.take(&e.transcendental, 1) &&
            in.take(&zero, 2) && in.take(&e.codeOffsets[0], 4) && in.take(&e.codeOffsets[1], 4) &&
            in.take(e.name, 64) && in.u64(&e.codeLength);
  e.name[63] = 0;
  if (!ok || !in.has(e.codeLength)) return 0;
  e.code = in.p + in.at;
  in.at += e.codeLength;
  if (reverse) {
    if (!in.u64(&e.wordCount) || !in.fits(e.wordCount, 8)) return 0;
    e.words = in.p + in.at;
    in.at += 8 * e.wordCount;
  }
  return e.codeLength != 0 && e.segment < segmentCount &&
                 uint64_t(uint32_t(e.codeOffsets[0])) < e.codeLength &&
                 uint64_t(uint32_t(e.codeOffsets[1])) < e.codeLength && e.name[0] != 0
             ? 1
             : 0;
}

int kernelFromBlobEntry(const KernelBlobEntry& e, processor::KernelKind kind,
                        processor::CompiledKernel& r)
{
  r.destroy();
  r.kind = kind;
  r.isCpp = 0;
  std::memcpy(r.name, e.name, 64);
  r.code = static_cast<uint8_t*>(memAlloc(size_t(e.codeLength)));
  if (!r.code) {
    abortRecording();
    return 0;
  }
  std::memcpy(r.code, e.code, size_t(e.codeLength));
  r.codeLength = e.codeLength;
  r.codeOffsets[0] = e.codeOffsets[0];
  r.codeOffsets[1] = e.codeOffsets[1];
  return 1;
}

int32_t extractKernelBlobs(const Tape* t, KernelBlob** blob, uint64_t* size, uint32_t* kindCode)
{
  if (blob) *blob = nullptr;
  if (size) *size = 0;
  if (!kindCode) return BLOB_BAD_ARGS;
  *kindCode = 0;
  if (!t || !blob || !size) return BLOB_BAD_ARGS;

  ForwardLock lock(t, false);
  const uint64_t segments = segmentCountOf(t);
  bool has[3] = {false, false, false};
  const processor::KernelKind kinds[3] = {11, 20, 12};
  for (uint64_t s = 0; s < segments; ++s)
    for (int k = 0; k < 3; ++k)
      if (!has[k])
        has[k] = forwardCandidate(t, s, kinds[k], nullptr) ||
                 reverseCandidate(t, s, kinds[k], nullptr);
  const int chosen = has[0] ? 0 : has[1] ? 1 : has[2] ? 2 : 0;
  const processor::KernelKind kind = kinds[chosen];
  const uint32_t code = chosen == 0 ? BLOB_KIND_X64_F64
                        : chosen == 1 ? BLOB_KIND_X64_SCALAR
                                      : BLOB_KIND_X64_F32;

  uint64_t forward = 0, reverse = 0, total = kKernelBlobHeaderBytes;
  Candidate c;
  for (uint64_t s = 0; s < segments; ++s) {
    if (forwardCandidate(t, s, kind, &c)) {
      ++forward;
      if (!addSize(&total, kForwardBlobEntryBytes, c.record->codeLength)) return BLOB_RESOURCE;
    }
    if (reverseCandidate(t, s, kind, &c)) {
      ++reverse;
      if (c.wordCount > (UINT64_MAX - kReverseBlobEntryBytes) / 8 ||
          !addSize(&total, kReverseBlobEntryBytes + 8 * c.wordCount, c.record->codeLength))
        return BLOB_RESOURCE;
    }
  }
  if (forward + reverse == 0) return BLOB_NOTHING;

  uint8_t* p = static_cast<uint8_t*>(memAlloc(size_t(total)));
  if (!p) {
    abortRecording();
    return BLOB_RESOURCE;
  }
  KernelBlob head;
  std::memset(&head, 0, sizeof head);
  head.magic = kKernelBlobMagic;
  head.version = kKernelBlobVersion;
  head.kindCode = code;
  head.irVersion = uint32_t(CVORXNG_Ctl_IRVersion());
  head.segmentCount = segments;
  head.forwardCount = forward;
  head.reverseCount = reverse;
  head.tapeHash = kernelBlobTapeHash(t);
  head.fingerprintKind = 1;
  head.buildFingerprint = transcConstTableFingerprint();

  BlobWriter w{p, kKernelBlobHeaderBytes};
  for (uint64_t s = 0; s < segments; ++s)
    if (forwardCandidate(t, s, kind, &c)) w.entry(s, c);
  for (uint64_t s = 0; s < segments; ++s)
    if (reverseCandidate(t, s, kind, &c)) {
      w.entry(s, c);
      w.u64(c.wordCount);
      w.bytes(c.words, 8 * c.wordCount);
    }
  head.bodyHash = kernelBlobBodyHash(p + kKernelBlobHeaderBytes, total - kKernelBlobHeaderBytes);
  std::memcpy(p, &head, sizeof head);

  *blob = reinterpret_cast<KernelBlob*>(p);
  *size = total;
  *kindCode = code;
  return BLOB_OK;
}

int32_t reinstateKernelBlobs(Tape* t, const void* blob, uint64_t size, uint32_t kindCode)
{
  if (!t || !blob || size < kKernelBlobHeaderBytes) return BLOB_BAD_ARGS;
  const uint8_t* bytes = static_cast<const uint8_t*>(blob);
  KernelBlob head;
  std::memcpy(&head, bytes, sizeof head);
  if (head.magic != kKernelBlobMagic || head.version != kKernelBlobVersion ||
      head.kindCode != kindCode)
    return BLOB_MALFORMED;
  const processor::KernelKind kind = kernelKindOfBlob(kindCode);
  if (!kind) return BLOB_UNSUPPORTED;
  if (!hostRunsX64Jit()) return BLOB_UNSUPPORTED;
  if (head.irVersion != uint32_t(CVORXNG_Ctl_IRVersion())) return BLOB_MALFORMED;
  if (head.fingerprintKind != 1) return BLOB_BUILD_MISMATCH;
  if (head.buildFingerprint != transcConstTableFingerprint()) return BLOB_BUILD_MISMATCH;
  if (head.bodyHash !=
      kernelBlobBodyHash(bytes + kKernelBlobHeaderBytes, size - kKernelBlobHeaderBytes))
    return BLOB_MALFORMED;
  const uint64_t segments = segmentCountOf(t);
  if (head.segmentCount != segments || head.tapeHash != kernelBlobTapeHash(t))
    return BLOB_TAPE_MISMATCH;
  if (head.forwardCount == 0 && head.reverseCount == 0) return BLOB_MALFORMED;

  ForwardLock lock(t, true);
  const KernelTag expected = slotTagOfBlob(kindCode);
  StreamIn in{bytes, size, kKernelBlobHeaderBytes};
  KernelBlobEntry e;
  bool allEmpty = true;
  for (int pass = 0; pass < 2; ++pass) {
    const bool reverse = pass == 1;
    const uint64_t n = reverse ? head.reverseCount : head.forwardCount;
    for (uint64_t i = 0; i < n; ++i) {
      if (!readKernelBlobEntry(in, reverse, segments, e) || e.tag != expected)
        return BLOB_MALFORMED;
      if (!(reverse ? reverseSlotEmpty(t, e.segment) : forwardSlotEmpty(t, e.segment)))
        allEmpty = false;
    }
  }
  if (!in.done()) return BLOB_MALFORMED;
  if (kindCode == BLOB_KIND_X64_F32 && allEmpty) {
    if (!ensureF32Shadows(t)) return BLOB_RESOURCE;
  } else if (!allEmpty) {
    return BLOB_SLOT_FILLED;
  }
  if (head.reverseCount && !ensureReverseKernelTable(t)) return BLOB_TAPE_MISMATCH;

  in.at = kKernelBlobHeaderBytes;
  for (uint64_t i = 0; i < head.forwardCount; ++i) {
    readKernelBlobEntry(in, false, segments, e);
    processor::CompiledKernel record;
    int ok = kernelFromBlobEntry(e, kind, record) && processor::install(record) &&
             putForwardKernel(t, e.segment, record, e.tag, e.transcendental);
    record.destroy();
    if (!ok) return BLOB_RESOURCE;
  }
  for (uint64_t i = 0; i < head.reverseCount; ++i) {
    readKernelBlobEntry(in, true, segments, e);
    uint64_t* words = static_cast<uint64_t*>(memAlloc(size_t(8 * (e.wordCount ? e.wordCount : 1))));
    if (!words) {
      abortRecording();
      return BLOB_RESOURCE;
    }
    for (uint64_t k = 0; k < e.wordCount; ++k) words[k] = readU64(e.words + 8 * k);
    processor::CompiledKernel record;
    int ok = kernelFromBlobEntry(e, kind, record) && processor::install(record) &&
             putReverseKernel(t, e.segment, record, e.tag, e.transcendental, words, e.wordCount);
    memFree(words);
    record.destroy();
    if (!ok) return BLOB_RESOURCE;
  }
  return BLOB_OK;
}

namespace {
int loadBlobsCache = -1;
}

int loadKernelBlobsEnabled()
{
  int v = __atomic_load_n(&loadBlobsCache, __ATOMIC_RELAXED);
  if (v >= 0) return v;
  const char* s = std::getenv("VORXNG_LOAD_KERNEL_BLOBS");
  v = (s && s[0] == '1' && s[1] == 0) ? 1 : 0;
  __atomic_store_n(&loadBlobsCache, v, __ATOMIC_RELAXED);
  return v;
}

int32_t streamExtractBlobs(const void* tape, void** blob, uint64_t* length, uint32_t* kindCode)
{
  KernelBlob* b = nullptr;
  int32_t rc = extractKernelBlobs(static_cast<const Tape*>(tape), &b, length, kindCode);
  if (blob) *blob = b;
  return rc;
}

int32_t streamReinstateBlobs(void* tape, const void* blob, uint64_t length, uint32_t kindCode)
{
  if (!loadKernelBlobsEnabled()) return BLOB_NOTHING;
  return reinstateKernelBlobs(static_cast<Tape*>(tape), blob, length, kindCode);
}

void streamReleaseBlob(void* blob) { memFree(blob); }

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API int32_t CVORXNG_Ctl_TapeExtractBlobs(const CVORXNG_Tape* tape, CVORXNG_KernelBlob** blob,
                                                 uint64_t* size, uint32_t* kindCode)
{
  return extractKernelBlobs(tape ? fromHandle(tape) : nullptr,
                            reinterpret_cast<KernelBlob**>(blob), size, kindCode);
}

CVORXNG_API int32_t CVORXNG_Ctl_TapeReinstateBlobs(CVORXNG_Tape* tape, const void* blob,
                                                   uint64_t size, uint32_t kindCode)
{
  return reinstateKernelBlobs(tape ? fromHandle(tape) : nullptr, blob, size, kindCode);
}

}  // extern "C"
