// Registration with R: the two routines R may call through .C.
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include "tolvex.h"

namespace {

// R calls each routine with its own signature; DL_FUNC is only the slot's
// type. The cast goes through void (*)(), which compilers take as "any
// function", so that -Wcast-function-type does not flag it.
template <typename F>
DL_FUNC as_dl_func(F *f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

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
    {"ADMM_lambda", as_dl_func(&ADMM_lambda), 17, lambda_types},
    {"ADMM_simple", as_dl_func(&ADMM_simple), 15, simple_types},
    {nullptr, nullptr, 0, nullptr}};

extern "C" SEXP tolvex_state(SEXP p, SEXP K);
extern "C" SEXP tolvex_fit_step(SEXP state, SEXP S, SEXP method, SEXP lambda,
                                SEXP members, SEXP boundaries, SEXP settings,
                                SEXP weights, SEXP select, SEXP fixed);
extern "C" SEXP tolvex_state_free(SEXP state);
extern "C" SEXP tolvex_labels(void);
extern "C" SEXP tolvex_screen_norms(SEXP S, SEXP p, SEXP K, SEXP method,
                                    SEXP weights);
extern "C" SEXP tolvex_symmetric(SEXP S, SEXP p, SEXP K);
extern "C" SEXP tolvex_scale_stack(SEXP S, SEXP sd, SEXP p, SEXP K);
extern "C" SEXP tolvex_screen_labels(SEXP G, SEXP lambda);

// The R layer's own entry: typed, length-checked, with status as data.
const R_CallMethodDef call_methods[] = {
    {"tolvex_state", as_dl_func(&tolvex_state), 2},
    {"tolvex_fit_step", as_dl_func(&tolvex_fit_step), 10},
    {"tolvex_state_free", as_dl_func(&tolvex_state_free), 1},
    {"tolvex_labels", as_dl_func(&tolvex_labels), 0},
    {"tolvex_screen_norms", as_dl_func(&tolvex_screen_norms), 5},
    {"tolvex_symmetric", as_dl_func(&tolvex_symmetric), 3},
    {"tolvex_scale_stack", as_dl_func(&tolvex_scale_stack), 4},
    {"tolvex_screen_labels", as_dl_func(&tolvex_screen_labels), 2},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" void R_init_tolvex(DllInfo *dll) {
  R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
