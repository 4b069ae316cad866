// Registration with R: the two routines R may call through .C.
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include "../../include/tolvex.h"

namespace {

// With the types registered, R itself rejects an argument of the wrong type
// ("wrong type for argument N") before the routine reads it as another.
R_NativePrimitiveArgType lambda_types[17] = {
    REALSXP, REALSXP, INTSXP, INTSXP,  INTSXP,  INTSXP,
    INTSXP,  INTSXP,  INTSXP, REALSXP, INTSXP,  INTSXP,
    REALSXP, REALSXP, REALSXP, REALSXP, INTSXP};
R_NativePrimitiveArgType simple_types[15] = {
    REALSXP, REALSXP, INTSXP,  INTSXP,  INTSXP,  INTSXP,  INTSXP, INTSXP,
    INTSXP,  REALSXP, INTSXP,  REALSXP, REALSXP, REALSXP, INTSXP};

const R_CMethodDef c_methods[] = {
    {"ADMM_lambda", reinterpret_cast<DL_FUNC>(&ADMM_lambda), 17, lambda_types},
    {"ADMM_simple", reinterpret_cast<DL_FUNC>(&ADMM_simple), 15, simple_types},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

extern "C" void R_init_tolvex(DllInfo *dll) {
  R_registerRoutines(dll, c_methods, nullptr, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
