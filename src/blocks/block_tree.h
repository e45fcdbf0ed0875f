// The compute-block tree a tape carries: nodes over half-open ranges of
// segments, nested like the scopes that opened them. Recording opens the root
// block "top" at a start and seals the tree at a stop. Every block kind
// reaches replay only through its operation table of eleven operations.
#pragma once
#include <cstdint>
#include <new>

#include "recording/growable.h"
#include "vorxNG/apiNG"

namespace vorxNG {

class Tape;
struct ComputeBlockNode;
struct ClientComputeBlockNode;
// The solver kinds live with the solvers; their tables fill slots 6 to 8.
struct NewtonCoreNode;
struct BrentCoreNode;
struct LMCoreNode;

// What every block replay passes to a block's forward and reverse.
struct CBRunContext {
  CVORXNG_CBExec* exec;
  void* const* v;
  void* const* d;
  uint8_t* const* touched;
  uint32_t kind;
  uint32_t lanes;
  // Set by the block entry points, which refuse a run whose v lacks a bank
  // the tape uses (valueTableCoversTape); a context built from a client's
  // frame leaves it clear, and its ranges check the table themselves.
  uint8_t valuesCovered = 0;
};

// The per-run state a block's forward leaves for its reverse; all null for
// sequential blocks.
typedef void (*CBStateDeleter)(void* self, void* state);
struct CBRunState {
  void* state;
  CBStateDeleter deleter;
  void* self;
};

// The operations of a block kind, in slot order.
struct ComputeBlockOps {
  // Releases what the kind holds, then the base part; keeps the node's memory.
  ComputeBlockNode* (*destroy)(ComputeBlockNode*);
  void (*destroyAndFree)(ComputeBlockNode*);
  int (*isSequential)(const ComputeBlockNode*);
  CBRunState (*forward)(ComputeBlockNode*, const CBRunContext*);
  void (*reverse)(ComputeBlockNode*, const CBRunContext*, void* state);
  void (*describeState)(ComputeBlockNode*, const CVORXNG_CBSelfFrame*, void* state, void* user,
                        CVORXNG_CBRowFn emit);
  NewtonCoreNode* (*asNewton)(ComputeBlockNode*);
  BrentCoreNode* (*asBrent)(ComputeBlockNode*);
  LMCoreNode* (*asLM)(ComputeBlockNode*);
  CVORXNG_CBClientVTable* (*clientVTable)(ComputeBlockNode*);
  ClientComputeBlockNode* (*asClient)(ComputeBlockNode*);
};

struct ComputeBlockNode {
  const ComputeBlockOps* ops = nullptr;
  char* name = nullptr;  // owned copy, may be null
  uint64_t begin = 0;    // first segment
  uint64_t end = 0;      // one past the last segment; 0 while open
  uint32_t supportedKinds = 255;
  uint64_t index = 0;
  int64_t parent = -1;
  uint64_t okVar = 0;  // bank-13 per-lane bool, 1 = ok; 0: none
  GrowableArray<ComputeBlockNode*> children;  // not owned
};

// The operations of the plain sequential block, and the pieces other kinds
// build their tables from.
extern const ComputeBlockOps kSequentialBlockOps;
ComputeBlockNode* cbBaseDestroy(ComputeBlockNode* node);
void cbBaseDescribeState(ComputeBlockNode*, const CVORXNG_CBSelfFrame*, void*, void*,
                         CVORXNG_CBRowFn);
NewtonCoreNode* cbNotNewton(ComputeBlockNode*);
BrentCoreNode* cbNotBrent(ComputeBlockNode*);
LMCoreNode* cbNotLM(ComputeBlockNode*);
CVORXNG_CBClientVTable* cbNoClientVTable(ComputeBlockNode*);
ClientComputeBlockNode* cbNotClient(ComputeBlockNode*);

// A zeroed node of kind N on the heap (N derives from ComputeBlockNode);
// null after the allocation-failure exit.
template <typename N>
N* cbAllocNode()
{
  void* mem = memCalloc(1, sizeof(N));
  if (!mem) {
    abortRecording();
    return nullptr;
  }
  return new (mem) N();
}

// Creates the root block when the tape has none.
void cbOpenRoot(Tape* tape);
// Sets the root's end when at most the root is still open.
void cbSealRoot(Tape* tape);
// Links an allocated node under the innermost open block: its index, or -1
// when no block is open (the caller then destroys the node).
int64_t cbLinkNode(Tape* tape, ComputeBlockNode* node, const char* name, int attachEmpty);
// Opens a plain block (table null) or a client block on the calling thread's
// recording tape; -1 when not recording, on allocation failure or when no
// block is open.
int64_t cbOpenBlock(const char* name, const CVORXNG_CBClientVTable* table, int attachEmpty);
// Closes the innermost open block when index names it.
void cbCloseBlock(int64_t index);

// The node at index; null when out of range.
ComputeBlockNode* cbNodeAt(const Tape* tape, uint64_t index);
// A root whose end is set.
bool cbTreeSealed(const Tape* tape);
// 1 when the node and all its descendants are sequential.
int cbTreeAllSequential(const ComputeBlockNode* node);

// Releases a node and everything it owns.
inline void destroyBlockNode(ComputeBlockNode* node)
{
  if (node && node->ops && node->ops->destroyAndFree) node->ops->destroyAndFree(node);
}

}  // namespace vorxNG
