#include "backends/arm64/arm64_processors.h"

#include <cstdio>
#include <cstring>

#include "compile/processor_interface.h"
#include "recording/mem.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

BinArm64F64::BinArm64F64(uint8_t k)
    : Arm64Emitters(k, nullptr),
      kind(k),
      chunkBudget(0),
      chunkStart(0),
      chunks(nullptr),
      chunkCountUsed(0),
      chunkCapacity(0)
{
  name[0] = savedName[0] = 0;
  if (k != 13 && k != 14 && k != 21) unsupported = 1;
}

BinArm64F64::~BinArm64F64()
{
  for (uint64_t i = 0; i < chunkCountUsed; ++i) memFree(chunks[i].code);
  memFree(chunks);
}

void BinArm64F64::setChunkBytes(uint64_t n) { chunkBudget = n == 0 ? 0 : n < 16384 ? 16384 : n; }

// Room is kept for the register write-back and the epilogue.
bool BinArm64F64::chunkFull()
{
  if (!chunkBudget || unsupported) return false;
  const uint64_t body = code.length - chunkStart;
  return body != 0 && chunkBudget < body + 2560;
}

void BinArm64F64::beginKernel(const char* kernelName, unsigned, unsigned, unsigned)
{
  std::snprintf(name, sizeof name, "%s", kernelName ? kernelName : "");
  std::memcpy(savedName, name, sizeof name);
  bankRegs.reset();
  emitPrologue();
  chunkStart = code.length;
}

void BinArm64F64::moveChunkOut()
{
  emitEpilogue();
  if (code.failed) unsupported = 1;
  if (chunkCountUsed == chunkCapacity) {
    const uint64_t c = chunkCapacity ? 2 * chunkCapacity : 8;
    auto* grown = static_cast<Arm64ChunkRecord*>(memRealloc(chunks, size_t(c) * sizeof(Arm64ChunkRecord)));
    if (!grown) {
      abortRecording();
      unsupported = 1;
      return;
    }
    chunks = grown;
    chunkCapacity = c;
  }
  Arm64ChunkRecord& r = chunks[chunkCountUsed++];
  r.code = code.take(&r.length);
  bankRegs.reset();
}

// The chunk ends like a kernel; the next one starts with its own frame.
void BinArm64F64::closeChunk()
{
  moveChunkOut();
  emitPrologue();
  chunkStart = code.length;
}

void BinArm64F64::endKernel()
{
  if (chunkCountUsed) moveChunkOut();
  else emitEpilogue();
  if (code.failed) unsupported = 1;
}

CompiledKernel BinArm64F64::takeKernel()
{
  CompiledKernel k;
  k.kind = KernelKind(kind);
  std::snprintf(k.name, sizeof k.name, "%s", name);
  if (chunkCountUsed) {
    k.code = chunks[0].code;
    k.codeLength = chunks[0].length;
    chunks[0].code = nullptr;
  } else {
    k.code = code.take(&k.codeLength);
  }
  name[0] = 0;
  return k;
}

CompiledKernel BinArm64F64::takeChunk(uint64_t i)
{
  CompiledKernel k;
  k.kind = KernelKind(kind);
  chunkName(k.name, sizeof k.name, savedName, i);
  if (i + 1 < chunkCountUsed) {
    k.code = chunks[i + 1].code;
    k.codeLength = chunks[i + 1].length;
    chunks[i + 1].code = nullptr;
  }
  return k;
}

Arm64AsmProcessor::Arm64AsmProcessor(uint8_t k) : Arm64Emitters(k, nullptr), kind(k)
{
  text = newTextBuffer(&spareText);
  name[0] = 0;
  if (k != 7 && k != 8) unsupported = 1;
}

Arm64AsmProcessor::~Arm64AsmProcessor() { deleteTextBuffer(text, &spareText); }

void Arm64AsmProcessor::beginKernel(const char* kernelName, unsigned, unsigned, unsigned)
{
  std::snprintf(name, sizeof name, "%s", kernelName ? kernelName : "");
  bankRegs.reset();
  text->appendf("    .text\n    .p2align 2\n    .globl %s\n    .type  %s, %%function\n%s:\n"
                "    // kernel body (x0 = v_banks, x1 = d_banks)\n",
                name, name, name);
  emitPrologue();
}

void Arm64AsmProcessor::endKernel()
{
  emitEpilogue();
  text->appendf("    .size %s, .-%s\n    .section .note.GNU-stack,\"\",%%progbits\n", name, name);
}

CompiledKernel Arm64AsmProcessor::takeKernel()
{
  CompiledKernel k;
  k.kind = KernelKind(kind);
  std::snprintf(k.name, sizeof k.name, "%s", name);
  size_t length = 0;
  k.source = text->take(&length);
  k.sourceLength = length;
  name[0] = 0;
  return k;
}

}  // namespace processor
}  // namespace vorxNG
