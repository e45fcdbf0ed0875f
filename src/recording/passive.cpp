// Active-to-passive warnings and the debugger break hooks.
#include <csignal>
#include <cstdio>

#include "recording/passive.h"
#include "recording/recorder.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

uint64_t breakOnOpPosStore = kNoBreak;

namespace {
volatile uint32_t debugStopWord = 1;

const char* conversionText(uint32_t kind)
{
  if (kind == CVORXNG_A2P_IDOUBLE2DOUBLE) return "idoubleNG->double";
  if (kind == CVORXNG_A2P_IBOOL2BOOL) return "iboolNG->bool";
  return "active->passive";
}

// Every kind is an error (4) but a diff mark on a live variable, a warning
// (3); a minimum above 4 matches no record.
uint32_t severityOf(uint32_t kind) { return kind == CVORXNG_A2P_DIFF_ON_LIVE ? 3 : 4; }

uint64_t countAtLeast(const GrowableArray<CVORXNG_PassiveWarning>& list, uint32_t minSeverity)
{
  uint64_t n = 0;
  for (uint64_t i = 0; i < list.size; ++i)
    if (severityOf(list[i].kind) >= minSeverity) ++n;
  return n;
}
}  // namespace

uint64_t checkBreakPos(uint64_t pos)
{
  uint64_t b = breakOnOpPos();
  if (b != kNoBreak && b == pos) CVORXNG_Ctl_DebugStopHook();
  return pos;
}

void reportPassive(uint32_t kind, const char* text, uint64_t line, uint64_t col)
{
  Recorder* rec = currentRecorder();
  if (text && rec) {
    GrowableArray<CVORXNG_PassiveWarning>& list = rec->passiveWarnings;
    bool found = false;
    for (uint64_t i = 0; i < list.size; ++i) {
      CVORXNG_PassiveWarning& w = list[i];
      if (w.file == text && w.line == line && w.col == col) {
        ++w.count;
        found = true;
        break;
      }
    }
    if (!found) list.push(CVORXNG_PassiveWarning{text, line, col, 1, kind, 0});
  }
  A2PHandler& h = tls.a2pHandler;
  if (h.handler) {
    h.handler(kind, h.userData);
  } else {
    CVORXNG_Ctl_DebugStopHook();
  }
  if (h.breakOnConversion == 1) {
    std::fprintf(stderr, "VORX-NG: Break on %s at %s:%llu:%llu\n", conversionText(kind),
                 text ? text : "<unknown>", static_cast<unsigned long long>(line),
                 static_cast<unsigned long long>(col));
    // A breakpoint trap: a debugger stops here and can continue the client.
    std::raise(SIGTRAP);
  }
}

void reportStaleHandle()
{
  reportPassive(CVORXNG_A2P_STALE_NGG_HANDLE,
                "idoubleNGG from a previous recording session -> constant", 0, 0);
}

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API void CVORXNG_BoolExtractPassive(const unsigned char* addr, const char* file,
                                            uint64_t line, uint64_t col, unsigned char* result)
{
  if (!result || !addr) return;
  Recorder* rec = currentRecorder();
  if (!rec) return;
  VarIdx w = AddressMap::find(rec, addr);
  if (!w || !isLive(w)) return;
  *result = 1;
  if (vorxng_diag_mask_ptr && vorxng_diag_floor_ptr && (*vorxng_diag_mask_ptr & 4) &&
      vorxng_diag_floor_ptr[2] == 0) {
    char text[256];
    std::snprintf(text, sizeof text, "%s:%llu:%llu", file ? file : "<unknown>",
                  static_cast<unsigned long long>(line), static_cast<unsigned long long>(col));
    if (*vorxng_diag_mask_ptr & 4)
      diagFire(0x20000, rec->tape.opBytes, *addr, reinterpret_cast<uint64_t>(text));
  }
  reportPassive(CVORXNG_A2P_IBOOL2BOOL, file, line, col);
}

CVORXNG_API void CVORXNG_BoolExtractPassive_DBG(const unsigned char* addr, const char* file,
                                                uint64_t line, uint64_t col,
                                                unsigned char* result, const void*,
                                                const CVORXNG_SourceLocation* loc)
{
  if (loc && loc->file) {
    file = loc->file;
    line = loc->line;
    col = loc->column;
  }
  CVORXNG_BoolExtractPassive(addr, file, line, col, result);
}

CVORXNG_API void CVORXNG_Ctl_SetCustomA2PHandler(CVORXNG_A2PHandlerFn handler, void* userData)
{
  tls.a2pHandler.handler = handler;
  tls.a2pHandler.userData = handler ? userData : nullptr;
}

