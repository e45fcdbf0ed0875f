// The routine bodies of the register-emulated blocks, operation for
// operation the header's own bodies (vorx_pack.h): the same products, sums,
// fused steps and selections in the same order, every constant from the
// constant table, so each block gives the header function's bits.
#include <initializer_list>

#include "compile/regemu/emu_builder.h"
#include "compile/regemu/pack_emu.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

using B_ = EmuBuilder;
typedef EmuV V;
typedef EmuM M;
typedef EmuDD DD;

const double kMagic = 6755399441055744.0;  // 1.5 * 2^52
const double kTwo52 = 4503599627370496.0;
const double kLog2e = 1.442695040888963407359924681001892137426645954152985934135449406931;
const double kL2U = 0.69314718055966295651160180568695068359375;
const double kL2L = 0.28235290563031577122588448175013436025525412068e-12;
const double kLn2Hi = 0.693147180559945286226764, kLn2Lo = 2.319046813846299558417771e-17;
const uint64_t kOnes = 0xFFFFFFFFFFFFFFFFull, kQuiet = 0x7FF8000000000000ull;
const double kInf = __builtin_inf();

DD dd(V x, V y) { return DD{x, y}; }
DD ddc(B_& b, double x, double y) { return dd(b.k(x), b.k(y)); }
DD ddNeg(B_& b, DD a) { return dd(b.neg(a.x), b.neg(a.y)); }
DD ddScale(B_& b, DD a, V s) { return dd(b.mul(a.x, s), b.mul(a.y, s)); }
DD ddBlend(B_& b, M m, DD x, DD y) { return dd(b.blend(m, x.x, y.x), b.blend(m, x.y, y.y)); }
DD ddNormalize(B_& b, DD a)
{
  V s = b.add(a.x, a.y);
  return dd(s, b.add(b.sub(a.x, s), a.y));
}
DD addSS(B_& b, V x, V y)
{
  V s = b.add(x, y);
  return dd(s, b.add(b.sub(x, s), y));
}
DD addSD(B_& b, V x, DD y)
{
  V s = b.add(x, y.x);
  return dd(s, b.add(b.add(b.sub(x, s), y.x), y.y));
}
DD addDS(B_& b, DD x, V y)
{
  V s = b.add(x.x, y);
  return dd(s, b.add(b.add(b.sub(x.x, s), y), x.y));
}
DD addDD(B_& b, DD x, DD y)
{
  V s = b.add(x.x, y.x);
  return dd(s, b.add(b.add(b.add(b.sub(x.x, s), y.x), x.y), y.y));
}
DD subDD(B_& b, DD x, DD y)
{
  V s = b.sub(x.x, y.x);
  return dd(s, b.sub(b.add(b.sub(b.sub(x.x, s), y.x), x.y), y.y));
}
DD subDS(B_& b, DD x, V y)
{
  V s = b.sub(x.x, y);
  return dd(s, b.add(b.sub(b.sub(x.x, s), y), x.y));
}
DD subSD(B_& b, V x, DD y)
{
  V s = b.sub(x, y.x);
  return dd(s, b.sub(b.sub(b.sub(x, s), y.x), y.y));
}
DD add2SS(B_& b, V x, V y)
{
  V s = b.add(x, y);
  V v = b.sub(s, x);
  return dd(s, b.add(b.sub(x, b.sub(s, v)), b.sub(y, v)));
}
DD add2DS(B_& b, DD x, V y)
{
  V s = b.add(x.x, y);
  V v = b.sub(s, x.x);
  return dd(s, b.add(b.add(b.sub(x.x, b.sub(s, v)), b.sub(y, v)), x.y));
}
DD add2SD(B_& b, V x, DD y)
{
  V s = b.add(x, y.x);
  V v = b.sub(s, x);
  return dd(s, b.add(b.add(b.sub(x, b.sub(s, v)), b.sub(y.x, v)), y.y));
}
DD add2DD(B_& b, DD x, DD y)
{
  V s = b.add(x.x, y.x);
  V v = b.sub(s, x.x);
  return dd(s, b.add(b.add(b.sub(x.x, b.sub(s, v)), b.sub(y.x, v)), b.add(x.y, y.y)));
}
DD mulSS(B_& b, V x, V y)
{
  V s = b.mul(x, y);
  return dd(s, b.fms(x, y, s));
}
DD mulDS(B_& b, DD x, V y)
{
  V s = b.mul(x.x, y);
  return dd(s, b.fma(x.y, y, b.fms(x.x, y, s)));
}
DD mulDD(B_& b, DD x, DD y)
{
  V s = b.mul(x.x, y.x);
  return dd(s, b.fma(x.x, y.y, b.fma(x.y, y.x, b.fms(x.x, y.x, s))));
}
V mulDDc(B_& b, DD x, DD y) { return b.fma(x.x, y.x, b.fma(x.y, y.x, b.mul(x.x, y.y))); }
DD squ(B_& b, DD x)
{
  V s = b.mul(x.x, x.x);
  return dd(s, b.fma(b.add(x.x, x.x), x.y, b.fms(x.x, x.x, s)));
}
DD rec(B_& b, DD d)
{
  V one = b.k(1.0);
  V s = b.div(one, d.x);
  return dd(s, b.mul(s, b.fnma(d.y, s, b.fnma(d.x, s, one))));
}
DD recS(B_& b, V d)
{
  V one = b.k(1.0);
  V s = b.div(one, d);
  return dd(s, b.mul(s, b.fnma(d, s, one)));
}
DD ddDiv(B_& b, DD n, DD d)
{
  V one = b.k(1.0);
  V t = b.div(one, d.x);
  V s = b.mul(n.x, t);
  V u = b.fms(t, n.x, s);
  V v = b.fnma(d.y, t, b.fnma(d.x, t, one));
  return dd(s, b.fma(s, v, b.fma(n.y, t, u)));
}
DD sqrtS(B_& b, V d)
{
  V t = b.sqrt(d);
  return ddScale(b, mulDD(b, add2DS(b, mulSS(b, t, t), d), recS(b, t)), b.k(0.5));
}
DD sqrtD(B_& b, DD d)
{
  V t = b.sqrt(b.add(d.x, d.y));
  return ddScale(b, mulDD(b, add2DD(b, mulSS(b, t, t), d), recS(b, t)), b.k(0.5));
}

// Polynomials: Estrin trees over x, x2, x4, x8, x16, coefficients highest
// power first, exactly the header's shapes.
struct Coeffs {
  V c[24];
  Coeffs(B_& b, std::initializer_list<double> v)
  {
    int i = 0;
    for (double x : v) c[i++] = b.k(x);
  }
};
V poly2(B_& b, V x, const V* c) { return b.fma(x, c[0], c[1]); }
V poly3(B_& b, V x, V x2, const V* c) { return b.fma(x2, c[0], poly2(b, x, c + 1)); }
V poly4(B_& b, V x, V x2, const V* c) { return b.fma(x2, poly2(b, x, c), poly2(b, x, c + 2)); }
V poly5(B_& b, V x, V x2, V x4, const V* c) { return b.fma(x4, c[0], poly4(b, x, x2, c + 1)); }
V poly6(B_& b, V x, V x2, V x4, const V* c)
{
  return b.fma(x4, poly2(b, x, c), poly4(b, x, x2, c + 2));
}
V poly7(B_& b, V x, V x2, V x4, const V* c)
{
  return b.fma(x4, poly3(b, x, x2, c), poly4(b, x, x2, c + 3));
}
V poly8(B_& b, V x, V x2, V x4, const V* c)
{
  return b.fma(x4, poly4(b, x, x2, c), poly4(b, x, x2, c + 4));
}
V poly9(B_& b, V x, V x2, V x4, V x8, const V* c)
{
  return b.fma(x8, c[0], poly8(b, x, x2, x4, c + 1));
}
V poly10(B_& b, V x, V x2, V x4, V x8, const V* c)
{
  return b.fma(x8, poly2(b, x, c), poly8(b, x, x2, x4, c + 2));
}
V poly12(B_& b, V x, V x2, V x4, V x8, const V* c)
{
  return b.fma(x8, poly4(b, x, x2, c), poly8(b, x, x2, x4, c + 4));
}
V poly16(B_& b, V x, V x2, V x4, V x8, const V* c)
{
  return b.fma(x8, poly8(b, x, x2, x4, c), poly8(b, x, x2, x4, c + 8));
}
V poly21(B_& b, V x, V x2, V x4, V x8, V x16, const V* c)
{
  return b.fma(x16, poly5(b, x, x2, x4, c), poly16(b, x, x2, x4, x8, c + 5));
}

