// The shipped library's exports: the interface, without the allocation test
// hook that the test build of the library carries.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "vorxNG/apiNG"

namespace {

TEST(Exports, TheShippedLibraryLacksTheAllocationTestHook)
{
  void* lib = dlopen(VORXNG_SHIPPED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_NE(dlsym(lib, "CVORXNG_Ctl_Version"), nullptr);
  EXPECT_NE(dlsym(lib, "CVORXNG_Ctl_ForwardWS"), nullptr);
  EXPECT_EQ(dlsym(lib, "CVORXNG_Ctl_Test_FailAllocation"), nullptr);
  dlclose(lib);
  // The test build exports it: this binary links it.
  CVORXNG_Ctl_Test_FailAllocation(-1);
}

}  // namespace
