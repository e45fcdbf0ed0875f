// Every source file of the library owns a one-byte recording flag that the
// recording-flag registry keeps at 1 while any thread records. The file's
// static initialiser registers the flag and installs an exit handler that
// unregisters it again.
#pragma once
#include <cstdlib>

#include "vorxNG/apiNG"

#define VORXNG_UNIT_FLAG()                                                   \
  namespace {                                                                \
  unsigned char unitRecordingFlag;                                           \
  void unitRecordingFlagExit() { CVORXNG_Ctl_UnregisterRecordingFlag(&unitRecordingFlag); } \
  struct UnitRecordingFlagInit {                                             \
    UnitRecordingFlagInit()                                                  \
    {                                                                        \
      CVORXNG_Ctl_RegisterRecordingFlag(&unitRecordingFlag);                 \
      std::atexit(unitRecordingFlagExit);                                    \
    }                                                                        \
  } unitRecordingFlagInit;                                                   \
  }
