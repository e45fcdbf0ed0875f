// Diagnostics channels: the per-recording configuration, its set-up from
// VORXNG_DIAG, the sinks and event delivery.
#include "recording/diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recording/tape.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

const DiagName diagChannelNames[11] = {
    {"recording", 0}, {"tape", 1},       {"a2p", 2},         {"bool", 3},
    {"compute_blk", 4}, {"lm", 5},       {"fwd_replay", 6},  {"rev_replay", 7},
    {"ladder", 8},    {"fd_check", 9},   {"print", 10}};

const DiagName diagLevelNames[5] = {
    {"trace", 0}, {"debug", 1}, {"info", 2}, {"warn", 3}, {"error", 4}};

namespace {

constexpr uint64_t kPathBytes = 1024;

// The number of the name that is exactly text[0, length), or -1.
template <size_t N>
int64_t lookupName(const DiagName (&names)[N], const char* text, size_t length)
{
  for (const DiagName& n : names)
    if (std::strlen(n.name) == length && std::memcmp(n.name, text, length) == 0)
      return int64_t(n.number);
  return -1;
}

// A file for appending, line-buffered; null when it cannot be opened.
std::FILE* openAppend(const char* path)
{
  std::FILE* f = std::fopen(path, "a");
  if (f) std::setvbuf(f, nullptr, _IOLBF, BUFSIZ);
  return f;
}

void closeFileOf(const CVORXNG_DiagSink& sink)
{
  if (sink.fn == diagFileSink && sink.userData) std::fclose(static_cast<std::FILE*>(sink.userData));
}

}  // namespace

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
  closeFileOf(sink);
  sink = CVORXNG_DiagSink{nullptr, nullptr};
  ownsFile = 0;
}

int DiagConfig::openFileSink(const char* path)
{
  if (!path || !*path) return 0;
  std::FILE* f = openAppend(path);
  if (!f) return 0;
  closeOwnedFile();
  sink = CVORXNG_DiagSink{diagFileSink, f};
  ownsFile = 1;
  return 1;
}

void installDiagConfig(DiagConfig* config, uint32_t** previousMask, DiagConfig** previousConfig)
{
  if (previousMask) *previousMask = vorxng_diag_mask_ptr;
  if (previousConfig) *previousConfig = tls.diagConfig;
  tls.diagConfig = config;
  vorxng_diag_mask_ptr = config ? &config->channelMask : nullptr;
  vorxng_diag_floor_ptr = config ? config->levelFloor : nullptr;
}

void clearDiagConfig() { installDiagConfig(nullptr); }

DiagConfig* currentDiagConfig() { return tls.diagConfig; }

// VORXNG_DIAG: comma-separated entries "channel:level" or
// "channel:level@path". Entries with an unknown channel or level, or without
// a colon, are skipped together with their path. Only the first valid entry
// with an at sign names the sink file.
void diagInitFromEnv()
{
  DiagConfig* c = tls.diagConfig;
  if (!c) return;
  const char* value = std::getenv("VORXNG_DIAG");
  if (!value || !*value) return;
  bool pathSeen = false;
  const char* path = nullptr;
  size_t pathLength = 0;
  for (const char* entry = value;;) {
    const char* end = std::strchr(entry, ',');
    if (!end) end = entry + std::strlen(entry);
    const char* colon = static_cast<const char*>(std::memchr(entry, ':', size_t(end - entry)));
    if (colon) {
      const char* levelText = colon + 1;
      const char* at =
          static_cast<const char*>(std::memchr(levelText, '@', size_t(end - levelText)));
      const char* levelEnd = at ? at : end;
      int64_t channel = lookupName(diagChannelNames, entry, size_t(colon - entry));
      int64_t level = lookupName(diagLevelNames, levelText, size_t(levelEnd - levelText));
      if (channel >= 0 && level >= 0) {
        c->channelMask |= uint32_t(1) << channel;
        c->levelFloor[channel] = uint8_t(level);
        if (at && !pathSeen) {
          pathSeen = true;
          path = at + 1;
          pathLength = size_t(end - path);
        }
      }
    }
    if (!*end) break;
    entry = end + 1;
  }
  if (!pathSeen || pathLength == 0 || pathLength >= kPathBytes) return;
  char buffer[kPathBytes];
  std::memcpy(buffer, path, pathLength);
  buffer[pathLength] = '\0';
  c->openFileSink(buffer);
}

