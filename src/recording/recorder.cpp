#include "recording/recorder.h"

#include <new>

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

uint8_t* allocShadowPage()
{
  void* p = memMap(kShadowPageBytes);
  if (!p) {
    abortRecording();
    return nullptr;
  }
  return static_cast<uint8_t*>(p);
}

uint8_t* AddressMap::insertPage(uint64_t key)
{
  uint64_t j = key & (kMapEntries - 1);
  for (uint64_t n = 0; n < kMapEntries; ++n, j = (j + 1) & (kMapEntries - 1)) {
    Entry& e = entries[j];
    if (e.page && e.key == key) {
      lastKey = key;
      lastPage = e.page;
      return e.page;
    }
    if (!e.page) {
      uint8_t* page = allocShadowPage();
      if (!page) return nullptr;
      e.key = key;
      e.page = page;
      ++pageCount;
      lastKey = key;
      lastPage = page;
      return page;
    }
  }
  // Every entry holds another window. The binding cannot be kept, and a
  // dropped binding would leave a tape with wrong derivatives, so the
  // recording fails with the overflow error instead.
  abortRecordingOverflow();
  return nullptr;
}

Recorder::Recorder(uint64_t chunkBytes) : tape(chunkBytes)
{
  std::memset(static_cast<void*>(addressMaps), 0, sizeof addressMaps);
  assignMask = ActiveAssignMask{0, 0};
  checkCount = 0;
  allOkBool = 1;
  allChecksOk = 0;
  rootContextCreated = 0;
  diag.init();
}

Recorder* Recorder::create(uint64_t chunkBytes)
{
  void* mem = memAlloc(sizeof(Recorder));
  if (!mem) {
    abortRecording();
    return nullptr;
  }
  return new (mem) Recorder(chunkBytes);
}

void Recorder::destroy(Recorder* r)
{
  if (!r) return;
  r->checkStream.release();
  r->contextStream.release();
  r->contextStack.release();
  r->passiveWarnings.release();
  r->openScopes.release();
  r->unmapPages();
  r->~Recorder();
  memFree(r);
}

void Recorder::unmapPages()
{
  for (AddressMap& m : addressMaps)
    for (AddressMap::Entry& e : m.entries)
      if (e.page) memUnmap(e.page, kShadowPageBytes);
}

void Recorder::assignAddress(const void* src, const void* dst, int32_t move)
{
  if (src == dst) return;
  VarIdx s = AddressMap::find(this, src);
  if (!s) {
    unbindAddress(dst);
    return;
  }
  if (!(move & 1)) tape.addRef(s);
  if (uint64_t* c = AddressMap::findOrInsert(this, dst)) {
    VarIdx old = *c;
    *c = s;
    tape.releaseSlot(old);
  }
  if (move) {
    if (uint64_t* c = cell(src)) *c = 0;
  }
}

}  // namespace vorxNG
