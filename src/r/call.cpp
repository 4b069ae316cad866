// The .Call entry of the R layer. R objects come in, their types and lengths
// are checked here, the typed core fits one partition at one penalty warm
// from a state that lives between calls, and the result goes back as a list:
// the sparse estimate, the diagonals, and each block's Info.
//
// Nothing here longjmps over a live C++ object: the core runs inside a try,
// everything it throws is turned into a message, and R is told only after
// the C++ frames are gone. What must outlive that (the state, the result
// while R vectors are made from it) is owned by external pointers whose
// finalizers free it, so even an allocation error of R's cannot leak it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#if defined(MAP_ANONYMOUS)
#define TOLVEX_HAVE_MMAP 1
#endif
#endif
#ifndef TOLVEX_HAVE_MMAP
#define TOLVEX_HAVE_MMAP 0
#endif

#include <R.h>
#include <Rinternals.h>

#include "../core/stack.h"
#include "../core/types.h"
#include "../host/buffer.h"
#include "../host/guard.h"
#include "../drivers/block_fit.h"
#include "../drivers/penalty_step.h"


namespace tolvex {
namespace {

using std::ptrdiff_t;

// A stack of doubles that starts at zero, as pages fresh from the system
// (mmap where there is one, calloc elsewhere): the pages of a working stack
// that no block fit writes (those between blocks, all of U while nothing is
// iterated) are never touched and take no memory. calloc alone does not
// promise that: glibc serves blocks below its moving mmap threshold (up to
// 32 MiB) from the heap and clears them, touching every page.
class ZeroStack {
 public:
  explicit ZeroStack(ptrdiff_t count)
      : bytes_(static_cast<std::size_t>(count) * sizeof(double)) {
    if (count > 0 &&
        static_cast<std::size_t>(count) > SIZE_MAX / sizeof(double))
      throw std::bad_alloc();
#if TOLVEX_HAVE_MMAP
    void *at = bytes_ == 0 ? nullptr
                           : mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<double *>(at);
#else
    data_ = static_cast<double *>(
        std::calloc(static_cast<std::size_t>(count), sizeof(double)));
    if (data_ == nullptr && count > 0) throw std::bad_alloc();
#endif
  }
  ~ZeroStack() {
#if TOLVEX_HAVE_MMAP
    if (data_ != nullptr) munmap(data_, bytes_);
#else
    std::free(data_);
#endif
  }
  ZeroStack(const ZeroStack &) = delete;
  ZeroStack &operator=(const ZeroStack &) = delete;
  double *get() const { return data_; }
  double &operator[](ptrdiff_t i) const { return data_[i]; }

