// Running arm64 kernels on this x86-64 host: a static arm64 program
// (arm64_runner.c) built with the cross compiler and run under qemu-aarch64
// maps the kernels read+execute and runs them on the value and adjoint
// tables of a workspace, which it writes back. Tests skip, saying what is
// missing, when the tools are not installed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/workspace.h"

namespace arm64emu {

struct Tools {
  bool ok = false;
  std::string why;  // what is missing, for the skip message
  std::string dir;  // private scratch directory of this process
  std::string runner;
  std::string qemu;  // the emulator's command
};

// Checked (and the runner built) once per process.
const Tools& tools();

// Runs a shell command with its output captured; the exit status.
int run(const std::string& command, std::string* output = nullptr);
bool writeFile(const std::string& path, const void* data, size_t n);
bool readFile(const std::string& path, std::vector<uint8_t>* out);

// The tables of a workspace as the runner reads them: v banks 0-15, then d
// banks 0-15.
struct Tables {
  std::vector<uint8_t> bank[32];
};
Tables tablesOf(const testws::Workspace& ws);
// Copies the tables back into the workspace's storage (same sizes).
void restore(const Tables& t, testws::Workspace& ws);

// Runs the kernels in order on the tables; false (with the reason) when the
// runner failed.
bool runKernels(const std::vector<std::vector<uint8_t>>& kernels, Tables* tables, std::string* error);

// The text assembled with aarch64-linux-gnu-as; the bytes of its .text.
bool assemble(const std::string& text, std::vector<uint8_t>* code, std::string* error);

// The instructions of a code block as objdump decodes them, one per entry
// ("<word> <mnemonic and operands>").
bool disassemble(const std::vector<uint8_t>& code, std::vector<std::string>* lines, std::string* error);

}  // namespace arm64emu

#define ARM64_REQUIRE_EMULATION()                                                        \
  do {                                                                                   \
    if (!arm64emu::tools().ok) GTEST_SKIP() << "arm64 emulation unavailable: " << arm64emu::tools().why; \
  } while (0)
