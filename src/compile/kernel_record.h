// The compiled-kernel record every processor hands over, and its installer:
// source text built by the host toolchain and loaded, or machine code copied
// into executable memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "compile/backends.h"
#include "compile/kernel_tables.h"

namespace vorxNG {
namespace processor {

struct CompiledKernel {
  KernelKind kind = 0;
  uint8_t isCpp = 0;
  char name[64] = {};
  char* source = nullptr;
  uint64_t sourceLength = 0;
  uint8_t* code = nullptr;
  uint64_t codeLength = 0;
  uint64_t codeMappingLength = 0;
  uint8_t codeIsMapping = 0;
  int32_t codeOffsets[2] = {0, 0};
  KernelFn entry = nullptr;
  void* handle = nullptr;
  uint64_t mappingLength = 0;
  char* sourcePath = nullptr;
  char* libraryPath = nullptr;
  char* flags = nullptr;

  CompiledKernel() = default;
  CompiledKernel(CompiledKernel&& source);
  CompiledKernel(const CompiledKernel&) = delete;
  CompiledKernel& operator=(const CompiledKernel&) = delete;

  void unload();
  void destroy();
  void moveAssign(CompiledKernel& source);
};

int install(CompiledKernel& record);
// For a record whose flags could not be copied (it would build wrongly):
// reports the allocation failure and drops the source, so install refuses it.
void refuseWithoutFlags(CompiledKernel& record);
int install_asm(CompiledKernel& record);
int install_asm512(CompiledKernel& record);
int install_asm_arm64(CompiledKernel& record);

uint64_t kernelChunkBytes();
void setKernelChunkBytes(uint64_t bytes);

// A private directory (mkdtemp) under TMPDIR, or "/tmp"; null on failure.
char* makePrivateDir();
char* tempDir();
// The template with {FLAGS}, {OUT} and {IN} replaced; a path that holds only
// [A-Za-z0-9_./+-] goes in as it is, any other is quoted for the shell. Null
// after a failed allocation.
char* expandToolchainTemplate(const char* tmpl, const char* in, const char* out,
                              const char* flags);
int writeFileExclusive(const char* path, const void* bytes, uint64_t length);
void keepAsmCopy(const CompiledKernel& record, const char* path);
// Process-wide id of the next temporary file (the first is 1).
uint32_t nextTempId();

}  // namespace processor
}  // namespace vorxNG