 private:
  std::size_t bytes_;
  double *data_ = nullptr;
};

// The working stacks of a path (or of one fit), the rho each variable's
// last block ended with, and the scratch of its penalty steps.
struct State {
  State(int p, int K)
      : p(p), K(K), Z(static_cast<ptrdiff_t>(p) * p * K),
        U(static_cast<ptrdiff_t>(p) * p * K), rho(p), scratch(p) {
    for (int i = 0; i < p; ++i) rho[i] = std::nan("");
  }
  int p, K;
  ZeroStack Z, U;
  Buffer<double> rho;
  // The scratch of every penalty step of the path, kept between calls.
  drivers::StepWorkspace scratch;
};

// One fit's result, in C++ until R vectors are made from it.
struct Result {
  std::vector<int> i, j;          // 1-based pairs i < j inside one block
  std::vector<double> upper, lower;  // Z(i,j) and Z(j,i), pair-major by matrix
  std::vector<double> diag;       // p x g
  drivers::StepResult step;       // partition, records, checks, d
};

template <class T>
void finalize(SEXP ptr) {
  delete static_cast<T *>(R_ExternalPtrAddr(ptr));
  R_ClearExternalPtr(ptr);
}

// Checks of the R objects; they throw, so they run inside the try.
void need(bool ok, const char *format, const char *what) {
  if (ok) return;
  char message[200];
  std::snprintf(message, sizeof message, format, what);
  throw Error(message);
}

int scalar_int(SEXP x, const char *name) {
  need(TYPEOF(x) == INTSXP && XLENGTH(x) == 1 && INTEGER(x)[0] != NA_INTEGER,
       "'%s' must be a single integer", name);
  return INTEGER(x)[0];
}

double scalar_real(SEXP x, const char *name) {
  need(TYPEOF(x) == REALSXP && XLENGTH(x) == 1, "'%s' must be a single double",
       name);
  return REAL(x)[0];
}

SEXP optional_element(SEXP list, const char *name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t e = 0; e < XLENGTH(list); ++e)
    if (std::strcmp(CHAR(STRING_ELT(names, e)), name) == 0)
      return VECTOR_ELT(list, e);
  return R_NilValue;
}

SEXP element(SEXP list, const char *name) {
  SEXP x = optional_element(list, name);
  need(x != R_NilValue, "settings: '%s' is missing", name);
  return x;
}

// Optional elements of the settings list keep their default when absent.
bool optional_flag(SEXP s, const char *name, bool fallback) {
  SEXP names = Rf_getAttrib(s, R_NamesSymbol);
  for (R_xlen_t e = 0; e < XLENGTH(s); ++e)
    if (std::strcmp(CHAR(STRING_ELT(names, e)), name) == 0) {
      SEXP x = VECTOR_ELT(s, e);
      need(TYPEOF(x) == LGLSXP && XLENGTH(x) == 1 && LOGICAL(x)[0] != NA_LOGICAL,
           "'%s' must be TRUE or FALSE", name);
      return LOGICAL(x)[0] != 0;
    }
  return fallback;
}

Settings read_settings(SEXP s) {
  need(TYPEOF(s) == VECSXP && Rf_getAttrib(s, R_NamesSymbol) != R_NilValue,
       "'%s' must be a named list", "settings");
  Settings set;
  set.rho = scalar_real(element(s, "rho"), "rho");
  set.epsilon_abs = scalar_real(element(s, "eps_abs"), "eps_abs");
  set.epsilon_rel = scalar_real(element(s, "eps_rel"), "eps_rel");
  set.max_step = scalar_int(element(s, "max_step"), "max_step");
  SEXP adaptive = element(s, "adaptive");
  need(TYPEOF(adaptive) == LGLSXP && XLENGTH(adaptive) == 1 &&
           LOGICAL(adaptive)[0] != NA_LOGICAL,
       "'%s' must be TRUE or FALSE", "adaptive");
  set.adaptive_rho = LOGICAL(adaptive)[0] != 0;
  set.check_every = scalar_int(element(s, "check_every"), "check_every");
  set.max_rho_changes =
      scalar_int(element(s, "max_rho_changes"), "max_rho_changes");
  need(std::isfinite(set.rho) && set.rho > 0.0, "'%s' must be positive and finite",
       "rho");
  need(set.check_every >= 1, "'%s' must be at least 1", "check_every");
  // The solver choice; absent means ADMM, as for the .C routines.
  SEXP solver = optional_element(s, "solver");
  if (solver != R_NilValue) {
    const int code = scalar_int(solver, "solver");
    need(code >= 0 && code <= static_cast<int>(Solver::automatic),
         "'%s' must be a solver code 0..3", "solver");
    set.solver = static_cast<Solver>(code);
  }
  // Newton's subgradient test follows the relative tolerance of ADMM's:
  // a hundredth of it, between 1e-10 and 1e-5. At 1e-5 the stock paths'
  // objectives were within 2e-9 of the optimum, where ADMM's defaults leave
  // gaps up to 4e-5.
  set.newton_tolerance = std::fmin(1e-5, std::fmax(1e-10, set.epsilon_rel * 1e-2));
  // Divide and conquer on an optimised LAPACK, where it is several times
  // faster than dsyevr; on the reference LAPACK dsyevr is slightly faster.
  set.divide_and_conquer = optional_flag(s, "optimised_lapack", false);
  SEXP descent_tol = optional_element(s, "descent_tol");
  if (descent_tol != R_NilValue) {
    set.descent_tolerance = scalar_real(descent_tol, "descent_tol");
    need(set.descent_tolerance >= 0.0, "'%s' must be non-negative",
         "descent_tol");
  }
  set.warn_at_step_limit = false;
  return set;
}


void fit(State &st, SEXP S, SEXP method, SEXP lambda, SEXP members,
         SEXP boundaries, SEXP settings, SEXP weights, SEXP select,
         SEXP fixed, Result &out) {
  const int p = st.p, K = st.K;
  need(TYPEOF(S) == REALSXP &&
           XLENGTH(S) == static_cast<R_xlen_t>(p) * p * K,
       "'%s' must be a double vector of p * p * K values", "S");
  Problem prob;
  prob.S = REAL(S);
  prob.p = p;
  prob.K = K;
  prob.method = scalar_int(method, "method");
  drivers::check_method(prob.method);
  prob.lambda = scalar_real(lambda, "lambda");
  need(std::isfinite(prob.lambda) && prob.lambda >= 0.0,
       "'%s' must be finite and not negative", "lambda");
  if (weights != R_NilValue) {
    need(TYPEOF(weights) == REALSXP && XLENGTH(weights) == K,
         "'%s' must be NULL or K doubles", "weights");
    for (int k = 0; k < K; ++k)
      need(std::isfinite(REAL(weights)[k]) && REAL(weights)[k] > 0.0,
           "'%s' must be positive and finite", "weights");
    prob.weights = REAL(weights);
  }
  need(TYPEOF(members) == INTSXP && XLENGTH(members) == p,
       "'%s' must be p integers", "members");
  need(TYPEOF(boundaries) == INTSXP && XLENGTH(boundaries) >= 2 &&
           XLENGTH(boundaries) <= static_cast<R_xlen_t>(p) + 1,
       "'%s' must be 2 to p + 1 integers", "boundaries");
  need(TYPEOF(select) == INTSXP && XLENGTH(select) >= 1,
       "'%s' must be a non-empty integer vector", "select");
  need(TYPEOF(fixed) == LGLSXP && XLENGTH(fixed) == 1 &&
           LOGICAL(fixed)[0] != NA_LOGICAL,
       "'%s' must be TRUE or FALSE", "fixed");
  const int g = static_cast<int>(XLENGTH(select));
  const int *sel = INTEGER(select);
  Settings set = read_settings(settings);
  set.scale_tolerances = optional_flag(settings, "scale_tolerances", false);
  drivers::StepOptions opt;
  opt.fixed_blocks = LOGICAL(fixed)[0] != 0;
  opt.certify = optional_flag(settings, "certify", true);
  opt.merge = optional_flag(settings, "merge", true);
  SEXP cert_tol = optional_element(settings, "certificate_tol");
  if (cert_tol != R_NilValue) {
    opt.certificate_tol = scalar_real(cert_tol, "certificate_tol");
    need(opt.certificate_tol > 0.0, "'%s' must be positive", "certificate_tol");
  }
  SEXP refine = optional_element(settings, "max_refinements");
  if (refine != R_NilValue) {
    opt.max_refinements = scalar_int(refine, "max_refinements");
    need(opt.max_refinements >= 0, "'%s' must not be negative",
         "max_refinements");
  }
  // The solvers stop once their residuals are within eps_rel of the
  // iterates, so a gradient is only that accurate; the floor keeps rounding
  // from merging blocks when eps_rel = 0.
  opt.merge_tol = std::max(set.epsilon_rel, 1e-8);
  const drivers::Partition part{INTEGER(members), INTEGER(boundaries),
                                static_cast<int>(XLENGTH(boundaries)) - 1};
  drivers::check_out_index(sel, g, K);

  drivers::StepResult &step = out.step;
  drivers::penalty_step(prob, part, set, opt, st.Z.get(), st.U.get(),
                        st.rho.get(), step, &st.scratch);

  // The estimate: pairs inside one block with a nonzero in either triangle
  // of any selected matrix; between blocks the fit is zero.
  const drivers::Partition final_part{
      step.members.data(), step.boundaries.data(),
      static_cast<int>(step.boundaries.size()) - 1};
  // In the step's scratch, which is free once the step is done: a penalty
  // takes nothing new from the heap but its result.
  int *label = st.scratch.comp.get();
  drivers::label_blocks(final_part, p, label);
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  out.diag.resize(static_cast<std::size_t>(p) * g);
  for (int s = 0; s < g; ++s)
    for (int a = 0; a < p; ++a)
      out.diag[static_cast<std::size_t>(s) * p + a] =
          st.Z[sel[s] * pp + a + static_cast<ptrdiff_t>(a) * p];
  // Which pairs hold a nonzero, marked matrix by matrix down the columns
  // (in storage order): the upper triangle at (r, c), the lower one at its
  // own position (c, r), so that no matrix is read across its columns.
  unsigned char *upper_nz =
      reinterpret_cast<unsigned char *>(st.scratch.work.get());
  unsigned char *lower_nz = upper_nz + pp;  // work holds pp doubles
  for (ptrdiff_t e = 0; e < pp; ++e) upper_nz[e] = lower_nz[e] = 0;
  for (int s = 0; s < g; ++s) {
    const double *Zs = st.Z.get() + sel[s] * pp;
    for (int c = 0; c < p; ++c) {
      const ptrdiff_t col = static_cast<ptrdiff_t>(c) * p;
      for (int r = 0; r < c; ++r)
        if (!(Zs[r + col] == 0.0)) upper_nz[r + col] = 1;
      for (int r = c + 1; r < p; ++r)
        if (!(Zs[r + col] == 0.0)) lower_nz[r + col] = 1;
    }
  }
  for (int c = 1; c < p; ++c)
    for (int r = 0; r < c; ++r) {
      if (label[r] < 0 || label[r] != label[c]) continue;
      if (!upper_nz[r + static_cast<ptrdiff_t>(c) * p] &&
          !lower_nz[c + static_cast<ptrdiff_t>(r) * p])
        continue;
      out.i.push_back(r + 1);
      out.j.push_back(c + 1);
    }
  const std::size_t n = out.i.size();
  out.upper.resize(n * g);
  out.lower.resize(n * g);
  for (int s = 0; s < g; ++s) {
    const double *Zs = st.Z.get() + sel[s] * pp;
    for (std::size_t e = 0; e < n; ++e) {
      const int r = out.i[e] - 1, c = out.j[e] - 1;
      out.upper[s * n + e] = Zs[r + static_cast<ptrdiff_t>(c) * p];
      out.lower[s * n + e] = Zs[c + static_cast<ptrdiff_t>(r) * p];
    }
  }
}

SEXP real_vector(const std::vector<double> &v) {
  SEXP x = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size()));
  if (!v.empty()) std::memcpy(REAL(x), v.data(), v.size() * sizeof(double));
  return x;
}

