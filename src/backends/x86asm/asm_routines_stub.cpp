// This build carries no bodies of the x86 assembly math routines: a kernel
// that needs one is refused and its segment replays on the interpreter.
#include "backends/x86asm/asm_routines.h"

namespace vorxNG {
namespace processor {

bool appendX86AsmRoutine(TextBuffer&, unsigned, bool, const TranscRoutineBases&) { return false; }

}  // namespace processor
}  // namespace vorxNG
