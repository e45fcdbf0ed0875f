// What every interpreter unit includes at file scope, before it opens its
// per-instruction-set namespace: the C++ headers the interpreter template
// uses, the tape, and the shared lane packs with their math routines (whose
// per-instruction-set names keep the units apart).
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "recording/tape.h"

#include "replay/lane_pack.h"
#include "replay/replay_program.h"