SEXP int_vector(const std::vector<int> &v) {
  SEXP x = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(v.size()));
  if (!v.empty()) std::memcpy(INTEGER(x), v.data(), v.size() * sizeof(int));
  return x;
}

SEXP named_list(const char **names, int n) {
  SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP nm = PROTECT(Rf_allocVector(STRSXP, n));
  for (int e = 0; e < n; ++e) SET_STRING_ELT(nm, e, Rf_mkChar(names[e]));
  Rf_setAttrib(list, R_NamesSymbol, nm);
  UNPROTECT(2);
  return list;
}

SEXP block_table(const std::vector<drivers::StepRecord> &rec) {
  const char *names[] = {"block",         "size",         "iterations",
                         "status",        "capped_runs",  "primal_residual",
                         "dual_residual", "primal_tolerance",
                         "dual_tolerance", "rho",          "rho_changes",
                         "factorisations", "round",      "solver"};
  const int n = static_cast<int>(rec.size());
  SEXP t = PROTECT(named_list(names, 14));
  int *cols_i[9];
  const int int_cols[9] = {0, 1, 2, 3, 4, 10, 11, 12, 13};
  for (int c = 0; c < 9; ++c) {
    SET_VECTOR_ELT(t, int_cols[c], Rf_allocVector(INTSXP, n));
    cols_i[c] = INTEGER(VECTOR_ELT(t, int_cols[c]));
  }
  double *cols_r[5];
  const int real_cols[5] = {5, 6, 7, 8, 9};
  for (int c = 0; c < 5; ++c) {
    SET_VECTOR_ELT(t, real_cols[c], Rf_allocVector(REALSXP, n));
    cols_r[c] = REAL(VECTOR_ELT(t, real_cols[c]));
  }
  for (int e = 0; e < n; ++e) {
    const Info &f = rec[e].info;
    cols_i[0][e] = rec[e].block + 1;
    cols_i[1][e] = rec[e].size;
    cols_i[2][e] = f.iterations;
    cols_i[3][e] = static_cast<int>(f.status);
    cols_i[4][e] = f.capped_runs;
    cols_i[5][e] = f.rho_changes;
    cols_i[6][e] = f.factorisations;
    cols_i[7][e] = rec[e].round;
    cols_i[8][e] = static_cast<int>(f.solver);
    cols_r[0][e] = f.primal_residual;
    cols_r[1][e] = f.dual_residual;
    cols_r[2][e] = f.primal_tolerance;
    cols_r[3][e] = f.dual_tolerance;
    cols_r[4][e] = f.rho;
  }
  UNPROTECT(1);
  return t;
}

