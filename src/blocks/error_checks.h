// Recorded error checks: conditions registered while a tape is recorded,
// with their messages and contexts, and the failure checks of the blocks.
#pragma once
#include <cstdint>

namespace vorxNG {

class Recorder;

// A fresh per-lane ok flag for the block, registered as the check "compute
// block failed"; the first one also creates the tape's all-blocks-ok flag.
uint64_t registerBlockFailureCheck(Recorder* rec, const char* name, uint64_t index);

}  // namespace vorxNG
