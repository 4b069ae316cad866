# The solver's settings: one home for every default, one validator.

# Core codes of the solvers; the order is the core's enum.
.solver_codes <- c(admm = 0L, newton = 1L, cd = 2L, auto = 3L)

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