SEXP screening_list(const drivers::StepResult &st) {
  const char *names[] = {"rounds", "merged_pairs", "exact", "violated",
                         "worst"};
  SEXP out = PROTECT(named_list(names, 5));
  SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(st.screening.rounds));
  SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(st.screening.merged_pairs));
  SET_VECTOR_ELT(out, 2, Rf_ScalarLogical(st.screening.violated == 0));
  SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(st.screening.violated));
  SET_VECTOR_ELT(out, 4, Rf_ScalarReal(st.screening.violated > 0
                                           ? st.screening.worst
                                           : NA_REAL));
  UNPROTECT(1);
  return out;
}

SEXP result_list(const Result &r, int p, int g) {
  const char *names[] = {"i",          "j",           "upper",
                         "lower",      "diag",        "d",
                         "blocks",     "members",
                         "boundaries", "screening",   "refinements",
                         "positive_definite", "kkt",  "kkt_blocks",
                         "certified"};
  SEXP out = PROTECT(named_list(names, 15));
  SET_VECTOR_ELT(out, 0, int_vector(r.i));
  SET_VECTOR_ELT(out, 1, int_vector(r.j));
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(dim)[0] = static_cast<int>(r.i.size());
  INTEGER(dim)[1] = g;
  SET_VECTOR_ELT(out, 2, real_vector(r.upper));
  Rf_setAttrib(VECTOR_ELT(out, 2), R_DimSymbol, dim);
  SET_VECTOR_ELT(out, 3, real_vector(r.lower));
  Rf_setAttrib(VECTOR_ELT(out, 3), R_DimSymbol, Rf_duplicate(dim));
  SEXP ddim = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(ddim)[0] = p;
  INTEGER(ddim)[1] = g;
  SET_VECTOR_ELT(out, 4, real_vector(r.diag));
  Rf_setAttrib(VECTOR_ELT(out, 4), R_DimSymbol, ddim);
  const drivers::StepResult &st = r.step;
  if (!st.d.empty()) {
    SET_VECTOR_ELT(out, 5, real_vector(st.d));
    SEXP dd = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(dd)[0] = p;
    INTEGER(dd)[1] = static_cast<int>(st.d.size() / p);
    Rf_setAttrib(VECTOR_ELT(out, 5), R_DimSymbol, dd);
    UNPROTECT(1);
  }
  SET_VECTOR_ELT(out, 6, block_table(st.records));
  // The final partition, 1-based members.
  std::vector<int> m1(st.members);
  for (int &v : m1) ++v;
  SET_VECTOR_ELT(out, 7, int_vector(m1));
  SET_VECTOR_ELT(out, 8, int_vector(st.boundaries));
  SET_VECTOR_ELT(out, 9, screening_list(st));
  SET_VECTOR_ELT(out, 10, Rf_ScalarInteger(st.refinements));
  SET_VECTOR_ELT(out, 11, Rf_ScalarLogical(st.positive_definite < 0
                                               ? NA_LOGICAL
                                               : st.positive_definite));
  SET_VECTOR_ELT(out, 12, Rf_ScalarReal(st.kkt));
  SET_VECTOR_ELT(out, 13, Rf_ScalarReal(st.kkt_blocks));
  // NA where the certificate did not run.
  SET_VECTOR_ELT(out, 14, Rf_ScalarLogical(std::isnan(st.kkt) ? NA_LOGICAL
                                                               : st.certified));
  UNPROTECT(3);
  return out;
}

