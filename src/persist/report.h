// The Markdown tape report: a growable text, the per-call context the full
// and range reports are rendered from, and the shared text vocabulary.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "recording/growable.h"
#include "recording/tape.h"

namespace vorxNG {

// The text of one report. Whenever data is set, data[length] is 0. A failed
// growth sets failed for good; later appends do nothing.
struct ReportBuffer {
  char* data = nullptr;
  uint64_t length = 0;
  uint64_t capacity = 0;
  uint8_t failed = 0;

  ReportBuffer() = default;
  ReportBuffer(const ReportBuffer&) = delete;
  ReportBuffer& operator=(const ReportBuffer&) = delete;
  ~ReportBuffer() { memFree(data); }
};

void reportWrite(ReportBuffer* b, const char* text, uint64_t n);
void reportAppend(ReportBuffer* b, const char* text);
void reportAppendf(ReportBuffer* b, const char* format, ...) __attribute__((format(printf, 2, 3)));
void reportSpaces(ReportBuffer* b, uint64_t n);

// Operand positions of a decoded entry, and constant or variable words.
inline bool entryHasA(const CVORXNG_TapeEntryInfo& e) { return e.operandCount != 0; }
inline bool entryHasB(const CVORXNG_TapeEntryInfo& e) { return e.operandCount >= 2; }
inline bool isVariableWord(uint64_t w) { return (w & 15) != 0; }
// Letters, digits and '_'.
inline bool isWordChar(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Opcode vocabulary: mnemonic, infix operator (or null) and function name or
// unary symbol (or null).
struct OpcodeVocab {
  const char* mnemonic;
  const char* infix;
  const char* function;
};
OpcodeVocab opcodeName(uint32_t opcode);

// The shortest text that reads back to the same double.
void formatReportNumber(char scratch[64], double value);
void appendReportNumber(ReportBuffer* b, double value);
// "label#index".
void formatSlotWord(char scratch[64], uint64_t word);
void appendSlotWord(ReportBuffer* b, uint64_t word);
// The text after the last '/' or '\'.
const char* reportBaseName(const char* path);
void appendLocationText(const SourceLocation* loc, ReportBuffer* b);
// Decimal with a comma before every group of three digits.
void formatGrouped(char scratch[32], uint64_t value);

// ---------------------------------------------------------------------------
// Source files, read at most once per report
// ---------------------------------------------------------------------------

struct ReportSourceFile {
  char* path;
  char* contents;
  uint32_t* lineStarts;
  uint64_t lineCount;
  uint32_t* lineLengths;
  uint8_t readable;
};

struct ReportSourceCache {
  GrowableArray<ReportSourceFile> files;
  uint8_t failed = 0;
  uint8_t enabled = 0;

  ReportSourceCache() = default;
  ReportSourceCache(const ReportSourceCache&) = delete;
  ReportSourceCache& operator=(const ReportSourceCache&) = delete;
  ~ReportSourceCache();
};

// The cached file of a path, loading it on first use; null when the path is
// null, reading is off, the file is unreadable or the cache has failed.
const ReportSourceFile* readSourceExtract(ReportSourceCache* cache, const char* path);
// Line k (from 1) of a readable file; false beyond its lines.
bool sourceLine(const ReportSourceFile* f, uint64_t k, const char** text, uint32_t* length);

// ---------------------------------------------------------------------------
// The full and range report
// ---------------------------------------------------------------------------

struct ReportEntryRow {
  CVORXNG_TapeEntryInfo entry;
  int64_t producerA;
  int64_t producerB;
  int64_t pair;
  uint32_t uses;
  uint8_t callerNamed;
  uint8_t sharedName;
  const char* name;
};

struct HardcodedParameterRow {
  const SourceLocation* declaration;
  uint64_t firstSlot;
  uint64_t times;
  uint64_t readBack;
  uint64_t nanCount;
  double first;
  double minimum;
  double maximum;
  uint8_t allEqual;
  uint8_t nameVaries;
  uint8_t ambiguous;
};

// A source file the range cites, with its sorted unique lines.
struct ReportFileRecord {
  const char* path;
  GrowableArray<uint32_t>* lines;
};

struct ReportContext {
  Tape* tape = nullptr;
  CVORXNG_ReportOptions options = {};
  ReportBuffer* buf = nullptr;
  bool math = false;
  bool source = false;
  // The recording client says that the tape was recorded from Python: its
  // sites are Python frames whatever their files are called.
  bool python = false;
  bool abort = false;
  bool valuesGiven = false;
  const double* values = nullptr;
  uint64_t valueCount = 0;

  uint64_t n = 0, begin = 0, end = 0;
  bool range = false;
  const uint64_t* pool = nullptr;
  uint64_t poolCount = 0;

  GrowableArray<ReportEntryRow> rows;
  GrowableArray<int64_t> producer[16];
  GrowableArray<uint8_t> earlier[16];
  GrowableArray<int64_t> leaf[16];
  uint64_t attributed = 0;
  uint64_t namesKept = 0, namesDropped = 0, namesUnchecked = 0;
  GrowableArray<HardcodedParameterRow> params;
  GrowableArray<double> pointValue;
  GrowableArray<uint8_t> evaluated;
  uint32_t inlineCount = 0;
  ReportSourceCache cache;
  GrowableArray<ReportFileRecord> files;

  ReportContext() = default;
  ReportContext(const ReportContext&) = delete;
  ReportContext& operator=(const ReportContext&) = delete;
  ~ReportContext();

  uint64_t count() const { return end - begin; }
  ReportEntryRow& row(uint64_t e) { return rows[e - begin]; }
  bool inRange(int64_t e) const { return e >= 0 && uint64_t(e) >= begin && uint64_t(e) < end; }
  // The latest writer of a slot inside the range, -1 when none.
  int64_t producerOf(uint64_t word) const;
  bool inlinable(int64_t e) const
  {
    return inRange(e) && !rows[uint64_t(e) - begin].name && rows[uint64_t(e) - begin].uses == 1;
  }
};

// Builds the tables of the range (entries, producers, names, leaves,
// recording-point values); false when the report must fail.
bool analyseReportRange(ReportContext* ctx);
bool operandValue(ReportContext* ctx, uint64_t word, int64_t producer, double* out);

void appendTempName(ReportContext* ctx, uint64_t entry, ReportBuffer* b);
void appendRawOperand(ReportContext* ctx, uint64_t word, ReportBuffer* b);

// The document, section by section.
void writeReportHead(ReportContext* ctx);
void writeComputationSection(ReportContext* ctx);
void writeReportTail(ReportContext* ctx);
void tapeReportBody(ReportContext* ctx);

// The "Tape contents" overview; false when a table of its own failed.
bool writeTapeOverview(Tape* tape, const char* title, ReportBuffer* b);

}  // namespace vorxNG
