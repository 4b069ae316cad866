// The exported .C routines: thin adapters that read their scalars by
// address into the core's value types, call the typed core and, through
// guarded(), turn what it throws into an R error or interrupt once every C++
// object is gone.
#include "../tolvex.h"
#include "../admm/local_glasso.h"
#include "../core/types.h"
#include "../host/guard.h"
#include "../pseudo/pseudo_glasso.h"
#include "../space/space.h"
#include "block_fit.h"

using tolvex::c_settings;
using tolvex::Problem;
using tolvex::drivers::Partition;

namespace {

// The addresses of p, K and method are read unconditionally, so they must be valid; only lambda
// may be null, in which case the penalty becomes 0.0. S is handed on as a pointer, so the caller's
// matrix stack has to outlive the returned Problem.
Problem c_problem(const double *S, const int *p, const int *K,
                  const int *method, const double *lambda) {
  Problem prob;
  prob.S = S;
  prob.p = *p;
  prob.K = *K;
  prob.method = *method;
  // A path reads its penalties per entry (and may have none to read).
  prob.lambda = lambda != nullptr ? *lambda : 0.0;
  return prob;
}

}  // namespace

// Takes no Z or U because every block starts cold. Entries of Z_out for variables outside every
// block keep whatever the caller put there, so the caller has to fill Z_out beforehand.
extern "C" void ADMM_simple(const double *S, double *Z_out, const int *p,
                            const int *K, const int *out_index,
                            const int *out_count, const int *members,
                            const int *boundaries, const int *block_count,
                            const double *lambda, const int *method,
                            const double *rho, const double *epsilon_abs,
                            const double *epsilon_rel, const int *max_step) {
  // The Problem, Partition and Settings are all built inside the lambda, so they are destroyed
  // before guarded() raises an R error. R leaves an error by a long jump, which would skip their
  // destructors.
  tolvex::guarded("ADMM_simple", [&] {
    // No check is called here, unlike in ADMM_cluster, because fit_cold checks the partition and
    // the indices itself before it fits.
    tolvex::drivers::fit_cold(
        c_problem(S, p, K, method, lambda),
        Partition{members, boundaries, *block_count}, out_index, *out_count,
        c_settings(rho, epsilon_abs, epsilon_rel, max_step), Z_out, nullptr);
  });
}

extern "C" void ADMM_cluster(const double *S, double *Z, double *U,
                             const int *p, const int *K, const int *members,
                             const int *boundaries, const int *block_count,
                             const double *lambda, const int *method,
                             const double *rho, const double *epsilon_abs,
                             const double *epsilon_rel, const int *max_step) {
  tolvex::guarded("ADMM_cluster", [&] {
    // Leaves only the lambda, so guarded() still finishes normally. With no blocks nothing is
    // checked or fitted, and Z and U keep the caller's values.
    if (*block_count <= 0) return;
    const Partition part{members, boundaries, *block_count};
    // fit_partition assumes these checks have passed, so both must come before it. The sizes go
    // first because check_partition takes p as given when it judges the member indices.
    tolvex::drivers::check_sizes(*p, *K);
    tolvex::drivers::check_partition(part, *p);
    tolvex::drivers::fit_partition(
        c_problem(S, p, K, method, lambda), Z, U, part,
        c_settings(rho, epsilon_abs, epsilon_rel, max_step), nullptr);
  });
}

extern "C" void ADMM_lambda(const double *S, double *Z_out, const int *p,
                            const int *K, const int *out_index,
                            const int *out_count, const int *members,
                            const int *boundaries, const int *block_count,
                            const double *lambda, const int *lambda_count,
                            const int *method, const double *edge_fraction,
                            const double *rho, const double *epsilon_abs,
                            const double *epsilon_rel, const int *max_step) {
  tolvex::guarded("ADMM_lambda", [&] {
    // lambda, rho and block_count stay pointers since they hold one value per path entry, while
    // lambda_count, edge_fraction and out_count are single values read here.
    const tolvex::drivers::PathSpec path{
        lambda,     rho,       *lambda_count, members,   boundaries,
        block_count, *edge_fraction, out_index, *out_count};
    // The null penalty and null rho are deliberate: one value of each cannot serve a whole path,
    // so the real ones travel in the path specification. The Problem therefore carries lambda 0.0,
    // which is only a placeholder.
    tolvex::drivers::fit_path(c_problem(S, p, K, method, nullptr), path,
                              c_settings(nullptr, epsilon_abs, epsilon_rel,
                                         max_step),
                              Z_out, nullptr);
  });
}

// Works on all p variables at once, with no partition, and passes the caller's Z and U straight
// through as writable stacks.
extern "C" void ADMM_local_glasso(const double *S, double *Z, double *U,
                                  const int *p, const int *K,
                                  const double *lambda, const double *rho,
                                  const double *epsilon_abs,
                                  const double *epsilon_rel,
                                  const int *max_step) {
  tolvex::guarded("ADMM_local_glasso", [&] {
    tolvex::local_glasso(S, Z, U, *p, *K, *lambda, nullptr,
                         c_settings(rho, epsilon_abs, epsilon_rel, max_step));
  });
}

// S is writable here, unlike in the other routines, so a caller from C++ must not count on its S
// being unchanged afterwards.
extern "C" void ADMM_pseudo_glasso(double *S, double *Z, double *U,
                                   const int *p, const int *K,
                                   const double *lambda, const double *rho,
                                   const double *epsilon_abs,
                                   const double *epsilon_rel,
                                   const int *max_step) {
  tolvex::guarded("ADMM_pseudo_glasso", [&] {
    tolvex::pseudo_glasso(S, Z, U, *p, *K, *lambda, nullptr,
                          c_settings(rho, epsilon_abs, epsilon_rel, max_step));
  });
}

// Here d is a read-only input while Z and U are writable; ADMM_SPACE_d has the opposite roles,
// reading Z and writing d.
extern "C" void ADMM_SPACE_rho(const double *S, const double *d, double *Z,
                               double *U, const int *p, const int *K,
                               const double *lambda, const double *rho,
                               const double *epsilon_abs,
                               const double *epsilon_rel,
                               const int *max_step) {
  tolvex::guarded("ADMM_SPACE_rho", [&] {
    tolvex::space_rho(S, d, Z, U, *p, *K, *lambda, nullptr,
                      c_settings(rho, epsilon_abs, epsilon_rel, max_step));
  });
}

extern "C" void ADMM_SPACE_d(const double *S, double *d, const double *Z,
                             const int *p, const int *K) {
  tolvex::guarded("ADMM_SPACE_d", [&] { tolvex::space_d(S, d, Z, p, K); });
}