// The tag of a working state's external pointer: a pointer of another kind
// (a native symbol's address, say) is never read as a State.
SEXP state_tag() {
  static SEXP tag = nullptr;
  if (tag == nullptr) tag = Rf_install("tolvex_working_state");
  return tag;
}

State &live_state(SEXP state) {
  if (TYPEOF(state) != EXTPTRSXP || R_ExternalPtrTag(state) != state_tag())
    Rf_error("'state' is not a working state of tolvex");
  void *address = R_ExternalPtrAddr(state);
  if (address == nullptr)
    Rf_error("'state' is a working state that no longer exists (it was saved and reloaded, or freed); start a new fit");
  return *static_cast<State *>(address);
}

// The labels of the core's enums, for the R layer to read once at load.
SEXP labels(const char *const *text, int n) {
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  for (int e = 0; e < n; ++e) SET_STRING_ELT(out, e, Rf_mkChar(text[e]));
  UNPROTECT(1);
  return out;
}

}  // namespace
}  // namespace tolvex

namespace {

// The p and K of a stack (single integers, the stack below 2^31 elements),
// or an R error prefixed by `routine`.
void stack_order(SEXP p_, SEXP K_, const char *routine, int *p, int *K) {
  if (TYPEOF(p_) != INTSXP || XLENGTH(p_) != 1 || TYPEOF(K_) != INTSXP ||
      XLENGTH(K_) != 1)
    Rf_error("%s: 'p' and 'K' must be single integers", routine);
  *p = INTEGER(p_)[0];
  *K = INTEGER(K_)[0];
  if (*p < 1 || *K < 1 ||
      static_cast<double>(*p) * *p * *K > tolvex::kMaxElements)
    Rf_error("%s: p = %d and K = %d do not give a stack below 2^31 elements",
             routine, *p, *K);
}

}  // namespace

