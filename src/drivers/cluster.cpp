// ADMM_cluster: every block of one partition at one penalty, warm-started
// from the caller's Z and U, both written back for all K matrices.
#include "../../include/tolvex.h"
#include "../host/guard.h"
#include "block_fit.h"

namespace tolvex {
namespace drivers {

// Throws on bad input instead of reporting to R, so a call that comes from R has to go through
// guarded(), as ADMM_cluster below does.
void cluster(const double *S, double *Z, double *U, const int *p, const int *K,
             const int *members, const int *boundaries, const int *block_count,
             const double *lambda, const int *method, const double *rho,
             const double *epsilon_abs, const double *epsilon_rel,
             const int *max_step, FitStats *stats) {
  // Comes before p and K are read, so an empty partition returns with Z, U and stats untouched.
  if (*block_count <= 0) return;
  // Borrows the caller's arrays. With boundaries {0, 2, 3}, block 0 is members[0] and members[1],
  // and block 1 is members[2] alone.
  const Partition part{members, boundaries, *block_count};
  // Both checks precede the fit because it writes into Z and U at the member positions.
  check_sizes(*p, *K);
  check_partition(part, *p);
  const SolverArgs args{K, lambda, method, rho, epsilon_abs, epsilon_rel,
                        max_step};
  fit_partition(S, Z, U, *p, part, args, stats);
}

}  // namespace drivers
}  // namespace tolvex

extern "C" void ADMM_cluster(const double *S, double *Z, double *U,
                             const int *p, const int *K, const int *members,
                             const int *boundaries, const int *block_count,
                             const double *lambda, const int *method,
                             const double *rho, const double *epsilon_abs,
                             const double *epsilon_rel, const int *max_step) {
  tolvex::guarded("ADMM_cluster", [&] {
    tolvex::drivers::cluster(S, Z, U, p, K, members, boundaries, block_count,
                             lambda, method, rho, epsilon_abs, epsilon_rel,
                             max_step, nullptr);
  });
}
