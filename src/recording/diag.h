// Per-recording diagnostics configuration: channel mask, level floors, sink.
#pragma once
#include <cstdint>

#include "vorxNG/apiNG"

namespace vorxNG {

struct DiagConfig {
  uint32_t channelMask;
  uint8_t levelFloor[31];
  CVORXNG_DiagSink sink;
  uint8_t ownsFile;

  void init();
  void closeOwnedFile();
};

// Installs the configuration (or none) as the calling thread's.
void installDiagConfig(DiagConfig* config);
void clearDiagConfig();
DiagConfig* currentDiagConfig();
// Adds the channels and sink that VORXNG_DIAG names to the installed configuration.
void diagInitFromEnv();

}  // namespace vorxNG
