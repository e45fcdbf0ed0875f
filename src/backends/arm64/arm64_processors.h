// The two arm64 processors over the shared emitters: BinArm64F64 writes
// machine code (kinds 13 NEON f64, 14 NEON f32, 21 scalar f64) and splits
// long kernels into chunks; Arm64AsmProcessor writes the same instructions
// as GNU assembler text (kinds 7 f64 and 8 f32).
//
// A kernel (and every chunk) is one function void(void* const* v,
// void* const* d) with the AAPCS64 convention: the frame, the body, the
// frame's restore and ret; no data, no branches, no calls.
#pragma once
#include <cstdint>

#include "backends/arm64/arm64_emitters.h"
#include "compile/kernel_record.h"

namespace vorxNG {
namespace processor {

struct Arm64ChunkRecord {
  uint8_t* code;
  uint64_t length;
};

class BinArm64F64 : public Arm64Emitters {
 public:
  explicit BinArm64F64(uint8_t kind);
  ~BinArm64F64();

  char name[64];
  char savedName[64];
  uint8_t kind;
  uint64_t chunkBudget;
  uint64_t chunkStart;  // where the current chunk's body starts in the code
  Arm64ChunkRecord* chunks;
  uint64_t chunkCountUsed;
  uint64_t chunkCapacity;

  // 0: no chunking; other budgets below 16,384 bytes become 16,384.
  void setChunkBytes(uint64_t n);
  bool chunkFull();
  void closeChunk();
  uint64_t chunkCount() const { return chunkCountUsed ? chunkCountUsed : 1; }

  void beginKernel(const char* kernelName, unsigned values = 0, unsigned masks = 0, unsigned third = 0);
  void endKernel();
  CompiledKernel takeKernel();
  CompiledKernel takeChunk(uint64_t i);

 private:
  void moveChunkOut();
};

class Arm64AsmProcessor : public Arm64Emitters {
 public:
  explicit Arm64AsmProcessor(uint8_t kind);
  ~Arm64AsmProcessor();

  TextBuffer spareText;  // the text when the heap has none
  char name[64];
  uint8_t kind;

  void beginKernel(const char* kernelName, unsigned values = 0, unsigned masks = 0, unsigned third = 0);
  void endKernel();
  CompiledKernel takeKernel();
};

// Register files of the forward template: values v16-v31, bools v1-v13.
struct Arm64RegFiles {
  static constexpr int valueFirst = 16, valueCount = 16, maskFirst = 1, maskCount = 13;
};

}  // namespace processor
}  // namespace vorxNG
