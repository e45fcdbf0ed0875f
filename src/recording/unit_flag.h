// Every source file of the library owns a one-byte recording flag that the
// recording-flag registry keeps at 1 while any thread records. The file's
// static initialiser registers the flag and installs an exit handler that
// unregisters it again. The linker gathers every file's flag in one section
// of its own, so that a switch of all flags (each start, stop, pause and
// resume) writes a few cache lines rather than one line per file.
#pragma once
#include <cstdlib>

#include "vorxNG/apiNG"

// VORXNG_UNIT_FLAG_OF(Int) names them vorxNG::IntUnitFlag,
// vorxNG::initIntUnitFlag and vorxNG::exitIntUnitFlag.
#define VORXNG_UNIT_FLAG_OF(Stem)                                                        \
  namespace vorxNG {                                                                     \
  namespace {                                                                            \
  __attribute__((section("vorxng_unit_flags"))) unsigned char Stem##UnitFlag;            \
  void exit##Stem##UnitFlag() { CVORXNG_Ctl_UnregisterRecordingFlag(&Stem##UnitFlag); }  \
  struct Init##Stem##UnitFlag {                                                          \
    Init##Stem##UnitFlag()                                                               \
    {                                                                                    \
      CVORXNG_Ctl_RegisterRecordingFlag(&Stem##UnitFlag);                                \
      std::atexit(exit##Stem##UnitFlag);                                                 \
    }                                                                                    \
  } init##Stem##UnitFlag;                                                                \
  }                                                                                      \
  }
#define VORXNG_UNIT_FLAG() VORXNG_UNIT_FLAG_OF(This)
