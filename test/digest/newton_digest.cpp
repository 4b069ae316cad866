// Prints a digest of the bits of Newton's estimates on a table of stacks.
// Built twice, with and without the AVX2 clones of the hot loops, so that a
// test can tell whether both copies give the same numbers.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fixtures.h"
#include "newton/newton_glasso.h"

int main() {
  using namespace tolvex;
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (int K : {1, 3, 7})
    for (int p : {5, 37, 90}) {
      const test::Stack S = test::covariance_stack(p, K, 100u + p + K);
      const double largest = test::largest_group_norm(S, p, K);
      std::vector<double> w(K);
      for (int k = 0; k < K; ++k) w[k] = 0.5 + k;
      for (double fraction : {0.5, 0.2, 0.08}) {
        test::Stack Z(S.size(), 0.0), U(S.size(), 0.0);
        Settings set;
        set.max_step = 200;
        newton_glasso(S.data(), Z.data(), U.data(), p, K, fraction * largest,
                      K == 3 ? w.data() : nullptr, set);
        const auto *b = reinterpret_cast<const unsigned char *>(Z.data());
        for (std::size_t i = 0; i < Z.size() * sizeof(double); ++i) {
          h ^= b[i];
          h *= 1099511628211ull;
        }
      }
    }
  std::printf("%016llx\n", static_cast<unsigned long long>(h));
  return 0;
}