extern "C" SEXP tolvex_state(SEXP p_, SEXP K_) {
  int p = 0, K = 0;
  stack_order(p_, K_, "tolvex_state", &p, &K);
  SEXP ptr = PROTECT(
      R_MakeExternalPtr(nullptr, tolvex::state_tag(), R_NilValue));
  R_RegisterCFinalizerEx(ptr, tolvex::finalize<tolvex::State>, TRUE);
  tolvex::guarded(nullptr, [&] {
    R_SetExternalPtrAddr(ptr, new tolvex::State(p, K));
  });
  UNPROTECT(1);
  return ptr;
}

// Frees a state now rather than at the next garbage collection.
extern "C" SEXP tolvex_state_free(SEXP state) {
  tolvex::live_state(state);
  tolvex::finalize<tolvex::State>(state);
  return R_NilValue;
}

extern "C" SEXP tolvex_labels(void) {
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  SEXP nm = PROTECT(Rf_allocVector(STRSXP, 4));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(tolvex::kMaxElements));
  SET_STRING_ELT(nm, 2, Rf_mkChar("max_elements"));
  SET_VECTOR_ELT(out, 3, tolvex::labels(tolvex::kSolverLabels,
                                        tolvex::kSolverCount));
  SET_STRING_ELT(nm, 3, Rf_mkChar("solver"));
  SET_VECTOR_ELT(out, 0, tolvex::labels(tolvex::kMethodLabels,
                                        tolvex::kMethodCount));
  SET_VECTOR_ELT(out, 1, tolvex::labels(tolvex::kStatusLabels,
                                        tolvex::kStatusCount));
  SET_STRING_ELT(nm, 0, Rf_mkChar("method"));
  SET_STRING_ELT(nm, 1, Rf_mkChar("status"));
  Rf_setAttrib(out, R_NamesSymbol, nm);
  UNPROTECT(2);
  return out;
}

extern "C" SEXP tolvex_fit_step(SEXP state, SEXP S, SEXP method, SEXP lambda,
                                SEXP members, SEXP boundaries, SEXP settings,
                                SEXP weights, SEXP select, SEXP fixed) {
  tolvex::State &st = tolvex::live_state(state);
  SEXP holder = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(holder, tolvex::finalize<tolvex::Result>, TRUE);
  // The result belongs to `holder`, so an error of R's while the list is
  // made cannot leak it.
  tolvex::guarded(nullptr, [&] {
    auto *result = new tolvex::Result();
    R_SetExternalPtrAddr(holder, result);
    tolvex::fit(st, S, method, lambda, members, boundaries, settings, weights,
                select, fixed, *result);
  });
  const tolvex::Result &r =
      *static_cast<tolvex::Result *>(R_ExternalPtrAddr(holder));
  SEXP out = PROTECT(tolvex::result_list(r, st.p, static_cast<int>(XLENGTH(select))));
  UNPROTECT(2);
  return out;
}

