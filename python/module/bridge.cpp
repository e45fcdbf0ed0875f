// The scalar recording bridge: every recorded scalar operation of the module
// computes its value here and records it through the core, on the plain path
// or, with a source-location record, on the traced (_DBG) path. Results come
// back in a caller-owned temporary, bound when the result is on the tape.
#include <cmath>
#include <cstring>

#include "module.h"

namespace vorxpy {
namespace bridge {
namespace {

using Loc = const CVORXNG_SourceLocation*;

using TT = uint64_t (*)(const double*, const double*);
using TTD = uint64_t (*)(const double*, const double*, Loc);
using TG = uint64_t (*)(const double*, uint64_t, double);
using TGD = uint64_t (*)(const double*, uint64_t, double, Loc);
using GT = uint64_t (*)(uint64_t, double, const double*);
using GTD = uint64_t (*)(uint64_t, double, const double*, Loc);
using U = uint64_t (*)(const double*);
using UD = uint64_t (*)(const double*, Loc);
using CmpAddr = void (*)(const double*, const double*, unsigned char*);

#define VORXPY_BINARY(F_) F_(A), F_(S), F_(M), F_(D), F_(Pow), F_(Atan2)
#define VORXPY_TT(n) CVORXNG_G_##n##tt
#define VORXPY_TTD(n) CVORXNG_G_##n##tt_DBG
#define VORXPY_TG(n) CVORXNG_G_##n##tg
#define VORXPY_TGD(n) CVORXNG_G_##n##tg_DBG
#define VORXPY_GT(n) CVORXNG_G_##n##gt
#define VORXPY_GTD(n) CVORXNG_G_##n##gt_DBG
const TT kRecTT[] = {VORXPY_BINARY(VORXPY_TT)};
const TTD kRecTTD[] = {VORXPY_BINARY(VORXPY_TTD)};
const TG kRecTG[] = {VORXPY_BINARY(VORXPY_TG)};
const TGD kRecTGD[] = {VORXPY_BINARY(VORXPY_TGD)};
const GT kRecGT[] = {VORXPY_BINARY(VORXPY_GT)};
const GTD kRecGTD[] = {VORXPY_BINARY(VORXPY_GTD)};

#define VORXPY_COMPARE(M) M(LT), M(LE), M(GT), M(GE), M(EQ), M(NE)
#define VORXPY_CMP_TG(n) CVORXNG_G_Cmp##n##tg_DBG
#define VORXPY_CMP_GT(n) CVORXNG_G_Cmp##n##gt_DBG
#define VORXPY_CMP_ADDR(n) CVORXNG_Cmp##n
const TGD kCmpTG[] = {VORXPY_COMPARE(VORXPY_CMP_TG)};
const GTD kCmpGT[] = {VORXPY_COMPARE(VORXPY_CMP_GT)};
const CmpAddr kCmpAddr[] = {VORXPY_COMPARE(VORXPY_CMP_ADDR)};

// Unary codes 0 to 20; code 21 (abs) is recorded apart.
#define VORXPY_UNARY(M)                                                                      \
  M(N), M(E), M(L), M(Sqrt), M(Sin), M(Cos), M(Tan), M(Asin), M(Acos), M(Atan), M(Sinh),     \
      M(Cosh), M(Tanh), M(Asinh), M(Acosh), M(Atanh), M(Erf), M(Erfc), M(Cbrt), M(Expm1),    \
      M(Log1p)
#define VORXPY_U(n) CVORXNG_G_##n##t
#define VORXPY_UD(n) CVORXNG_G_##n##t_DBG
const U kUnary[] = {VORXPY_UNARY(VORXPY_U)};
const UD kUnaryD[] = {VORXPY_UNARY(VORXPY_UD)};

int binary_index(int code) { return code >= 0 && code <= 5 ? code : 5; }
int compare_index(int code) { return code >= 0 && code <= 5 ? code : 5; }

double binary_value(int code, double x, double y) {
  switch (binary_index(code)) {
    case kAdd: return x + y;
    case kSub: return x - y;
    case kMul: return x * y;
    case kDiv: return x / y;
    case kPow: return std::pow(x, y);
    default: return std::atan2(x, y);
  }
}

double unary_value(int code, double x) {
  switch (code) {
    case 0: return -x;
    case 1: return std::exp(x);
    case 2: return std::log(x);
    case 3: return std::sqrt(x);
    case 4: return std::sin(x);
    case 5: return std::cos(x);
    case 6: return std::tan(x);
    case 7: return std::asin(x);
    case 8: return std::acos(x);
    case 9: return std::atan(x);
    case 10: return std::sinh(x);
    case 11: return std::cosh(x);
    case 12: return std::tanh(x);
    case 13: return std::asinh(x);
    case 14: return std::acosh(x);
    case 15: return std::atanh(x);
    case 16: return std::erf(x);
    case 17: return std::erfc(x);
    case 18: return std::cbrt(x);
    case 19: return std::expm1(x);
    case 20: return std::log1p(x);
    default: return std::fabs(x);
  }
}

bool bool_live(const unsigned char* b) { return CVORXNG_Ctl_BoolIsRandom(b) == 1; }
uint64_t handle_of(const double* x) { return recording() ? CVORXNG_G_FromVar(x) : 0; }
uint64_t bool_handle_of(const unsigned char* b) {
  return recording() ? CVORXNG_G_BoolFromVar(b) : 0;
}
void release(uint64_t h) {
  if (h) CVORXNG_VarGDestructor(h);
}

}  // namespace

bool active(const double* x) { return recording() && CVORXNG_Ctl_GetVarIdx(x) != 0; }

bool compare_value(int code, double x, double y) {
  switch (compare_index(code)) {
    case kLT: return x < y;
    case kLE: return x <= y;
    case kGT: return x > y;
    case kGE: return x >= y;
    case kEQ: return x == y;
    default: return x != y;
  }
}

int unary_op_code(const char* name) {
  static const char* const kNames[] = {"negative", "exp",   "log",   "sqrt",  "sin",   "cos",
                                       "tan",      "asin",  "acos",  "atan",  "sinh",  "cosh",
                                       "tanh",     "asinh", "acosh", "atanh", "erf",   "erfc",
                                       "cbrt",     "expm1", "log1p", "abs"};
  for (int i = 0; i < 22; ++i)
    if (std::strcmp(name, kNames[i]) == 0) return i;
  static const struct {
    const char* name;
    int code;
  } kAliases[] = {{"arcsin", 7},   {"arccos", 8},   {"arctan", 9},
                  {"arcsinh", 13}, {"arccosh", 14}, {"arctanh", 15}};
  for (const auto& a : kAliases)
    if (std::strcmp(name, a.name) == 0) return a.code;
  return -1;
}

int derived_unary_op_code(const char* name) {
  static const struct {
    const char* name;
    int code;
  } kNames[] = {{"exp2", 0},   {"log2", 1}, {"log10", 2}, {"square", 3},
                {"reciprocal", 4}, {"sign", 5}, {"ndtr", 6},  {"cdf_normal", 6}};
  for (const auto& n : kNames)
    if (std::strcmp(name, n.name) == 0) return n.code;
  return -1;
}

void record_binary_tt(int code, const double* x, const double* y, Loc loc, DoubleOut out) {
  int i = binary_index(code);
  double v = binary_value(i, *x, *y);
  uint64_t h = 0;
  if (recording()) {
    bool traced = loc && (active(x) || active(y));
    h = traced ? kRecTTD[i](x, y, loc) : kRecTT[i](x, y);
  }
  out.v = v;
  out.bind(h);
}

void record_binary_tc(int code, const double* x, Loc loc, double c, DoubleOut out) {
  int i = binary_index(code);
  double v = (i == kAdd) ? c + *x : (i == kMul) ? c * *x : binary_value(i, *x, c);
  uint64_t h = 0;
  if (recording()) h = (loc && active(x)) ? kRecTGD[i](x, 0, c, loc) : kRecTG[i](x, 0, c);
  out.v = v;
  out.bind(h);
}

void record_binary_ct(int code, const double* y, Loc loc, double c, DoubleOut out) {
  int i = binary_index(code);
  double v = binary_value(i, c, *y);
  uint64_t h = 0;
  if (recording()) h = (loc && active(y)) ? kRecGTD[i](0, c, y, loc) : kRecGT[i](0, c, y);
  out.v = v;
  out.bind(h);
}

void record_compare_tt(int code, const double* x, const double* y, Loc loc, BoolOut out) {
  int i = compare_index(code);
  bool v = compare_value(i, *x, *y);
  if (recording() && loc && (active(x) || active(y))) {
    uint64_t hy = handle_of(y);
    uint64_t h = kCmpTG[i](x, hy, *y, loc);
    release(hy);
    out.v = v;
    out.bind(h);
    return;
  }
  out.v = 0;
  if (recording()) {
    CVORXNG_BoolConstructor(&out.v);
    kCmpAddr[i](x, y, &out.v);
  }
  out.v = v;
}

// A constant operand of the address-bound comparisons: a passive stack double.
struct ConstantOperand {
  double v;
  explicit ConstantOperand(double c) : v(c) {
    if (recording()) CVORXNG_VarConstructor(&v);
  }
  ~ConstantOperand() {
    if (recording()) CVORXNG_VarDestructor(&v);
  }
};

void record_compare_tc(int code, const double* x, Loc loc, double c, BoolOut out) {
  int i = compare_index(code);
  bool v = compare_value(i, *x, c);
  if (recording() && loc && active(x)) {
    out.v = v;
    out.bind(kCmpTG[i](x, 0, c, loc));
    return;
  }
  out.v = 0;
  if (recording()) {
    CVORXNG_BoolConstructor(&out.v);
    ConstantOperand k(c);
    kCmpAddr[i](x, &k.v, &out.v);
  }
  out.v = v;
}

void record_compare_ct(int code, const double* y, Loc loc, double c, BoolOut out) {
  int i = compare_index(code);
  bool v = compare_value(i, c, *y);
  if (recording() && loc && active(y)) {
    out.v = v;
    out.bind(kCmpGT[i](0, c, y, loc));
    return;
  }
  out.v = 0;
  if (recording()) {
    CVORXNG_BoolConstructor(&out.v);
    ConstantOperand k(c);
    kCmpAddr[i](&k.v, y, &out.v);
  }
  out.v = v;
}

void record_bool_binary(int code, const unsigned char* a, const unsigned char* b, Loc loc,
                        BoolOut out) {
  int i = (code == kAnd || code == kOr) ? code : kXor;
  int x = *a & 1, y = *b & 1;
  bool v = i == kAnd ? (x & y) : i == kOr ? (x | y) : (x != y);
  if (loc && recording() && (bool_live(a) || bool_live(b))) {
    uint64_t ha = bool_handle_of(a), hb = bool_handle_of(b);
    uint64_t h = i == kAnd  ? CVORXNG_G_BoolAndgg_DBG(ha, *a, hb, y, loc)
                 : i == kOr ? CVORXNG_G_BoolOrgg_DBG(ha, *a, hb, y, loc)
                            : CVORXNG_G_BoolXorgg_DBG(ha, *a, hb, y, loc);
    out.v = v;
    out.bind(h);
    release(hb);
    release(ha);
    return;
  }
  out.v = 0;
  if (recording()) {
    CVORXNG_BoolConstructor(&out.v);
    (i == kAnd ? CVORXNG_BoolAnd : i == kOr ? CVORXNG_BoolOr : CVORXNG_BoolXor)(a, b, &out.v);
  }
  out.v = v;
}

void record_bool_not(const unsigned char* a, Loc loc, BoolOut out) {
  unsigned char v = *a ^ 1;
  if (loc && recording() && bool_live(a)) {
    uint64_t ha = bool_handle_of(a);
    uint64_t h = CVORXNG_G_BoolNotg_DBG(ha, *a, loc);
    out.v = v;
    out.bind(h);
    release(ha);
    return;
  }
  out.v = 0;
  if (recording()) {
    CVORXNG_BoolConstructor(&out.v);
    CVORXNG_BoolNot(a, &out.v);
  }
  out.v = v;
}

void record_select(const unsigned char* cond, const double* a, const double* b, Loc loc,
                   DoubleOut out) {
  double v = *cond ? *a : *b;
  if (loc && recording() && bool_live(cond)) {
    uint64_t hc = bool_handle_of(cond), ha = handle_of(a), hb = handle_of(b);
    uint64_t h = CVORXNG_G_Ifg_DBG(hc, *cond, ha, *a, hb, *b, loc);
    out.v = v;
    out.bind(h);
    release(hb);
    release(ha);
    release(hc);
    return;
  }
  out.v = 0.0;
  if (recording()) {
    CVORXNG_VarConstructor(&out.v);
    CVORXNG_If(cond, a, b, &out.v);
  }
  out.v = v;
}

void record_max_min_tt(int is_max, const double* a, const double* b, Loc loc, DoubleOut out) {
  double v = is_max ? ((*a < *b) ? *b : *a) : ((*b < *a) ? *b : *a);
  if (loc) {
    uint64_t h = recording() ? (is_max ? CVORXNG_G_Maxtt_DBG(a, b, loc)
                                       : CVORXNG_G_Mintt_DBG(a, b, loc))
                             : 0;
    out.v = v;
    out.bind(h);
    return;
  }
  out.v = 0.0;
  if (recording()) {
    CVORXNG_VarConstructor(&out.v);
    (is_max ? CVORXNG_Maxtt : CVORXNG_Mintt)(a, b, &out.v);
  }
  out.v = v;
}

void record_unary(int code, const double* x, Loc loc, DoubleOut out) {
  double v = unary_value(code, *x);
  bool traced = loc && active(x);
  if (code < 0 || code > 20) {  // abs
    if (traced) {
      out.v = v;
      out.bind(CVORXNG_G_Abst_DBG(x, loc));
      return;
    }
    out.v = 0.0;
    if (recording()) {
      CVORXNG_VarConstructor(&out.v);
      CVORXNG_Abst(x, &out.v);
    }
    out.v = v;
    return;
  }
  uint64_t h = 0;
  if (recording()) h = traced ? kUnaryD[code](x, loc) : kUnary[code](x);
  out.v = v;
  out.bind(h);
}

void record_abs(const double* x, Loc loc, DoubleOut out) { record_unary(kAbs, x, loc, out); }

void record_copysign_tt(const double* x, const double* y, Loc loc, DoubleOut out) {
  if (loc) {
    BoolTemp s;
    record_compare_tc(kGE, y, loc, 0.0, s);
    DoubleTemp m1, n;
    record_unary(kAbs, x, loc, m1);
    {
      DoubleTemp m2;
      record_unary(kAbs, x, loc, m2);
      record_unary(kNegative, &m2.v, loc, n);
    }
    record_select(&s.v, &m1.v, &n.v, loc, out);
    return;
  }
  double mag = std::fabs(*x);
  bool nonneg = *y >= 0.0;
  BoolTemp s;
  DoubleTemp m1, m2, n;
  if (recording()) {
    CVORXNG_BoolConstructor(&s.v);
    ConstantOperand zero(0.0);
    CVORXNG_CmpGE(y, &zero.v, &s.v);
    CVORXNG_VarConstructor(&m1.v);
    CVORXNG_Abst(x, &m1.v);
    m1.v = mag;
    CVORXNG_VarConstructor(&m2.v);
    CVORXNG_Abst(x, &m2.v);
    m2.v = mag;
    n.v = -mag;
    n.bind(CVORXNG_G_Nt(&m2.v));
  }
  s.v = nonneg;
  uint64_t h = 0;
  if (recording()) {
    uint64_t hs = CVORXNG_G_BoolFromVar(&s.v), hm = CVORXNG_G_FromVar(&m1.v),
             hn = CVORXNG_G_FromVar(&n.v);
    h = CVORXNG_G_Ifg(hs, s.v, hm, mag, hn, -mag);
    release(hm);
    release(hs);
    release(hn);
  }
  out.v = nonneg ? mag : -mag;
  out.bind(h);
}

void record_copysign_tc(const double* x, Loc loc, double c, DoubleOut out) {
  DoubleTemp m;
  record_unary(kAbs, x, loc, m);
  if (c >= 0.0) {
    out.v = m.v;
    if (recording()) CVORXNG_Assign(&m.v, &out.v, 0);
  } else {
    record_unary(kNegative, &m.v, loc, out);
  }
}

void record_derived_unary(int code, const double* x, Loc loc, DoubleOut out) {
  switch (code) {
    case 0: {  // exp2
      DoubleTemp t;
      record_binary_tc(kMul, x, loc, 0.6931471805599453, t);
      record_unary(1, &t.v, loc, out);
      return;
    }
    case 1:
    case 2: {  // log2, log10
      DoubleTemp t;
      record_unary(2, x, loc, t);
      record_binary_tc(kMul, &t.v, loc, code == 1 ? 1.4426950408889634 : 0.4342944819032518,
                       out);
      return;
    }
    case 3: record_binary_tt(kMul, x, x, loc, out); return;
    case 4: record_binary_ct(kDiv, x, loc, 1.0, out); return;
    case 5: {  // sign
      ConstantOperand one(1.0), zero(0.0), minus_one(-1.0);
      BoolTemp p, q;
      DoubleTemp m;
      record_compare_tc(kGT, x, loc, 0.0, p);
      record_select(&p.v, &one.v, &zero.v, loc, m);
      record_compare_tc(kLT, x, loc, 0.0, q);
      record_select(&q.v, &minus_one.v, &m.v, loc, out);
      return;
    }
    default: {  // ndtr
      DoubleTemp t, u;
      record_binary_tc(kMul, x, loc, -0.7071067811865476, t);
      record_unary(17, &t.v, loc, u);
      record_binary_ct(kMul, &u.v, loc, 0.5, out);
      return;
    }
  }
}

void record_fp_class(int code, const double* x, Loc loc, BoolOut out) {
  uint64_t bits;
  std::memcpy(&bits, x, sizeof bits);
  uint64_t mag = bits & 0x7fffffffffffffffull;
  const uint64_t inf = 0x7ff0000000000000ull;
  int i = (code == kIsFinite || code == kIsNan) ? code : kIsInf;
  bool v = i == kIsFinite ? mag < inf : i == kIsNan ? (*x != *x) : mag == inf;
  if (loc && active(x)) {
    uint64_t hx = handle_of(x);
    uint64_t h = i == kIsFinite ? CVORXNG_G_IsFiniteg_DBG(hx, loc)
                 : i == kIsNan  ? CVORXNG_G_IsNang_DBG(hx, loc)
                                : CVORXNG_G_IsInfg_DBG(hx, loc);
    out.v = v;
    out.bind(h);
    release(hx);
    return;
  }
  out.v = 0;
  if (recording()) {
    CVORXNG_BoolConstructor(&out.v);
    (i == kIsFinite ? CVORXNG_IsFinite : i == kIsNan ? CVORXNG_IsNan : CVORXNG_IsInf)(x, &out.v);
  }
  out.v = v;
}

}  // namespace bridge
}  // namespace vorxpy
