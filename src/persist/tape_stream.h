// The tape byte stream: a 32-byte header and tagged sections, little-endian.
#pragma once
#include <cstdint>

#include "recording/tape.h"

namespace vorxNG {

constexpr uint32_t kStreamMagic = 0x53474E56;  // "VNGS"
constexpr uint32_t kStreamFormat = 6;
constexpr uint32_t kStreamIrVersion = 20;

struct TapeStreamHeader {
  uint32_t magic;
  uint32_t format;
  uint32_t irVersion;
  uint32_t mode;
  uint64_t totalLength;
  uint64_t reserved;
};
static_assert(sizeof(TapeStreamHeader) == 32, "stream header is 32 bytes");

struct TapeStreamSection {
  uint32_t id;
  uint32_t reserved;
  uint64_t length;
};
static_assert(sizeof(TapeStreamSection) == 16, "section frame is 16 bytes");

enum TapeSectionId : uint32_t {
  SEC_OPS = 1,
  SEC_CONSTANTS = 2,
  SEC_SLOTS = 3,
  SEC_SLOT_FLAGS = 4,
  SEC_OUTPUTS = 5,
  SEC_RECORD_VALUES = 6,
  SEC_FROZEN = 7,
  SEC_CONST_ARRAYS = 8,
  SEC_CHECKPOINTS = 9,
  SEC_DESTROYED = 10,
  SEC_BLOCKS = 11,
  SEC_KERNEL_BLOBS = 12,
  SEC_PASSIVE_WARNINGS = 13,
  SEC_ERROR_CHECKS = 14,
  SEC_RESERVED_15 = 15,
  SEC_DECL_SITES = 16,
  SEC_DECL_VALUES = 17,
  SEC_ENTRY_SITES = 18,
  SEC_LOCATIONS = 19,
  SEC_SWITCHES = 20,
};

// The writer's state for one pass; data null while only counting.
struct StreamCursor {
  uint8_t* data;
  uint64_t capacity;
  uint64_t position;
};

// The kernel-blob hooks of the stream; null until kernel blobs are built in.
// extract: 0 on success with a blob the caller releases with release.
struct StreamBlobHooks {
  int32_t (*extract)(const void* tape, void** blob, uint64_t* length, uint32_t* kindCode);
  int32_t (*reinstate)(void* tape, const void* blob, uint64_t length, uint32_t kindCode);
  void (*release)(void* blob);
};
extern StreamBlobHooks streamBlobHooks;

void writeTapeStream(const Tape* tape, uint32_t mode, StreamCursor* cursor, uint64_t totalLength,
                     const void* blob, uint64_t blobLength, uint32_t blobKind);
uint64_t tapeSaveBytes(const Tape* tape, int mode, void* buffer, uint64_t capacity);
// 1 when the stream was read into the empty tape, 0 when it is refused.
int readTapeStream(Tape* tape, const uint8_t* data, uint64_t size);

}  // namespace vorxNG
