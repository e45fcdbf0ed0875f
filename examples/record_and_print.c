/* Records f(x, y) = (x * y + 3) / y - x on client doubles and prints the
 * sealed tape entry by entry. */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "vorxNG/apiNG"

static const char* const kBank[16] = {"c", "r", "d",  "rd", "C", "R",  "D", "RD",
                                      "b", "br", "i", "ir", "B", "BR", "I", "IR"};

static const char* opName(unsigned op)
{
  switch (op) {
    case CVORXNG_Op_AddTT: return "AddTT";
    case CVORXNG_Op_SubTT: return "SubTT";
    case CVORXNG_Op_MulTT: return "MulTT";
    case CVORXNG_Op_DivTT: return "DivTT";
    case CVORXNG_Op_NegT: return "NegT";
    case CVORXNG_Op_CopyT: return "CopyT";
    default: return "op?";
  }
}

static void printOperand(const CVORXNG_Tape* tape, uint64_t w)
{
  if (w == 0) {
    printf("%-14s", "-");
  } else if ((w & 15) == 0) {
    double c;
    uint64_t bits = CVORXNG_Ctl_TapeConstantsData(tape)[w >> 4];
    memcpy(&c, &bits, sizeof c);
    printf("const %-8g", c);
  } else {
    char buf[32];
    snprintf(buf, sizeof buf, "%s%" PRIu64, kBank[w & 15], w >> 4);
    printf("%-14s", buf);
  }
}

int main(void)
{
  double x = 2.0, y = 5.0, t, u, f;

  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_MarkAsInputScalar(&y);

  CVORXNG_Mtt(&x, &y, &t); /* the recorder runs first ... */
  t = x * y;               /* ... then the client stores its own result */
  CVORXNG_Atc(&t, &u, 3.0);
  u = t + 3.0;
  CVORXNG_Dtt(&u, &y, &t);
  t = u / y;
  CVORXNG_Stt(&t, &x, &f);
  f = t - x;
  CVORXNG_MarkAsOutput(&f);

  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  if (!tape) {
    fprintf(stderr, "recording failed (error %d)\n", CVORXNG_Ctl_GetLastError());
    return 1;
  }

  printf("vorx-ng %s: f(x, y) = (x * y + 3) / y - x at x = %g, y = %g gives %g\n",
         CVORXNG_Ctl_Version(), 2.0, 5.0, f);
  printf("tape: %" PRIu64 " entries, %" PRIu64 " constants, %" PRIu64 " outputs\n\n",
         CVORXNG_Ctl_TapeSize(tape), CVORXNG_Ctl_TapeConstantsCount(tape) - 1,
         CVORXNG_Ctl_TapeOutputCount(tape));
  printf("%-5s %-8s %-14s %-14s %-14s\n", "pos", "op", "result", "a", "b");
  CVORXNG_TapeEntryInfo e;
  for (uint64_t pos = 0, next; CVORXNG_Ctl_TapeDecodeAt(tape, pos, &e, &next); pos = next) {
    printf("%-5" PRIu64 " %-8s ", pos, opName(e.opcode));
    printOperand(tape, e.result);
    printf(" ");
    printOperand(tape, e.a);
    printf(" ");
    printOperand(tape, e.b);
    printf("\n");
  }
  printf("\noutput: ");
  printOperand(tape, CVORXNG_Ctl_TapeOutputAt(tape, 0));
  printf("\n");
  CVORXNG_Ctl_FreeTape(tape);
  return 0;
}
