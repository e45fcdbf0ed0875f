#include "blocks/block_tree.h"

#include <cstring>

#include "blocks/block_replay.h"
#include "blocks/client_block.h"
#include "blocks/error_checks.h"
#include "recording/mem.h"
#include "recording/recorder.h"
#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

// ---------------------------------------------------------------------------
// The sequential block and the shared pieces of every kind's table
// ---------------------------------------------------------------------------

ComputeBlockNode* cbBaseDestroy(ComputeBlockNode* node)
{
  memFree(node->name);
  node->name = nullptr;
  node->children.release();
  return node;
}

void cbBaseDescribeState(ComputeBlockNode*, const CVORXNG_CBSelfFrame*, void*, void*,
                         CVORXNG_CBRowFn)
{
}
NewtonCoreNode* cbNotNewton(ComputeBlockNode*) { return nullptr; }
BrentCoreNode* cbNotBrent(ComputeBlockNode*) { return nullptr; }
LMCoreNode* cbNotLM(ComputeBlockNode*) { return nullptr; }
CVORXNG_CBClientVTable* cbNoClientVTable(ComputeBlockNode*) { return nullptr; }
ClientComputeBlockNode* cbNotClient(ComputeBlockNode*) { return nullptr; }

namespace {

void sequentialDestroyAndFree(ComputeBlockNode* node)
{
  cbBaseDestroy(node);
  node->~ComputeBlockNode();
  memFree(node);
}
int sequentialIsSequential(const ComputeBlockNode*) { return 1; }
CBRunState sequentialForward(ComputeBlockNode* node, const CBRunContext* ctx)
{
  cbForwardBody(node, ctx);
  return CBRunState{nullptr, nullptr, nullptr};
}
void sequentialReverse(ComputeBlockNode* node, const CBRunContext* ctx, void*)
{
  cbReverseBody(node, ctx, 0);
}

char* copyName(const char* name)
{
  if (!name) return nullptr;
  size_t n = std::strlen(name);
  char* copy = static_cast<char*>(memAlloc(n + 1));
  if (!copy) {
    abortRecording();
    return nullptr;
  }
  std::memcpy(copy, name, n + 1);
  return copy;
}

}  // namespace

const ComputeBlockOps kSequentialBlockOps = {
    cbBaseDestroy,     sequentialDestroyAndFree, sequentialIsSequential, sequentialForward,
    sequentialReverse, cbBaseDescribeState,      cbNotNewton,            cbNotBrent,
    cbNotLM,           cbNoClientVTable,         cbNotClient};

// ---------------------------------------------------------------------------
// Building the tree
// ---------------------------------------------------------------------------

void cbOpenRoot(Tape* tape)
{
  if (tape->blocks.size) return;
  ComputeBlockNode* root = cbAllocNode<ComputeBlockNode>();
  if (!root) return;
  root->ops = &kSequentialBlockOps;
  root->name = copyName("top");
  root->supportedKinds = 255;
  root->index = 0;
  root->parent = -1;
  tape->blocks.push(root);
  if (tape->blocks.size == 0) {
    destroyBlockNode(root);
    return;
  }
  tape->openBlocks.size = 0;
  int64_t zero = 0;
  tape->openBlocks.push(zero);
}

void cbSealRoot(Tape* tape)
{
  if (!tape->blocks.size || tape->openBlocks.size > 1) return;
  tape->blocks[0]->end = tape->checkPoints.size + 1;
  tape->openBlocks.size = 0;
}

int64_t cbLinkNode(Tape* tape, ComputeBlockNode* node, const char* name, int attachEmpty)
{
  if (!tape->openBlocks.size) return -1;
  uint64_t k = tape->checkPoint();
  node->name = copyName(name);
  node->begin = k + 1;
  node->end = attachEmpty ? k + 1 : 0;
  node->index = tape->blocks.size;
  node->parent = tape->openBlocks.back();
  ComputeBlockNode* parent = cbNodeAt(tape, uint64_t(node->parent));
  // The node list owns the node: when it cannot take it, nothing links it.
  tape->blocks.push(node);
  if (tape->blocks.size != node->index + 1) return -1;
  if (parent) parent->children.push(node);
  if (!attachEmpty) tape->openBlocks.push(int64_t(node->index));
  Recorder* rec = currentRecorder();
  if (!node->ops->isSequential(node) && rec && &rec->tape == tape)
    node->okVar = registerBlockFailureCheck(rec, name, node->index);
  return int64_t(node->index);
}

int64_t cbOpenBlock(const char* name, const CVORXNG_CBClientVTable* table, int attachEmpty)
{
  Recorder* rec = currentRecorder();
  if (!rec) return -1;
  ComputeBlockNode* node;
  if (table) {
    node = cbNewClientNode(table);
  } else {
    node = cbAllocNode<ComputeBlockNode>();
    if (node) {
      node->ops = &kSequentialBlockOps;
      node->supportedKinds = 255;
    }
  }
  if (!node) return -1;
  int64_t index = cbLinkNode(&rec->tape, node, name, attachEmpty);
  if (index < 0) destroyBlockNode(node);
  return index;
}

void cbCloseBlock(int64_t index)
{
  if (index == -1) return;
  Recorder* rec = currentRecorder();
  if (!rec) return;
  Tape& t = rec->tape;
  if (!t.openBlocks.size || t.openBlocks.back() != index) return;
  ComputeBlockNode* node = cbNodeAt(&t, uint64_t(index));
  uint64_t k2 = t.checkPoint();
  if (node) node->end = k2 + 1;
  --t.openBlocks.size;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

ComputeBlockNode* cbNodeAt(const Tape* tape, uint64_t index)
{
  if (!tape || index >= tape->blocks.size) return nullptr;
  return tape->blocks.data[index];
}

bool cbTreeSealed(const Tape* tape)
{
  return tape && tape->blocks.size && tape->blocks.data[0] && tape->blocks.data[0]->end != 0;
}

int cbTreeAllSequential(const ComputeBlockNode* node)
{
  // Depth first without recursion, so that deep nesting cannot exhaust the stack.
  GrowableArray<const ComputeBlockNode*> pending;
  pending.push(node);
  while (pending.size) {
    const ComputeBlockNode* n = pending.data[--pending.size];
    if (!n->ops->isSequential(n)) return 0;
    for (uint64_t i = n->children.size; i-- > 0;) pending.push(n->children.data[i]);
    if (pending.failed) return 0;
  }
  return 1;
}

}  // namespace vorxNG
