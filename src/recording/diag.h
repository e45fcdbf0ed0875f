// Per-recording diagnostics configuration: channel mask, level floors, sink.
#pragma once
#include <cstdint>

#include "vorxNG/apiNG"

namespace vorxNG {

constexpr uint32_t kDiagChannels = 31;  // channels 0 to 30 have a mask bit and a floor

struct DiagConfig {
  uint32_t channelMask;
  uint8_t levelFloor[kDiagChannels];
  CVORXNG_DiagSink sink;
  uint8_t ownsFile;

  // Mask 0, every floor info (2), no sink.
  void init();
  // Closes the sink's file when this configuration opened it.
  void closeOwnedFile();
  // Opens the path for appending and makes it the owned sink, closing a
  // previously owned file; 0 (sink unchanged) when it cannot be opened.
  int openFileSink(const char* path);
};

struct DiagName {
  const char* name;
  uint32_t number;
};
extern const DiagName diagChannelNames[11];
extern const DiagName diagLevelNames[5];

// The default file sink: the text and a newline.
void diagFileSink(void* userData, uint32_t channel, uint32_t level, uint32_t event,
                  uint64_t reserved0, uint32_t reserved1, uint64_t a0, uint64_t a1, uint64_t a2,
                  const char* text);

// Installs the configuration (or none) as the calling thread's; the previous
// mask pointer and configuration go to the outputs when given.
void installDiagConfig(DiagConfig* config, uint32_t** previousMask = nullptr,
                       DiagConfig** previousConfig = nullptr);
void clearDiagConfig();
DiagConfig* currentDiagConfig();
// Adds the channels and sink that VORXNG_DIAG names to the installed configuration.
void diagInitFromEnv();
// Formats one event and hands it to the installed sink when its level is at
// or above its channel's floor.
void diagFire(uint32_t event, uint64_t a0, uint64_t a1, uint64_t a2);

}  // namespace vorxNG