void diagFire(uint32_t event, uint64_t a0, uint64_t a1, uint64_t a2)
{
  DiagConfig* c = tls.diagConfig;
  if (!c || !c->sink.fn) return;
  uint32_t channel = (event >> 16) & 31;
  uint32_t level = (event >> 24) & 15;
  uint32_t sub = event & 0xFFFF;
  // Channel 31 has no floor and is never delivered.
  if (channel >= kDiagChannels || level < c->levelFloor[channel]) return;
  char text[512];
  unsigned long long x0 = a0, x1 = a1, x2 = a2;
  int n;
  switch (channel) {
    case 0:
      switch (sub) {
        case 0: n = std::snprintf(text, sizeof text, "recording started"); break;
        case 1: n = std::snprintf(text, sizeof text, "recording stopped"); break;
        case 2: n = std::snprintf(text, sizeof text, "recording paused"); break;
        case 3: n = std::snprintf(text, sizeof text, "recording resumed"); break;
        default: n = std::snprintf(text, sizeof text, "recording event sub=%u", sub); break;
      }
      break;
    case 2:
      n = std::snprintf(text, sizeof text, "%llu %llu %s", x0, x1,
                        a2 ? reinterpret_cast<const char*>(a2) : "<unknown>");
      break;
    case 5:
      if (sub == 0)
        n = std::snprintf(text, sizeof text, "[lm.fwd] iter=%llu residual=%.6g step=%.6g", x0,
                          bitsDouble(a1), bitsDouble(a2));
      else if (sub == 1)
        n = std::snprintf(text, sizeof text, "[lm.rev] block=%llu raw=%.6g used=%.6g", x0,
                          bitsDouble(a1), bitsDouble(a2));
      else
        n = std::snprintf(text, sizeof text, "[lm] sub=%u", sub);
      break;
    case 11:
      if (sub == 0)
        n = std::snprintf(text, sizeof text,
                          "[seg-replay] %llu carried-state var(s) (escaping, reverse-live, alive "
                          "at stop, unmarked \u2014 likely wanted markAsOutput); first "
                          "varIdx=0x%llx, segments=%llu",
                          x0, x1, x2);
      else
        n = std::snprintf(text, sizeof text, "[seg-replay] sub=%u", sub);
      break;
    default:
      n = std::snprintf(text, sizeof text, "ch=%u sub=%u a0=0x%llx a1=0x%llx a2=0x%llx", channel,
                        sub, x0, x1, x2);
      break;
  }
  if (n < 0) text[0] = '\0';
  c->sink.fn(c->sink.userData, channel, level, event, 0, 0, a0, a1, a2, text);
}

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API uint32_t* CVORXNG_Ctl_DiagMaskPtr(void) { return vorxng_diag_mask_ptr; }

CVORXNG_API uint8_t* CVORXNG_Ctl_DiagFloorPtr(void) { return vorxng_diag_floor_ptr; }

CVORXNG_API void CVORXNG_Ctl_DiagEnable(uint32_t channel, uint32_t level)
{
  DiagConfig* c = tls.diagConfig;
  if (!c || channel >= kDiagChannels) return;
  c->channelMask |= uint32_t(1) << channel;
  c->levelFloor[channel] = uint8_t(level);
}

CVORXNG_API void CVORXNG_Ctl_DiagDisable(uint32_t channel)
{
  DiagConfig* c = tls.diagConfig;
  if (!c || channel >= kDiagChannels) return;
  c->channelMask &= ~(uint32_t(1) << channel);
}

CVORXNG_API void CVORXNG_Ctl_DiagDisableAll(void)
{
  if (tls.diagConfig) tls.diagConfig->channelMask = 0;
}

CVORXNG_API void CVORXNG_Ctl_DiagSetSink(const CVORXNG_DiagSink* sink)
{
  DiagConfig* c = tls.diagConfig;
  if (!c) return;
  c->closeOwnedFile();
  c->sink = sink ? *sink : CVORXNG_DiagSink{nullptr, nullptr};
  c->ownsFile = 0;
}

CVORXNG_API int32_t CVORXNG_Ctl_DiagSinkInitFile(CVORXNG_DiagSink* sink, const char* path)
{
  if (!sink) return 0;
  *sink = CVORXNG_DiagSink{nullptr, nullptr};
  if (!path || !*path) return 0;
  std::FILE* f = openAppend(path);
  if (!f) return 0;
  *sink = CVORXNG_DiagSink{diagFileSink, f};
  return 1;
}

CVORXNG_API void CVORXNG_Ctl_DiagSinkClose(CVORXNG_DiagSink* sink)
{
  if (!sink) return;
  closeFileOf(*sink);
  *sink = CVORXNG_DiagSink{nullptr, nullptr};
}

CVORXNG_API void CVORXNG_Ctl_DiagFire(uint32_t event, uint64_t a0, uint64_t a1, uint64_t a2)
{
  diagFire(event, a0, a1, a2);
}

CVORXNG_API void CVORXNG_Ctl_DiagInitFromEnv(void) { diagInitFromEnv(); }

}  // extern "C"
