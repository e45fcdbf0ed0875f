// The permissions ("r-xp", ...) of the mapping that starts at an address,
// as /proc/self/maps lists them; empty when none starts there.
#pragma once
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace testmap {

inline std::string permissionsAt(const void* start)
{
  char want[32];
  std::snprintf(want, sizeof want, "%" PRIxPTR "-", reinterpret_cast<uintptr_t>(start));
  FILE* maps = std::fopen("/proc/self/maps", "r");
  std::string perms;
  if (!maps) return perms;
  char line[512];
  while (std::fgets(line, sizeof line, maps))
    if (std::strncmp(line, want, std::strlen(want)) == 0) perms = std::string(std::strchr(line, ' ') + 1, 4);
  std::fclose(maps);
  return perms;
}

}  // namespace testmap