// Scalar idioms.
V toInt(B_& b, V v) { return b.isub(b.add(v, b.k(kMagic)), b.k(kMagic)); }
V rint2(B_& b, V d)
{
  V c = b.mulsign(b.k(kTwo52), d);
  V r = b.sub(b.add(d, c), c);
  r = b.ior(r, b.signbits(d));
  return b.blend(b.gt(b.fabs(d), b.k(kTwo52)), d, r);
}
V pow2Of(B_& b, V q) { return b.shl(b.iadd(toInt(b, q), b.kbits(1023)), 52); }
V scale2(B_& b, V u, V q)
{
  V q1 = b.sub(b.fma(q, b.k(0.5), b.k(kMagic)), b.k(kMagic));
  V q2 = b.sub(q, q1);
  return b.mul(b.mul(u, pow2Of(b, q1)), pow2Of(b, q2));
}
V expToDouble(B_& b, V e)
{
  return b.sub(b.iadd(e, b.kbits(0x4330000000000800ull)), b.k(4503599627372544.0));
}
// The all-ones NaN; the inverse trigonometric family builds it from its sign
// bit and magnitude mask.
V ones(B_& b) { return b.hasKBits(kOnes) ? b.kbits(kOnes) : b.ior(b.sign(), b.kbits(0x7FFFFFFFFFFFFFFFull)); }
V quiet(B_& b) { return b.kbits(kQuiet); }
V finiteOr(B_& b, V d, V ok, V bad) { return b.blend(b.lt(b.fabs(d), b.k(kInf)), ok, bad); }

// ---------------------------------------------------------------------------
// Exponential and logarithm family
// ---------------------------------------------------------------------------

V bodyExp(B_& b, V x)
{
  V q = b.sub(b.fma(x, b.k(kLog2e), b.k(kMagic)), b.k(kMagic));
  V s = b.fnmaK(q, kL2U, x);
  s = b.fnmaK(q, kL2L, s);
  V s2 = b.mul(s, s), s4 = b.mul(s2, s2), s8 = b.mul(s4, s4);
  Coeffs c(b, {2.0812763782371645e-09, 2.511210703042288e-08, 2.755762628169491e-07,
               2.7557234020253882e-06, 2.4801586874796863e-05, 0.00019841269898558658,
               0.0013888888889144978, 0.008333333333314938, 0.041666666666666026,
               0.1666666666666669});
  V u = poly10(b, s, s2, s4, s8, c.c);
  u = b.fma(u, s, b.k(0.5));
  u = b.fma(u, s, b.k(1.0));
  u = b.fma(u, s, b.k(1.0));
  u = scale2(b, u, q);
  u = b.blend(b.gt(x, b.k(709.782712893384)), b.k(kInf), u);
  u = b.blend(b.lt(x, b.k(-1000.0)), b.zero(), u);
  // The quiet bit 0x0008000000000000: the round-to-integer constant's
  // pattern under the mantissa mask.
  V quietBit = b.iand(b.k(kMagic), b.kbits(0x000FFFFFFFFFFFFFull));
  return b.blend(b.isnan(x), b.ior(x, quietBit), u);
}

DD expk2(B_& b, DD d)
{
  V q = b.sub(b.fma(b.add(d.x, d.y), b.k(kLog2e), b.k(kMagic)), b.k(kMagic));
  DD s = add2DS(b, d, b.mul(q, b.k(-kL2U)));
  s = add2DS(b, s, b.mul(q, b.k(-kL2L)));
  DD s2 = squ(b, s);
  DD s4 = squ(b, s2);
  V s8 = b.mul(s4.x, s4.x);
  Coeffs c(b, {1.602472219709932e-10, 2.092255183563157e-09, 2.5052300237826445e-08,
               2.7557248009021353e-07, 2.7557318923860444e-06, 2.480158735605815e-05,
               0.00019841269841480719, 0.0013888888888867633, 0.008333333333333347,
               0.0416666666666667});
  V u = poly10(b, s.x, s2.x, s4.x, s8, c.c);
  DD t = addSD(b, b.k(0.5), mulDS(b, s, b.k(0.16666666666666666)));
  t = addSD(b, b.k(1.0), mulDD(b, t, s));
  t = addSD(b, b.k(1.0), mulDD(b, t, s));
  t = addDD(b, t, mulDS(b, s4, u));
  V q1 = b.sub(b.fma(q, b.k(0.5), b.k(kMagic)), b.k(kMagic));
  V p1 = pow2Of(b, q1), p2 = pow2Of(b, b.sub(q, q1));
  t = dd(b.mul(b.mul(t.x, p1), p2), b.mul(b.mul(t.y, p1), p2));
  M under = b.lt(d.x, b.k(-1000.0));
  return dd(b.blend(under, b.zero(), t.x), b.blend(under, b.zero(), t.y));
}

V expk(B_& b, DD d)
{
  V q = b.sub(b.fma(b.add(d.x, d.y), b.k(kLog2e), b.k(kMagic)), b.k(kMagic));
  DD s = add2DS(b, d, b.mul(q, b.k(-kL2U)));
  s = add2DS(b, s, b.mul(q, b.k(-kL2L)));
  s = ddNormalize(b, s);
  V s2 = b.mul(s.x, s.x), s4 = b.mul(s2, s2), s8 = b.mul(s4, s4);
  Coeffs c(b, {2.5106968342095042e-08, 2.7628616677027065e-07, 2.7557249672502357e-06,
               2.480149739898198e-05, 0.0001984126988090698, 0.001388888893997713,
               0.008333333333323714, 0.04166666666654095, 0.16666666666666674,
               0.500000000000001});
  V u = poly10(b, s.x, s2, s4, s8, c.c);
  DD t = addSD(b, b.k(1.0), s);
  t = addDD(b, t, mulDS(b, squ(b, s), u));
  V r = scale2(b, b.add(t.x, t.y), q);
  return b.blend(b.lt(d.x, b.k(-1000.0)), b.zero(), r);
}

struct LogSplit {
  V m, e;
};
LogSplit logSplit(B_& b, V x)
{
  M o = b.lt(x, b.k(2.2250738585072014e-308));
  V d = b.blend(o, b.mul(x, b.k(18446744073709551616.0)), x);
  V e = b.isub(b.iand(b.shr(b.mul(d, b.k(1.0 / 0.75)), 52), b.kbits(0x7FF)), b.kbits(1023));
  LogSplit r;
  r.m = b.isub(d, b.shl(e, 52));
  e = b.blend(o, b.isub(e, b.kbits(64)), e);
  r.e = expToDouble(b, e);
  return r;
}

V bodyLog(B_& b, V x)
{
  LogSplit sp = logSplit(b, x);
  DD u = ddDiv(b, add2SS(b, b.k(-1.0), sp.m), add2SS(b, b.k(1.0), sp.m));
  V x2 = b.mul(u.x, u.x), x4 = b.mul(x2, x2), x8 = b.mul(x4, x4);
  Coeffs c(b, {0.15320769885027014, 0.15256290510034287, 0.1818605932937786, 0.222221451983938,
               0.28571429327942993, 0.3999999999635252, 0.6666666666667334});
  V t = poly7(b, x2, x4, x8, c.c);
  DD s = mulDS(b, ddc(b, kLn2Hi, kLn2Lo), sp.e);
  s = addDD(b, s, ddScale(b, u, b.k(2.0)));
  s = addDS(b, s, b.mul(b.mul(x2, u.x), t));
  V r = b.add(s.x, s.y);
  r = b.blend(b.eq(x, b.k(kInf)), b.k(kInf), r);
  r = b.blend(b.mor(b.lt(x, b.zero()), b.isnan(x)), quiet(b), r);
  r = b.blend(b.eq(x, b.zero()), b.k(-kInf), r);
  return r;
}

