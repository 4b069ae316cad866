#include "space.h"
namespace tolvex {
int space_rho(const double *, const double *, double *, double *, const int *, const int *, const double *, const double *, const double *, const double *, const int *) { return 0; }
}
