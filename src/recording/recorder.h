// The recorder: the object one recording session owns on its thread, with
// the tape under construction and the maps from client addresses to slots.
#pragma once
#include <cstdint>

#include "recording/diag.h"
#include "recording/string_pool.h"
#include "recording/tape.h"

namespace vorxNG {

constexpr uint64_t kShadowPageBytes = 0x100000;
constexpr uint64_t kMapEntries = 4096;

// One of the eight address maps (map i serves addresses whose low three bits
// are i): an open-addressing table of 1 MiB windows, each with a lazily
// mapped page holding one 64-bit cell per 8-byte word. The byte layout is
// published to debuggers and must not change.
struct AddressMap {
  struct Entry {
    uint64_t key;   // address >> 20
    uint8_t* page;  // null: empty entry
  };
  Entry entries[kMapEntries];
  uint64_t pageCount;
  uint64_t lastKey;
  uint8_t* lastPage;

  // The page of the address's window, or null when none was mapped.
  inline uint8_t* findPage(uint64_t key)
  {
    if (lastPage && lastKey == key) return lastPage;
    uint64_t j = key & (kMapEntries - 1);
    for (uint64_t n = 0; n < kMapEntries; ++n, j = (j + 1) & (kMapEntries - 1)) {
      Entry& e = entries[j];
      if (!e.page) return nullptr;
      if (e.key == key) {
        lastKey = key;
        lastPage = e.page;
        return e.page;
      }
    }
    return nullptr;
  }
  uint8_t* insertPage(Recorder* rec, uint64_t key);

  // The slot word bound at the address in the recorder's maps; 0 when
  // unbound.
  static inline VarIdx find(Recorder* rec, const void* address);
  // The address's cell, mapping its page when needed; null on failure.
  static inline uint64_t* findOrInsert(Recorder* rec, const void* address);
};
static_assert(sizeof(AddressMap) == 65560, "address-map layout is fixed");

inline uint64_t* cellIn(uint8_t* page, uintptr_t addr)
{
  return reinterpret_cast<uint64_t*>(page + (addr & 0xFFFF8));
}

// A shadow page starts at a multiple of its size and follows a 4 KiB block
// of its own whose first 1,024 bytes mark the page's 1 KiB pieces that a
// binding wrote to, so that giving the page back clears those pieces alone
// (without asking the kernel which pieces are resident). A piece is small
// so that a stop zeroes little beyond the cells a recording wrote: those
// are still cached, the rest of a piece is not.
constexpr uint64_t kMarksBytes = 4096;
constexpr uint64_t kPieceBytes = 1024;
constexpr uint64_t kPiecesPerPage = kShadowPageBytes / kPieceBytes;
static_assert(kPiecesPerPage <= kMarksBytes, "a mark byte per piece");
inline uint8_t* pieceMarksOf(uint8_t* page) { return page - kMarksBytes; }
__attribute__((always_inline)) inline void markPieceOf(const uint64_t* cell)
{
  uintptr_t a = reinterpret_cast<uintptr_t>(cell);
  pieceMarksOf(reinterpret_cast<uint8_t*>(a & ~(kShadowPageBytes - 1)))
      [(a / kPieceBytes) & (kPiecesPerPage - 1)] = 1;
}

struct ActiveAssignMask {
  uint8_t value;
  uint8_t open;
};

class Recorder {
 public:
  static Recorder* create(uint64_t chunkBytes);
  static void destroy(Recorder* r);

  // The address's cell without creating a page; null when none.
  inline uint64_t* cell(const void* address)
  {
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    uint8_t* page = addressMaps[a & 7].findPage(a >> 20);
    return page ? cellIn(page, a) : nullptr;
  }
  // Stores s (0: unbound) into an address's cell, handing over one reference
  // of s and releasing the word the cell held. Only this stores a word into
  // a cell, and a piece's mark goes only with its cells' words, so a cell
  // that held a word is in a marked piece already.
  __attribute__((always_inline)) inline void bindCell(uint64_t* c, VarIdx s)
  {
    VarIdx old = *c;
    *c = s;
    if (!old) markPieceOf(c);
    tape.releaseSlot(old);
  }
  // Binds the address to s, handing over one reference of s; 0 unbinds.
  __attribute__((always_inline)) inline void bindAddress(const void* address, VarIdx s)
  {
    if (s == 0) {
      unbindAddress(address);
      return;
    }
    uint64_t* c = AddressMap::findOrInsert(this, address);
    if (c) bindCell(c, s);
  }
  // bindAddress when the address's cell is already known (null: not known).
  __attribute__((always_inline)) inline void bindAt(uint64_t* knownCell, const void* address,
                                                    VarIdx s)
  {
    if (knownCell) bindCell(knownCell, s);
    else bindAddress(address, s);
  }
  inline void unbindAddress(const void* address)
  {
    uint64_t* c = cell(address);
    if (c) bindCell(c, 0);
  }
  // dst takes src's binding: with a reference of its own (move 0), or with
  // src's reference, src's cell being cleared (move not 0). A passive src
  // unbinds dst.
  void assignAddress(const void* src, const void* dst, int32_t move = 0);
  // Gives the mapped pages back to the thread's spares (or unmaps them) and
  // leaves the address maps empty.
  void releasePages();
  // A client address whose cell holds s (the first one met); null when no
  // address is bound to s. It walks the cells of every piece a binding
  // wrote to, so it is for the rare reader that knows a slot and not its
  // address.
  const void* addressBoundTo(VarIdx s);

