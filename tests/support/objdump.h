// Machine code read back through binutils' disassembler: one line of text
// per instruction, as objdump prints it in Intel syntax, without the size
// keywords of memory operands ("YMMWORD PTR ") and with one space between
// mnemonic and operands.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backends/x64jit/vex_encoder.h"

namespace testobjdump {

inline bool haveObjdump() { return std::system("objdump --version >/dev/null 2>&1") == 0; }

// The instruction text of each line objdump prints for the bytes, without
// the size keywords of memory operands ("YMMWORD PTR ").
inline std::vector<std::string> disassemble(const uint8_t* data, uint64_t length)
{
  char path[] = "/tmp/vorxng_vex_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  std::fwrite(data, 1, size_t(length), f);
  std::fclose(f);
  std::string cmd = std::string("objdump -D -b binary -m i386:x86-64 -M intel --no-show-raw-insn ") + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<std::string> lines;
  char line[512];
  while (p && std::fgets(line, sizeof line, p)) {
    std::string s(line);
    size_t colon = s.find(":\t");
    if (colon == std::string::npos) continue;
    s = s.substr(colon + 2);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (size_t at; (at = s.find(" PTR ")) != std::string::npos;) {
      size_t start = s.rfind(' ', at - 1);
      start = start == std::string::npos ? 0 : start;
      size_t comma = s.rfind(',', at);
      if (comma != std::string::npos && comma > start) start = comma;
      s.erase(start + 1, at + 5 - start - 1);
    }
    // One space between mnemonic and operands.
    size_t sp = s.find(' ');
    if (sp != std::string::npos) {
      size_t e = s.find_first_not_of(' ', sp);
      s.erase(sp + 1, e - sp - 1);
    }
    lines.push_back(s);
  }
  if (p) pclose(p);
  std::remove(path);
  return lines;
}

inline std::vector<std::string> disassemble(const vorxNG::processor::JitCodeBuffer& b)
{
  return disassemble(b.data, b.length);
}

}  // namespace testobjdump
