/* Preloaded into a child interpreter: while armed, every malloc, calloc and
   realloc made on a thread other than the one that armed it fails, as when
   memory runs out there. */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <unistd.h>

extern void* __libc_malloc(size_t n);
extern void* __libc_calloc(size_t count, size_t n);
extern void* __libc_realloc(void* p, size_t n);

/* The arming thread's id; 0 while disarmed. */
static volatile pid_t armed_by;

void vorx_fail_other_threads(int on) { armed_by = on ? gettid() : 0; }

static int refused(void)
{
  pid_t by = armed_by;
  if (by == 0 || gettid() == by) return 0;
  errno = ENOMEM;
  return 1;
}

void* malloc(size_t n) { return refused() ? NULL : __libc_malloc(n); }
void* calloc(size_t count, size_t n) { return refused() ? NULL : __libc_calloc(count, n); }
void* realloc(void* p, size_t n) { return refused() ? NULL : __libc_realloc(p, n); }
