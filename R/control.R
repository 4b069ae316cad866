# The solver's settings: one home for every default, one validator.

# The core's codes of the solvers (.solver_codes) are read from the core
# when the package is loaded (R/native.R).

#' Settings of the Solvers
#'
#' @description
#' Collects the solver settings of \code{\link{tolvex_fit}} and
#'   \code{\link{tolvex_path}} in one object, with every default in one place
#'   and every value checked once, as \code{glmnet.control} does. The
#'   fitting functions take it as \code{control = tolvex_control(...)}; a
#'   plain list of its arguments works as well.
#'
#' @name tolvex_control
#' @aliases print.tolvex_control
#' @usage
#' tolvex_control(solver = c("auto", "newton", "cd", "admm"),
#'                rho = "adaptive", eps_abs = 1e-5, eps_rel = 1e-3,
#'                max_step = 500L, check_every = 5L, max_rho_changes = 50L)
#'
#' \method{print}{tolvex_control}(x, ...)
#' @param solver which algorithm fits each block: \code{"auto"} (the
#'     default) lets the package choose per block; \code{"newton"} is the
#'     second-order solver of the group graphical lasso (\code{"ggl"} only),
#'     \code{"cd"} coordinate descent for \code{"pseudo"} and \code{"space"},
#'     and \code{"admm"} the over-relaxed ADMM solvers of all three methods.
#'     Under \code{"auto"} every \code{"ggl"} block goes to Newton: on the
#'     stock-return paths and synthetic stacks of the README it was as fast
#'     as ADMM or faster over each path on both the reference BLAS and
#'     OpenBLAS, and
#'     no measure known before a fit (the share of pairs of \code{S} above
#'     \code{lambda}, the block's size) picked out the few penalties where
#'     ADMM was faster. For \code{"pseudo"} and \code{"space"} see
#'     \sQuote{Details}. Newton
#'     stops when its relative minimum-norm subgradient is at most
#'     \code{eps_rel / 100} (kept between 1e-10 and 1e-5), caps its steps at
#'     \code{max_step}, ignores \code{rho}, and returns matrices that have
#'     each passed a Cholesky factorisation.
#' @param rho the ADMM parameter (not the penalty, which is
#'     \code{lambda}): \code{"adaptive"} (the default) starts from a value
#'     that follows the scale of the data and lets each solver run move it
#'     to balance its primal and dual residuals (see \code{\link{tolvex_fit}});
#'     a positive number is a fixed rho. \code{\link{tolvex_path}} also takes
#'     one positive number per penalty.
#' @param eps_abs,eps_rel non-negative absolute and relative tolerances of
#'     the stopping rule of ADMM; coordinate descent stops on
#'     \code{eps_rel} alone (see \sQuote{Details}).
#' @param max_step the largest number of iterations per solver run, a
#'     non-negative whole number; a run that reaches it gives a warning.
#' @param check_every adaptive rho: the number of iterations between two
#'     checks of the balance of the residuals, at least 1.
#' @param max_rho_changes adaptive rho: the most changes of rho in one
#'     solver run (each costs a refactorisation), a non-negative whole number.
#' @param x a \code{"tolvex_control"} object.
#' @param \dots ignored.
#' @details
#' \strong{Coordinate descent} (\code{"pseudo"} and \code{"space"})
#'   updates one pair of variables at a time: the group of its
#'   coefficients in all K matrices (both regressions under
#'   \code{"pseudo"}) takes the exact minimiser of the objective with the
#'   other pairs held, glmnet's scheme of cycling the pairs that have been
#'   nonzero until they settle and then checking the optimality conditions
#'   of all other pairs once, until a check lets no pair in. A sweep costs
#'   in proportion to the graph, not to the cube of the block as an ADMM
#'   iteration does, and it needs no factorisation. Under \code{"space"} it
#'   runs the same three partial-correlation fits with two updates of the
#'   diagonal terms as ADMM. Every few sweeps it tries an extrapolation of
#'   the last ones (Anderson acceleration) and keeps it where it lowers the
#'   objective. It stops once no coefficient of a sweep changed by more than
#'   \code{max(1e-2 * eps_rel, 1e-13)} of the largest coefficient of the
#'   sweep (under \code{"pseudo"} each coefficient of t in the regression of
#'   l taken times sd(t) / sd(l)): at the default \code{eps_rel} that is
#'   \code{1e-5}, whose
#'   objectives are much closer to the optimum than those of ADMM at its
#'   defaults (on the stock returns shipped with \pkg{huge}, relative
#'   errors of \code{1e-10} or less against \code{1e-5} to \code{2e-4}).
#'   \code{max_step} counts sweeps and checks. \code{rho}, \code{eps_abs},
#'   \code{check_every} and \code{max_rho_changes} do not apply.
#'
#'   \strong{The automatic choice} under \code{"pseudo"} and \code{"space"}
#'   is coordinate descent for every block whose starting point (the fit of
#'   the previous penalty along a path, zero otherwise) has at most 20\% of
#'   its pairs as edges, and ADMM for denser ones. A sweep of descent costs
#'   about the square of that density times what an ADMM iteration costs:
#'   on the stock returns shipped with \pkg{huge} and on simulated sparse
#'   graphs descent was faster than ADMM at every penalty of the sparse
#'   range, by factors of 2 to 25 that grow with the order of the blocks,
#'   while on 100 stocks ADMM was faster from 22\% of the pairs on (see the
#'   benchmarks in the package sources). Descent also slows down
#'   where the active regressions are nearly singular (a stack of condition
#'   \code{1e12}, say); there ADMM, whose systems rho regularises, finishes
#'   sooner, so under \code{"auto"} a descent whose final fit reaches
#'   \code{max_step} hands its point over to ADMM. The block's \code{info}
#'   then shows ADMM's run, with the descent's sweeps added to its
#'   \code{iterations}. \code{"cd"} never hands over and \code{"admm"}
#'   never descends.
#'
#' @return
#' A list of class \code{"tolvex_control"} with the elements
#'   \code{solver}, \code{rho} (\code{"adaptive"} or the numbers given),
#'   \code{eps_abs}, \code{eps_rel}, \code{max_step}, \code{check_every} and
#'   \code{max_rho_changes}, checked and in the types the solvers read.
#'
#' @seealso
#' \code{\link{tolvex_fit}}, \code{\link{tolvex_path}}
#'
#' @examples
#' S <- array(c(diag(3) + 0.3, diag(3) + 0.2), c(3, 3, 2))
#' fit <- tolvex_fit(S, lambda = 0.1,
#'                   control = tolvex_control(eps_abs = 1e-8, eps_rel = 1e-6))
#' fit$control
tolvex_control <- function(solver = c("auto", "newton", "cd", "admm"),
                           rho = "adaptive",
                           eps_abs = 1e-5,
                           eps_rel = 1e-3,
                           max_step = 500L,
                           check_every = 5L,
                           max_rho_changes = 50L) {
  solver <- .match_control_choice(solver, names(.solver_codes)[c(4L, 2L, 3L, 1L)],
                                  "solver")
  # rho = "adaptive": ADMM starts from a value that follows the data's scale
  # and moves it to balance its residuals; a number is a fixed rho, and
  # tolvex_path() also takes one per penalty (checked against the grid there).
  rho <- if (is.null(rho) || identical(rho, "adaptive")) "adaptive" else {
    if (!is.numeric(rho) || !length(rho))
      .fail("'rho' must be \"adaptive\" or positive numbers (the ADMM parameter; the penalty is 'lambda')")
    .check_rho(rho, length(rho))
  }
  tol <- .check_tolerances(eps_abs, eps_rel, max_step)
  structure(list(
    solver = solver,
    rho = rho,
    # Tolerances of the solvers' stopping rules (absolute, relative).
    eps_abs = tol$eps_abs,
    eps_rel = tol$eps_rel,
    # Iterations per solver run before it gives up (a warning, then).
    max_step = tol$max_step,
    # Adaptive rho: iterations between checks of the residual balance, and
    # the most changes of rho in one run (each costs a refactorisation).
    check_every = as.integer(.check_scalar(check_every, "check_every",
                                           lower = 1, integer = TRUE)),
    max_rho_changes = as.integer(.check_scalar(max_rho_changes, "max_rho_changes",
                                               lower = 0, integer = TRUE))),
    class = "tolvex_control")
}

