// Nonlinear least squares and nonlinear equations after MINPACK-1 (1980):
// the Levenberg-Marquardt solvers lmder, lmdif and lmstr, Powell's hybrid
// solvers hybrd and hybrj, the derivative check chkder and their steps.
//
// The routines keep MINPACK-1's names, argument names and argument order.
// Counts, switches and tolerances pass by value; info, nfev and njev through
// int pointers. Matrices are column-major with an explicit leading dimension
// (element (i, j) at i + j*ld); pivot arrays hold 0-based column indices.
// Nothing here allocates or keeps state outside its arguments: every work
// array is the caller's. The routines are internal to the library.
//
// The caller's function stops a solve by setting *iflag negative; that value
// becomes info. The counts behind the pointers it receives are the solver's
// copies and read-only.
#pragma once

namespace vorxNG {
namespace minpack {

// Machine constants.
constexpr double epsmch = 0x1p-52;                 // double epsilon
constexpr double dwarf = 0x1p-1022;                // smallest positive normal
constexpr double rdwarf = 0x1.6a09e667f3bccp-65;   // one ulp below 2^-64.5
constexpr double rgiant = 0x1.6a09e667f3bcdp+63;   // nearest to 2^63.5
constexpr double giant = 0x1.fffffffffffffp+1023;  // largest finite double

// iflag 1 or 2 (2 during forward differences): residuals at x into fvec;
// iflag 0: a print call that changes nothing.
using LmdifFcn = int (*)(const int* m, const int* n, const double* x, double* fvec, int* iflag);
// iflag 1: residuals into fvec, fjac untouched; iflag 2: Jacobian into fjac
// (leading dimension *ldfjac), fvec untouched; iflag 0: print call.
using LmderFcn = int (*)(const int* m, const int* n, const double* x, double* fvec,
                         double* fjac, const int* ldfjac, int* iflag);
// iflag 1: residuals into fvec, fjrow untouched; iflag 2 + i: row i (0-based)
// of the Jacobian into fjrow, fvec untouched; iflag 0: print call.
using LmstrFcn = int (*)(const int* m, const int* n, const double* x, double* fvec,
                         double* fjrow, int* iflag);
// iflag 1 or 2 (2 during forward differences): the n function values at x
// into fvec; iflag 0: print call.
using HybrdFcn = int (*)(const int* n, const double* x, double* fvec, int* iflag);
// iflag 1: function values into fvec, fjac untouched; iflag 2: Jacobian into
// fjac, fvec untouched; iflag 0: print call.
using HybrjFcn = int (*)(const int* n, const double* x, double* fvec, double* fjac,
                         const int* ldfjac, int* iflag);

// Euclidean norm of x[0..n), safe against overflow and underflow.
double enorm(int n, const double* x);

// Householder QR of the m x n matrix a with optional column pivoting
// (pivot != 0): a*P = Q*R. On return the strict upper triangle of a holds R
// off its diagonal, rdiag the diagonal of R, acnorm the column norms of the
// input, and column j of a from row j down the j-th Householder vector.
// ipvt (n ints) is written only when pivoting; wa is work of n.
void qrfac(int m, int n, double* a, int lda, int pivot, int* ipvt, double* rdiag,
           double* acnorm, double* wa);

// Least-squares solution x of A*x = b, D*x = 0 given A*P = Q*R (upper
// triangle of r) and qtb = Q^T*b. sdiag receives the diagonal of the
// triangular S with P^T*(A^T*A + D*D)*P = S^T*S, the strict lower triangle of
// r S's strict upper triangle transposed; wa is work of n.
void qrsolv(int n, double* r, int ldr, const int* ipvt, const double* diag,
            const double* qtb, double* x, double* sdiag, double* wa);

// Levenberg-Marquardt parameter par for the trust region of radius delta;
// x receives the step, sdiag as for qrsolv; wa1, wa2 are work of n.
void lmpar(int n, double* r, int ldr, const int* ipvt, const double* diag, const double* qtb,
           double delta, double* par, double* x, double* sdiag, double* wa1, double* wa2);

// Forward-difference Jacobian of an m-function problem into fjac; *iflag is
// passed to the function as it stands. wa is work of m.
void fdjac2(LmdifFcn fcn, int m, int n, double* x, const double* fvec, double* fjac, int ldfjac,
            int* iflag, double epsfcn, double* wa);

// Forward-difference Jacobian of an n-function system into fjac, dense or
// banded (ml subdiagonals, mu superdiagonals). wa1, wa2 are work of n.
void fdjac1(HybrdFcn fcn, int n, double* x, const double* fvec, double* fjac, int ldfjac,
            int* iflag, int ml, int mu, double epsfcn, double* wa1, double* wa2);

void lmdif(LmdifFcn fcn, int m, int n, double* x, double* fvec, double ftol, double xtol,
           double gtol, int maxfev, double epsfcn, double* diag, int mode, double factor,
           int nprint, int* info, int* nfev, double* fjac, int ldfjac, int* ipvt, double* qtf,
           double* wa1, double* wa2, double* wa3, double* wa4);

void lmder(LmderFcn fcn, int m, int n, double* x, double* fvec, double* fjac, int ldfjac,
           double ftol, double xtol, double gtol, int maxfev, double* diag, int mode,
           double factor, int nprint, int* info, int* nfev, int* njev, int* ipvt, double* qtf,
           double* wa1, double* wa2, double* wa3, double* wa4);

// Levenberg-Marquardt with the Jacobian supplied one row at a time; fjac
// needs only n x n storage (ldfjac >= n).
void lmstr(LmstrFcn fcn, int m, int n, double* x, double* fvec, double* fjac, int ldfjac,
           double ftol, double xtol, double gtol, int maxfev, double* diag, int mode,
           double factor, int nprint, int* info, int* nfev, int* njev, int* ipvt, double* qtf,
           double* wa1, double* wa2, double* wa3, double* wa4);

// Adds the row w with right-hand side *alpha to the upper triangular r and
// the vector b by Givens rotations, whose cosines and sines it leaves in cos
// and sin.
void rwupdt(int n, double* r, int ldr, const double* w, double* b, double* alpha, double* cos,
            double* sin);

// Packed upper triangle r (row after row, n(n+1)/2 doubles): the dogleg step
// x of the trust region of radius delta for R*x = qtb scaled by diag.
void dogleg(int n, const double* r, const double* diag, const double* qtb, double delta,
            double* x, double* wa1, double* wa2);

// Rank-one update S + u*v^T of the packed m x n lower trapezoid s (column
// after column), leaving it lower trapezoidal again. v and w receive the
// encoded rotations for r1mpyq; *sing is 1 when a diagonal element of the
// result is zero.
void r1updt(int m, int n, double* s, const double* u, double* v, double* w, int* sing);

// Applies the rotations encoded in v and w by r1updt to the m x n matrix a.
void r1mpyq(int m, int n, double* a, int lda, const double* v, const double* w);

// Turns the Householder vectors that qrfac left in the m x n matrix q
// (ldq x m storage) into the full m x m orthogonal Q. wa is work of m.
void qform(int m, int n, double* q, int ldq, double* wa);

// Powell's hybrid method for n equations in n variables; Jacobian by forward
// differences (hybrd, banded when ml + mu + 1 < n) or from the function
// (hybrj). r is the packed upper triangle of lr >= n(n+1)/2 doubles; on
// return fjac holds Q and r R of the last factorisation.
void hybrd(HybrdFcn fcn, int n, double* x, double* fvec, double xtol, int maxfev, int ml,
           int mu, double epsfcn, double* diag, int mode, double factor, int nprint, int* info,
           int* nfev, double* fjac, int ldfjac, double* r, int lr, double* qtf, double* wa1,
           double* wa2, double* wa3, double* wa4);

void hybrj(HybrjFcn fcn, int n, double* x, double* fvec, double* fjac, int ldfjac, double xtol,
           int maxfev, double* diag, int mode, double factor, int nprint, int* info, int* nfev,
           int* njev, double* r, int lr, double* qtf, double* wa1, double* wa2, double* wa3,
           double* wa4);

// Mode 1: xp, a point near x. Mode 2, given fvec and fjac at x and fvecp at
// xp: err[i] grades the i-th row of fjac, 1 correct, 0 wrong.
void chkder(int m, int n, const double* x, const double* fvec, const double* fjac, int ldfjac,
            double* xp, const double* fvecp, int mode, double* err);

}  // namespace minpack
}  // namespace vorxNG
