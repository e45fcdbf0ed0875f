// x86-64 machine code through objdump: one line of Intel-syntax
// instruction text per instruction, in the form "mnemonic op,op".
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace testdis {

inline bool haveObjdump() { return std::system("objdump --version >/dev/null 2>&1") == 0; }

// The instruction text of each line objdump prints for the bytes, without
// the size keywords of memory operands ("YMMWORD PTR ").
inline std::vector<std::string> disassemble(const uint8_t* code, size_t length)
{
  char path[] = "/tmp/vorxng_vex_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "wb");
  std::fwrite(code, 1, length, f);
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

}  // namespace testdis
