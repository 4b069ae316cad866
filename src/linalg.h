// BLAS and LAPACK through R's own declarations, so that the hidden lengths of
// the Fortran character arguments are passed (FCONE).
#ifndef TOLVEX_LINALG_H
#define TOLVEX_LINALG_H

#ifndef USE_FC_LEN_T
#define USE_FC_LEN_T
#endif
#include <R_ext/BLAS.h>
#include <R_ext/Lapack.h>
#ifndef FCONE
#define FCONE
#endif

#endif
