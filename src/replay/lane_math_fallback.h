// TEMPORARY: stand-ins for the shared lane math routines until they land.
// They call the C library lane by lane; they give no cross-build bit
// guarantees beyond those of the library and must be deleted once
// replay/lane_pack.h exists.
#pragma once

namespace fallback {
inline double vorx_exp(double x) { return std::exp(x); }
inline double vorx_log(double x) { return std::log(x); }
inline double vorx_pow(double x, double y) { return std::pow(x, y); }
inline double vorx_sin(double x) { return std::sin(x); }
inline double vorx_cos(double x) { return std::cos(x); }
inline double vorx_tan(double x) { return std::tan(x); }
inline double vorx_asin(double x) { return std::asin(x); }
inline double vorx_acos(double x) { return std::acos(x); }
inline double vorx_atan(double x) { return std::atan(x); }
inline double vorx_sinh(double x) { return std::sinh(x); }
inline double vorx_cosh(double x) { return std::cosh(x); }
inline double vorx_tanh(double x) { return std::tanh(x); }
inline double vorx_asinh(double x) { return std::asinh(x); }
inline double vorx_acosh(double x) { return std::acosh(x); }
inline double vorx_atanh(double x) { return std::atanh(x); }
inline double vorx_erf(double x) { return std::erf(x); }
inline double vorx_erfc(double x) { return std::erfc(x); }
inline double vorx_atan2(double y, double x) { return std::atan2(y, x); }
inline double vorx_cbrt(double x) { return std::cbrt(x); }
}  // namespace fallback
