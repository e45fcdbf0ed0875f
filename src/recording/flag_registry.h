// The process-wide registry of one-byte recording flags: every registered flag
// reads 1 while at least one thread records (open and not paused), else 0.
#pragma once

namespace vorxNG {

struct RecordingFlagRegistry {
  // A thread's recording became active (start, resume).
  static void raiseCount();
  // A thread's active recording stopped being active (stop, pause, abort).
  static void lowerCount();
};

}  // namespace vorxNG
