// Registration with R: the two routines R may call through .C.
#include <R_ext/Rdynload.h>

#include "../../include/tolvex.h"

namespace {

const R_CMethodDef c_methods[] = {
    {"ADMM_lambda", reinterpret_cast<DL_FUNC>(&ADMM_lambda), 17, nullptr},
    {"ADMM_simple", reinterpret_cast<DL_FUNC>(&ADMM_simple), 15, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

extern "C" void R_init_tolvex(DllInfo *dll) {
  R_registerRoutines(dll, c_methods, nullptr, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
