// Sealing a stopped recording's tape into the tape object the client owns.
#pragma once

namespace vorxNG {

class Recorder;
class Tape;

// Closes print marks, seals the block tree, copies the warnings, builds the
// per-entry site ids and materialises the locations.
void finishTape(Recorder* rec);
// Drops the recording-only tables, trims the chunks and moves the tape into
// a new object; null (with the allocation flag set) on failure.
Tape* sealTape(Recorder* rec);

void internCallSites(Tape* tape);
void shrinkOpChunks(Tape* tape);

}  // namespace vorxNG
