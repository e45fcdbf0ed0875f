#include "blocks/block_tree.h"

#include "recording/mem.h"
#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

void sequentialDestroy(BlockNode*) {}
void sequentialDestroyAndFree(BlockNode* node)
{
  sequentialDestroy(node);
  memFree(node);
}
int sequentialIsSequential(const BlockNode*) { return 1; }

const BlockOps kSequentialOps = {sequentialDestroy, sequentialDestroyAndFree,
                                 sequentialIsSequential, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr};

}  // namespace

void cbOpenRoot(Tape* tape)
{
  if (tape->blocks.size) return;
  BlockNode* root = static_cast<BlockNode*>(memCalloc(1, sizeof(BlockNode)));
  if (!root) {
    abortRecording();
    return;
  }
  *root = BlockNode{&kSequentialOps, "top", 255, -1, 0, 0};
  tape->blocks.push(root);
  if (tape->blocks.size == 0) {
    memFree(root);
    return;
  }
  tape->openBlocks.size = 0;
  tape->openBlocks.push(0);
}

void cbSealRoot(Tape* tape)
{
  if (!tape->blocks.size || tape->openBlocks.size > 1) return;
  tape->blocks[0]->end = tape->checkPoints.size + 1;
  tape->openBlocks.size = 0;
}

}  // namespace vorxNG
