// Construction, destruction and move of the tape.
#include "recording/tape.h"

#include <new>
#include <utility>

#include "blocks/block_tree.h"
#include "compile/kernel_tables.h"
#include "recording/source_locations.h"
#include "recording/tape_tables.h"
#include "recording/unit_flag.h"

namespace vorxNG {

namespace {
uint64_t tapeGenerationCounter = 0;
unsigned char tapeUnitFlag;
void exitTapeUnitFlag() { CVORXNG_Ctl_UnregisterRecordingFlag(&tapeUnitFlag); }
struct InitTapeUnitFlag {
  InitTapeUnitFlag()
  {
    CVORXNG_Ctl_RegisterRecordingFlag(&tapeUnitFlag);
    std::atexit(exitTapeUnitFlag);
  }
} initTapeUnitFlag;
}  // namespace

const char* const kBankNames[16] = {"c", "r", "d",  "rd", "C", "R",  "D", "RD",
                                    "b", "br", "i", "ir", "B", "BR", "I", "IR"};

Tape::Tape(uint64_t bytes)
{
  chunkBytes = bytes;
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
      chunk->data = static_cast<uint8_t*>(memAllocLarge(chunkBytes));
      if (!chunk->data) {
        chunk->failed = 1;
        abortRecording();
      } else {
        chunk->capacity = chunkBytes;
        currentChunk = chunk;
        chunkLimit = chunkBytes;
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

#define VORXNG_TAKE(field) field = std::move(o.field)
#define VORXNG_TAKE16(field) \
  for (int k = 0; k < 16; ++k) field[k] = std::move(o.field[k])
#define VORXNG_TAKE_PTR(field) \
  field = o.field;             \
  o.field = nullptr

Tape::Tape(Tape&& o) noexcept
{
  VORXNG_TAKE(blocks);
  VORXNG_TAKE(openBlocks);
  allOkCheck = o.allOkCheck;
  VORXNG_TAKE(checkStream);
  VORXNG_TAKE(checkStrings);
  VORXNG_TAKE(contextStream);
  allBlocksOk = o.allBlocksOk;
  checkCount = o.checkCount;

  generation = o.generation;
  VORXNG_TAKE_PTR(forwardKernels);
  reverseKernels = __atomic_exchange_n(&o.reverseKernels, nullptr, __ATOMIC_ACQ_REL);
  VORXNG_TAKE_PTR(segStateTable);
  VORXNG_TAKE_PTR(planeTable);

  VORXNG_TAKE(constants);
  usesTranscendental = o.usesTranscendental;
  usesDivide = o.usesDivide;
  VORXNG_TAKE(recordedValues);
  VORXNG_TAKE(outputs);
  VORXNG_TAKE(passiveWarnings);
  VORXNG_TAKE(passiveWarningText);
  VORXNG_TAKE(switches);
  VORXNG_TAKE16(slotFlags);
  VORXNG_TAKE(diffTaps);
  VORXNG_TAKE(constArrays);
  VORXNG_TAKE(arrayIndex);
  VORXNG_TAKE(arrayHashes);
  arrayIndexMask = o.arrayIndexMask;
  arrayIndexCount = o.arrayIndexCount;
  VORXNG_TAKE(poolIndex);
  poolIndexMask = o.poolIndexMask;
  poolIndexCount = o.poolIndexCount;

  currentChunk = o.currentChunk;
  chunkBytes = o.chunkBytes;
  chunkLimit = o.chunkLimit;
  newChunkPending = o.newChunkPending;
  VORXNG_TAKE(chunks);
  VORXNG_TAKE(chunkStarts);

  VORXNG_TAKE16(slotInfo);
  VORXNG_TAKE16(freeSlots);
  recycleSlots = o.recycleSlots;
  sourceTracing = o.sourceTracing;
  traceInputsAsRandom = o.traceInputsAsRandom;
  switchRows = o.switchRows;
  for (int k = 0; k < 16; ++k) {
    nextSlot[k] = o.nextSlot[k];
    slotFloor[k] = o.slotFloor[k];
  }

  VORXNG_TAKE(checkPoints);
  rebuilt = o.rebuilt;
  VORXNG_TAKE(destroyedCarried);
  VORXNG_TAKE16(frozen);
  VORXNG_TAKE16(captured);
  posAtLastCheckPoint = o.posAtLastCheckPoint;

  VORXNG_TAKE(printMarks);
  for (int i = 0; i < 8; ++i) {
    constCacheBits[i] = o.constCacheBits[i];
    constCacheIndex[i] = o.constCacheIndex[i];
  }
  opBytes = o.opBytes;
  VORXNG_TAKE(callSiteWords);
  VORXNG_TAKE(entrySources);
  VORXNG_TAKE16(declSite);
  VORXNG_TAKE16(declValue);
  VORXNG_TAKE(locationRows);
  VORXNG_TAKE(locationStrings);
  VORXNG_TAKE_PTR(locationTable);
  VORXNG_TAKE(entrySites);
  VORXNG_TAKE(materialised);
  materialisedCount = o.materialisedCount;
  materialisedBase = o.materialisedBase;
}

#undef VORXNG_TAKE
#undef VORXNG_TAKE16
#undef VORXNG_TAKE_PTR

// The arrays release themselves (members are destroyed in reverse order);
// what is owned through raw pointers is released here, in the same order.
Tape::~Tape()
{
  for (uint64_t i = 0; i < materialised.size; ++i) memFree(materialised[i]);
  LocationTable::destroy(locationTable);
  for (uint64_t i = 0; i < chunks.size; ++i) {
    if (!chunks[i]) continue;
    memFree(chunks[i]->data);
    memFree(chunks[i]);
  }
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
  for (int k = 0; k < 16; ++k) captured[k].release();
}

}  // namespace vorxNG
