#include "../../include/tolvex.h"
extern "C" void Givens_rotation(double *, const double *, const int *, const int *) {}
