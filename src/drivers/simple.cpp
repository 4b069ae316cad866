// ADMM_simple: every block of one partition at one penalty, from a cold
// start; the fitted Z of the selected matrices goes to Z_out.
#include <cstddef>

#include "../../include/tolvex.h"
#include "../host/guard.h"
#include "block_fit.h"

namespace tolvex {
namespace drivers {

// Checks the sizes, indices and partition, then fills Z_out through two callbacks: a lone variable
// gets a closed-form diagonal entry, while a larger block is started, solved and scattered back by
// a BlockFit. Both read the full p by p by K stack S but write matrices packed in out_index order.
// ADMM_simple exposes this to C callers and passes null for stats.
void simple(const double *S, double *Z_out, const int *p_, const int *K_,
            const int *out_index, const int *out_count_,
            const int *members, const int *boundaries,
            const int *block_count_, const double *lambda, const int *method,
            const double *rho, const double *epsilon_abs,
            const double *epsilon_rel, const int *max_step,
            FitStats *stats) {
  const int p = *p_, K = *K_, out_count = *out_count_;
  const int block_count = *block_count_;
  // With no blocks this returns before the checks, leaving Z_out untouched.
  if (block_count <= 0) return;
  const Partition part{members, boundaries, block_count};
  check_sizes(p, K);
  check_out_index(out_index, out_count, K);
  check_partition(part, p);

  const SolverArgs args{K_, lambda, method, rho, epsilon_abs, epsilon_rel,
                        max_step};
  // Widened before multiplying: p = 50000 gives 2.5e9, beyond a 32-bit int.
  const std::ptrdiff_t pp = static_cast<std::ptrdiff_t>(p) * p;
  for_each_block(
      part,
      [&](int i) {
        // For other methods the lone variable's entry in Z_out stays as the caller left it.
        if (*method != 0) return;
        const std::ptrdiff_t ii = i + static_cast<std::ptrdiff_t>(i) * p;
        // With p = 3, i = 2, j = 1 and out_index[1] = 4, S[44] is inverted into Z_out[17].
        for (int j = 0; j < out_count; ++j)
          Z_out[j * pp + ii] = 1.0 / S[out_index[j] * pp + ii];
      },
      [&](const int *m, int n) {
        BlockFit fit(n, K);
        fit.start_cold(S, m, p);
        fit.solve(args, stats);
        for (int j = 0; j < out_count; ++j)
          scatter_matrix(fit.Z(out_index[j]), Z_out + j * pp, m, n, p);
      });
}

}  // namespace drivers
}  // namespace tolvex

extern "C" void ADMM_simple(const double *S, double *Z_out, const int *p,
                            const int *K, const int *out_index,
                            const int *out_count, const int *members,
                            const int *boundaries, const int *block_count,
                            const double *lambda, const int *method,
                            const double *rho, const double *epsilon_abs,
                            const double *epsilon_rel, const int *max_step) {
  tolvex::guarded("ADMM_simple", [&] {
    tolvex::drivers::simple(S, Z_out, p, K, out_index, out_count, members,
                            boundaries, block_count, lambda, method, rho,
                            epsilon_abs, epsilon_rel, max_step, nullptr);
  });
}