DD logk(B_& b, V x)
{
  LogSplit sp = logSplit(b, x);
  DD u = ddDiv(b, add2SS(b, b.k(-1.0), sp.m), add2SS(b, b.k(1.0), sp.m));
  DD u2 = squ(b, u);
  V x2 = u2.x, x4 = b.mul(x2, x2), x8 = b.mul(x4, x4), x16 = b.mul(x8, x8);
  Coeffs c(b, {0.11625552407993504, 0.10323968090107295, 0.117754809412464, 0.13332981086846274,
               0.15384622711451226, 0.18181818085005078, 0.22222222223008356,
               0.28571428571424917, 0.4000000000000001});
  V t = poly9(b, x2, x4, x8, x16, c.c);
  DD s = mulDS(b, ddc(b, kLn2Hi, kLn2Lo), sp.e);
  s = addDD(b, s, ddScale(b, u, b.k(2.0)));
  DD u3 = mulDD(b, u2, u);
  s = addDD(b, s, mulDD(b, u3, ddc(b, 0.666666666666666629659233, 3.80554962542412056336616e-17)));
  DD u5 = mulDD(b, u2, u3);
  return addDD(b, s, mulDS(b, u5, t));
}

DD logk2(B_& b, DD d)
{
  V e = expToDouble(
      b, b.isub(b.iand(b.shr(b.mul(d.x, b.k(1.0 / 0.75)), 52), b.kbits(0x7FF)), b.kbits(1023)));
  V ne = b.neg(e);
  V q1 = b.sub(b.fma(ne, b.k(0.5), b.k(kMagic)), b.k(kMagic));
  V p1 = pow2Of(b, q1), p2 = pow2Of(b, b.sub(ne, q1));
  DD m = dd(b.mul(b.mul(d.x, p1), p2), b.mul(b.mul(d.y, p1), p2));
  DD x = ddDiv(b, add2DS(b, m, b.k(-1.0)), add2DS(b, m, b.k(1.0)));
  DD x2 = squ(b, x);
  V v = x2.x, v2 = b.mul(v, v), v4 = b.mul(v2, v2);
  Coeffs c(b, {0.13860436390467168, 0.13169983884161537, 0.15391416834627195, 0.1818165239415646,
               0.22222224632662035, 0.2857142855111341, 0.400000000000914});
  V t = poly7(b, v, v2, v4, c.c);
  t = b.fma(t, v, b.k(0.666666666666664853302393));
  DD s = mulDS(b, ddc(b, kLn2Hi, kLn2Lo), e);
  s = addDD(b, s, ddScale(b, x, b.k(2.0)));
  return addDD(b, s, mulDS(b, mulDD(b, x2, x), t));
}

V bodyPow(B_& b, V x, V y)
{
  V halfY = b.mul(y, b.k(0.5));
  M yint = b.eq(rint2(b, y), y);
  V rHalf = rint2(b, halfY);
  M yodd = b.mand(b.eq(rint2(b, y), y), b.ne(rHalf, halfY));
  DD d = mulDS(b, logk(b, b.fabs(x)), y);
  V r = expk(b, d);
  r = b.blend(b.gt(d.x, b.k(709.782712893384)), b.k(kInf), r);
  V factor = b.blend(b.gt(x, b.zero()), b.k(1.0),
                     b.blend(yint, b.blend(yodd, b.k(-1.0), b.k(1.0)), quiet(b)));
  r = b.mul(r, factor);
  V efx = b.mulsign(b.sub(b.fabs(x), b.k(1.0)), y);
  r = b.blend(b.isinf(y),
              b.blend(b.lt(efx, b.zero()), b.zero(),
                      b.blend(b.eq(efx, b.zero()), b.k(1.0), b.k(kInf))),
              r);
  M xzero = b.eq(x, b.zero());
  V mag = b.blend(b.mxor(b.signbitSet(y), xzero), b.zero(), b.k(kInf));
  r = b.blend(b.mor(b.isinf(x), xzero), b.mulsign(mag, b.blend(yodd, x, b.k(1.0))), r);
  r = b.blend(b.mor(b.isnan(x), b.isnan(y)), ones(b), r);
  r = b.blend(b.mor(b.eq(y, b.zero()), b.eq(x, b.k(1.0))), b.k(1.0), r);
  return r;
}

// ---------------------------------------------------------------------------
// Hyperbolic and inverse hyperbolic functions
// ---------------------------------------------------------------------------

V bodySinhCosh(B_& b, V x, bool sinh)
{
  V y = b.fabs(x);
  DD d = expk2(b, dd(y, b.zero()));
  d = sinh ? subDD(b, d, rec(b, d)) : addDD(b, d, rec(b, d));
  V r = b.mul(b.add(d.x, d.y), b.k(0.5));
  r = b.blend(b.mor(b.gt(y, b.k(710.0)), b.isnan(r)), b.k(kInf), r);
  if (sinh) r = b.mulsign(r, x);
  return b.blend(b.isnan(x), ones(b), r);
}

V bodyTanh(B_& b, V x)
{
  V y = b.fabs(x);
  DD d = expk2(b, dd(y, b.zero()));
  DD e = rec(b, d);
  DD q = ddDiv(b, add2DD(b, d, ddNeg(b, e)), add2DD(b, d, e));
  V r = b.add(q.x, q.y);
  r = b.blend(b.mor(b.gt(y, b.k(18.714973875)), b.isnan(r)), b.k(1.0), r);
  r = b.mulsign(r, x);
  return b.blend(b.isnan(x), ones(b), r);
}

const double kSqrtMax = 1.3407807929942596355e+154;

V bodyAsinh(B_& b, V x)
{
  V y = b.fabs(x);
  M o = b.gt(y, b.k(1.0));
  DD d = ddBlend(b, o, recS(b, x), dd(y, b.zero()));
  d = sqrtD(b, add2DS(b, squ(b, d), b.k(1.0)));
  d = ddBlend(b, o, mulDS(b, d, y), d);
  d = logk2(b, ddNormalize(b, add2DS(b, d, x)));
  V r = b.add(d.x, d.y);
  r = b.blend(b.mor(b.gt(y, b.k(kSqrtMax)), b.isnan(r)), b.mulsign(b.k(kInf), x), r);
  r = b.blend(b.isnan(x), ones(b), r);
  r = b.blend(b.ieq(x, b.sign()), b.sign(), r);
  return r;
}

V bodyAcosh(B_& b, V x)
{
  DD p = sqrtD(b, add2SS(b, x, b.k(1.0)));
  DD m = sqrtD(b, add2SS(b, x, b.k(-1.0)));
  DD d = logk2(b, add2DS(b, mulDD(b, p, m), x));
  V r = b.add(d.x, d.y);
  r = b.blend(b.mor(b.gt(b.fabs(x), b.k(kSqrtMax)), b.isnan(r)), b.k(kInf), r);
  r = b.blend(b.eq(x, b.k(1.0)), b.zero(), r);
  r = b.blend(b.lt(x, b.k(1.0)), ones(b), r);
  r = b.blend(b.isnan(x), ones(b), r);
  return r;
}

V bodyAtanh(B_& b, V x)
{
  V y = b.fabs(x);
  DD d = logk2(b, ddDiv(b, add2SS(b, b.k(1.0), y), add2SS(b, b.k(1.0), b.neg(y))));
  V r = b.blend(b.eq(y, b.k(1.0)), b.k(kInf), b.mul(b.add(d.x, d.y), b.k(0.5)));
  r = b.blend(b.gt(y, b.k(1.0)), ones(b), r);
  r = b.mulsign(r, x);
  r = b.blend(b.mor(b.isinf(y), b.isnan(r)), ones(b), r);
  r = b.blend(b.isnan(x), ones(b), r);
  return r;
}

