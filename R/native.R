# The R side of the typed native entry: a working state that lives for one
# fit or one path, one call per penalty (and per refit), the result as
# sparse pairs, and the status of every block as a data frame.

# The labels of the core's method codes and status values, and the largest
# stack it takes, are defined in the core and read once, when the package
# is loaded.
.core_labels <- new.env(parent = emptyenv())

.onLoad <- function(libname, pkgname) {
  lab <- .Call(C_tolvex_labels)
  .core_labels$method <- lab$method
  .core_labels$status <- lab$status
  codes <- seq_along(lab$method) - 1L
  names(codes) <- lab$method
  assign(".method_codes", codes, envir = topenv())
  assign(".max_elements", lab$max_elements, envir = topenv())
  .core_labels$solver <- lab$solver
  solvers <- seq_along(lab$solver) - 1L
  names(solvers) <- lab$solver
  assign(".solver_codes", solvers, envir = topenv())
  .core_labels$optimised_lapack <- .optimised_lapack(La_library())
  invisible()
}

# Whether R's LAPACK is an optimised one (OpenBLAS, MKL, Accelerate, ...)
# rather than the reference LAPACK or R's own copy of it. It picks ADMM's
# eigensolver: divide and conquer is much faster on optimised libraries,
# slightly slower on the reference one. Read from the library's name, not
# timed:
# every process of one installation, the workers of a future plan
# included, then makes the same choice and gives the same numbers.
# A library that is not known to be optimised counts as the reference one,
# whose choices are also those of the .C routines.
.optimised_lapack <- function(path) {
  length(path) == 1L && !is.na(path) &&
    grepl("openblas|mkl|atlas|blis|accelerate|veclib|flexiblas|armpl|libsci",
          path, ignore.case = TRUE)
}

.status_labels <- function() .core_labels$status

# The core's code of a method name.
.method_code <- function(method) .method_codes[[method]]

.new_state <- function(p, K) .Call(C_tolvex_state, as.integer(p), as.integer(K))

.free_state <- function(state) invisible(.Call(C_tolvex_state_free, state))

# The settings list the core reads, from a tolvex_control and the rho a
# run starts from.
.solver_settings <- function(rho, adaptive, control) {
  list(rho = as.double(rho), eps_abs = control$eps_abs,
       eps_rel = control$eps_rel, max_step = control$max_step,
       adaptive = isTRUE(adaptive), check_every = control$check_every,
       max_rho_changes = control$max_rho_changes,
       solver = .solver_codes[[control$solver]],
       # Tolerances in the units of the estimate, the check of the
       # optimality conditions on every fit and the merges of screening
       # blocks (these two off only to measure what they cost).
       scale_tolerances = TRUE,
       certify = !isFALSE(getOption("tolvex.certify")),
       merge = !isFALSE(getOption("tolvex.merge")),
       max_refinements = as.integer(getOption("tolvex.max_refinements", 3L)),
       certificate_tol = as.double(getOption("tolvex.certificate_tol", 0.2)),
       descent_tol = .descent_tolerance(control$eps_rel),
       optimised_lapack = isTRUE(.core_labels$optimised_lapack))
}

# The stopping tolerance of coordinate descent (the largest relative change
# of a coefficient in a sweep) follows eps_rel: at the default 1e-3 it is
# 1e-5, whose objectives are far more accurate than those of ADMM at its
# defaults (relative errors near 1e-12 against 1e-5 on the stock returns);
# the floor stays above the rounding of a sweep.
.descent_tolerance <- function(eps_rel) max(1e-2 * eps_rel, 1e-13)

# Fits `blocks` at `lambda`, warm from `state`; returns the native list with
# its block table as a data frame.
.fit_step <- function(state, st, method, lambda, blocks, settings, weights,
                      select, fixed = FALSE) {
  np <- .native_partition(blocks)
  r <- tryCatch(
    .Call(C_tolvex_fit_step, state, st$S, .method_code(method),
          as.double(lambda), np$members, np$boundaries, settings,
          if (is.null(weights) || all(weights == 1)) NULL else as.double(weights),
          as.integer(select - 1L), isTRUE(fixed)),
    error = function(e)
      .fail("%s", .name_variables(conditionMessage(e), st$dimnames[[2L]])))
  b <- as.data.frame(r$blocks)
  b$status <- factor(.status_labels()[b$status + 1L], levels = .status_labels())
  b$solver <- .core_labels$solver[b$solver + 1L]
  r$blocks <- b
  r
}

# Block label of every variable of a partition.
.block_labels <- function(blocks) {
  lab <- integer(sum(lengths(blocks)))
  lab[unlist(blocks, use.names = FALSE)] <-
    rep.int(seq_along(blocks), lengths(blocks))
  lab
}

# The partition the core returns: 1-based members, 0-based block
# boundaries.
.partition_of <- function(members, boundaries) {
  lapply(seq_len(length(boundaries) - 1L), function(b)
    members[seq.int(boundaries[b] + 1L, length.out = boundaries[b + 1L] - boundaries[b])])
}

# The sparse form of a fit: pairs i < j inside one block with a nonzero in
# either triangle of some returned matrix, Z(i, j) and Z(j, i) per matrix
# (`lower` is NULL where the method's matrices are symmetric), and the
# diagonals.
.sparse_of <- function(r, method) {
  list(i = r$i, j = r$j, upper = r$upper,
       lower = if (method == "pseudo") r$lower else NULL, diag = r$diag)
}

.dense_of <- function(sp, p, dn) {
  g <- ncol(sp$diag)
  est <- array(0, c(p, p, g))
  n <- length(sp$i)
  if (n) {
    s <- rep(seq_len(g), each = n)
    est[cbind(sp$i, sp$j, s)] <- sp$upper
    est[cbind(sp$j, sp$i, s)] <- if (is.null(sp$lower)) sp$upper else sp$lower
  }
  dg <- cbind(seq_len(p), seq_len(p))
  for (s in seq_len(g)) est[cbind(dg, s)] <- sp$diag[, s]
  dimnames(est) <- dn
  est
}

# A one-line account of a penalty's fit, for verbose output.
.step_line <- function(u, N, lambda, blocks, info, edges, seconds) {
  sprintf("penalty %d/%d: lambda = %s, %d blocks (largest %d), %d iterations, %d capped, %d edges, %.2f s",
          u, N, .fmt(lambda), length(blocks), max(lengths(blocks)),
          sum(info$iterations), sum(info$capped_runs), edges, seconds)
}

# Errors of the core name 1-based variables; add the user's variable names.
.name_variables <- function(message, names) {
  if (is.null(names)) return(message)
  m <- regmatches(message, regexec("variable ([0-9]+)", message))[[1L]]
  if (length(m) < 2L) return(message)
  v <- as.integer(m[2L])
  if (is.na(v) || v > length(names)) return(message)
  sub(m[1L], sprintf("%s (\"%s\")", m[1L], names[v]), message, fixed = TRUE)
}
