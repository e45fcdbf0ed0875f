// Kernel tables of a tape, and the cached switches of the kernel compiler that
// the recorders read.
#pragma once

namespace vorxNG {

void freeForwardKernelTable(void* table);
void freeReverseKernelTable(void* table);

namespace processor {
// 1 when VORXNG_FAST_CONST_DIV begins with the digit 1; read once.
int fastConstDivEnabled();
}  // namespace processor

}  // namespace vorxNG