// ---------------------------------------------------------------------------
// Error functions
// ---------------------------------------------------------------------------

// The two-regime coefficient: `lo` where x <= 2.5 (the lower set), else hi.
// The test is taken as x > 2.5, which differs only on NaN lanes, and those
// are overridden at the end.
V sel2(B_& b, M above, double lo, double hi) { return b.blend(above, b.k(hi), b.k(lo)); }

V bodyErf(B_& b, V a)
{
  V x = b.fabs(a);
  V x2 = b.mul(x, x), x4 = b.mul(x2, x2), x8 = b.mul(x4, x4), x16 = b.mul(x8, x8);
  M above = b.gt(x, b.k(2.5));
  static const double lo[21] = {
      -2.083271002525222e-15, 7.151909970790897e-14,  -1.1622382201109994e-12,
      1.1864742308215853e-11, -8.499973178354613e-11, 4.5076474625988416e-10,
      -1.808044474288849e-09, 5.435081826716212e-09,  -1.1439398957586285e-08,
      1.2154423626808892e-08, 1.6698787561812504e-08, -9.808074602255194e-08,
      1.3890005578658372e-07, 2.945514529987332e-07,  -1.8429182730039983e-06,
      3.417987836115362e-06,  3.860236356493129e-06,  -3.3094030727499475e-05,
      0.00010608629225975795, 0.00023232531552130762, 0.00014901497191455447};
  static const double hi[21] = {
      -4.024015130752622e-19,  3.847193332817048e-17,  -1.749316241455644e-15,
      5.029618322872873e-14,   -1.0252214668514632e-12, 1.5736955593319456e-11,
      -1.8846585580402037e-10, 1.7981678530321593e-09,  -1.3807453423550331e-08,
      8.525705726469103e-08,   -4.1604480581013034e-07, 1.5172726600085885e-06,
      -3.3416341273172017e-06, -2.5150233958797245e-06, 6.539731269664908e-05,
      -0.00035510650974283887, 0.0012107360979583689,   -0.0026055669125799987,
      0.0012528232024360932,   0.018201913952633132,    -0.1021557155453466};
  V c[21];
  for (int i = 0; i < 21; ++i) c[i] = sel2(b, above, lo[i], hi[i]);
  V t = poly21(b, x, x2, x4, x8, x16, c);
  DD c2 = dd(sel2(b, above, 0.00928779583922756, -0.6369104438364175),
             sel2(b, above, 7.928755946396111e-19, -2.4249477526539433e-17));
  DD c1 = dd(sel2(b, above, 0.04227553175878469, -1.1282926061803962),
             sel2(b, above, 1.3785226620501015e-19, -6.2970338860411e-17));
  DD c0 = dd(sel2(b, above, 0.07052369794346953, -1.2261313785184805e-05),
             sel2(b, above, 9.58466280707921e-19, -5.532970751449011e-22));
  DD t2 = mulDD(b, add2SD(b, b.mul(t, x), c2), mulSS(b, x, x));
  t2 = add2DD(b, add2DD(b, c0, mulDS(b, c1, x)), t2);
  DD s1 = add2SD(b, b.k(1.0), mulDS(b, t2, x));
  s1 = squ(b, s1);
  s1 = squ(b, s1);
  s1 = squ(b, s1);
  s1 = squ(b, s1);
  s1 = rec(b, s1);
  DD s = ddBlend(b, above, dd(expk(b, t2), b.zero()), s1);
  DD z2 = add2DS(b, s, b.neg(b.k(1.0)));
  V z = b.neg(b.add(z2.x, z2.y));
  z = b.blend(b.lt(x, b.k(1e-8)), b.mul(x, b.k(1.12837916709551262756245475959)), z);
  // x >= 6 (NaN lanes are overridden below).
  z = b.blend(b.lt(x, b.k(6.0)), z, b.k(1.0));
  z = b.blend(b.isinf(a), b.k(1.0), z);
  z = b.blend(b.eq(a, b.zero()), b.zero(), z);
  z = b.mulsign(z, a);
  return b.blend(b.isnan(a), ones(b), z);
}

V sel4(B_& b, M o0, M o1, M o2, double r0, double r1, double r2, double r3)
{
  return b.blend(o0, b.k(r0), b.blend(o1, b.k(r1), b.blend(o2, b.k(r2), b.k(r3))));
}

V bodyErfc(B_& b, V a)
{
  static const double head[18][4] = {
      {6.801072401395386e-21, 3.4380103413625853e-13, -57.578195364207104, 23342.497296387013},
      {-2.1617662475700557e-19, -1.2370211881605983e-11, 466.92896544981045, -46956.61044933108},
      {4.695919173301596e-18, 2.1179858398776279e-10, -1796.3298794613559, 31734.031087486434},
      {-9.049140419888007e-17, -2.2905609291773695e-09, 4355.892193699576, 3242.982786959574},
      {1.6340189035574107e-15, 1.7489316216981495e-08, -7456.258884965765, -20147.179997603478},
      {-2.7834857863334517e-14, -9.956602606623249e-08, 9553.977358167022, 15540.069709671183},
      {4.463221276786416e-13, 4.330010240640327e-07, -9470.01990544423, -6150.874190563554},
      {-6.7113666228501366e-12, -1.4350506009917633e-06, 7387.344321849855, 1240.0477656348157},
      {9.422759050232662e-11, 3.4601394796506957e-06, -4557.713054166383, -82.103254757527},
      {-1.229055530100229e-09, -4.988908180632898e-06, 2207.8669673540553, 32.42443880839931},
      {1.4807192815850865e-08, -1.308775976326352e-06, -821.7975658621755, -29.234188638331606},
      {-1.6365844691233998e-07, 2.82508654085031e-05, 226.86594835079174, 0.3457461732814383},
      {1.6462114365889236e-06, -6.393913713069986e-05, -46.33361260318561, 5.489730155952393},
      {-1.4925650358406235e-05, -2.566436514695079e-05, 9.557380123733946, 0.0015599341322512941},
      {0.00012055332981789679, 0.000589579237565944, -2.9584293319396613, -1.5417415668315206},
      {-0.000854832702345085, -0.0016957155791635886, 0.16703295080927655, 2.823152230558364e-06},
      {0.005223977625442188, 0.00020891164349180551, 0.6096615680115419, 0.6249999184195343},
      {-0.026866170645131252, 0.019128559495849178, 0.0010592124431935436, 1.7417494164087013e-09}};
  static const double pairs[3][8] = {
      {0.11283791670955126, -4.017569162593212e-18, -0.10277263343147647, -6.23387140834049e-18,
       -0.5000518047399902, 2.6362140569041996e-17, -0.5000000000258444, -4.007404471238699e-17},
      {-0.37612638903183754, 1.3391897206042552e-17, -0.6366197674291636, 7.632101915908572e-18,
       1.6011062739249634e-06, 1.1974001857764477e-23, 2.3761973137523365e-13,
       -1.1670076950531027e-29},
      {1.1283791670955126, 1.5335459613165823e-17, -1.1283791674717296, 8.089684775596538e-17,
       -0.5723649664514543, 3.070455324587203e-17, -0.5723649429247011, -2.3984352208056898e-17}};
  V x = b.fabs(a);
  M o0 = b.lt(x, b.k(1.0));
  M o1 = b.lt(x, b.k(2.2));
  M o2 = b.lt(x, b.k(4.2));
  M o3 = b.lt(x, b.k(27.3));
  DD u = ddBlend(b, o0, mulSS(b, x, x), ddBlend(b, o1, dd(x, b.zero()), recS(b, x)));
  V v = u.x;
  V t = sel4(b, o0, o1, o2, head[0][0], head[0][1], head[0][2], head[0][3]);
  for (int i = 1; i < 18; ++i)
    t = b.fma(t, v, sel4(b, o0, o1, o2, head[i][0], head[i][1], head[i][2], head[i][3]));
  DD d = mulDS(b, u, t);
  for (int k = 0; k < 3; ++k) {
    const double* p = pairs[k];
    DD c = dd(sel4(b, o0, o1, o2, p[0], p[2], p[4], p[6]), sel4(b, o0, o1, o2, p[1], p[3], p[5], p[7]));
    d = add2DD(b, d, c);
    if (k < 2) d = mulDD(b, d, u);
  }
  DD w = mulDS(b, ddBlend(b, o1, d, dd(b.neg(x), b.zero())), x);
  w = ddBlend(b, o1, w, add2DD(b, w, d));
  w = ddBlend(b, o0, subSD(b, b.k(1.0), w), expk2(b, w));
  w = ddBlend(b, o1, w, mulDD(b, w, u));
  V r = b.blend(o3, b.add(w.x, w.y), b.zero());
  r = b.blend(b.signbitSet(a), b.sub(b.k(2.0), r), r);
  return b.blend(b.isnan(a), quiet(b), r);
}

