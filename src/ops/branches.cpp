// Recorded branch scopes. Inside a recorded function the assign mask is
//
//   mask = entry mask AND (NOT returned) AND condition
//
// kept in caller-owned scope records. Every branch whose condition is LIVE
// runs under the mask, so that its masked assignments record selects; a
// branch on a fixed condition just tells the client whether to run it.
#include "ops/bools.h"
#include "recording/recorder.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace {

using ScopeBool = CVORXNG_ScopeBool;
using FunctionScope = CVORXNG_FunctionBranchScope;
using IfScope = CVORXNG_IfBranchScope;

// A one-byte bool local to a call: starts passive, unbound again at the end.
struct TempBool {
  Recorder* rec;
  unsigned char value;
  TempBool(Recorder* r, unsigned char v) : rec(r), value(v) { rec->unbindAddress(&value); }
  ~TempBool() { rec->unbindAddress(&value); }
  TempBool(const TempBool&) = delete;
  TempBool& operator=(const TempBool&) = delete;
};

inline bool isLiveAt(Recorder* rec, const unsigned char* b) { return isLive(AddressMap::find(rec, b)); }

// Y shares X's binding and takes X's byte.
inline void copyBool(Recorder* rec, const unsigned char* x, unsigned char* y)
{
  rec->assignAddress(x, y);
  *y = *x;
}

// Y takes X's bytes, and X's binding when X is set.
inline void copyScopeBool(Recorder* rec, const ScopeBool& x, ScopeBool& y)
{
  y.value = x.value;
  y.set = x.set;
  if (x.set == 1) rec->assignAddress(&x.value, &y.value);
}

inline void unbindScopeBool(Recorder* rec, ScopeBool& b) { rec->unbindAddress(&b.value); }

inline void andInto(Recorder* rec, const unsigned char* x, const unsigned char* y,
                    unsigned char* dst)
{
  recordBoolAndT(rec, x, y, dst, nullptr);
  *dst = (*x == 1 ? *y : 0) & 1;
}

// Branch scopes nest like the client's calls. An End is accepted for a record
// that is open; scopes opened inside it and never ended are dropped with it,
// and an End of a record that is not open (ended twice, never begun) changes
// nothing.
inline void openScope(Recorder* rec, const void* record) { rec->openScopes.push(record); }

bool closeScope(Recorder* rec, const void* record)
{
  GrowableArray<const void*>& open = rec->openScopes;
  for (uint64_t i = open.size; i-- > 0;) {
    if (open[i] == record) {
      open.size = i;
      return true;
    }
  }
  return false;
}

}  // namespace

void recomputePathMask(Recorder* rec, FunctionScope& f)
{
  ActiveAssignMask& mask = rec->assignMask;
  unsigned char r = f.returned.set == 1 ? f.returned.value : 0;
  unsigned char e = f.entryMask.set == 1 ? (f.entryMask.value & 1) : 1;
  unsigned char c = f.condition.set == 1 ? f.condition.value : 1;
  bool live = (f.returned.set == 1 && isLiveAt(rec, &f.returned.value)) ||
              (f.entryMask.set == 1 && isLiveAt(rec, &f.entryMask.value)) ||
              (f.condition.set == 1 && isLiveAt(rec, &f.condition.value));
  if (!live) {
    // A mask known to be true is closed; one known to be false stays open,
    // so that masked assignments leave their destinations alone.
    mask.value = ~r & e & c & 1;
    rec->unbindAddress(&mask.value);
    mask.open = mask.value == 0 ? 1 : 0;
    return;
  }
  TempBool tr(rec, r & 1), te(rec, e & 1), tc(rec, c & 1);
  const unsigned char* returned = f.returned.set ? &f.returned.value : &tr.value;
  const unsigned char* entry = f.entryMask.set ? &f.entryMask.value : &te.value;
  const unsigned char* condition = f.condition.set ? &f.condition.value : &tc.value;
  TempBool a(rec, 0), b(rec, 0), m(rec, 0);
  recordBoolNotT(rec, returned, &a.value, nullptr);
  a.value = *returned ^ 1;
  andInto(rec, &a.value, entry, &b.value);
  andInto(rec, &b.value, condition, &m.value);
  copyBool(rec, &m.value, &mask.value);
  mask.open = 1;
}

}  // namespace vorxNG

using namespace vorxNG;
using Loc = CVORXNG_SourceLocation;

