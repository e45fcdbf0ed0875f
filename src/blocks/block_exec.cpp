#include "blocks/block_exec.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "recording/mem.h"
#include "recording/unit_flag.h"
#include "replay/replay.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

const char* const kCBMsgKindUnsupported =
    "block does not support this workspace kind (supported_kinds miss)";
const char* const kCBMsgTreeUnsealed =
    "tape has no sealed CB tree (CBOpenRoot/CBSealRoot missing)";
const char* const kCBMsgSlotRange =
    "SPECIALIZED block's seg_begin exceeds the exec record's state slots (exec sized for a "
    "different tree?)";
const char* const kCBMsgNoClientTable =
    "client ComputeBlock loaded from a serialized tape \xE2\x80\x94 re-install its vtable via "
    "CVORXNG_Ctl_CBReinstallVTable before replay";

namespace {

void copyMessage(char* dst, const char* src)
{
  size_t n = std::strlen(src);
  if (n > kCBMessageChars) n = kCBMessageChars;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

uint32_t workspaceLaneCount(int32_t kind)
{
  static const uint32_t lanes[8] = {1, 1, 4, 8, 8, 16, 2, 4};
  return (kind >= 0 && kind < 8) ? lanes[kind] : 1;
}

CVORXNG_CBExec* cbExecCreate(const Tape* tape)
{
  if (!tape) return nullptr;
  void* mem = memCalloc(1, sizeof(CVORXNG_CBExec));
  if (!mem) {
    abortRecording();
    return nullptr;
  }
  CVORXNG_CBExec* exec = new (mem) CVORXNG_CBExec();
  exec->tape = tape;
  exec->firstErrorBlock = -1;
  exec->lanes = 1;
  if (tape->blocks.size && tape->blocks.data[0]) {
    cbExecResizeSlots(&exec->slots, tape->blocks.data[0]->end + 1);
    if (exec->slots.failed) {
      // A record without its state slots would fail every block later with a
      // misleading slot-range error.
      cbExecDestroy(exec);
      return nullptr;
    }
    exec->wholeTreeSequential = uint8_t(cbTreeAllSequential(tape->blocks.data[0]));
  }
  return exec;
}

void cbExecDestroy(CVORXNG_CBExec* exec)
{
  if (!exec) return;
  for (uint64_t i = 0; i < exec->slots.size; ++i) {
    CBRunState& s = exec->slots.data[i];
    if (s.state && s.deleter) s.deleter(s.self, s.state);
    s = CBRunState{nullptr, nullptr, nullptr};
  }
  exec->errors.release();
  exec->slots.release();
  exec->~CVORXNG_CBExec();
  memFree(exec);
}

void cbExecResizeSlots(GrowableArray<CBRunState>* slots, uint64_t n)
{
  slots->resizeZeroed(n);
}

void cbExecClearErrors(CVORXNG_CBExec* exec)
{
  exec->firstErrorCode = 0;
  exec->firstErrorBlock = -1;
  exec->firstErrorMessage[0] = 0;
  exec->errors.size = 0;
  exec->stopped = 0;
}

void cbSetOkLane(CVORXNG_CBExec* exec, uint64_t slotWord, int lane, uint8_t value)
{
  if (!slotWord || !exec->hasValues) return;
  uint8_t* plane = static_cast<uint8_t*>(exec->values[slotWord & 15]);
  if (!plane) return;
  uint64_t L = exec->lanes ? exec->lanes : 1;
  uint8_t* flags = plane + (slotWord >> 4) * L;
  if (lane < 0) {
    std::memset(flags, value, L);
  } else if (uint64_t(lane) < L) {
    flags[lane] = value;
  }
}

void cbExecArmOkVariables(CVORXNG_CBExec* exec)
{
  const Tape* t = exec->tape;
  cbSetOkLane(exec, t->allBlocksOk, -1, 1);
  for (uint64_t i = 0; i < t->blocks.size; ++i) {
    const ComputeBlockNode* n = t->blocks.data[i];
    if (n) cbSetOkLane(exec, n->okVar, -1, 1);
  }
}

void cbExecResetForRun(CVORXNG_CBExec* exec, void* const* v, int32_t kind)
{
  if (v) {
    std::memcpy(exec->values, v, sizeof exec->values);
    exec->hasValues = 1;
  } else {
    std::memset(exec->values, 0, sizeof exec->values);
    exec->hasValues = 0;
  }
  exec->lanes = workspaceLaneCount(kind);
  cbExecClearErrors(exec);
  if (v && exec->tape) cbExecArmOkVariables(exec);
}

void cbClearOkLane(CVORXNG_CBExec* exec, uint64_t block, int lane)
{
  const ComputeBlockNode* n = cbNodeAt(exec->tape, block);
  if (n) cbSetOkLane(exec, n->okVar, lane, 0);
  cbSetOkLane(exec, exec->tape->allBlocksOk, lane, 0);
}

void cbExecAddError(CVORXNG_CBExec* exec, int code, const char* message, uint64_t block,
                    int lane)
{
  if (code == 0) return;
  if (lane < 0) exec->stopped = 1;
  if (exec->tape && exec->hasValues) cbClearOkLane(exec, block, lane);
  CBErrorEntry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.block = block;
  entry.code = code;
  copyMessage(entry.message, message ? message : "");
  exec->errors.push(entry);
  if (exec->firstErrorCode == 0) {
    exec->firstErrorCode = code;
    exec->firstErrorBlock = int64_t(block);
    if (message) copyMessage(exec->firstErrorMessage, message);
  }
}

int cbRequireSealedTree(CVORXNG_CBExec* exec)
{
  if (cbTreeSealed(exec->tape)) return 1;
  cbExecAddError(exec, CVORXNG_CBErr_TreeUnsealed, kCBMsgTreeUnsealed, ~uint64_t(0), -1);
  return 0;
}

int cbRequireValueBanks(CVORXNG_CBExec* exec, void* const* v)
{
  const int bank = valueTableMissingBank(exec->tape, v);
  if (bank < 0) return 1;
  char message[80];
  std::snprintf(message, sizeof message,
                "value table has no bank %d, which the tape uses: nothing replayed", bank);
  cbExecAddError(exec, CVORXNG_CBErr_ValueBankMissing, message, ~uint64_t(0), -1);
  return 0;
}

void* cbStateFor(const CVORXNG_CBExec* exec, const ComputeBlockNode* node)
{
  if (node->ops->isSequential(node)) return nullptr;
  return node->begin < exec->slots.size ? exec->slots.data[node->begin].state : nullptr;
}

void* cbBlockState(const CVORXNG_CBExec* exec, uint64_t block)
{
  const ComputeBlockNode* n = cbNodeAt(exec->tape, block);
  if (!n) return nullptr;
  return n->begin < exec->slots.size ? exec->slots.data[n->begin].state : nullptr;
}

}  // namespace vorxNG
