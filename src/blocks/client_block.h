// Client compute blocks: forward, reverse and describe supplied by the client
// as a table of callbacks, copied into the node.
#pragma once
#include "blocks/block_tree.h"

namespace vorxNG {

struct ClientComputeBlockNode : ComputeBlockNode {
  CVORXNG_CBClientVTable table;
  uint8_t loadedFromStream;  // 1 while the node has no usable table
};

extern const ComputeBlockOps kClientBlockOps;

// A client node holding a copy of the table; null on allocation failure.
ClientComputeBlockNode* cbNewClientNode(const CVORXNG_CBClientVTable* table);

}  // namespace vorxNG
