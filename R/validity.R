# Checks of a returned fit that tell an estimate that cannot be a solution
# from one that may be. The solvers stop on their residuals only, and a
# rho far from the data's scale or an S that is not positive semidefinite
# can leave an iterate that passes that test (or reaches max_step) without
# being a solution. Only what is cheap next to the fit itself is checked.

# The problems of the estimate `est` (p x p x length(select), the matrices
# `select` of the fit) of the problem on the stack S at penalty lambda,
# fitted over the partition `blocks`, all in the units the core solved in.
# (SPACE partial correlations outside [-1, 1] get their own warning, which
# names the diagonal terms as the cause.)
# `capped` tells whether a solver run reached max_step. Returns a
# character vector, empty if nothing is wrong; otherwise the problems
# found and, last, their likely cause.
.solution_problems <- function(est, S, method, lambda, rho_default, blocks,
                               select, capped) {
  p <- dim(est)[1L]
  g <- dim(est)[3L]
  found <- character(0)
  block_of <- .block_labels(blocks)
  # Per returned matrix: the kind of fault and the block where it shows
  # (the cause is looked for there).
  kind <- character(g)
  where <- vector("list", g)
  # (a finite sum is the quick way to see that every entry is finite)
  finite <- if (is.finite(sum(est))) matrix(TRUE, 1L, g) else
    matrix(is.finite(est), p * p, g)
  dg <- .diagonals(est, p, g)
  pairs <- matrix(as.integer(unlist(blocks[lengths(blocks) == 2L])), 2L)
  larger <- blocks[lengths(blocks) > 2L]
  for (j in seq_len(g)) {
    if (!all(finite[, j])) {
      kind[j] <- "has non-finite entries"
      where[[j]] <- blocks[[block_of[(which(!finite[, j])[1L] - 1L) %% p + 1L]]]
    } else if (method == "ggl") {
      v <- which(dg[, j] <= 0)
      if (length(v)) {
        kind[j] <- "has a non-positive diagonal"
        where[[j]] <- blocks[[block_of[v[1L]]]]
        next
      }
      # A precision matrix is positive definite. The estimate is block
      # diagonal over the partition, so one factorisation per block of two
      # or more variables decides it (a one-variable block holds 1 / S_ii);
      # with a positive diagonal, a pair only needs its determinant.
      off <- (j - 1) * p * p
      det2 <- est[off + (pairs[1L, ] - 1) * (p + 1) + 1] *
        est[off + (pairs[2L, ] - 1) * (p + 1) + 1] -
        est[off + pairs[1L, ] + (pairs[2L, ] - 1) * p]^2
      if (any(det2 <= 0)) {
        kind[j] <- "is not positive definite"
        where[[j]] <- pairs[, which(det2 <= 0)[1L]]
        next
      }
      for (b in larger) {
        if (!.is_positive_definite(est[b, b, j])) {
          kind[j] <- "is not positive definite"
          where[[j]] <- b
          break
        }
      }
    }
  }
  for (k in unique(kind[nzchar(kind)])) {
    j <- which(kind == k)
    b <- where[[j[1L]]]
    found <- c(found, sprintf("matri%s %s of the estimate %s%s",
                              if (length(j) > 1L) "ces" else "x",
                              paste(select[j], collapse = ", "),
                              if (length(j) > 1L) sub("^is", "are", sub("^has", "have", k)) else k,
                              if (is.null(b)) "" else
                                sprintf(" (among variables %s)", .variables(b))))
  }
  # (the diagonal is zero under "pseudo" and "space": a nonzero is an edge)
  if (method != "ggl" && !length(found) && max(est) == 0 && min(est) == 0) {
    # The zero fit is the solution exactly when lambda reaches the largest
    # group norm of a pair inside a block (the gradient at zero); below
    # it, an empty graph means that the iterate never moved. A penalty
    # within rounding of that norm (a grid computed another way) is at it:
    # an exact solver returns zero there.
    lambda_max <- .largest_within(
      .screen_norms(S, p, dim(S)[3L], method),
      blocks)
    if (lambda < lambda_max * (1 - 1e-10))
      found <- sprintf("the graph is empty although lambda = %s is below %s, the smallest penalty whose solution is empty",
                       format(lambda, digits = 4L), format(lambda_max, digits = 4L))
  }
  failed <- where[lengths(where) > 0L]
  # An estimate that is not a precision matrix comes from a rho far from
  # the data's scale, or from an S for which the problem has no solution.
  # The same S makes "ggl" diverge: its iterate stays positive definite
  # and grows until max_step. The check costs one eigen-decomposition per
  # matrix and block, next to at least max_step of them in the solver.
  not_psd <- NULL
  if (length(found)) {
    for (b in unique(failed)) {
      not_psd <- .not_psd(S, b)
      if (!is.null(not_psd)) break
    }
  } else if (method == "ggl" && capped) {
    for (b in blocks[lengths(blocks) > 1L]) {
      not_psd <- .not_psd(S, b)
      if (!is.null(not_psd)) {
        found <- "the solver reached max_step, and the estimate may be a diverging iterate"
        break
      }
    }
  }
  if (!length(found)) return(found)
  cause <- if (!is.null(not_psd)) .no_solution_cause(not_psd)
  else if (rho_default)
    "likely cause: the default 'rho' is far from the scale of some variables (their variances span many orders of magnitude); standardise the stack first, e.g. with cov2cor()"
  else
    "likely cause: 'rho' is far from the scale of the data; rho = \"adaptive\" (the default) follows it"
  c(found, cause)
}

