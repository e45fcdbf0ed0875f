// Block replay: sequential blocks replay the stretches of segments between
// their children with the range replays and hand each child to its own
// forward or reverse; the entry points run one block of a sealed tree.
#pragma once
#include <cstdint>

#include "blocks/block_exec.h"

namespace vorxNG {

void cbForwardBlock(CVORXNG_CBExec* exec, void* const* v, void* const* d, uint8_t* const* touched,
                    int32_t kind, uint64_t block);
void cbReverseBlock(CVORXNG_CBExec* exec, void* const* v, void* const* d, uint8_t* const* touched,
                    int32_t kind, uint64_t block);
void cbReverseNoClearBlock(CVORXNG_CBExec* exec, void* const* v, void* const* d,
                           uint8_t* const* touched, int32_t kind, uint64_t block);
void cbForwardPartial(CVORXNG_CBExec* exec, void* const* v, void* const* d,
                      uint8_t* const* touched, int32_t kind, const uint64_t* changed, int count,
                      int partial);
void cbReversePartial(CVORXNG_CBExec* exec, void* const* v, void* const* d,
                      uint8_t* const* touched, int32_t kind);
void cbDescribeState(CVORXNG_CBExec* exec, uint64_t block, void* user, CVORXNG_CBRowFn emit);

// The sequential bodies and the dispatch of one block, also used by the
// callback frame and by the client and solver kinds.
void cbForwardBody(ComputeBlockNode* node, const CBRunContext* ctx);
void cbReverseBody(ComputeBlockNode* node, const CBRunContext* ctx, int seeded);
void cbForwardChild(CVORXNG_CBExec* exec, const CBRunContext* ctx, ComputeBlockNode* node);
void cbReverseChild(CVORXNG_CBExec* exec, const CBRunContext* ctx, ComputeBlockNode* node);
void cbZeroDiffTapAdjoints(const Tape* tape, void* const* d, uint8_t* const* touched,
                           int32_t kind);

// The frame a block's callbacks see for this run.
CVORXNG_CBSelfFrame cbMakeSelfFrame(const ComputeBlockNode* node, const CBRunContext* ctx);

}  // namespace vorxNG