.match_control_choice <- function(x, choices, arg) {
  if (identical(x, choices)) return(choices[1L])
  if (!is.character(x) || length(x) != 1L || is.na(x) || !(x %in% choices))
    .fail("'%s' must be one of %s", arg,
          paste(sprintf("\"%s\"", choices), collapse = ", "))
  x
}

print.tolvex_control <- function(x, ...) {
  cat("tolvex solver settings\n")
  cat(sprintf("  solver: %s\n  rho: %s\n  eps_abs = %s, eps_rel = %s, max_step = %d\n  adaptive rho: check every %d iterations, at most %d changes\n",
              x$solver, if (is.character(x$rho)) x$rho else paste(.fmt(x$rho), collapse = ", "),
              .fmt(x$eps_abs), .fmt(x$eps_rel), x$max_step, x$check_every,
              x$max_rho_changes))
  invisible(x)
}

# The control of a call: `control` (a tolvex_control or a list of its
# arguments), with the arguments that the fitting functions took before
# the control object (`legacy`, the ones the caller gave) folded in, with a
# deprecation message. Checks that the solver fits the method.
.resolve_control <- function(control, legacy, method, fun) {
  if (is.null(control)) control <- tolvex_control()
  if (!inherits(control, "tolvex_control")) {
    if (!is.list(control))
      .fail("'control' must be the result of tolvex_control()")
    control <- do.call(tolvex_control, control)
  }
  if (length(legacy)) {
    message(sprintf("%s(): %s %s deprecated and will be removed; use control = tolvex_control(%s)%s",
                    fun, paste(sprintf("'%s'", names(legacy)), collapse = ", "),
                    if (length(legacy) == 1L) "is" else "are",
                    paste(sprintf("%s = ", names(legacy)), collapse = ", "),
                    if ("rho" %in% names(legacy))
                      ". 'rho' is the ADMM parameter; the penalty (glasso's rho) is 'lambda'" else ""))
    args <- unclass(control)
    args[names(legacy)] <- legacy
    control <- do.call(tolvex_control, args)
  }
  if (control$solver == "newton" && method != "ggl")
    .fail("'solver' = \"newton\" fits the group graphical lasso only; use \"cd\", \"admm\" or \"auto\" for method \"%s\"", method)
  if (control$solver == "cd" && method == "ggl")
    .fail("'solver' = \"cd\" fits \"pseudo\" and \"space\" only; use \"newton\", \"admm\" or \"auto\" for method \"ggl\"")
  control
}

# The arguments of tolvex_fit() and tolvex_path() that tolvex_control()
# took over.
.legacy_control <- c("rho", "eps_abs", "eps_rel", "max_step")

# The legacy arguments a call gave, as a named list (NULL values kept).
.legacy_args <- function(env, names) {
  given <- list()
  for (nm in names)
    if (!eval(call("missing", as.name(nm)), env))
      given[nm] <- list(get(nm, envir = env))
  given
}
