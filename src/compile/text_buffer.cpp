#include "compile/text_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recording/mem.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

void TextBuffer::init()
{
  data = nullptr;
  length = 0;
  capacity = 0;
  failed = 0;
}

void TextBuffer::destroy()
{
  memFree(data);
  init();
}

void TextBuffer::clear()
{
  length = 0;
  if (data) data[0] = 0;
}

void TextBuffer::append(const char* text, size_t n)
{
  if (failed) return;
  if (length + n + 1 > capacity) {
    size_t c = capacity ? capacity : 256;
    while (length + n + 1 > c) c *= 2;
    char* d = static_cast<char*>(memRealloc(data, c));
    if (!d) {
      abortRecording();
      failed = 1;
      return;
    }
    data = d;
    capacity = c;
  }
  std::memcpy(data + length, text, n);
  length += n;
  data[length] = 0;
}

void TextBuffer::appendText(const char* text) { append(text, std::strlen(text)); }

void TextBuffer::appendf(const char* format, ...)
{
  char small[512];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) {
    failed = 1;
    return;
  }
  if (size_t(n) < sizeof small) {
    append(small, size_t(n));
    return;
  }
  char* big = static_cast<char*>(memAlloc(size_t(n) + 1));
  if (!big) {
    abortRecording();
    failed = 1;
    return;
  }
  va_start(ap, format);
  std::vsnprintf(big, size_t(n) + 1, format, ap);
  va_end(ap);
  append(big, size_t(n));
  memFree(big);
}

char* TextBuffer::take(size_t* n)
{
  char* d = data;
  *n = length;
  if (failed) {
    memFree(d);
    d = nullptr;
    *n = 0;
  }
  init();
  return d;
}

TextBuffer* newTextBuffer(TextBuffer* spare)
{
  TextBuffer* b = static_cast<TextBuffer*>(memAlloc(sizeof(TextBuffer)));
  if (!b) {
    abortRecording();
    spare->init();
    spare->failed = 1;
    return spare;
  }
  b->init();
  return b;
}

void deleteTextBuffer(TextBuffer* buffer, TextBuffer* spare)
{
  buffer->destroy();
  if (buffer != spare) memFree(buffer);
}

}  // namespace processor
}  // namespace vorxNG