// ---------------------------------------------------------------------------
// Trigonometric functions
// ---------------------------------------------------------------------------

const double PI_A2 = 3.141592653589793116, PI_B2 = 1.2246467991473532072e-16;
const double PI_A = 3.1415926218032836914, PI_B = 3.1786509424591713469e-08;
const double PI_C = 1.2246467864107188502e-16, PI_D = 1.2736634327021899816e-24;
const double R1PI = 0.318309886183790671537767526745028724;

struct DI {
  V d, q;
};
struct DDI {
  DD dd;
  V q;
};

DI rempisub(B_& b, V x)
{
  V c = b.mulsign(b.k(kTwo52), x);
  V x4 = b.mul(x, b.k(4.0));
  V r4 = b.ior(b.sub(b.fma(b.k(4.0), x, c), c), b.signbits(x));
  r4 = b.blend(b.gt(b.fabs(x4), b.k(kTwo52)), x4, r4);
  V r1 = rint2(b, x);
  DI r;
  r.d = b.fma(b.k(-0.25), r4, x);
  r.q = toInt(b, b.fma(b.k(-4.0), r1, r4));
  return r;
}

DDI rempi(B_& b, V a, uint64_t tableSlot)
{
  V ex = b.isub(b.isub(b.iand(b.shr(a, 52), b.kbits(0x7FF)), b.kbits(1023)), b.kbits(55));
  V bb = b.blend(b.igt(ex, b.kbits(645)), b.iadd(a, b.shl(b.kbits(uint64_t(-64LL)), 52)), a);
  V row = b.blend(b.ilt(ex, b.zero()), b.zero(), ex);
  V g[4];
  b.gather(b.shl(row, 2), tableSlot, g);
  DD x = mulSS(b, bb, g[0]);
  DI di = rempisub(b, x.x);
  V q = di.q;
  x.x = di.d;
  x = ddNormalize(b, x);
  x = add2DD(b, x, mulSS(b, bb, g[1]));
  di = rempisub(b, x.x);
  q = b.iadd(q, di.q);
  x.x = di.d;
  x = ddNormalize(b, x);
  x = add2DD(b, x, mulDS(b, dd(g[2], g[3]), bb));
  x = ddNormalize(b, x);
  x = mulDD(b, x, ddc(b, 2 * 3.141592653589793116, 2 * 1.2246467991473532072e-16));
  x = ddBlend(b, b.lt(b.fabs(a), b.k(0.7)), dd(a, b.zero()), x);
  DDI r;
  r.dd = x;
  r.q = q;
  return r;
}

V sinTail(B_& b, DD x)
{
  DD s = squ(b, x);
  V v = s.x, v2 = b.mul(v, v), v4 = b.mul(v2, v2);
  Coeffs c(b, {2.7205241613852957e-15, -7.642925941139545e-13, 1.605893701172779e-10,
               -2.5052106814843123e-08, 2.7557319210442822e-06, -0.00019841269841204645});
  V u = poly6(b, v, v2, v4, c.c);
  u = b.fma(u, v, b.k(0.00833333333333318056201922));
  DD w = addSD(b, b.k(1.0),
               mulDD(b, addSS(b, b.k(-0.166666666666666657414808), b.mul(u, v)), s));
  return mulDDc(b, x, w);
}

// The medium-range Cody-Waite tail shared by the three functions.
DD codyWaite4(B_& b, DD xm, V qh, V ql, double scale)
{
  xm = add2DS(b, xm, b.mul(qh, b.k(-PI_B * scale)));
  xm = add2DS(b, xm, b.mul(ql, b.k(-PI_B * scale)));
  xm = add2DS(b, xm, b.mul(qh, b.k(-PI_C * scale)));
  xm = add2DS(b, xm, b.mul(ql, b.k(-PI_C * scale)));
  return addDS(b, xm, b.mul(b.add(qh, ql), b.k(-PI_D * scale)));
}

V bodySin(B_& b, V d, uint64_t tableSlot)
{
  V qs = rint2(b, b.mul(d, b.k(R1PI)));
  DD xs = addSS(b, b.fnmaK(qs, PI_A2, d), b.mul(qs, b.k(-PI_B2)));
  V qh = b.mul(b.trunc(b.mul(d, b.k(R1PI / 16777216.0))), b.k(16777216.0));
  V ql = rint2(b, b.fms(d, b.k(R1PI), qh));
  DD xm = addSS(b, b.fnmaK(qh, PI_A, d), b.mul(ql, b.k(-PI_A)));
  xm = codyWaite4(b, xm, qh, ql, 1.0);
  DDI dq = rempi(b, d, tableSlot);
  V qb = b.shr(b.iadd(b.shl(b.iand(dq.q, b.kbits(3)), 1),
                      b.blend(b.gt(dq.dd.x, b.zero()), b.kbits(2), b.kbits(1))),
               2);
  DD half = dd(b.mulsign(b.k(-PI_A2 * 0.5), dq.dd.x), b.mulsign(b.k(-PI_B2 * 0.5), dq.dd.x));
  DD xb = ddBlend(b, b.ieq(b.iand(dq.q, b.kbits(1)), b.kbits(1)), add2DD(b, dq.dd, half), dq.dd);
  xb = ddNormalize(b, xb);
  V ad = b.fabs(d);
  M small = b.lt(ad, b.k(15.0));
  M medium = b.lt(ad, b.k(1e14));
  DD x = ddBlend(b, small, xs, ddBlend(b, medium, xm, xb));
  V q = b.blend(small, toInt(b, qs), b.blend(medium, toInt(b, ql), qb));
  x.x = finiteOr(b, d, x.x, ones(b));
  V r = sinTail(b, x);
  r = b.blend(b.ieq(b.iand(q, b.kbits(1)), b.kbits(1)), b.neg(r), r);
  r = finiteOr(b, d, r, ones(b));
  return b.blend(b.eq(d, b.zero()), d, r);
}

