// Runs this test binary again in a child process with one environment
// variable set (for switches a process reads once) and a test filter.
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace testchild {

// The child's exit status; -1 when it could not be started or did not exit.
inline int runSelfWith(const char* variable, const char* value, const std::string& gtestFilter)
{
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = 0;
  const std::string prefix = std::string(variable) + "=";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.push_back(*e);
  env.push_back(prefix + value);
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=" + gtestFilter;
  char* argv[] = {self, &filter[0], nullptr};
  // The child's standard output comes back through a pipe and is passed on
  // with its skip marks in lower case: CTest takes "[  SKIPPED ]" anywhere in
  // a test's output for a skip of the test itself, which would report a
  // parent whose child skipped some tests as skipped.
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::fflush(stdout);
  pid_t pid;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return -1;
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got > 0) out.append(buffer, size_t(got));
    else if (got == 0 || errno != EINTR) break;
  }
  close(fds[0]);
  const std::string mark = "[  SKIPPED ]";
  for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at))
    out.replace(at, mark.size(), "[  skipped ]");
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace testchild
