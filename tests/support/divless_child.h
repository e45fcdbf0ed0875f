// The divide-free switch is read once per process: a test runs its second
// mode by starting this test binary again with VORXNG_DIVLESS=1 and a gtest
// filter. The child's exit status (0 when its tests passed), -1 when it
// could not be run.
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace testchild {

inline int runSelfDivideFree(const std::string& gtestFilter)
{
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = 0;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "VORXNG_DIVLESS=", 15) != 0) env.push_back(*e);
  env.push_back("VORXNG_DIVLESS=1");
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=" + gtestFilter;
  char* argv[] = {self, &filter[0], nullptr};
  pid_t pid;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace testchild