extern "C" {

CVORXNG_API void CVORXNG_iVarBranchFunctionBegin(CVORXNG_FunctionBranchScope* f)
{
  Recorder* rec = currentRecorder();
  if (!rec || !f) return;
  unbindScopeBool(rec, f->entryMask);
  unbindScopeBool(rec, f->returned);
  unbindScopeBool(rec, f->condition);
  f->returned = ScopeBool{0, 0};
  f->condition = ScopeBool{1, 0};
  f->entryMask = ScopeBool{rec->assignMask.value, rec->assignMask.open};
  if (rec->assignMask.open == 1) rec->assignAddress(&rec->assignMask.value, &f->entryMask.value);
  openScope(rec, f);
}

CVORXNG_API void CVORXNG_iVarBranchFunctionEnd(CVORXNG_FunctionBranchScope* f)
{
  Recorder* rec = currentRecorder();
  if (!rec || !f || !closeScope(rec, f)) return;
  ActiveAssignMask& mask = rec->assignMask;
  if (f->entryMask.set == 1) {
    rec->assignAddress(&f->entryMask.value, &mask.value);
    mask.open = 1;
  } else {
    // Back to a closed mask. Its binding is left as it stands: a closed mask
    // is consulted by no one, and the next open mask rebinds it.
    mask.open = 0;
  }
  mask.value = f->entryMask.value;
  unbindScopeBool(rec, f->entryMask);
  unbindScopeBool(rec, f->returned);
  unbindScopeBool(rec, f->condition);
}

// A return under a LIVE condition does not leave the function: from here the
// mask switches off the scenarios that returned.
CVORXNG_API void CVORXNG_iVarBranchFunctionReturn(CVORXNG_FunctionBranchScope* f,
                                                  unsigned char* out)
{
  Recorder* rec = currentRecorder();
  if (!rec || !f || !out) return;
  if (f->condition.set == 1 && isLiveAt(rec, &f->condition.value)) {
    TempBool t(rec, 0);
    recordBoolOrT(rec, &f->returned.value, &f->condition.value, &t.value, nullptr);
    t.value = ((f->returned.value & 1) ? 1 : f->condition.value) & 1;
    copyBool(rec, &t.value, &f->returned.value);
    f->returned.set = 1;
    recomputePathMask(rec, *f);
    *out = 0;
  } else if (f->condition.value & 1) {
    f->returned = ScopeBool{1, 1};
    *out = 1;
  } else {
    *out = 0;
  }
}

CVORXNG_API void CVORXNG_iVarBranchIfBegin(CVORXNG_IfBranchScope* i,
                                           CVORXNG_FunctionBranchScope* f)
{
  Recorder* rec = currentRecorder();
  if (!rec || !i || !f) return;
  unbindScopeBool(rec, i->savedCondition);
  unbindScopeBool(rec, i->taken);
  copyScopeBool(rec, f->condition, i->savedCondition);
  i->taken = ScopeBool{0, 0};
  openScope(rec, i);
}

CVORXNG_API void CVORXNG_iVarBranchIf(const unsigned char* cond, CVORXNG_FunctionBranchScope* f,
                                      CVORXNG_IfBranchScope* i, unsigned char* out)
{
  Recorder* rec = currentRecorder();
  if (!rec || !cond || !f || !i || !out) return;
  *out = *cond;
  if (isLiveAt(rec, cond)) {
    TempBool t(rec, 0);
    andInto(rec, &i->savedCondition.value, cond, &t.value);
    copyBool(rec, &t.value, &f->condition.value);
    f->condition.set = 1;
    copyBool(rec, cond, &i->taken.value);
    i->taken.set = 1;
    recomputePathMask(rec, *f);
    *out = 1;
  } else if (*cond) {
    // Taken in every scenario: the condition is the one the mask was made with.
    i->taken = ScopeBool{1, 0};
    copyScopeBool(rec, i->savedCondition, f->condition);
  }
}

CVORXNG_API void CVORXNG_iVarBranchIfElse(const unsigned char* cond,
                                          CVORXNG_FunctionBranchScope* f, CVORXNG_IfBranchScope* i,
                                          unsigned char* out)
{
  Recorder* rec = currentRecorder();
  if (!rec || !cond || !f || !i || !out) return;
  *out = (i->taken.value & 1) ? 0 : (*cond & 1);
  if (!(i->taken.set & 1) && (i->taken.value & 1)) return;
  if (isLiveAt(rec, cond) || (i->taken.set & 1)) {
    TempBool a(rec, 0), b(rec, 0), c(rec, 0), d(rec, 0);
    recordBoolNotT(rec, &i->taken.value, &a.value, nullptr);
    a.value = i->taken.value ^ 1;
    recordBoolAndT(rec, &i->savedCondition.value, &a.value, &b.value, nullptr);
    b.value = i->savedCondition.value & a.value;
    andInto(rec, &b.value, cond, &c.value);
    copyBool(rec, &c.value, &f->condition.value);
    f->condition.set = 1;
    recordBoolOrT(rec, &i->taken.value, cond, &d.value, nullptr);
    d.value = ((i->taken.value & 1) ? 1 : *cond) & 1;
    copyBool(rec, &d.value, &i->taken.value);
    i->taken.set = 1;
    recomputePathMask(rec, *f);
    *out = 1;
  } else if (*cond) {
    i->taken = ScopeBool{1, 0};
    copyScopeBool(rec, i->savedCondition, f->condition);
  }
}

CVORXNG_API void CVORXNG_iVarBranchElse(CVORXNG_FunctionBranchScope* f, CVORXNG_IfBranchScope* i,
                                        unsigned char* out)
{
  Recorder* rec = currentRecorder();
  if (!rec || !f || !i || !out) return;
  *out = i->taken.value ^ 1;
  if (i->taken.set & 1) {
    TempBool a(rec, 0), b(rec, 0);
    recordBoolNotT(rec, &i->taken.value, &a.value, nullptr);
    a.value = i->taken.value ^ 1;
    recordBoolAndT(rec, &i->savedCondition.value, &a.value, &b.value, nullptr);
    b.value = i->savedCondition.value & a.value;
    copyBool(rec, &b.value, &f->condition.value);
    f->condition.set = 1;
    recomputePathMask(rec, *f);
    *out = 1;
  } else if (!(i->taken.value & 1)) {
    copyScopeBool(rec, i->savedCondition, f->condition);
  }
}

CVORXNG_API void CVORXNG_iVarBranchIfEnd(CVORXNG_FunctionBranchScope* f, CVORXNG_IfBranchScope* i)
{
  Recorder* rec = currentRecorder();
  if (!rec || !f || !i || !closeScope(rec, i)) return;
  unbindScopeBool(rec, f->condition);
  copyScopeBool(rec, i->savedCondition, f->condition);
  recomputePathMask(rec, *f);
  unbindScopeBool(rec, i->savedCondition);
  unbindScopeBool(rec, i->taken);
}

CVORXNG_API void CVORXNG_Test_SetActiveAssignMask(const unsigned char* m, int32_t on)
{
  Recorder* rec = currentRecorder();
  if (!rec || !m) return;
  ActiveAssignMask& mask = rec->assignMask;
  if (on) {
    mask.value = *m;
    mask.open = 1;
    rec->assignAddress(m, &mask.value);
  } else {
    rec->unbindAddress(&mask.value);
    mask.value = 0;
    mask.open = 0;
  }
}

// The twins ignore their location.
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iVarBranchFunctionBegin, (f),
                            CVORXNG_FunctionBranchScope* f)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iVarBranchFunctionEnd, (f),
                            CVORXNG_FunctionBranchScope* f)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iVarBranchFunctionReturn, (f, out),
                            CVORXNG_FunctionBranchScope* f, unsigned char* out)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iVarBranchIfBegin, (i, f), CVORXNG_IfBranchScope* i,
                            CVORXNG_FunctionBranchScope* f)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iVarBranchIf, (cond, f, i, out),
                            const unsigned char* cond, CVORXNG_FunctionBranchScope* f,
                            CVORXNG_IfBranchScope* i, unsigned char* out)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iVarBranchIfElse, (cond, f, i, out),
                            const unsigned char* cond, CVORXNG_FunctionBranchScope* f,
                            CVORXNG_IfBranchScope* i, unsigned char* out)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iVarBranchElse, (f, i, out),
                            CVORXNG_FunctionBranchScope* f, CVORXNG_IfBranchScope* i,
                            unsigned char* out)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iVarBranchIfEnd, (f, i), CVORXNG_FunctionBranchScope* f,
                            CVORXNG_IfBranchScope* i)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_Test_SetActiveAssignMask, (m, on), const unsigned char* m,
                            int32_t on)

}  // extern "C"
