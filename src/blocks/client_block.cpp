#include "blocks/client_block.h"

#include "blocks/block_replay.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

inline ClientComputeBlockNode* client(ComputeBlockNode* node)
{
  return static_cast<ClientComputeBlockNode*>(node);
}

ComputeBlockNode* clientDestroy(ComputeBlockNode* node)
{
  ClientComputeBlockNode* c = client(node);
  if (c->table.destroy) c->table.destroy(c->table.self);
  return cbBaseDestroy(node);
}

void clientDestroyAndFree(ComputeBlockNode* node)
{
  clientDestroy(node);
  client(node)->~ClientComputeBlockNode();
  memFree(node);
}

int clientIsSequential(const ComputeBlockNode*) { return 0; }

void recordNoTable(const CBRunContext* ctx, const ComputeBlockNode* node)
{
  cbExecAddError(ctx->exec, CVORXNG_CBErr_NoClientTable, kCBMsgNoClientTable, node->index, -1);
}

CBRunState clientForward(ComputeBlockNode* node, const CBRunContext* ctx)
{
  ClientComputeBlockNode* c = client(node);
  if (c->loadedFromStream) {
    recordNoTable(ctx, node);
    return CBRunState{nullptr, nullptr, nullptr};
  }
  if (!c->table.forward) {
    cbForwardBody(node, ctx);
    return CBRunState{nullptr, nullptr, nullptr};
  }
  CVORXNG_CBSelfFrame frame = cbMakeSelfFrame(node, ctx);
  void* state = c->table.forward(c->table.self, &frame);
  return CBRunState{state, c->table.state_deleter, c->table.self};
}

void clientReverse(ComputeBlockNode* node, const CBRunContext* ctx, void* state)
{
  ClientComputeBlockNode* c = client(node);
  if (c->loadedFromStream) {
    recordNoTable(ctx, node);
    return;
  }
  if (!c->table.reverse) {
    cbReverseBody(node, ctx, 0);
    return;
  }
  CVORXNG_CBSelfFrame frame = cbMakeSelfFrame(node, ctx);
  c->table.reverse(c->table.self, &frame, state);
}

void clientDescribeState(ComputeBlockNode* node, const CVORXNG_CBSelfFrame* frame, void* state,
                         void* user, CVORXNG_CBRowFn emit)
{
  ClientComputeBlockNode* c = client(node);
  if (c->loadedFromStream || !c->table.describe_state) return;
  c->table.describe_state(c->table.self, frame, state, user, emit);
}

CVORXNG_CBClientVTable* clientTable(ComputeBlockNode* node) { return &client(node)->table; }
ClientComputeBlockNode* clientSelf(ComputeBlockNode* node) { return client(node); }

}  // namespace

const ComputeBlockOps kClientBlockOps = {
    clientDestroy, clientDestroyAndFree, clientIsSequential, clientForward,
    clientReverse, clientDescribeState,  cbNotNewton,        cbNotBrent,
    cbNotLM,       clientTable,          clientSelf};

ClientComputeBlockNode* cbNewClientNode(const CVORXNG_CBClientVTable* table)
{
  ClientComputeBlockNode* node = cbAllocNode<ClientComputeBlockNode>();
  if (!node) return nullptr;
  node->ops = &kClientBlockOps;
  node->table = *table;
  node->loadedFromStream = 0;
  node->supportedKinds = table->supported_kinds;
  return node;
}

}  // namespace vorxNG
