// The compute-block tree a tape carries. Recording opens the root block "top"
// at a start and seals it at a stop; the block kinds and their replay live
// with the compute blocks.
#pragma once
#include <cstdint>

namespace vorxNG {

class Tape;
struct BlockNode;

// The operations through which replay reaches every block kind, in order.
struct BlockOps {
  void (*destroy)(BlockNode*);
  void (*destroyAndFree)(BlockNode*);
  int (*isSequential)(const BlockNode*);
  void* forward;
  void* reverse;
  void* describeState;
  void* asNewton;
  void* asBrent;
  void* asLM;
  void* clientTable;
  void* asClient;
};

struct BlockNode {
  const BlockOps* ops;
  const char* name;
  uint32_t supportedKinds;
  int64_t parent;
  uint64_t begin;  // first segment
  uint64_t end;    // one past the last segment
};

// Creates the root block when the tape has none.
void cbOpenRoot(Tape* tape);
// Sets the root's end when at most the root is still open.
void cbSealRoot(Tape* tape);
// Releases a node and everything it owns.
inline void destroyBlockNode(BlockNode* node)
{
  if (node && node->ops && node->ops->destroyAndFree) node->ops->destroyAndFree(node);
}

}  // namespace vorxNG
