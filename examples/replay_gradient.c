/* Records f(x, k) = x * sin(k * x) + 3 once, then replays the tape forward and
 * in reverse on one workspace: a different x in each lane and one k shared by
 * all lanes. Prints f, df/dx per lane and df/dk (summed over the lanes), and
 * exits with 1 when they differ from the closed forms.
 *
 *   replay_gradient          AVX2 layout, 4 lanes
 *   replay_gradient scalar   scalar layout, 1 lane
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorxNG/apiNG"

/* A workspace of one double-precision kind: the value table v, the adjoint
 * table d and the touched planes, laid out from the tape's bank counts. */
typedef struct Workspace {
  int kind, lanes;
  CVORXNG_BankTable v, d;
  CVORXNG_TouchedPlanes touched;
  uint64_t slots[16]; /* slots per bank: the bank count plus slot 0 */
  void* owned[16];    /* value banks allocated here (not bank 4, not the tape's frozen planes) */
} Workspace;

static int ws_lanes(int kind)
{
  static const int lanes[8] = {1, 1, 4, 8, 8, 16, 2, 4};
  return kind >= 0 && kind < 8 ? lanes[kind] : 0;
}

static void ws_free(Workspace* ws)
{
  for (int b = 0; b < 16; ++b) {
    free(ws->owned[b]);
    free(ws->d[b]);
    free(ws->touched[b]);
  }
  memset(ws, 0, sizeof *ws);
}

/* Returns 1, or 0 (nothing left allocated) for a null tape, a single-precision
 * or unknown kind, or a lack of memory. */
static int ws_create(Workspace* ws, const CVORXNG_Tape* tape, int kind)
{
  memset(ws, 0, sizeof *ws);
  if (!tape || ws_lanes(kind) == 0 || (kind & 1)) return 0;
  ws->kind = kind;
  ws->lanes = ws_lanes(kind);
  for (int b = 0; b < 16; ++b) {
    uint64_t n = CVORXNG_Ctl_TapeBankCount(tape, (uint64_t)b) + 1;
    int live = b & 1, adjoint = (b & 10) == 2, perLane = (b & 5) == 5, isBool = (b & 11) == 9;
    size_t cells = (size_t)n * (perLane ? (size_t)ws->lanes : 1);
    ws->slots[b] = n;
    if (b == 0) {
      /* Bank 0: a copy of the constant pool, one 64-bit cell per pool index. */
      uint64_t nc = CVORXNG_Ctl_TapeConstantsCount(tape);
      ws->owned[0] = calloc(nc ? nc : 1, 8);
      if (!ws->owned[0]) goto fail;
      if (nc) memcpy(ws->owned[0], CVORXNG_Ctl_TapeConstantsData(tape), 8 * nc);
      ws->v[0] = ws->owned[0];
      continue;
    }
    if (b == 4) {
      /* Bank 4: the process-wide constant table of compiled math routines. */
      ws->v[4] = (void*)CVORXNG_Ctl_TranscConstTable();
      continue;
    }
    if (b == 12) {
      /* Bank 12: the scratch plane of compiled math routines, one row of one
       * 64-bit cell per lane for each scratch row the tape asks for. */
      uint64_t rows = CVORXNG_Ctl_TapeTranscScratchRows(tape);
      ws->owned[12] = calloc((size_t)(rows ? rows : 1) * (size_t)ws->lanes, 8);
      if (!ws->owned[12]) goto fail;
      ws->v[12] = ws->owned[12];
      continue;
    }
    if (!live && b != 14 && CVORXNG_Ctl_TapeFrozenValueCount(tape, (uint64_t)b) >= n) {
      /* Banks 2, 6, 8 and 10 hold values fixed at record time: the tape's own
       * frozen planes serve every workspace (replays never write them). */
      ws->v[b] = (void*)CVORXNG_Ctl_TapeFrozenValuePlane(tape, (uint64_t)b);
    } else {
      ws->owned[b] = calloc(cells, isBool ? 1 : 8);
      if (!ws->owned[b]) goto fail;
      if (!live && b != 14) {
        const double* frozen = CVORXNG_Ctl_TapeFrozenValuePlane(tape, (uint64_t)b);
        uint64_t count = CVORXNG_Ctl_TapeFrozenValueCount(tape, (uint64_t)b);
        if (frozen && count) memcpy(ws->owned[b], frozen, 8 * count);
      }
      ws->v[b] = ws->owned[b];
    }
    /* Adjoints: banks 2, 3, 6 and 7, one double per slot (per lane and slot
     * in the per-lane banks 6 and 7). */
    if (adjoint) {
      ws->d[b] = calloc((size_t)n * ((b & 4) ? (size_t)ws->lanes : 1), 8);
      if (!ws->d[b]) goto fail;
    }
    /* Touched planes: one byte per slot, never per lane. */
    ws->touched[b] = calloc((size_t)n, 1);
    if (!ws->touched[b]) goto fail;
  }
  return 1;
fail:
  ws_free(ws);
  return 0;
}