  // Input marks: a fresh slot of the bank bound to the address.
  VarIdx markAsInputAt(void* address, uint32_t bank);
  VarIdx markAsOutputAt(void* address, double value);
  // The fresh slot of a value-handle mark; releases the handle's old slot.
  VarIdx markHandleAsInput(uint64_t oldHandle, uint32_t bank, VarIdx oldSlot);

  // First member: the recorder is its tape while recording. Sealing moves
  // the tape out by its bytes and leaves these bytes dead: the recorder then
  // never destroys them (tapeSealed).
  union {
    Tape tape;
  };
  AddressMap addressMaps[8];
  // Per address map, a second window beside the map's own cached one, kept
  // by the recorders' quick road (the stack's window beside the heap's);
  // page null: none. Cleared whenever the maps give their pages back.
  struct QuickWindow {
    uint64_t key;
    uint8_t* page;
  };
  QuickWindow quickWindows[8];
  DiagConfig diag;
  ActiveAssignMask assignMask;
  GrowableArray<const void*> openScopes;  // branch-scope records, innermost last
  GrowableArray<CVORXNG_PassiveWarning> passiveWarnings;
  GrowableArray<uint8_t> checkStream;
  uint64_t checkCount;
  uint8_t allOkBool;
  uint64_t allChecksOk;  // slot word bound at &allOkBool; 0 before the first check
  GrowableArray<uint8_t> contextStream;
  GrowableArray<uint64_t> contextStack;
  uint8_t rootContextCreated;
  StringPool checkStrings;
  // The offset of the block checks' text in checkStrings; 0 until the first
  // block check of the recording interns it.
  uint64_t blockFailedText;
  // The address-map entries that got a page, so that giving the maps back
  // costs what the recording mapped; kUsedEntries + 1 when the list ran over.
  static constexpr uint32_t kUsedEntries = 64;
  uint32_t usedEntryCount;
  uint16_t usedEntries[kUsedEntries];  // map << 12 | entry index
  // Zeroed pages kept from earlier recordings of the thread, taken before
  // new ones are mapped; they outlive the reconstruction of a reused recorder.
  static constexpr uint32_t kSparePages = 32;
  uint32_t sparePageCount;
  uint8_t* sparePages[kSparePages];
  uint64_t sparePageKeys[kSparePages];  // the window each spare page last served
  // The tape's larger constant cache: empty at every start (a reused
  // recorder's last stop emptied the rows its recording filled).
  ConstCacheRow constRows[kConstCacheRows];
  // Empties the rows the tape's constants can have filled.
  void clearConstRows();
  // Per bank, the slot-table length the thread's last sealed recording
  // reached; kept, like the spare pages, when the recorder is reused.
  uint64_t slotCapacityHint[16];
  // The bytes each of the first Tape::kChunkHints op chunks of the thread's last
  // sealed recording held (0: none); a chunk opened at the same place takes
  // that much, so that the next recording of the same size fills its chunks
  // exactly and sealing keeps them as they are (kept like the hints above).
  uint64_t chunkHints[Tape::kChunkHints];
  // The constant index's length at the end of the thread's last recording,
  // bounded (kept like the hints above).
  static constexpr uint64_t kPoolIndexHintLimit = uint64_t(1) << 16;
  uint64_t poolIndexHint;
  // The first-growth sizes (firstLog2) of the arrays a recording grows, as
  // the thread's last sealed recording left them (kept like the hints above).
  static constexpr uint32_t kGrownArrays = 64;
  uint8_t grownArrayHints[kGrownArrays];
  // Keeps the sizes the recording's arrays reached for the next recording;
  // sealing calls it before the tape takes the arrays.
  void keepGrownArrayHints();
  // Calls f(map, entry) for every address-map entry that holds a page.
  template <class F>
  void forEachMappedEntry(F f)
  {
    if (usedEntryCount <= kUsedEntries) {
      for (uint32_t i = 0; i < usedEntryCount; ++i)
        f(addressMaps[usedEntries[i] >> 12], addressMaps[usedEntries[i] >> 12].entries[usedEntries[i] & 4095]);
      return;
    }
    for (AddressMap& m : addressMaps)
      for (AddressMap::Entry& e : m.entries)
        if (e.page) f(m, e);
  }
  // Set when sealing has moved the tape out (its bytes are dead).
  uint8_t tapeSealed;

 private:
  explicit Recorder(uint64_t chunkBytes, bool mapsClear);
  ~Recorder()
  {
    if (!tapeSealed) tape.~Tape();
  }
};

inline VarIdx AddressMap::find(Recorder* rec, const void* address)
{
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  uint8_t* page = rec->addressMaps[a & 7].findPage(a >> 20);
  return page ? *cellIn(page, a) : 0;
}

inline uint64_t* AddressMap::findOrInsert(Recorder* rec, const void* address)
{
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  AddressMap& m = rec->addressMaps[a & 7];
  uint8_t* page = m.findPage(a >> 20);
  if (!page) page = m.insertPage(rec, a >> 20);
  return page ? cellIn(page, a) : nullptr;
}

// One zeroed 1 MiB page for the window key, from the thread's spare pages
// or freshly mapped; null (after the abort steps) when the mapping fails.
uint8_t* allocShadowPage(Recorder* rec, uint64_t key);
// Unmaps a page that allocShadowPage mapped, with its piece marks.
void unmapShadowPage(uint8_t* page);

}  // namespace vorxNG

// The `_DBG` twin of an exported call that ignores its location: the twin
// takes the call's parameters (the variadic part, named) and a trailing
// location, and forwards the arguments args.
#define VORXNG_DBG_IGNORES_LOCATION(ret, name, args, ...) \
  CVORXNG_API ret name##_DBG(__VA_ARGS__, const CVORXNG_SourceLocation*) { return name args; }
