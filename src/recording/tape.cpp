// Construction, destruction and move of the tape.
#include "recording/tape.h"

#include <new>
#include <utility>

#include "blocks/block_tree.h"
#include "compile/kernel_tables.h"
#include "recording/source_locations.h"
#include "recording/tape_tables.h"
#include "recording/unit_flag.h"
#include "replay/replay_program.h"

VORXNG_UNIT_FLAG_OF(Tape)

namespace vorxNG {

namespace {
uint64_t tapeGenerationCounter = 0;
}  // namespace

const char* const kBankNames[16] = {"c", "r", "d",  "rd", "C", "R",  "D", "RD",
                                    "b", "br", "i", "ir", "B", "BR", "I", "IR"};

Tape::Tape(uint64_t bytes, uint64_t firstBytes) { openTables(bytes, firstBytes); }

void Tape::openTables(uint64_t bytes, uint64_t firstBytes)
{
  chunkBytes = bytes;
  const uint64_t first = firstBytes ? sizedChunkCapacity(firstBytes, bytes) : bytes;
  chunkLimit = 0;
  generation = __atomic_add_fetch(&tapeGenerationCounter, 1, __ATOMIC_RELAXED);
  OpChunk* chunk = static_cast<OpChunk*>(memCalloc(1, sizeof(OpChunk)));
  if (!chunk) {
    abortRecording();
  } else {
    chunks.push(chunk);
    if (chunks.size == 0) {
      memFree(chunk);
      chunk = nullptr;
    } else {
      chunk->data = static_cast<uint8_t*>(memAllocLarge(first));
      if (!chunk->data) {
        chunk->failed = 1;
        abortRecording();
      } else {
        chunk->capacity = first;
        currentChunk = chunk;
        chunkLimit = first < firstChunkLimit() ? first : firstChunkLimit();
        syncQuickEnd();
      }
    }
  }
  uint64_t zero = 0;
  chunkStarts.push(zero);
  constants.push(zero);
  for (int k = 0; k < 16; ++k) {
    nextSlot[k] = 1;
    slotFloor[k] = 1;
  }
}

Tape* Tape::createEmpty()
{
  void* mem = memAlloc(sizeof(Tape));
  if (!mem) {
    abortRecording();
    return nullptr;
  }
  return new (mem) Tape(kDefaultChunkBytes);
}

// Every field moves with TapeFields; the source then lets go of what it owns
// through raw pointers (exactly what ~Tape frees besides the arrays), so that
// its destructor frees nothing the new tape holds.
Tape::Tape(Tape&& o) noexcept : TapeFields(std::move(static_cast<TapeFields&>(o)))
{
  o.forwardKernels = nullptr;
  __atomic_store_n(&o.reverseKernels, nullptr, __ATOMIC_RELEASE);
  o.segStateTable = nullptr;
  o.planeTable = nullptr;
  o.replayProgram = nullptr;
  o.locationTable = nullptr;
  o.currentChunk = nullptr;
  o.quickEnd = 0;
}

// The arrays release themselves (members are destroyed in reverse order);
// what is owned through raw pointers is released here, in the same order.
Tape::~Tape()
{
  for (uint64_t i = 0; i < materialised.size; ++i) memFree(materialised[i]);
  LocationTable::destroy(locationTable);
  for (uint64_t i = 0; i < chunks.size; ++i) {
    if (!chunks[i]) continue;
    // Kept by the thread for the exact copies of its next sealings (and its
    // next chunks): a tape per call would otherwise give its copies back to
    // the heap, which trims them and faults them in again at the next seal.
    memFreeLarge(chunks[i]->data, chunks[i]->capacity, chunks[i]->used);
    memFree(chunks[i]);
  }
  destroyReplayProgram(replayProgram);
  PlaneTable::destroy(static_cast<PlaneTable*>(planeTable));
  SegStateTable::destroy(static_cast<SegStateTable*>(segStateTable));
  freeReverseKernelTable(__atomic_load_n(&reverseKernels, __ATOMIC_ACQUIRE));
  freeForwardKernelTable(forwardKernels);
  for (uint64_t i = 0; i < blocks.size; ++i) destroyBlockNode(blocks[i]);
}

void Tape::dropRecordingTables()
{
  poolIndex.release();
  poolIndexMask = 0;
  poolIndexCount = 0;
  poolIndexHint = 0;
  constCacheRows = nullptr;
  slotCapacityHint = nullptr;
  chunkHints = nullptr;
  for (int k = 0; k < 16; ++k) captured[k].release();
}

}  // namespace vorxNG
