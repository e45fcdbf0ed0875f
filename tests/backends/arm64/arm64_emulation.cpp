#include "backends/arm64/arm64_emulation.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace arm64emu {

namespace {

const char* const kTools[] = {"aarch64-linux-gnu-gcc", "aarch64-linux-gnu-as", "aarch64-linux-gnu-objcopy",
                              "aarch64-linux-gnu-objdump"};

bool onPath(const char* tool)
{
  return run(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0;
}

void cleanUp()
{
  const Tools& t = tools();
  if (!t.dir.empty()) run("rm -rf '" + t.dir + "'");
}

void put64(std::vector<uint8_t>& out, uint64_t w)
{
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(w >> (8 * i)));
}

void putBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& b)
{
  put64(out, b.size());
  out.insert(out.end(), b.begin(), b.end());
  out.resize(out.size() + ((8 - b.size() % 8) % 8), 0);
}

}  // namespace

int run(const std::string& command, std::string* output)
{
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    if (output) output->append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool writeFile(const std::string& path, const void* data, size_t n)
{
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

bool readFile(const std::string& path, std::vector<uint8_t>* out)
{
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

const Tools& tools()
{
  static Tools t = [] {
    Tools r;
    std::string missing;
    // qemu-user, or qemu-user-static.
    r.qemu = onPath("qemu-aarch64") ? "qemu-aarch64" : onPath("qemu-aarch64-static") ? "qemu-aarch64-static" : "";
    if (r.qemu.empty()) missing = "qemu-aarch64";
    for (const char* tool : kTools)
      if (!onPath(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
    if (!missing.empty()) {
      r.why = "not on PATH: " + missing +
              " (Debian: gcc-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user; "
              "scripts/ensure-deps.sh installs them)";
      return r;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorxng_arm64_XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) {
      r.why = "no scratch directory";
      return r;
    }
    r.dir = name.data();
    r.runner = r.dir + "/arm64_runner";
    std::string log;
    if (run("aarch64-linux-gnu-gcc -static -O1 -o '" + r.runner + "' '" VORXNG_ARM64_RUNNER "'", &log) != 0) {
      r.why = "the runner does not build: " + log;
      return r;
    }
    r.ok = true;
    return r;
  }();
  static const bool registered = (std::atexit(cleanUp), true);
  (void)registered;
  return t;
}

Tables tablesOf(const testws::Workspace& ws)
{
  Tables t;
  for (int b = 0; b < 16; ++b) {
    t.bank[b] = ws.vStore[b];
    t.bank[16 + b] = ws.dStore[b];
  }
  return t;
}

void restore(const Tables& t, testws::Workspace& ws)
{
  for (int b = 0; b < 16; ++b) {
    if (t.bank[b].size() == ws.vStore[b].size() && !t.bank[b].empty())
      std::memcpy(ws.vStore[b].data(), t.bank[b].data(), t.bank[b].size());
    if (t.bank[16 + b].size() == ws.dStore[b].size() && !t.bank[16 + b].empty())
      std::memcpy(ws.dStore[b].data(), t.bank[16 + b].data(), t.bank[16 + b].size());
  }
}

bool runKernels(const std::vector<std::vector<uint8_t>>& kernels, Tables* tables, std::string* error)
{
  const Tools& t = tools();
  std::vector<uint8_t> in = {'V', 'X', 'A', '6', '4', 'R', 'U', 'N'};
  put64(in, kernels.size());
  for (const auto& k : kernels) putBlock(in, k);
  for (const auto& b : tables->bank) putBlock(in, b);
  const std::string inPath = t.dir + "/run.in", outPath = t.dir + "/run.out";
  if (!writeFile(inPath, in.data(), in.size())) {
    *error = "cannot write " + inPath;
    return false;
  }
  std::string log;
  const int rc = run(t.qemu + " '" + t.runner + "' '" + inPath + "' '" + outPath + "'", &log);
  std::vector<uint8_t> out;
  if (rc != 0 || !readFile(outPath, &out)) {
    *error = "runner failed (status " + std::to_string(rc) + "): " + log;
    return false;
  }
  size_t at = 0;
  for (auto& b : tables->bank) {
    uint64_t n = 0;
    if (at + 8 > out.size()) {
      *error = "short runner output";
      return false;
    }
    std::memcpy(&n, out.data() + at, 8);
    at += 8;
    if (n != b.size() || at + n > out.size()) {
      *error = "runner output does not match the tables";
      return false;
    }
    if (n) std::memcpy(b.data(), out.data() + at, n);
    at += n + (8 - n % 8) % 8;
  }
  return true;
}

bool assemble(const std::string& text, std::vector<uint8_t>* code, std::string* error)
{
  const Tools& t = tools();
  const std::string s = t.dir + "/k.s", o = t.dir + "/k.o", bin = t.dir + "/k.bin";
  if (!writeFile(s, text.data(), text.size())) {
    *error = "cannot write " + s;
    return false;
  }
  std::string log;
  if (run("aarch64-linux-gnu-as -o '" + o + "' '" + s + "'", &log) != 0 ||
      run("aarch64-linux-gnu-objcopy -O binary -j .text '" + o + "' '" + bin + "'", &log) != 0 ||
      !readFile(bin, code)) {
    *error = "assembling failed: " + log;
    return false;
  }
  return true;
}

bool disassemble(const std::vector<uint8_t>& code, std::vector<std::string>* lines, std::string* error)
{
  const Tools& t = tools();
  const std::string bin = t.dir + "/d.bin";
  if (!writeFile(bin, code.data(), code.size())) {
    *error = "cannot write " + bin;
    return false;
  }
  std::string out;
  if (run("aarch64-linux-gnu-objdump -D -b binary -m aarch64 '" + bin + "'", &out) != 0) {
    *error = "objdump failed: " + out;
    return false;
  }
  lines->clear();
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    at = end + 1;
    // "   4:\t4e60d400 \tfadd\tv0.2d, v0.2d, v0.2d"
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") != colon) continue;
    lines->push_back(line.substr(colon + 2));
  }
  return true;
}

}  // namespace arm64emu
