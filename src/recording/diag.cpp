#include "recording/diag.h"

#include <cstdio>

#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

void diagFileSink(void* userData, uint32_t, uint32_t, uint32_t, uint64_t, uint32_t, uint64_t,
                  uint64_t, uint64_t, const char* text)
{
  if (!userData || !text) return;
  std::FILE* f = static_cast<std::FILE*>(userData);
  std::fputs(text, f);
  std::fputc('\n', f);
}

void DiagConfig::init()
{
  channelMask = 0;
  for (uint8_t& f : levelFloor) f = 2;
  sink = CVORXNG_DiagSink{nullptr, nullptr};
  ownsFile = 0;
}

void DiagConfig::closeOwnedFile()
{
  if (ownsFile != 1) return;
  if (sink.fn == diagFileSink && sink.userData) std::fclose(static_cast<std::FILE*>(sink.userData));
  sink = CVORXNG_DiagSink{nullptr, nullptr};
  ownsFile = 0;
}

void installDiagConfig(DiagConfig* config)
{
  tls.diagConfig = config;
  vorxng_diag_mask_ptr = config ? &config->channelMask : nullptr;
  vorxng_diag_floor_ptr = config ? config->levelFloor : nullptr;
}

void clearDiagConfig() { installDiagConfig(nullptr); }

DiagConfig* currentDiagConfig() { return tls.diagConfig; }

void diagInitFromEnv() {}

}  // namespace vorxNG

namespace vorxNG {

// Event delivery; the full channel texts come with the diagnostics channels.
void diagFire(uint32_t event, uint64_t a0, uint64_t a1, uint64_t a2)
{
  DiagConfig* c = tls.diagConfig;
  if (!c || !c->sink.fn) return;
  uint32_t channel = (event >> 16) & 31;
  uint32_t level = (event >> 24) & 15;
  if (channel >= 31 || level < c->levelFloor[channel]) return;
  char text[512];
  if (channel == 2) {
    std::snprintf(text, sizeof text, "%llu %llu %s", static_cast<unsigned long long>(a0),
                  static_cast<unsigned long long>(a1),
                  a2 ? reinterpret_cast<const char*>(a2) : "<unknown>");
  } else {
    std::snprintf(text, sizeof text, "ch=%u sub=%u a0=0x%llx a1=0x%llx a2=0x%llx", channel,
                  event & 0xFFFF, static_cast<unsigned long long>(a0),
                  static_cast<unsigned long long>(a1), static_cast<unsigned long long>(a2));
  }
  c->sink.fn(c->sink.userData, channel, level, event, 0, 0, a0, a1, a2, text);
}

}  // namespace vorxNG