V bodyCos(B_& b, V d, uint64_t tableSlot)
{
  V qs = b.fma(b.k(2.0), rint2(b, b.fma(d, b.k(R1PI), b.k(-0.5))), b.k(1.0));
  DD xs = add2SS(b, d, b.mul(qs, b.k(-PI_A2 * 0.5)));
  xs = addDS(b, xs, b.mul(qs, b.k(-PI_B2 * 0.5)));
  V qh = b.trunc(b.fma(d, b.k(R1PI / 8388608.0), b.k(-R1PI / 16777216.0)));
  V f = rint2(b, b.add(b.mul(d, b.k(R1PI)), b.fnmaK(qh, 8388608.0, b.k(-0.5))));
  qh = b.mul(qh, b.k(16777216.0));
  V ql = b.fma(b.k(2.0), f, b.k(1.0));
  DD xm = add2SS(b, b.fnmaK(qh, PI_A * 0.5, d), b.mul(ql, b.k(-PI_A * 0.5)));
  xm = codyWaite4(b, xm, qh, ql, 0.5);
  DDI dq = rempi(b, d, tableSlot);
  M pos = b.gt(dq.dd.x, b.zero());
  V qb = b.shr(b.iadd(b.shl(b.iand(dq.q, b.kbits(3)), 1), b.blend(pos, b.kbits(8), b.kbits(7))), 1);
  // -pi/2 where the reduced value is positive, +pi/2 elsewhere (the sign
  // flipped by exclusive or).
  V flip = b.signbits(b.blend(pos, b.zero(), b.k(-1.0)));
  DD half = dd(b.ixor(b.k(-PI_A2 * 0.5), flip), b.ixor(b.k(-PI_B2 * 0.5), flip));
  DD xb = ddBlend(b, b.ieq(b.iand(dq.q, b.kbits(1)), b.zero()), add2DD(b, dq.dd, half), dq.dd);
  xb = ddNormalize(b, xb);
  V ad = b.fabs(d);
  M small = b.lt(ad, b.k(15.0));
  M medium = b.lt(ad, b.k(1e14));
  DD x = ddBlend(b, small, xs, ddBlend(b, medium, xm, xb));
  V q = b.blend(small, toInt(b, qs), b.blend(medium, toInt(b, ql), qb));
  x.x = finiteOr(b, d, x.x, ones(b));
  V r = sinTail(b, x);
  r = b.blend(b.ieq(b.iand(q, b.kbits(2)), b.zero()), b.neg(r), r);
  return finiteOr(b, d, r, ones(b));
}

V bodyTan(B_& b, V d, uint64_t tableSlot)
{
  const double R2PI = 2 * R1PI;
  V qs = rint2(b, b.mul(d, b.k(R2PI)));
  DD xs = addSS(b, b.fnmaK(qs, PI_A2 * 0.5, d), b.mul(qs, b.k(-PI_B2 * 0.5)));
  V qh = b.mul(b.trunc(b.mul(d, b.k(R2PI / 16777216.0))), b.k(16777216.0));
  DD xq = add2DS(b, mulDS(b, ddc(b, 0.63661977236758138243, -3.9357353350364971764e-17), d),
                 b.sub(b.blend(b.lt(d, b.zero()), b.k(-0.5), b.k(0.5)), qh));
  V ql = b.trunc(b.add(xq.x, xq.y));
  DD xm = addSS(b, b.fnmaK(qh, PI_A * 0.5, d), b.mul(ql, b.k(-PI_A * 0.5)));
  xm = codyWaite4(b, xm, qh, ql, 0.5);
  DDI dq = rempi(b, d, tableSlot);
  V ad = b.fabs(d);
  M small = b.lt(ad, b.k(15.0));
  M medium = b.lt(ad, b.k(1e14));
  DD s = ddBlend(b, small, xs, ddBlend(b, medium, xm, dq.dd));
  V q = b.blend(small, toInt(b, qs), b.blend(medium, toInt(b, ql), dq.q));
  s = dd(finiteOr(b, d, s.x, ones(b)), finiteOr(b, d, s.y, ones(b)));
  DD t = ddScale(b, s, b.k(0.5));
  DD t2 = squ(b, t);
  V v = t2.x, v2 = b.mul(v, v), v4 = b.mul(v2, v2);
  Coeffs c(b, {0.00032450988266392763, 0.0005619219738114324, 0.0014607815024027845,
               0.0035916115407924995, 0.008863268409563113, 0.021869487281855355,
               0.05396825399517273, 0.13333333333305006});
  V u = poly8(b, v, v2, v4, c.c);
  u = b.fma(u, v, b.k(0.3333333333333343695));
  DD x = addDD(b, t, mulDS(b, mulDD(b, t2, t), u));
  DD y = addSD(b, b.k(-1.0), squ(b, x));
  x = ddScale(b, x, b.k(-2.0));
  M odd = b.ieq(b.iand(q, b.kbits(1)), b.kbits(1));
  DD z = ddDiv(b, ddBlend(b, odd, ddNeg(b, y), x), ddBlend(b, odd, x, y));
  V r = b.add(z.x, z.y);
  r = finiteOr(b, d, r, ones(b));
  return b.blend(b.eq(d, b.zero()), d, r);
}

// ---------------------------------------------------------------------------
// Inverse trigonometric functions
// ---------------------------------------------------------------------------

const double kPiHalfHi = 1.570796326794896557998982, kPiHalfLo = 6.12323399573676603586882e-17;

V atanPoly(B_& b, V t)
{
  V t2 = b.mul(t, t), t4 = b.mul(t2, t2), t8 = b.mul(t4, t4);
  Coeffs c(b, {1.0629848419144875e-05, -0.00012562064996728687, 0.0007055766429639341,
               -0.0025186561449871336, 0.006462628990369912, -0.012828133366339903,
               0.02080247999241458, -0.02890023447847403, 0.03597850050351046,
               -0.04184857970359251, 0.0470843011653284, -0.05249142105884484,
               0.0587946590969581, -0.06666208847787955, 0.07692253302962038,
               -0.09090904427733876});
  V u = poly16(b, t, t2, t4, t8, c.c);
  u = b.fma(u, t, b.k(0.111111108376896236538123));
  u = b.fma(u, t, b.k(-0.142857142756268568062339));
  u = b.fma(u, t, b.k(0.199999999997977351284817));
  u = b.fma(u, t, b.k(-0.333333333333317605173818));
  return u;
}

V bodyAtan(B_& b, V d)
{
  V a = b.fabs(d);
  M big = b.gt(a, b.k(1.0));
  DD ad = dd(a, b.zero());
  DD s = ddBlend(b, big, ddDiv(b, dd(b.k(-1.0), b.zero()), ad),
                 ddDiv(b, ad, dd(b.k(1.0), b.zero())));
  V q = b.blend(big, b.k(1.0), b.zero());
  DD t = ddNormalize(b, squ(b, s));
  V u = atanPoly(b, t.x);
  t = addDD(b, s, mulDS(b, mulDD(b, s, t), u));
  t = addDD(b, mulDS(b, ddc(b, kPiHalfHi, kPiHalfLo), q), t);
  V r = b.add(t.x, t.y);
  r = b.blend(b.isinf(d), b.k(kPiHalfHi), r);
  r = b.mulsign(r, d);
  return b.blend(b.isnan(d), ones(b), r);
}

struct AsinCore {
  DD x;
  V u;
};
AsinCore asinCore(B_& b, V d, M small)
{
  V a = b.fabs(d);
  V x2 = b.blend(small, b.mul(d, d), b.mul(b.sub(b.k(1.0), a), b.k(0.5)));
  DD x = ddBlend(b, small, dd(a, b.zero()), sqrtS(b, x2));
  x = ddBlend(b, b.eq(a, b.k(1.0)), dd(b.zero(), b.zero()), x);
  V x4 = b.mul(x2, x2), x8 = b.mul(x4, x4), x16 = b.mul(x8, x8);
  Coeffs c(b, {0.031615876506539346, -0.015819182433299966, 0.019290454772679107,
               0.006606077476277171, 0.012153605255773773, 0.013887151845016092,
               0.017359569912236146, 0.022371761819320483, 0.030381959280381322,
               0.044642856813771024, 0.07500000000378582, 0.16666666666664975});
  V u = poly12(b, x2, x4, x8, x16, c.c);
  AsinCore r;
  r.u = b.mul(u, b.mul(x2, x.x));
  r.x = x;
  return r;
}

// |d| <= 1 keeps r; everything else (NaN included) is the all-ones NaN.
V domainOr(B_& b, V d, V r)
{
  return b.blend(b.mor(b.gt(b.fabs(d), b.k(1.0)), b.isnan(d)), ones(b), r);
}

V bodyAsin(B_& b, V d)
{
  M small = b.lt(b.fabs(d), b.k(0.5));
  AsinCore c = asinCore(b, d, small);
  DD y = subDS(b, subDD(b, ddc(b, 3.141592653589793116 / 4, 1.2246467991473532072e-16 / 4), c.x),
               c.u);
  V r = b.blend(small, b.add(c.u, c.x.x), b.mul(b.add(y.x, y.y), b.k(2.0)));
  r = b.mulsign(r, d);
  return domainOr(b, d, r);
}

