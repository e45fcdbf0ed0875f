// A benchmark's comma list of backend selectors on its command line.
#pragma once
#include <cstdlib>

namespace bench {

// Whether `selector` is one of the numbers of a comma list such as "13,16,3".
inline bool inSelectorList(const char* list, int selector)
{
  for (const char* p = list; *p;) {
    char* end;
    const long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    if (v == selector) return true;
    p = *end == ',' ? end + 1 : end;
  }
  return false;
}

}  // namespace bench
