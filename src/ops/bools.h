// The bodies of the logical operations on client bools, shared by their
// exports and the recorded branch scopes. The caller has checked that the
// thread records; loc is a source record or null.
#pragma once
#include "recording/recorder.h"

namespace vorxNG {

void recordBoolAndT(Recorder* rec, const unsigned char* x, const unsigned char* y,
                    unsigned char* dst, const SourceLocation* loc);
void recordBoolOrT(Recorder* rec, const unsigned char* x, const unsigned char* y,
                   unsigned char* dst, const SourceLocation* loc);
void recordBoolXorT(Recorder* rec, const unsigned char* x, const unsigned char* y,
                    unsigned char* dst, const SourceLocation* loc);
void recordBoolNotT(Recorder* rec, const unsigned char* x, unsigned char* dst,
                    const SourceLocation* loc);

}  // namespace vorxNG