# The cause of a fault, when S itself is not positive semidefinite among
# the variables of a failed block (`not_psd`, from .not_psd()).
.no_solution_cause <- function(not_psd)
  sprintf("likely cause: %s, and the problem may have no solution at this penalty",
          not_psd)

# The problems of a "ggl" estimate that is finite and positive definite
# (so that .solution_problems() finds no fault in it) from runs that
# reached max_step: a diverging iterate, when S is not positive
# semidefinite among the variables of a block (`blocks`, the components of
# the fit) of two or more.
.capped_ggl_problems <- function(S, blocks) {
  for (b in blocks[lengths(blocks) > 1L]) {
    not_psd <- .not_psd(S, b)
    if (!is.null(not_psd))
      return(c("the solver reached max_step, and the estimate may be a diverging iterate",
               .no_solution_cause(not_psd)))
  }
  character(0)
}

# One warning for the problems of a fit, or of the fits of a path listed by
# penalty (a list of problem vectors, NULL or empty where there is none).
.warn_problems <- function(problems, lambda = NULL) {
  if (is.list(problems)) {
    bad <- which(lengths(problems) > 0L)
    if (!length(bad)) return(invisible())
    u <- bad[1L]
    warning(sprintf("%d of the %d fits of the path cannot be solutions (penalties %s, largest first); at lambda = %s: %s. See summary() of the path",
                    length(bad), length(problems), paste(bad, collapse = ", "),
                    format(lambda[u], digits = 4L),
                    paste(problems[[u]], collapse = "; ")), call. = FALSE)
  } else if (length(problems)) {
    warning(sprintf("the estimate cannot be a solution: %s",
                    paste(problems, collapse = "; ")), call. = FALSE)
  }
  invisible()
}

.is_positive_definite <- function(A) {
  !inherits(tryCatch(chol(A), error = function(e) e), "error")
}

# Which matrix of S is not positive semidefinite among the variables b,
# as a phrase, or NULL if all are.
.not_psd <- function(S, b) {
  for (k in seq_len(dim(S)[3L])) {
    ev <- eigen(S[b, b, k], symmetric = TRUE, only.values = TRUE)$values
    # eigenvalues of a semidefinite matrix computed in floating point may
    # fall below zero by rounding, relative to the largest one
    if (ev[length(ev)] < -sqrt(.Machine$double.eps) * ev[1L])
      return(sprintf("'S' matrix %d is not positive semidefinite (smallest eigenvalue %s among variables %s)",
                     k, format(ev[length(ev)], digits = 3L), .variables(b)))
  }
  NULL
}

# Largest entry of a p x p matrix at a pair of distinct variables in the
# same block; 0 when every block has one variable.
.largest_within <- function(norms, blocks) {
  out <- 0
  for (b in blocks[lengths(blocks) > 1L]) {
    m <- norms[b, b]
    diag(m) <- 0
    out <- max(out, m)
  }
  out
}

.variables <- function(b) {
  if (length(b) > 6L) sprintf("%s, ... (%d variables)",
                              paste(b[1:5], collapse = ", "), length(b))
  else paste(b, collapse = ", ")
}
