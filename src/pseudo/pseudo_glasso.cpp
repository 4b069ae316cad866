#include "pseudo_glasso.h"

namespace tolvex {

int pseudo_glasso(double *, double *, double *, const int *, const int *,
                  const double *, const double *, const double *,
                  const double *, const int *) {
  return 0;
}

}  // namespace tolvex