namespace {

// The p and K of a stack passed with them, or an R error.
void stack_sizes(SEXP S, SEXP p_, SEXP K_, const char *routine, int *p,
                 int *K) {
  stack_order(p_, K_, routine, p, K);
  if (TYPEOF(S) != REALSXP ||
      XLENGTH(S) != static_cast<R_xlen_t>(*p) * *p * *K)
    Rf_error("%s: 'S' must be a double vector of p * p * K = %.0f elements",
             routine, static_cast<double>(*p) * *p * *K);
}

}  // namespace

extern "C" SEXP tolvex_screen_norms(SEXP S, SEXP p_, SEXP K_, SEXP method,
                                    SEXP weights) {
  int p = 0, K = 0;
  stack_sizes(S, p_, K_, "tolvex_screen_norms", &p, &K);
  if (TYPEOF(method) != INTSXP || XLENGTH(method) != 1)
    Rf_error("tolvex_screen_norms: 'method' must be a single integer");
  const bool weighted = weights != R_NilValue;
  if (weighted && (TYPEOF(weights) != REALSXP || XLENGTH(weights) != K))
    Rf_error("tolvex_screen_norms: 'weights' must be NULL or K doubles");
  SEXP G = PROTECT(Rf_allocMatrix(REALSXP, p, p));
  const double *s = REAL(S), *w = weighted ? REAL(weights) : nullptr;
  double *g = REAL(G);
  const int m = INTEGER(method)[0];
  tolvex::guarded(nullptr, [&] {
    tolvex::drivers::check_method(m);
    tolvex::screen_norms(s, p, K, m, w, g);
  });
  UNPROTECT(1);
  return G;
}

extern "C" SEXP tolvex_symmetric(SEXP S, SEXP p_, SEXP K_) {
  int p = 0, K = 0;
  stack_sizes(S, p_, K_, "tolvex_symmetric", &p, &K);
  SEXP out = PROTECT(Rf_allocVector(LGLSXP, K));
  tolvex::symmetric_slices(REAL(S), p, K, LOGICAL(out));
  UNPROTECT(1);
  return out;
}

extern "C" SEXP tolvex_scale_stack(SEXP S, SEXP sd, SEXP p_, SEXP K_) {
  int p = 0, K = 0;
  stack_sizes(S, p_, K_, "tolvex_scale_stack", &p, &K);
  if (TYPEOF(sd) != REALSXP || XLENGTH(sd) != static_cast<R_xlen_t>(p) * K)
    Rf_error("tolvex_scale_stack: 'sd' must be p * K doubles");
  SEXP out = PROTECT(Rf_allocVector(REALSXP, XLENGTH(S)));
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, 3));
  INTEGER(dim)[0] = p;
  INTEGER(dim)[1] = p;
  INTEGER(dim)[2] = K;
  Rf_setAttrib(out, R_DimSymbol, dim);
  tolvex::scale_stack(REAL(S), REAL(sd), p, K, REAL(out));
  UNPROTECT(2);
  return out;
}

// The screening labels of a grid: column l holds, for each variable, the
// smallest member (1-based) of its block at penalty lambda[l].
extern "C" SEXP tolvex_screen_labels(SEXP G, SEXP lambda) {
  if (TYPEOF(G) != REALSXP || !Rf_isMatrix(G) || Rf_nrows(G) != Rf_ncols(G))
    Rf_error("tolvex_screen_labels: 'G' must be a square double matrix");
  if (TYPEOF(lambda) != REALSXP)
    Rf_error("tolvex_screen_labels: 'lambda' must be doubles");
  const int p = Rf_nrows(G);
  const R_xlen_t N = XLENGTH(lambda);
  SEXP out = PROTECT(Rf_allocMatrix(INTSXP, p, static_cast<int>(N)));
  for (R_xlen_t l = 0; l < N; ++l) {
    int *label = INTEGER(out) + l * p;
    tolvex::screen_labels(REAL(G), p, REAL(lambda)[l], label);
    for (int i = 0; i < p; ++i) ++label[i];
  }
  UNPROTECT(1);
  return out;
}