V bodyAcos(B_& b, V d)
{
  M small = b.lt(b.fabs(d), b.k(0.5));
  AsinCore c = asinCore(b, d, small);
  DD y = subDD(b, ddc(b, 3.141592653589793116 / 2, 1.2246467991473532072e-16 / 2),
               addSS(b, b.mulsign(c.x.x, d), b.mulsign(c.u, d)));
  DD x = addDS(b, c.x, c.u);
  y = ddBlend(b, small, y, ddScale(b, x, b.k(2.0)));
  // Not small and d < 0: pi - y.
  DD reflected = subDD(b, ddc(b, 3.141592653589793116, 1.2246467991473532072e-16), y);
  y = ddBlend(b, small, y, ddBlend(b, b.lt(d, b.zero()), reflected, y));
  return domainOr(b, d, b.add(y.x, y.y));
}

// The angle of (x, ay), ay = |y|, over the half plane, in double-double.
DD atan2kGen(B_& b, V ay, V x)
{
  M neg = b.lt(x, b.zero());
  V q = b.blend(neg, b.k(-2.0), b.zero());
  DD xd = ddBlend(b, neg, dd(b.neg(x), b.sign()), dd(x, b.zero()));
  DD yd = dd(ay, b.zero());
  M sw = b.lt(xd.x, ay);
  DD num = ddBlend(b, sw, ddNeg(b, xd), yd);
  DD den = ddBlend(b, sw, yd, xd);
  q = b.blend(sw, b.add(q, b.k(1.0)), q);
  DD s = ddDiv(b, num, den);
  DD t = ddNormalize(b, squ(b, s));
  V u = atanPoly(b, t.x);
  t = mulDS(b, t, u);
  t = mulDD(b, s, addSD(b, b.k(1.0), t));
  t = ddBlend(b, b.lt(b.fabs(s.x), b.k(1e-200)), s, t);
  return add2DD(b, mulDS(b, ddc(b, kPiHalfHi, kPiHalfLo), q), t);
}

V bodyAtan2(B_& b, V y, V x)
{
  M tiny = b.lt(b.fabs(x), b.k(5.5626846462680083984e-309));
  x = b.blend(tiny, b.mul(x, b.k(9007199254740992.0)), x);
  y = b.blend(tiny, b.mul(y, b.k(9007199254740992.0)), y);
  DD d = atan2kGen(b, b.fabs(y), x);
  V r = b.mulsign(b.add(d.x, d.y), x);
  V pi2 = b.k(kPiHalfHi);
  M xinf = b.isinf(x);
  r = b.blend(b.mor(xinf, b.eq(x, b.zero())),
              b.sub(pi2, b.blend(xinf, b.mulsign(pi2, x), b.zero())), r);
  r = b.blend(b.isinf(y),
              b.sub(pi2, b.blend(xinf, b.mulsign(b.k(3.141592653589793116 / 4), x), b.zero())), r);
  r = b.blend(b.eq(y, b.zero()), b.blend(b.signbitSet(x), b.k(3.141592653589793116), b.zero()), r);
  r = b.mulsign(r, y);
  return b.blend(b.mor(b.isnan(x), b.isnan(y)), ones(b), r);
}

// ---------------------------------------------------------------------------
// Cube root
// ---------------------------------------------------------------------------

V bodyCbrt(B_& b, V d)
{
  M o = b.lt(b.fabs(d), b.k(2.2250738585072014e-308));
  V d1 = b.blend(o, b.mul(d, b.k(18446744073709551616.0)), d);
  V e = b.isub(b.iand(b.shr(d1, 52), b.kbits(0x7FF)), b.kbits(1022));
  V m = b.isub(d1, b.shl(e, 52));
  e = b.blend(o, b.isub(e, b.kbits(64)), e);
  V ed = expToDouble(b, e);
  V qu = b.sub(b.fma(b.add(ed, b.k(6143.0)), b.k(1.0 / 3.0), b.k(kMagic)), b.k(kMagic));
  V re = b.fnmaK(qu, 3.0, b.add(ed, b.k(6144.0)));
  DD q2 = ddBlend(b, b.eq(re, b.k(1.0)), ddc(b, 1.2599210498948732, -2.589933375300507e-17),
                  dd(b.k(1.0), b.zero()));
  q2 = ddBlend(b, b.eq(re, b.k(2.0)), ddc(b, 1.5874010519681996, -1.0869008194197823e-16), q2);
  q2 = dd(b.mulsign(q2.x, d), b.mulsign(q2.y, d));
  V a = b.fabs(m);
  V x = b.k(-0.6402458984806929);
  x = b.fma(x, a, b.k(2.961551030200395));
  x = b.fma(x, a, b.k(-5.733530609229478));
  x = b.fma(x, a, b.k(6.0399036898945875));
  x = b.fma(x, a, b.k(-3.85841935510445));
  x = b.fma(x, a, b.k(2.230727530249661));
  V y = b.mul(x, x);
  y = b.mul(y, y);
  x = b.sub(x, b.mul(b.fms(a, y, x), b.k(1.0 / 3.0)));
  DD u = mulSS(b, x, x);
  u = mulDD(b, u, u);
  u = mulDS(b, u, a);
  u = add2DS(b, u, b.neg(x));
  V w = b.mul(b.mul(b.add(u.x, u.y), x), b.k(-2.0 / 3.0));
  DD v = add2DS(b, mulSS(b, x, x), w);
  v = mulDS(b, v, a);
  v = mulDD(b, v, q2);
  V r = b.mul(b.add(v.x, v.y), b.shl(b.isub(toInt(b, qu), b.kbits(1025)), 52));
  r = b.blend(b.isinf(d), b.mulsign(b.k(kInf), d), r);
  r = b.blend(b.eq(d, b.zero()), d, r);
  return b.blend(b.isnan(d), ones(b), r);
}

// ---------------------------------------------------------------------------
// Software divide: correctly rounded, from multiplications, additions, fused
// multiply-adds and integer-view steps only.
// ---------------------------------------------------------------------------

struct DivOperand {
  V mag;   // |v|
  V mant;  // mantissa in [1, 2)
  V expo;  // unbiased exponent, as a double
};

DivOperand divSplit(B_& b, V v)
{
  DivOperand r;
  r.mag = b.iand(v, b.kbits(0x7FFFFFFFFFFFFFFFull));
  M sub = b.lt(r.mag, b.k(2.2250738585072014e-308));
  V m = b.blend(sub, b.mul(r.mag, b.k(18014398509481984.0)), r.mag);
  r.mant = b.ior(b.iand(m, b.kbits(0x000FFFFFFFFFFFFFull)), b.k(1.0));
  V e = b.isub(b.iand(b.shr(m, 52), b.kbits(2047)), b.kbits(1023));
  e = b.blend(sub, b.isub(e, b.kbits(54)), e);
  r.expo = b.sub(b.iadd(e, b.kbits(0x4330000000000800ull)), b.k(4503599627372544.0));
  return r;
}

// 2^e and 2^-e for an integral exponent part e.
void divScaleFactors(B_& b, V e, V* p, V* ip)
{
  *p = b.shl(b.iadd(toInt(b, e), b.kbits(1023)), 52);
  *ip = b.shl(b.iadd(toInt(b, b.neg(e)), b.kbits(1023)), 52);
}