CVORXNG_API void CVORXNG_Ctl_GetCustomA2PHandler(CVORXNG_A2PHandlerFn* handler, void** userData)
{
  if (handler) {
    *handler = tls.a2pHandler.handler
                   ? tls.a2pHandler.handler
                   : reinterpret_cast<CVORXNG_A2PHandlerFn>(&CVORXNG_Ctl_DebugStopHook);
  }
  if (userData) *userData = tls.a2pHandler.handler ? tls.a2pHandler.userData : nullptr;
}

CVORXNG_API void CVORXNG_Ctl_SetBreakOnActiveBoolConversion(int32_t flag)
{
  tls.a2pHandler.breakOnConversion = uint8_t(flag & 0xFF);
}

// The debugger's breakpoint target; the word keeps the call from being folded away.
CVORXNG_API __attribute__((noinline)) void CVORXNG_Ctl_DebugStopHook(void)
{
  if (debugStopWord == 0) debugStopWord = 0;
}

CVORXNG_API void CVORXNG_Ctl_SetBreakOnOpPos(uint64_t pos)
{
  __atomic_store_n(&breakOnOpPosStore, pos, __ATOMIC_RELAXED);
}

CVORXNG_API uint64_t CVORXNG_Ctl_GetBreakOnOpPos(void) { return breakOnOpPos(); }

CVORXNG_API uint64_t CVORXNG_Ctl_GetPassiveWarningsCount(void)
{
  return tls.recorder ? tls.recorder->passiveWarnings.size : 0;
}

CVORXNG_API int32_t CVORXNG_Ctl_GetPassiveWarning(uint64_t index, CVORXNG_PassiveWarning* out)
{
  if (!out || !tls.recorder || index >= tls.recorder->passiveWarnings.size) return 0;
  *out = tls.recorder->passiveWarnings[index];
  return 1;
}

CVORXNG_API void CVORXNG_Ctl_ClearPassiveWarnings(void)
{
  if (tls.recorder) tls.recorder->passiveWarnings.size = 0;
}

CVORXNG_API uint64_t CVORXNG_Ctl_GetPassiveWarningsCountAtLeast(uint32_t minSeverity)
{
  return tls.recorder ? countAtLeast(tls.recorder->passiveWarnings, minSeverity) : 0;
}

CVORXNG_API uint64_t CVORXNG_Ctl_GetTapePassiveWarningsCount(const CVORXNG_Tape* tape)
{
  return tape ? fromHandle(tape)->passiveWarnings.size : 0;
}

CVORXNG_API int32_t CVORXNG_Ctl_GetTapePassiveWarning(const CVORXNG_Tape* tape, uint64_t index,
                                                      CVORXNG_PassiveWarning* out)
{
  if (!tape || !out || index >= fromHandle(tape)->passiveWarnings.size) return 0;
  *out = fromHandle(tape)->passiveWarnings[index];
  return 1;
}

CVORXNG_API void CVORXNG_Ctl_ClearTapePassiveWarnings(CVORXNG_Tape* tape)
{
  if (!tape) return;
  fromHandle(tape)->passiveWarnings.size = 0;
  fromHandle(tape)->passiveWarningText.size = 0;
}

CVORXNG_API uint64_t CVORXNG_Ctl_GetTapePassiveWarningsCountAtLeast(const CVORXNG_Tape* tape,
                                                                    uint32_t minSeverity)
{
  return tape ? countAtLeast(fromHandle(tape)->passiveWarnings, minSeverity) : 0;
}

CVORXNG_API int32_t CVORXNG_Ctl_A2PSeverityOf(uint32_t kind)
{
  return kind == CVORXNG_A2P_DIFF_ON_LIVE ? 3 : 4;
}

CVORXNG_API int32_t CVORXNG_Ctl_Diag_CheckCallSiteInlining(const CVORXNG_Tape* tape)
{
  if (!tape || fromHandle(tape)->opBytes == 0) return -1;
  Tape* t = const_cast<Tape*>(fromHandle(tape));
  struct Row {
    uint32_t op;
    uint64_t count;
    uint64_t firstWord;
    uint8_t differs;
  };
  GrowableArray<Row> rows;
  rows.reserve(4);
  for (uint64_t pos = 0; pos < t->opBytes; pos += 16) {
    uint32_t op = t->decodeEntryAt(pos).opcode;
    uint64_t index = pos >> 4;
    uint64_t word = index < t->callSiteWords.size ? t->callSiteWords[index] : 0;
    bool found = false;
    for (uint64_t i = 0; i < rows.size; ++i) {
      if (rows[i].op != op) continue;
      ++rows[i].count;
      if (word != rows[i].firstWord) rows[i].differs = 1;
      found = true;
      break;
    }
    if (!found) rows.push(Row{op, 1, word, 0});
  }
  bool repeated = false, differs = false;
  for (uint64_t i = 0; i < rows.size; ++i) {
    if (rows[i].count >= 2) {
      repeated = true;
      if (rows[i].differs) differs = true;
    }
  }
  if (!repeated) return -1;
  return differs ? 1 : 0;
}

}  // extern "C"
