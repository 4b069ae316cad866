#include "space.h"
namespace tolvex {
void space_d(const double *, double *, const double *, const int *, const int *) {}
}
