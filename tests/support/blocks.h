// Block replays and error-check streams for tests, through the public
// interface: an execution record bound to a test workspace, and a reader of
// the check and context records the way a client reports failed checks.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/workspace.h"

namespace testblocks {

struct Exec {
  CVORXNG_CBExec* exec;
  explicit Exec(const CVORXNG_Tape* tape) : exec(CVORXNG_Ctl_CBExecCreate(tape)) {}
  ~Exec() { CVORXNG_Ctl_CBExecDestroy(exec); }
  Exec(const Exec&) = delete;
  Exec& operator=(const Exec&) = delete;

  void forward(testws::Workspace& ws, uint64_t block = 0)
  {
    CVORXNG_Ctl_CBForwardBlock(exec, ws.v, ws.d, ws.touched, ws.kind, block);
  }
  void reverse(testws::Workspace& ws, uint64_t block = 0)
  {
    CVORXNG_Ctl_CBReverseBlock(exec, ws.v, ws.d, ws.touched, ws.kind, block);
  }
  int error() const { return CVORXNG_Ctl_CBExecError(exec); }
  std::string message() const { return CVORXNG_Ctl_CBExecErrorMessage(exec); }
  int64_t errorBlock() const { return CVORXNG_Ctl_CBExecErrorBlock(exec); }
  uint64_t errorCount() const { return CVORXNG_Ctl_CBExecErrorCount(exec); }
};

inline uint64_t u64At(const uint8_t* p)
{
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

struct Item {
  uint8_t type;
  uint64_t payload;
};

struct CheckRecord {
  uint8_t tag;
  uint64_t condition;
  uint64_t file;  // address or pool offset, by tag
  uint16_t line;
  uint64_t context;  // block index for tag 10
  std::vector<Item> items;
};

struct ContextRecord {
  uint64_t id;
  uint64_t parent;
  std::vector<Item> items;
};

inline std::vector<Item> readItems(const uint8_t* p, uint64_t n)
{
  std::vector<Item> items;
  for (uint64_t i = 0; i < n; ++i) items.push_back(Item{p[9 * i], u64At(p + 9 * i + 1)});
  return items;
}

inline std::vector<CheckRecord> parseChecks(const uint8_t* data, uint64_t size)
{
  std::vector<CheckRecord> out;
  uint64_t pos = 0;
  while (data && pos + 28 <= size) {
    const uint8_t* r = data + pos;
    CheckRecord c;
    c.tag = r[0];
    c.condition = u64At(r + 1);
    c.file = u64At(r + 9);
    std::memcpy(&c.line, r + 17, 2);
    c.context = u64At(r + 19);
    c.items = readItems(r + 28, r[27]);
    out.push_back(c);
    pos += 28 + 9 * uint64_t(r[27]);
  }
  return out;
}

inline std::vector<ContextRecord> parseContexts(const uint8_t* data, uint64_t size)
{
  std::vector<ContextRecord> out;
  uint64_t pos = 0;
  while (data && pos + 9 <= size) {
    const uint8_t* r = data + pos;
    out.push_back(ContextRecord{pos, u64At(r), readItems(r + 9, r[8])});
    pos += 9 + 9 * uint64_t(r[8]);
  }
  return out;
}

// The error checks a sealed tape carries (its copies), read back.
struct TapeChecks {
  int32_t ok = 0;
  uint64_t allChecksOk = 0, count = 0;
  std::vector<CheckRecord> checks;
  std::vector<ContextRecord> contexts;
  std::string strings;

  explicit TapeChecks(const CVORXNG_Tape* tape)
  {
    void *c = nullptr, *s = nullptr, *x = nullptr;
    uint64_t cn = 0, sn = 0, xn = 0;
    ok = CVORXNG_Ctl_TapeCopyErrorChecks(tape, &allChecksOk, &c, &cn, &count, &s, &sn, &x, &xn);
    checks = parseChecks(static_cast<uint8_t*>(c), cn);
    contexts = parseContexts(static_cast<uint8_t*>(x), xn);
    strings.assign(static_cast<char*>(s) ? static_cast<char*>(s) : "", sn);
    CVORXNG_Ctl_ReleaseMem(c);
    CVORXNG_Ctl_ReleaseMem(s);
    CVORXNG_Ctl_ReleaseMem(x);
  }
  std::string text(uint64_t offset) const
  {
    return offset < strings.size() ? std::string(strings.c_str() + offset) : std::string();
  }
  const ContextRecord* context(uint64_t id) const
  {
    for (const ContextRecord& c : contexts)
      if (c.id == id) return &c;
    return nullptr;
  }
  // The message of a record's items: texts as they are, numbers printed.
  std::string message(const std::vector<Item>& items, const testws::Workspace* ws = nullptr,
                      int lane = 0) const
  {
    std::string m;
    for (const Item& it : items) {
      if (!m.empty()) m += ' ';
      switch (it.type) {
        case CVORXNG_ErrItem_PoolText: m += text(it.payload); break;
        case CVORXNG_ErrItem_Int: m += std::to_string(int64_t(it.payload)); break;
        case CVORXNG_ErrItem_Double: {
          double d;
          std::memcpy(&d, &it.payload, 8);
          m += std::to_string(d);
          break;
        }
        case CVORXNG_ErrItem_Var:
          m += ws ? std::to_string(ws->value(it.payload, lane)) : std::string("?");
          break;
        default: m += "<item " + std::to_string(it.type) + ">";
      }
    }
    return m;
  }
  // The chain of context messages from the innermost out, " < " between.
  std::string contextChain(uint64_t id) const
  {
    std::string chain;
    for (int guard = 0; guard < 64; ++guard) {
      const ContextRecord* c = context(id);
      if (!c) break;
      if (!chain.empty()) chain += " < ";
      chain += message(c->items);
      if (c->id == 0) break;
      id = c->parent;
    }
    return chain;
  }
};

// The ok-flag words of the client and solver blocks, by block index.
inline uint64_t okVarOf(const TapeChecks& tc, uint64_t block)
{
  for (const CheckRecord& c : tc.checks)
    if (c.tag == CVORXNG_ErrCheck_BlockFailed && c.context == block) return c.condition;
  return 0;
}

}  // namespace testblocks