/* The cell of a double value (banks 1, 3, 5, 7) in one lane. */
static double* ws_value(Workspace* ws, uint64_t word, int lane)
{
  unsigned b = (unsigned)(word & 15);
  uint64_t s = word >> 4;
  return (double*)ws->v[b] + ((b & 4) ? s * (uint64_t)ws->lanes + (uint64_t)lane : s);
}

/* Seeding starts from cleared planes whose state byte says "live". */
static void ws_begin_seeding(Workspace* ws)
{
  for (int b = 0; b < 16; ++b) {
    if (!ws->touched[b]) continue;
    memset(ws->touched[b], 0, (size_t)ws->slots[b]);
    ws->touched[b][0] = 1;
  }
}

static void ws_seed(Workspace* ws, uint64_t word, int lane, double g)
{
  unsigned b = (unsigned)(word & 15);
  uint64_t s = word >> 4;
  ((double*)ws->d[b])[(b & 4) ? s * (uint64_t)ws->lanes + (uint64_t)lane : s] = g;
  ws->touched[b][s] = 1;
}

/* An untouched adjoint reads as zero, whatever its cell holds. */
static double ws_adjoint(const Workspace* ws, uint64_t word, int lane)
{
  unsigned b = (unsigned)(word & 15);
  uint64_t s = word >> 4;
  if (!ws->d[b] || !ws->touched[b][s]) return 0.0;
  return ((const double*)ws->d[b])[(b & 4) ? s * (uint64_t)ws->lanes + (uint64_t)lane : s];
}

int main(int argc, char** argv)
{
  int kind = argc > 1 && strcmp(argv[1], "scalar") == 0 ? CVORXNG_WS_ScalarF64 : CVORXNG_WS_Avx2F64;

  /* Record: the client computes every number, the recorder notes how. */
  double x = 0.5, k = 2.0, kx, s, xs, f;
  CVORXNG_Ctl_StartRecording();
  uint64_t wx = CVORXNG_MarkAsInput(&x);       /* one value per lane (bank 7) */
  uint64_t wk = CVORXNG_MarkAsInputScalar(&k); /* one value for all lanes (bank 3) */
  CVORXNG_Mtt(&k, &x, &kx);  kx = k * x;
  CVORXNG_Sint(&kx, &s);     s = sin(kx);
  CVORXNG_Mtt(&x, &s, &xs);  xs = x * s;
  CVORXNG_Atc(&xs, &f, 3.0); f = xs + 3.0;
  uint64_t wf = CVORXNG_MarkAsOutput(&f);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  if (!tape) {
    fprintf(stderr, "recording failed (error %d)\n", CVORXNG_Ctl_GetLastError());
    return 1;
  }

  Workspace ws;
  if (!ws_create(&ws, tape, kind)) {
    fprintf(stderr, "out of memory\n");
    CVORXNG_Ctl_FreeTape(tape);
    return 1;
  }

  /* Forward: new inputs, then the replay recomputes f in every lane. */
  *ws_value(&ws, wk, 0) = 1.5;
  for (int l = 0; l < ws.lanes; ++l) *ws_value(&ws, wx, l) = 0.25 * (l + 1);
  CVORXNG_Ctl_ForwardWS(tape, ws.v, ws.d, ws.touched, (CVORXNG_WSKind)kind, NULL);

  /* Reverse: seed df = 1 in every lane, sweep, read the input adjoints. */
  ws_begin_seeding(&ws);
  for (int l = 0; l < ws.lanes; ++l) ws_seed(&ws, wf, l, 1.0);
  CVORXNG_Ctl_ReverseWS(tape, ws.v, ws.d, ws.touched, (CVORXNG_WSKind)kind, NULL);

  int bad = 0;
  double kk = *ws_value(&ws, wk, 0), dk = 0.0;
  printf("%d lane(s), k = %g\n", ws.lanes, kk);
  for (int l = 0; l < ws.lanes; ++l) {
    double xl = *ws_value(&ws, wx, l), fl = *ws_value(&ws, wf, l), gx = ws_adjoint(&ws, wx, l);
    printf("lane %d: x = %g  f = %.15g  df/dx = %.15g\n", l, xl, fl, gx);
    bad |= fabs(fl - (xl * sin(kk * xl) + 3.0)) > 1e-14;
    bad |= fabs(gx - (sin(kk * xl) + kk * xl * cos(kk * xl))) > 1e-14;
    dk += xl * xl * cos(kk * xl);
  }
  /* A lane-shared input has one adjoint: the sum of its lanes' contributions. */
  printf("df/dk summed over the lanes = %.15g\n", ws_adjoint(&ws, wk, 0));
  bad |= fabs(ws_adjoint(&ws, wk, 0) - dk) > 1e-13;

  ws_free(&ws);
  CVORXNG_Ctl_FreeTape(tape);
  if (bad) fprintf(stderr, "the replay disagrees with the closed forms\n");
  return bad;
}