V bodyDiv(B_& b, V a, V d)
{
  V sgn = b.ior(b.iand(b.ixor(a, d), b.sign()), b.k(1.0));
  DivOperand bo = divSplit(b, d);
  DivOperand ao = divSplit(b, a);
  V ed = b.sub(ao.expo, bo.expo);
  V y = b.isub(b.kbits(0x7FDE623822FC16E6ull), bo.mant);
  V nbs = b.neg(bo.mant);
  for (int i = 0; i < 4; ++i) {
    V h = b.fma(nbs, y, b.k(1.0));
    y = b.fma(h, y, y);
  }
  V q0 = b.mul(ao.mant, y);
  V r = b.fma(nbs, q0, ao.mant);
  V qhi = b.fma(r, y, q0);
  V e1 = b.sub(b.fma(ed, b.k(0.3333333333333333), b.k(kMagic)), b.k(kMagic));
  V t2 = b.sub(ed, e1);
  V e2 = b.sub(b.fma(t2, b.k(0.5), b.k(kMagic)), b.k(kMagic));
  V e3 = b.sub(t2, e2);
  V p1, p2, p3, ip1, ip2, ip3;
  divScaleFactors(b, e1, &p1, &ip1);
  divScaleFactors(b, e2, &p2, &ip2);
  divScaleFactors(b, e3, &p3, &ip3);
  V q = b.mul(b.mul(b.mul(qhi, p1), p2), p3);
  // The last bit: compare the exact residuals of Q and of its neighbour
  // towards the true quotient.
  V qm = b.mul(b.mul(b.mul(q, ip1), ip2), ip3);
  V res = b.fma(nbs, qm, ao.mant);
  V cand = b.blend(b.gt(res, b.zero()), b.iadd(q, b.kbits(1)), b.isub(q, b.kbits(1)));
  V candm = b.mul(b.mul(b.mul(cand, ip1), ip2), ip3);
  V resc = b.fma(nbs, candm, ao.mant);
  V dd_ = b.sub(b.fabs(res), b.fabs(resc));
  V par = b.iadd(b.iand(q, b.kbits(1)), b.k(1.0));
  V out = b.blend(b.gt(dd_, b.zero()), cand, q);
  out = b.blend(b.mand(b.eq(dd_, b.zero()), b.gt(par, b.k(1.0))), cand, out);
  out = b.blend(b.eq(b.fabs(q), b.k(kInf)), q, out);
  out = b.mul(out, sgn);
  V zero = b.iand(sgn, b.sign());
  V inf = b.ior(zero, b.k(kInf));
  out = b.blend(b.mor(b.eq(ao.mag, b.zero()), b.eq(bo.mag, b.k(kInf))), zero, out);
  out = b.blend(b.mor(b.eq(bo.mag, b.zero()), b.eq(ao.mag, b.k(kInf))), inf, out);
  out = b.blend(b.mor(b.isnan(ao.mag), b.isnan(bo.mag)), quiet(b), out);
  V bothInf = b.blend(b.eq(ao.mag, b.k(kInf)), bo.mag, b.zero());
  out = b.blend(b.eq(bothInf, b.k(kInf)), quiet(b), out);
  V bothZero = b.blend(b.eq(ao.mag, b.zero()), bo.mag, b.k(1.0));
  out = b.blend(b.eq(bothZero, b.zero()), quiet(b), out);
  return out;
}

struct RoutineInfo {
  const char* banner;
  int operands;
};

const RoutineInfo kInfo[] = {
    {"    { /* #288: register-emulated exp \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated log \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated pow \xe2\x80\x94 verify twin of asm/JIT */\n", 2},
    {"    { /* #288: register-emulated vorx_sinh \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated vorx_cosh \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated vorx_tanh \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated vorx_asinh \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated vorx_acosh \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated vorx_atanh \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated vorx_erf \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated vorx_erfc \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated vorx_sin \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated vorx_cos \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated vorx_tan \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated vorx_atan \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated vorx_asin \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: register-emulated vorx_acos \xe2\x80\x94 verify twin of asm/JIT */\n", 1},
    {"    { /* #288: virtual (software) divide \xe2\x80\x94 divless target */\n", 2},
    {"    { /* register-emulated vorx_atan2 */\n", 2},
    {"    { /* register-emulated vorx_cbrt */\n", 1},
};
static_assert(sizeof kInfo / sizeof kInfo[0] == size_t(PackRoutine::Count), "one entry per routine");

thread_local uint64_t topRow = 0;

}  // namespace

uint64_t packRoutineFamily(const TranscRoutineBases& bases, PackRoutine r)
{
  switch (r) {
    case PackRoutine::Exp: return bases.exp;
    case PackRoutine::Log: return bases.log;
    case PackRoutine::Pow: return bases.pow;
    case PackRoutine::Sinh: case PackRoutine::Cosh: case PackRoutine::Tanh: return bases.hyperbolic;
    case PackRoutine::Asinh: case PackRoutine::Acosh: case PackRoutine::Atanh:
      return bases.invHyperbolic;
    case PackRoutine::Erf: case PackRoutine::Erfc: return bases.erf;
    case PackRoutine::Sin: case PackRoutine::Cos: case PackRoutine::Tan: return bases.trig;
    case PackRoutine::Atan: case PackRoutine::Asin: case PackRoutine::Acos: return bases.atan;
    case PackRoutine::Atan2: case PackRoutine::Cbrt: return bases.atan2cbrt;
    default: return bases.divide;
  }
}

EmuV buildPackRoutineBody(EmuBuilder& b, const TranscRoutineBases& bases, PackRoutine routine)
{
  V x = b.input(0);
  V y = kInfo[int(routine)].operands == 2 ? b.input(1) : x;
  // The Payne-Hanek rows follow the trigonometric family's 71 plain rows.
  const uint64_t tableSlot = bases.trig + 284;
  switch (routine) {
    case PackRoutine::Exp: return bodyExp(b, x);
    case PackRoutine::Log: return bodyLog(b, x);
    case PackRoutine::Pow: return bodyPow(b, x, y);
    case PackRoutine::Sinh: return bodySinhCosh(b, x, true);
    case PackRoutine::Cosh: return bodySinhCosh(b, x, false);
    case PackRoutine::Tanh: return bodyTanh(b, x);
    case PackRoutine::Asinh: return bodyAsinh(b, x);
    case PackRoutine::Acosh: return bodyAcosh(b, x);
    case PackRoutine::Atanh: return bodyAtanh(b, x);
    case PackRoutine::Erf: return bodyErf(b, x);
    case PackRoutine::Erfc: return bodyErfc(b, x);
    case PackRoutine::Sin: return bodySin(b, x, tableSlot);
    case PackRoutine::Cos: return bodyCos(b, x, tableSlot);
    case PackRoutine::Tan: return bodyTan(b, x, tableSlot);
    case PackRoutine::Atan: return bodyAtan(b, x);
    case PackRoutine::Asin: return bodyAsin(b, x);
    case PackRoutine::Acos: return bodyAcos(b, x);
    case PackRoutine::Atan2: return bodyAtan2(b, x, y);
    case PackRoutine::Cbrt: return bodyCbrt(b, x);
    default: return bodyDiv(b, x, y);
  }
}

int printPackRoutine(TextBuffer& out, const TranscRoutineBases& bases, PackRoutine routine,
                     unsigned d, unsigned a, unsigned bReg)
{
  if (routine >= PackRoutine::Count) return 0;
  TextBuffer text;
  text.init();
  EmuBuilder b(PackRoutineFrame{&text, packRoutineFamily(bases, routine), bases.firstScratchRow});
  V r = buildPackRoutineBody(b, bases, routine);
  const bool isExp = routine == PackRoutine::Exp;
  const bool erfFamily = routine == PackRoutine::Erf || routine == PackRoutine::Erfc;
  if (!b.failed())
    b.print(kInfo[int(routine)].banner,
          isExp ? "em" : (erfFamily ? "em2" : "em2, em3"), isExp ? "em" : "em2",
          isExp || erfFamily ? nullptr : "em3", d, a, bReg, kInfo[int(routine)].operands, r,
          isExp ? 1 : 0);
  int ok = b.failed() || text.failed ? 0 : 1;
  if (ok) {
    out.append(text.data, text.length);
    topRow = b.topRow();
  }
  text.destroy();
  return ok;
}

uint64_t lastPackRoutineTopRow() { return topRow; }

}  // namespace processor
}  // namespace vorxNG
