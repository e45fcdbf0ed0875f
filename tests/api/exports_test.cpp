// The shipped library's exports: the interface, without the allocation test
// hook that the test build of the library carries. Read from its dynamic
// symbol table (binutils' nm): loading a second copy of the library beside
// the test build would duplicate its globals.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "vorxNG/apiNG"

namespace {

std::set<std::string> definedDynamicSymbols(const char* path)
{
  std::set<std::string> names;
  std::string cmd = std::string("nm -D --defined-only '") + path + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    size_t space = s.rfind(' ');
    names.insert(space == std::string::npos ? s : s.substr(space + 1));
  }
  pclose(p);
  return names;
}

TEST(Exports, TheShippedLibraryLacksTheAllocationTestHook)
{
  std::set<std::string> names = definedDynamicSymbols(VORXNG_SHIPPED_LIBRARY);
  ASSERT_FALSE(names.empty()) << "nm could not read " << VORXNG_SHIPPED_LIBRARY;
  EXPECT_EQ(names.count("CVORXNG_Ctl_Version"), 1u);
  EXPECT_EQ(names.count("CVORXNG_Ctl_ForwardWS"), 1u);
  EXPECT_EQ(names.count("CVORXNG_Ctl_Test_FailAllocation"), 0u);
  // The test build exports it: this binary links it.
  CVORXNG_Ctl_Test_FailAllocation(-1);
}

}  // namespace
