// The exported control interface of the compute blocks: opening and closing
// blocks while recording, execution records, tree inspection, block replays.
#include "blocks/block_replay.h"
#include "blocks/client_block.h"
#include "recording/recorder.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

using namespace vorxNG;

namespace {

// The tape a query reads: the given one, or the thread's recording tape.
const Tape* queryTape(const CVORXNG_Tape* tape)
{
  if (tape) return fromHandle(tape);
  Recorder* rec = currentRecorder();
  return rec ? &rec->tape : nullptr;
}

const ComputeBlockNode* queryNode(const CVORXNG_Tape* tape, uint64_t index)
{
  return cbNodeAt(queryTape(tape), index);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

CVORXNG_API int64_t CVORXNG_Ctl_CBOpenRoot(void)
{
  Recorder* rec = currentRecorder();
  if (!rec) return -1;
  cbOpenRoot(&rec->tape);
  return rec->tape.blocks.size ? 0 : -1;
}

CVORXNG_API void CVORXNG_Ctl_CBSealRoot(void)
{
  Recorder* rec = currentRecorder();
  if (rec && rec->tape.blocks.size) cbSealRoot(&rec->tape);
}

CVORXNG_API int64_t CVORXNG_Ctl_CBOpen(const char* name, const CVORXNG_CBClientVTable* table)
{
  return cbOpenBlock(name, table, 0);
}

CVORXNG_API int64_t CVORXNG_Ctl_CBAttachEmpty(const char* name,
                                              const CVORXNG_CBClientVTable* table)
{
  return cbOpenBlock(name, table, 1);
}

CVORXNG_API void CVORXNG_Ctl_CBClose(int64_t index) { cbCloseBlock(index); }

// ---------------------------------------------------------------------------
// Execution records
// ---------------------------------------------------------------------------

CVORXNG_API CVORXNG_CBExec* CVORXNG_Ctl_CBExecCreate(const CVORXNG_Tape* tape)
{
  return tape ? cbExecCreate(fromHandle(tape)) : nullptr;
}

CVORXNG_API void CVORXNG_Ctl_CBExecDestroy(CVORXNG_CBExec* exec) { cbExecDestroy(exec); }

CVORXNG_API int32_t CVORXNG_Ctl_CBExecError(const CVORXNG_CBExec* exec)
{
  return exec ? exec->firstErrorCode : 0;
}

CVORXNG_API const char* CVORXNG_Ctl_CBExecErrorMessage(const CVORXNG_CBExec* exec)
{
  return exec ? exec->firstErrorMessage : "";
}

CVORXNG_API int64_t CVORXNG_Ctl_CBExecErrorBlock(const CVORXNG_CBExec* exec)
{
  return exec ? exec->firstErrorBlock : -1;
}

CVORXNG_API uint64_t CVORXNG_Ctl_CBExecErrorCount(const CVORXNG_CBExec* exec)
{
  return exec ? exec->errors.size : 0;
}

CVORXNG_API int64_t CVORXNG_Ctl_CBExecErrorAtBlock(const CVORXNG_CBExec* exec, uint64_t i)
{
  if (!exec || i >= exec->errors.size) return -1;
  return int64_t(exec->errors.data[i].block);
}

CVORXNG_API const char* CVORXNG_Ctl_CBExecErrorAtMessage(const CVORXNG_CBExec* exec, uint64_t i)
{
  if (!exec || i >= exec->errors.size) return "";
  return exec->errors.data[i].message;
}

CVORXNG_API int32_t CVORXNG_Ctl_CBExecErrorAtCode(const CVORXNG_CBExec* exec, uint64_t i)
{
  if (!exec || i >= exec->errors.size) return 0;
  return exec->errors.data[i].code;
}

CVORXNG_API void CVORXNG_Ctl_CBExecSetSelf(CVORXNG_CBExec* exec, void* self)
{
  if (exec) exec->self = self;
}

CVORXNG_API void* CVORXNG_Ctl_CBExecSelf(const CVORXNG_CBExec* exec)
{
  return exec ? exec->self : nullptr;
}

CVORXNG_API void CVORXNG_Ctl_CBExecSetObservables(CVORXNG_CBExec* exec,
                                                  CVORXNG_ReplayStats* observables)
{
  if (exec) exec->observables = observables;
}

CVORXNG_API CVORXNG_ReplayStats* CVORXNG_Ctl_CBExecObservables(const CVORXNG_CBExec* exec)
{
  return exec ? exec->observables : nullptr;
}

// ---------------------------------------------------------------------------
// Tree inspection
// ---------------------------------------------------------------------------

CVORXNG_API int32_t CVORXNG_Ctl_CBTreeSealed(const CVORXNG_Tape* tape)
{
  return tape && cbTreeSealed(fromHandle(tape)) ? 1 : 0;
}

CVORXNG_API int32_t CVORXNG_Ctl_CBNodeRange(const CVORXNG_Tape* tape, uint64_t index,
                                            uint64_t* begin, uint64_t* end)
{
  const ComputeBlockNode* n = queryNode(tape, index);
  if (!n) return 0;
  if (begin) *begin = n->begin;
  if (end) *end = n->end;
  return 1;
}

CVORXNG_API int32_t CVORXNG_Ctl_CBNodeChildCount(const CVORXNG_Tape* tape, uint64_t index,
                                                 uint64_t* count)
{
  const ComputeBlockNode* n = queryNode(tape, index);
  if (!n) return 0;
  if (count) *count = n->children.size;
  return 1;
}

CVORXNG_API int32_t CVORXNG_Ctl_CBNodeChildAt(const CVORXNG_Tape* tape, uint64_t index,
                                              uint64_t i, uint64_t* child)
{
  const ComputeBlockNode* n = queryNode(tape, index);
  if (!n || i >= n->children.size) return 0;
  if (child) *child = n->children.data[i]->index;
  return 1;
}

CVORXNG_API const char* CVORXNG_Ctl_CBNodeName(const CVORXNG_Tape* tape, uint64_t index)
{
  const ComputeBlockNode* n = queryNode(tape, index);
  return n ? n->name : nullptr;
}

CVORXNG_API int32_t CVORXNG_Ctl_CBNodeSupportedKinds(const CVORXNG_Tape* tape, uint64_t index,
                                                     uint32_t* mask)
{
  const ComputeBlockNode* n = queryNode(tape, index);
  if (!n) return 0;
  if (mask) *mask = n->supportedKinds;
  return 1;
}

CVORXNG_API int32_t CVORXNG_Ctl_CBNodeIsSequential(const CVORXNG_Tape* tape, uint64_t index,
                                                   int32_t* flag)
{
  const ComputeBlockNode* n = queryNode(tape, index);
  if (!n) return 0;
  if (flag) *flag = n->ops->isSequential(n);
  return 1;
}

CVORXNG_API int32_t CVORXNG_Ctl_CBNodeParent(const CVORXNG_Tape* tape, uint64_t index,
                                             int64_t* parent)
{
  const ComputeBlockNode* n = queryNode(tape, index);
  if (!n) return 0;
  if (parent) *parent = n->parent;
  return 1;
}

// ---------------------------------------------------------------------------
// Block replays and state
// ---------------------------------------------------------------------------

CVORXNG_API void CVORXNG_Ctl_CBForwardBlock(CVORXNG_CBExec* exec, void* const* v, void* const* d,
                                            uint8_t* const* touched, int32_t kind,
                                            uint64_t block)
{
  if (!exec) return;
  cbForwardBlock(exec, v, d, touched, kind, block);
}

CVORXNG_API void CVORXNG_Ctl_CBReverseBlock(CVORXNG_CBExec* exec, void* const* v, void* const* d,
                                            uint8_t* const* touched, int32_t kind,
                                            uint64_t block)
{
  if (!exec) return;
  cbReverseBlock(exec, v, d, touched, kind, block);
}

CVORXNG_API void CVORXNG_Ctl_CBReverseNoClearBlock(CVORXNG_CBExec* exec, void* const* v,
                                                   void* const* d, uint8_t* const* touched,
                                                   int32_t kind, uint64_t block)
{
  if (!exec) return;
  cbReverseNoClearBlock(exec, v, d, touched, kind, block);
}

CVORXNG_API void CVORXNG_Ctl_CBForwardPartial(CVORXNG_CBExec* exec, void* const* v,
                                              void* const* d, uint8_t* const* touched,
                                              int32_t kind, const uint64_t* changed,
                                              int32_t count, int32_t partial)
{
  if (!exec) return;
  cbForwardPartial(exec, v, d, touched, kind, changed, count, partial);
}

CVORXNG_API void CVORXNG_Ctl_CBReversePartial(CVORXNG_CBExec* exec, void* const* v,
                                              void* const* d, uint8_t* const* touched,
                                              int32_t kind)
{
  if (!exec) return;
  cbReversePartial(exec, v, d, touched, kind);
}

CVORXNG_API void* CVORXNG_Ctl_CBBlockState(const CVORXNG_CBExec* exec, uint64_t block)
{
  return exec ? cbBlockState(exec, block) : nullptr;
}

CVORXNG_API void CVORXNG_Ctl_CBDescribeState(CVORXNG_CBExec* exec, uint64_t block, void* user,
                                             CVORXNG_CBRowFn emit)
{
  if (exec) cbDescribeState(exec, block, user, emit);
}

CVORXNG_API int32_t CVORXNG_Ctl_CBReinstallVTable(CVORXNG_Tape* tape, uint64_t index,
                                                  const CVORXNG_CBClientVTable* table)
{
  if (!tape || !table) return 0;
  ComputeBlockNode* n = cbNodeAt(fromHandle(tape), index);
  if (!n) return 0;
  ClientComputeBlockNode* c = n->ops->asClient(n);
  if (!c || !c->loadedFromStream) return 0;
  c->table = *table;
  c->supportedKinds = table->supported_kinds;
  c->loadedFromStream = 0;
  return 1;
}

}  // extern "C"
