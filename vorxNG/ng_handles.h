/* vorx-ng: recorders on value handles. Included by vorxNG/apiNG; not meant
 * to be included alone.
 *
 * A value handle is a slot word (bits 0-39) with the id of the recording
 * session that made it (bits 40-63); 0 is passive. Every recorder here returns
 * a new handle that holds one reference of its slot (give it back with
 * CVORXNG_VarGDestructor, an _r form or a move), or 0 when the result is a
 * fixed value of the recording. The client computes every value itself next
 * to the call; a handle of an earlier session counts as the constant of the
 * value passed with it (with an active-to-passive warning). Each recorder has
 * a _DBG twin taking a trailing CVORXNG_SourceLocation*. */
#ifndef VORXNG_NG_HANDLES_H
#define VORXNG_NG_HANDLES_H

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Arithmetic: x + y, x - y, x * y, x / y                                   */
/* ------------------------------------------------------------------------ */

/* Forms: t a client double at an address, g a handle with the value the caller
 * holds for it, c a constant. The _r forms release their handle operands after
 * recording (gg_r: x when flags bit 0 is set, y when bit 1 is set); gc and cg
 * read no value for the handle (x / c: the value of c only; c / y: vy). */

CVORXNG_API uint64_t CVORXNG_G_Att(const double* x, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Att_DBG(const double* x, const double* y,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Atg_DBG(const double* x, uint64_t hy, double vy,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Agt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Agt_DBG(uint64_t hx, double vx, const double* y,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Agg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Agg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Agg_r(uint64_t hx, double vx, uint64_t hy, double vy, int32_t flags);
CVORXNG_API uint64_t CVORXNG_G_Agg_r_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                         int32_t flags, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Agt_r(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Agt_r_DBG(uint64_t hx, double vx, const double* y,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atg_r(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Atg_r_DBG(const double* x, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Agc(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Agc_DBG(uint64_t hx, double vx, double c,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Acg(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Acg_DBG(double c, uint64_t hy, double vy,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Agc_r(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Agc_r_DBG(uint64_t hx, double vx, double c,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Acg_r(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Acg_r_DBG(double c, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);

CVORXNG_API uint64_t CVORXNG_G_Stt(const double* x, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Stt_DBG(const double* x, const double* y,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Stg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Stg_DBG(const double* x, uint64_t hy, double vy,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sgt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Sgt_DBG(uint64_t hx, double vx, const double* y,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sgg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Sgg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sgg_r(uint64_t hx, double vx, uint64_t hy, double vy, int32_t flags);
CVORXNG_API uint64_t CVORXNG_G_Sgg_r_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                         int32_t flags, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sgt_r(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Sgt_r_DBG(uint64_t hx, double vx, const double* y,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Stg_r(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Stg_r_DBG(const double* x, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sgc(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Sgc_DBG(uint64_t hx, double vx, double c,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Scg(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Scg_DBG(double c, uint64_t hy, double vy,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sgc_r(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Sgc_r_DBG(uint64_t hx, double vx, double c,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Scg_r(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Scg_r_DBG(double c, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);

CVORXNG_API uint64_t CVORXNG_G_Mtt(const double* x, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Mtt_DBG(const double* x, const double* y,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mtg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Mtg_DBG(const double* x, uint64_t hy, double vy,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mgt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Mgt_DBG(uint64_t hx, double vx, const double* y,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mgg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Mgg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mgg_r(uint64_t hx, double vx, uint64_t hy, double vy, int32_t flags);
CVORXNG_API uint64_t CVORXNG_G_Mgg_r_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                         int32_t flags, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mgt_r(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Mgt_r_DBG(uint64_t hx, double vx, const double* y,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mtg_r(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Mtg_r_DBG(const double* x, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mgc(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Mgc_DBG(uint64_t hx, double vx, double c,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mcg(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Mcg_DBG(double c, uint64_t hy, double vy,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mgc_r(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Mgc_r_DBG(uint64_t hx, double vx, double c,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mcg_r(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Mcg_r_DBG(double c, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);

CVORXNG_API uint64_t CVORXNG_G_Dtt(const double* x, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Dtt_DBG(const double* x, const double* y,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Dtg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Dtg_DBG(const double* x, uint64_t hy, double vy,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Dgt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Dgt_DBG(uint64_t hx, double vx, const double* y,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Dgg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Dgg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Dgg_r(uint64_t hx, double vx, uint64_t hy, double vy, int32_t flags);
CVORXNG_API uint64_t CVORXNG_G_Dgg_r_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                         int32_t flags, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Dgt_r(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Dgt_r_DBG(uint64_t hx, double vx, const double* y,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Dtg_r(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Dtg_r_DBG(const double* x, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Dgc(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Dgc_DBG(uint64_t hx, double vx, double c,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Dcg(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Dcg_DBG(double c, uint64_t hy, double vy,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Dgc_r(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Dgc_r_DBG(uint64_t hx, double vx, double c,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Dcg_r(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Dcg_r_DBG(double c, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);


/* ------------------------------------------------------------------------ */
/* pow, atan2, max and min (operands in source order)                       */
/* ------------------------------------------------------------------------ */

CVORXNG_API uint64_t CVORXNG_G_Powtt(const double* x, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Powtt_DBG(const double* x, const double* y,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Powtg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Powtg_DBG(const double* x, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Powgt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Powgt_DBG(uint64_t hx, double vx, const double* y,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Powgg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Powgg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Powgg_r(uint64_t hx, double vx, uint64_t hy, double vy,
                                       int32_t flags);
CVORXNG_API uint64_t CVORXNG_G_Powgg_r_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                           int32_t flags, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Powgc(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Powgc_DBG(uint64_t hx, double vx, double c,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Powcg(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Powcg_DBG(double c, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Powgc_r(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Powgc_r_DBG(uint64_t hx, double vx, double c,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Powcg_r(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Powcg_r_DBG(double c, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);

CVORXNG_API uint64_t CVORXNG_G_Atan2tt(const double* x, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Atan2tt_DBG(const double* x, const double* y,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atan2tg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Atan2tg_DBG(const double* x, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atan2gt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Atan2gt_DBG(uint64_t hx, double vx, const double* y,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atan2gg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Atan2gg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atan2gg_r(uint64_t hx, double vx, uint64_t hy, double vy,
                                         int32_t flags);
CVORXNG_API uint64_t CVORXNG_G_Atan2gg_r_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                             int32_t flags, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atan2gc(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Atan2gc_DBG(uint64_t hx, double vx, double c,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atan2cg(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Atan2cg_DBG(double c, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atan2gc_r(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Atan2gc_r_DBG(uint64_t hx, double vx, double c,
                                             const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atan2cg_r(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Atan2cg_r_DBG(double c, uint64_t hy, double vy,
                                             const CVORXNG_SourceLocation* loc);

CVORXNG_API uint64_t CVORXNG_G_Maxtt(const double* x, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Maxtt_DBG(const double* x, const double* y,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Maxtg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Maxtg_DBG(const double* x, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Maxgt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Maxgt_DBG(uint64_t hx, double vx, const double* y,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Maxgg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Maxgg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Maxgg_r(uint64_t hx, double vx, uint64_t hy, double vy,
                                       int32_t flags);
CVORXNG_API uint64_t CVORXNG_G_Maxgg_r_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                           int32_t flags, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Maxgc(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Maxgc_DBG(uint64_t hx, double vx, double c,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Maxcg(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Maxcg_DBG(double c, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Maxgc_r(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Maxgc_r_DBG(uint64_t hx, double vx, double c,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Maxcg_r(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Maxcg_r_DBG(double c, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);

CVORXNG_API uint64_t CVORXNG_G_Mintt(const double* x, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Mintt_DBG(const double* x, const double* y,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mintg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Mintg_DBG(const double* x, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mingt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_Mingt_DBG(uint64_t hx, double vx, const double* y,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mingg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Mingg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mingg_r(uint64_t hx, double vx, uint64_t hy, double vy,
                                       int32_t flags);
CVORXNG_API uint64_t CVORXNG_G_Mingg_r_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                           int32_t flags, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mingc(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Mingc_DBG(uint64_t hx, double vx, double c,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mincg(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Mincg_DBG(double c, uint64_t hy, double vy,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mingc_r(uint64_t hx, double vx, double c);
CVORXNG_API uint64_t CVORXNG_G_Mingc_r_DBG(uint64_t hx, double vx, double c,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Mincg_r(double c, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_Mincg_r_DBG(double c, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);


/* ------------------------------------------------------------------------ */
/* One-operand functions of doubles                                         */
/* ------------------------------------------------------------------------ */

/* t: a client double at an address; g: a handle and its value; g_r also
 * releases the handle. Negation, floor, ceil and trunc take no value. */

CVORXNG_API uint64_t CVORXNG_G_Et(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Et_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Eg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Eg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Eg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Eg_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Cbrtt(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Cbrtt_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Cbrtg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Cbrtg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Cbrtg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Cbrtg_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Nt(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Nt_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Ng(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_Ng_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Ng_r(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_Ng_r_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Lt(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Lt_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Lg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Lg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Lg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Lg_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sqrtt(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Sqrtt_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sqrtg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Sqrtg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sqrtg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Sqrtg_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sint(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Sint_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sing(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Sing_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sing_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Sing_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Cost(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Cost_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Cosg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Cosg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Cosg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Cosg_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Tant(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Tant_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Tang(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Tang_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Tang_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Tang_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Asint(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Asint_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Asing(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Asing_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Asing_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Asing_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Acost(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Acost_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Acosg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Acosg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Acosg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Acosg_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atant(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Atant_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atang(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Atang_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atang_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Atang_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sinht(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Sinht_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sinhg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Sinhg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Sinhg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Sinhg_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Cosht(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Cosht_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Coshg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Coshg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Coshg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Coshg_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Tanht(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Tanht_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Tanhg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Tanhg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Tanhg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Tanhg_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Asinht(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Asinht_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Asinhg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Asinhg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Asinhg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Asinhg_r_DBG(uint64_t h, double v,
                                            const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Acosht(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Acosht_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Acoshg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Acoshg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Acoshg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Acoshg_r_DBG(uint64_t h, double v,
                                            const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atanht(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Atanht_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atanhg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Atanhg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Atanhg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Atanhg_r_DBG(uint64_t h, double v,
                                            const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Erft(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Erft_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Erfg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Erfg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Erfg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Erfg_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Erfct(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Erfct_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Erfcg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Erfcg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Erfcg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Erfcg_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Expm1t(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Expm1t_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Expm1g(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Expm1g_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Expm1g_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Expm1g_r_DBG(uint64_t h, double v,
                                            const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Log1pt(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Log1pt_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Log1pg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Log1pg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Log1pg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Log1pg_r_DBG(uint64_t h, double v,
                                            const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Floort(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Floort_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Floorg(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_Floorg_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Floorg_r(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_Floorg_r_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Ceilt(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Ceilt_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Ceilg(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_Ceilg_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Ceilg_r(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_Ceilg_r_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Trunct(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Trunct_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Truncg(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_Truncg_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Truncg_r(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_Truncg_r_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Abst(const double* x);
CVORXNG_API uint64_t CVORXNG_G_Abst_DBG(const double* x, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Absg(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Absg_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_Absg_r(uint64_t h, double v);
CVORXNG_API uint64_t CVORXNG_G_Absg_r_DBG(uint64_t h, double v, const CVORXNG_SourceLocation* loc);

/* ------------------------------------------------------------------------ */
/* Comparisons of doubles, into LIVE bool handles (0: a fixed outcome)      */
/* ------------------------------------------------------------------------ */

CVORXNG_API uint64_t CVORXNG_G_CmpLTtg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_CmpLTtg_DBG(const double* x, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_CmpLTgt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_CmpLTgt_DBG(uint64_t hx, double vx, const double* y,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_CmpLTgg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_CmpLTgg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);

CVORXNG_API uint64_t CVORXNG_G_CmpLEtg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_CmpLEtg_DBG(const double* x, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_CmpLEgt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_CmpLEgt_DBG(uint64_t hx, double vx, const double* y,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_CmpLEgg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_CmpLEgg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);

CVORXNG_API uint64_t CVORXNG_G_CmpGTtg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_CmpGTtg_DBG(const double* x, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_CmpGTgt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_CmpGTgt_DBG(uint64_t hx, double vx, const double* y,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_CmpGTgg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_CmpGTgg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);

CVORXNG_API uint64_t CVORXNG_G_CmpGEtg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_CmpGEtg_DBG(const double* x, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_CmpGEgt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_CmpGEgt_DBG(uint64_t hx, double vx, const double* y,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_CmpGEgg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_CmpGEgg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);

CVORXNG_API uint64_t CVORXNG_G_CmpEQtg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_CmpEQtg_DBG(const double* x, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_CmpEQgt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_CmpEQgt_DBG(uint64_t hx, double vx, const double* y,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_CmpEQgg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_CmpEQgg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);

CVORXNG_API uint64_t CVORXNG_G_CmpNEtg(const double* x, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_CmpNEtg_DBG(const double* x, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_CmpNEgt(uint64_t hx, double vx, const double* y);
CVORXNG_API uint64_t CVORXNG_G_CmpNEgt_DBG(uint64_t hx, double vx, const double* y,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_CmpNEgg(uint64_t hx, double vx, uint64_t hy, double vy);
CVORXNG_API uint64_t CVORXNG_G_CmpNEgg_DBG(uint64_t hx, double vx, uint64_t hy, double vy,
                                           const CVORXNG_SourceLocation* loc);


/* ------------------------------------------------------------------------ */
/* Bools: b a client bool at an address, g a handle and its value (0 or 1)  */
/* ------------------------------------------------------------------------ */

CVORXNG_API uint64_t CVORXNG_G_BoolAndbg(const unsigned char* x, uint64_t hy, int32_t vy);
CVORXNG_API uint64_t CVORXNG_G_BoolAndbg_DBG(const unsigned char* x, uint64_t hy, int32_t vy,
                                             const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_BoolAndgb(uint64_t hx, int32_t vx, const unsigned char* y);
CVORXNG_API uint64_t CVORXNG_G_BoolAndgb_DBG(uint64_t hx, int32_t vx, const unsigned char* y,
                                             const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_BoolAndgg(uint64_t hx, int32_t vx, uint64_t hy, int32_t vy);
CVORXNG_API uint64_t CVORXNG_G_BoolAndgg_DBG(uint64_t hx, int32_t vx, uint64_t hy, int32_t vy,
                                             const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_BoolOrbg(const unsigned char* x, uint64_t hy, int32_t vy);
CVORXNG_API uint64_t CVORXNG_G_BoolOrbg_DBG(const unsigned char* x, uint64_t hy, int32_t vy,
                                            const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_BoolOrgb(uint64_t hx, int32_t vx, const unsigned char* y);
CVORXNG_API uint64_t CVORXNG_G_BoolOrgb_DBG(uint64_t hx, int32_t vx, const unsigned char* y,
                                            const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_BoolOrgg(uint64_t hx, int32_t vx, uint64_t hy, int32_t vy);
CVORXNG_API uint64_t CVORXNG_G_BoolOrgg_DBG(uint64_t hx, int32_t vx, uint64_t hy, int32_t vy,
                                            const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_BoolXorbg(const unsigned char* x, uint64_t hy, int32_t vy);
CVORXNG_API uint64_t CVORXNG_G_BoolXorbg_DBG(const unsigned char* x, uint64_t hy, int32_t vy,
                                             const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_BoolXorgb(uint64_t hx, int32_t vx, const unsigned char* y);
CVORXNG_API uint64_t CVORXNG_G_BoolXorgb_DBG(uint64_t hx, int32_t vx, const unsigned char* y,
                                             const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_BoolXorgg(uint64_t hx, int32_t vx, uint64_t hy, int32_t vy);
CVORXNG_API uint64_t CVORXNG_G_BoolXorgg_DBG(uint64_t hx, int32_t vx, uint64_t hy, int32_t vy,
                                             const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_BoolNotg(uint64_t hx, int32_t vx);
CVORXNG_API uint64_t CVORXNG_G_BoolNotg_DBG(uint64_t hx, int32_t vx,
                                            const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_IsNang(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_IsNang_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_IsFiniteg(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_IsFiniteg_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_IsInfg(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_IsInfg_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);
/* cond ? a : b on doubles; a fixed condition returns the chosen handle with a
 * reference of its own. */
CVORXNG_API uint64_t CVORXNG_G_Ifg(uint64_t hc, int32_t vc, uint64_t ha, double va, uint64_t hb,
                                   double vb);
CVORXNG_API uint64_t CVORXNG_G_Ifg_DBG(uint64_t hc, int32_t vc, uint64_t ha, double va, uint64_t hb,
                                       double vb, const CVORXNG_SourceLocation* loc);

/* ------------------------------------------------------------------------ */
/* Bool and integer handles: binding, assignment and marking                */
/* ------------------------------------------------------------------------ */

/* The masked assignments into client variables expect the client to have
 * stored the new value already (old: the previous one); those into handle
 * variables store the handle and, when the assignment takes effect, the value
 * themselves: call them before storing. */

CVORXNG_API uint64_t CVORXNG_G_BoolFromVar(const unsigned char* addr);
CVORXNG_API uint64_t CVORXNG_G_BoolFromVar_DBG(const unsigned char* addr,
                                               const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_iIntFromVar(const int64_t* addr);
CVORXNG_API uint64_t CVORXNG_G_iIntFromVar_DBG(const int64_t* addr,
                                               const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_BoolAssignG(uint64_t h, unsigned char* dst, int32_t move);
CVORXNG_API void CVORXNG_BoolAssignG_DBG(uint64_t h, unsigned char* dst, int32_t move,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntAssignG(uint64_t h, int64_t* dst, int32_t move);
CVORXNG_API void CVORXNG_iIntAssignG_DBG(uint64_t h, int64_t* dst, int32_t move,
                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_BoolMaskAssignG(uint64_t h, int32_t value, unsigned char* dst,
                                         int32_t move, int32_t old);
CVORXNG_API void CVORXNG_BoolMaskAssignG_DBG(uint64_t h, int32_t value, unsigned char* dst,
                                             int32_t move, int32_t old,
                                             const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntMaskAssignG(uint64_t h, int64_t value, int64_t* dst, int32_t move,
                                         int64_t old);
CVORXNG_API void CVORXNG_iIntMaskAssignG_DBG(uint64_t h, int64_t value, int64_t* dst, int32_t move,
                                             int64_t old, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_G_BoolMaskAssign(uint64_t h, int32_t value, uint64_t* dstHandle,
                                          unsigned char* dstValue, int32_t move);
CVORXNG_API void CVORXNG_G_BoolMaskAssign_DBG(uint64_t h, int32_t value, uint64_t* dstHandle,
                                              unsigned char* dstValue, int32_t move,
                                              const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_G_iIntMaskAssign(uint64_t h, int64_t value, uint64_t* dstHandle,
                                          int64_t* dstValue, int32_t move);
CVORXNG_API void CVORXNG_G_iIntMaskAssign_DBG(uint64_t h, int64_t value, uint64_t* dstHandle,
                                              int64_t* dstValue, int32_t move,
                                              const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_BoolMarkAsInput(uint64_t* h);
CVORXNG_API uint64_t CVORXNG_G_BoolMarkAsInput_DBG(uint64_t* h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_BoolMarkAsInputScalar(uint64_t* h);
CVORXNG_API uint64_t CVORXNG_G_BoolMarkAsInputScalar_DBG(uint64_t* h,
                                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_iIntMarkAsInput(uint64_t* h);
CVORXNG_API uint64_t CVORXNG_G_iIntMarkAsInput_DBG(uint64_t* h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_iIntMarkAsInputScalar(uint64_t* h);
CVORXNG_API uint64_t CVORXNG_G_iIntMarkAsInputScalar_DBG(uint64_t* h,
                                                         const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_BoolMarkAsOutput(uint64_t* h, int32_t value);
CVORXNG_API uint64_t CVORXNG_G_BoolMarkAsOutput_DBG(uint64_t* h, int32_t value,
                                                    const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_iIntMarkAsOutput(uint64_t* h, int64_t value);
CVORXNG_API uint64_t CVORXNG_G_iIntMarkAsOutput_DBG(uint64_t* h, int64_t value,
                                                    const CVORXNG_SourceLocation* loc);

/* ------------------------------------------------------------------------ */
/* Integers: a handle and its value (signed 64-bit) per operand             */
/* ------------------------------------------------------------------------ */

CVORXNG_API uint64_t CVORXNG_G_iIntAgg(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy);
CVORXNG_API uint64_t CVORXNG_G_iIntAgg_DBG(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_iIntSgg(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy);
CVORXNG_API uint64_t CVORXNG_G_iIntSgg_DBG(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_iIntMgg(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy);
CVORXNG_API uint64_t CVORXNG_G_iIntMgg_DBG(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_iIntCmpLTgg(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy);
CVORXNG_API uint64_t CVORXNG_G_iIntCmpLTgg_DBG(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy,
                                               const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_iIntCmpGTgg(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy);
CVORXNG_API uint64_t CVORXNG_G_iIntCmpGTgg_DBG(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy,
                                               const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_iIntCmpEQgg(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy);
CVORXNG_API uint64_t CVORXNG_G_iIntCmpEQgg_DBG(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy,
                                               const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_iIntIfg(uint64_t hc, int32_t vc, uint64_t ha, int64_t va,
                                       uint64_t hb, int64_t vb);
CVORXNG_API uint64_t CVORXNG_G_iIntIfg_DBG(uint64_t hc, int32_t vc, uint64_t ha, int64_t va,
                                           uint64_t hb, int64_t vb,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_iIntRoundFromDoubleg(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_iIntRoundFromDoubleg_DBG(uint64_t h,
                                                        const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_iIntTruncFromDoubleg(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_iIntTruncFromDoubleg_DBG(uint64_t h,
                                                        const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_iIntToDoubleg(uint64_t h);
CVORXNG_API uint64_t CVORXNG_G_iIntToDoubleg_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
