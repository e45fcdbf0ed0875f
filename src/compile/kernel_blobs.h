// Kernel blobs: the machine code of a tape's installed x86-64 JIT kernels,
// forward and reverse, in one little-endian byte block tied to the tape (its
// segment count and a hash of its ops, banks, constants and outputs), to the
// build (IR version and the constant-table fingerprint) and to the host.
//
// Layout: a 72-byte header (KernelBlob), then the forward entries, then the
// reverse entries, each entry at the byte after the previous one:
//   u64 segment, u8 slot tag, u8 transcendental flag, u16 0,
//   i32 code offset 0, i32 code offset 1, 64 name bytes, u64 code length C,
//   C bytes of code; a reverse entry goes on with u64 n and n pre-zero words.
#pragma once
#include <cstdint>

#include "compile/kernel_record.h"
#include "compile/kernel_tables.h"
#include "persist/stream_in.h"

namespace vorxNG {

class Tape;

constexpr uint32_t kKernelBlobMagic = 0x4C42474E;  // "NGBL"
constexpr uint32_t kKernelBlobVersion = 3;
constexpr uint64_t kKernelBlobHeaderBytes = 72;
constexpr uint64_t kForwardBlobEntryBytes = 92;   // before the code
constexpr uint64_t kReverseBlobEntryBytes = 100;  // before the code and the words

enum KernelBlobKind : uint32_t {
  BLOB_KIND_X64_F64 = 0x10001,     // kernel kind 11, slot tag 1
  BLOB_KIND_X64_SCALAR = 0x10002,  // kernel kind 20, slot tag 0
  BLOB_KIND_X64_F32 = 0x10003,     // kernel kind 12, slot tag 19
};

enum KernelBlobResult : int32_t {
  BLOB_OK = 0,
  BLOB_NOTHING = 1,
  BLOB_BAD_ARGS = 2,
  BLOB_UNSUPPORTED = 3,
  BLOB_MALFORMED = 4,
  BLOB_TAPE_MISMATCH = 5,
  BLOB_SLOT_FILLED = 6,
  BLOB_RESOURCE = 7,
  BLOB_BUILD_MISMATCH = 8,
};

struct KernelBlob {
  uint32_t magic;
  uint32_t version;
  uint32_t kindCode;
  uint32_t irVersion;
  uint64_t segmentCount;
  uint64_t forwardCount;
  uint64_t reverseCount;
  uint64_t tapeHash;
  uint64_t bodyHash;
  uint32_t fingerprintKind;
  uint32_t zero;
  uint64_t buildFingerprint;
};
static_assert(sizeof(KernelBlob) == kKernelBlobHeaderBytes, "blob header is 72 bytes");

// One entry as read from a blob: code and words point into the blob.
struct KernelBlobEntry {
  uint64_t segment;
  KernelTag tag;
  uint8_t transcendental;
  int32_t codeOffsets[2];
  char name[64];  // last byte forced to 0
  const uint8_t* code;
  uint64_t codeLength;
  const uint8_t* words;  // reverse entries: n little-endian u64, unaligned
  uint64_t wordCount;
};

// FNV-1a 64 of a byte range: the body hash of a blob.
uint64_t kernelBlobBodyHash(const void* bytes, uint64_t length);
// FNV-1a 64 over the used bytes of every op chunk, the slot count of every
// bank, the constant pool and the outputs.
uint64_t kernelBlobTapeHash(const Tape* tape);
// Kernel kind and slot tag of a kind code; 0 for a code outside the three.
processor::KernelKind kernelKindOfBlob(uint32_t kindCode);
KernelTag slotTagOfBlob(uint32_t kindCode);
// 1 when the next entry was read whole and is valid for a tape of
// segmentCount segments; 0 otherwise (the cursor is then not to be used).
int readKernelBlobEntry(StreamIn& cursor, bool reverse, uint64_t segmentCount,
                        KernelBlobEntry& entry);
// An uninstalled record of the entry's kernel with its own copy of the code;
// 0 when the copy cannot be allocated.
int kernelFromBlobEntry(const KernelBlobEntry& entry, processor::KernelKind kind,
                        processor::CompiledKernel& record);

int32_t extractKernelBlobs(const Tape* tape, KernelBlob** blob, uint64_t* size,
                           uint32_t* kindCode);
int32_t reinstateKernelBlobs(Tape* tape, const void* blob, uint64_t size, uint32_t kindCode);

// 1 when VORXNG_LOAD_KERNEL_BLOBS is exactly "1"; read once. Only then does a
// tape loaded from a byte stream install the kernels of its blob section.
int loadKernelBlobsEnabled();

// The stream's section-12 hooks: extraction for a mode-1 save, the release
// of the extracted blob, and the gated reinstatement of a load.
int32_t streamExtractBlobs(const void* tape, void** blob, uint64_t* length, uint32_t* kindCode);
int32_t streamReinstateBlobs(void* tape, const void* blob, uint64_t length, uint32_t kindCode);
void streamReleaseBlob(void* blob);


}  // namespace vorxNG
