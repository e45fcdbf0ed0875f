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

// The names of the library's dynamic symbol table: those it defines, or
// those it takes from other libraries.
std::set<std::string> dynamicSymbols(const char* path, const char* which = "--defined-only")
{
  std::set<std::string> names;
  std::string cmd = std::string("nm -D ") + which + " '" + path + "' 2>/dev/null";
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
  std::set<std::string> names = dynamicSymbols(VORXNG_SHIPPED_LIBRARY);
  ASSERT_FALSE(names.empty()) << "nm could not read " << VORXNG_SHIPPED_LIBRARY;
  EXPECT_EQ(names.count("CVORXNG_Ctl_Version"), 1u);
  EXPECT_EQ(names.count("CVORXNG_Ctl_ForwardWS"), 1u);
  EXPECT_EQ(names.count("CVORXNG_Ctl_Test_FailAllocation"), 0u);
  // The test build exports it: this binary links it.
  CVORXNG_Ctl_Test_FailAllocation(-1);
}

// Per-thread state goes without C++ thread-local destructors: registering
// one allocates, and the runtime ends the process when that fails.
TEST(Exports, TheLibraryRegistersNoThreadLocalDestructor)
{
  std::set<std::string> names = dynamicSymbols(VORXNG_SHIPPED_LIBRARY, "--undefined-only");
  ASSERT_FALSE(names.empty()) << "nm could not read " << VORXNG_SHIPPED_LIBRARY;
  for (const std::string& n : names) EXPECT_EQ(n.find("__cxa_thread_atexit"), std::string::npos) << n;
}

}  // namespace
