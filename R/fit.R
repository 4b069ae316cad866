tolvex_fit <- function(S, lambda, method = c("ggl", "pseudo", "space"),
                       blocks = NULL, select = NULL,
                       weights = c("equal", "sample_size"),
                       control = tolvex_control(),
                       rho, eps_abs, eps_rel, max_step) {
  call <- match.call()
  st <- .as_stack(S)
  p <- st$p
  K <- st$K
  if (missing(lambda))
    .fail("'lambda' is missing; lambda_max(S) is the smallest penalty with no edge, or use tolvex_path(S) for a default grid")
  lambda <- .check_lambda(lambda, single = TRUE)
  method <- .check_method(method)
  control <- .resolve_control(control, .legacy_args(environment(), .legacy_control),
                              method, "tolvex_fit")
  rr <- .resolve_rho(control$rho, 1L)
  tol <- control[c("eps_abs", "eps_rel", "max_step")]
  select <- .check_select(select, K)
  weights <- .resolve_weights(weights, K, .stack_n(S, K))
  # Extreme stacks are fitted rescaled; `core` holds S, lambda and rho as
  # the native code sees them.
  core <- .core_problem(st, lambda, rr$rho, method)
  rr$rho <- core$rho
  st_core <- st
  st_core$S <- core$S
  user_blocks <- !is.null(blocks)
  part <- if (user_blocks) .as_partition(blocks, p) else
    .screen(.screen_norms(core$S, p, K, method, weights), core$lambda, p)

  state <- .new_state(p, K)
  settings <- .solver_settings(rr$rho, rr$adaptive, control)
  step <- .fit_penalty(state, st_core, method, core$lambda, part, settings,
                       weights, select, user_blocks)
  dn <- list(st$dimnames[[1L]], st$dimnames[[2L]], st$dimnames[[3L]][select])
  est <- .dense_of(step$sparse, p, dn)
  step$problems <- .step_problems(step, est, core$S, method, core$lambda,
                                  rr$default, select, p)
  est <- .from_core(est, core$scale, method)
  fit <- .new_fit(est, step, lambda = lambda, rho = rr, method = method,
                  select = select, K = K, tol = tol, weights = weights,
                  call = call, control = control,
                  diagonal = .diagonal_of(est, method, st$S, step$d, select,
                                          core$scale))
  fit$scale <- core$scale
  .warn_partial_correlations(method, list(est), lambda)
  .warn_capped(fit$capped, tol$max_step, NULL)
  .warn_user_blocks(list(fit$screening))
  .warn_problems(fit$problems)
  .add_stack_info(fit, S, st, weights)
}

# One penalty: the fit of the partition, then the refits that make it
# exact (merged screening blocks under "pseudo" and "space") or its
# matrices positive definite (under "ggl"). Returns the sparse estimate of
# the matrices `select`, the partition used, the block table of every fit,
# the edge count of the first selected matrix and what the refits did.
.fit_penalty <- function(state, st, method, lambda, blocks, settings, weights,
                         select, user_blocks) {
  # The check of the optimality conditions needs all K matrices.
  check <- method != "ggl" || user_blocks
  run <- if (check) seq_len(st$K) else select
  round <- 0L
  info <- NULL
  fit_once <- function(b, settings) {
    round <<- round + 1L
    r <- .fit_step(state, st, method, lambda, b, settings, weights, run)
    r$blocks$round <- rep(round, nrow(r$blocks))
    info <<- rbind(info, r$blocks)
    r
  }
  # Each refit starts from the state the last one left: merged blocks
  # gather their parts' fits, the others restart from their own.
  refit <- function(b, warm) {
    r <- fit_once(b, settings)
    list(fit = list(estimate = if (check) .dense_of(.sparse_of(r, method), st$p, NULL),
                    diagonal = r$d, native = r),
         warm = NULL)
  }
  ex <- .exact_fit(refit, blocks, st$S, method, lambda,
                   .violation_tol(settings$eps_rel), fixed = user_blocks,
                   weights = weights)
  r <- ex$fit$native
  blocks <- ex$blocks
  # A "ggl" estimate must be a precision matrix: where the stopping rule is
  # met before every returned block is positive definite, iterate on with
  # tighter tolerances from where the fit stopped.
  refinements <- 0L
  positive_definite <- NA
  if (method == "ggl") {
    tight <- settings
    # A matrix is positive definite when every connected component of its
    # nonzero pattern is, and components are far smaller than screening
    # blocks early on a path.
    pd <- function(r) .blocks_positive_definite(r, .components(r$i, r$j, st$p), st$p)
    positive_definite <- pd(r)
    while (refinements < 3L && !positive_definite) {
      tight$eps_abs <- tight$eps_abs / 10
      tight$eps_rel <- tight$eps_rel / 10
      refinements <- refinements + 1L
      r <- fit_once(blocks, tight)
      positive_definite <- pd(r)
    }
  }
  sparse <- .select_sparse(.sparse_of(r, method), match(select, run))
  low <- if (is.null(sparse$lower)) sparse$upper else sparse$lower
  list(sparse = sparse, d = r$d, blocks = blocks, info = info,
       edges = sum(is.na(low[, 1L]) | low[, 1L] != 0),
       refinements = refinements, screening = ex$fit$screening,
       positive_definite = positive_definite)
}

# The sparse estimate of the columns `cols` of a sparse estimate, without
# the pairs that are zero in all of them.
.select_sparse <- function(sp, cols) {
  if (identical(cols, seq_len(ncol(sp$diag)))) return(sp)
  up <- sp$upper[, cols, drop = FALSE]
  lo <- if (is.null(sp$lower)) NULL else sp$lower[, cols, drop = FALSE]
  keep <- rowSums(up != 0 | is.na(up)) > 0
  if (!is.null(lo)) keep <- keep | rowSums(lo != 0 | is.na(lo)) > 0
  list(i = sp$i[keep], j = sp$j[keep], upper = up[keep, , drop = FALSE],
       lower = if (is.null(lo)) NULL else lo[keep, , drop = FALSE],
       diag = sp$diag[, cols, drop = FALSE])
}

# The problems of one penalty's estimate (see R/validity.R). The sparse
# form settles the ordinary case without the dense estimate: finite values
# and, under "ggl", positive definite matrices (known from the refits) from
# runs that converged, or a nonempty graph under the regressions. `est` is
# the dense estimate or a function that builds it.
.step_problems <- function(step, est, S, method, lambda, rho_default, select,
                           p) {
  sp <- step$sparse
  finite <- all(is.finite(sp$upper)) && all(is.finite(sp$diag)) &&
    (is.null(sp$lower) || all(is.finite(sp$lower)))
  if (finite && (if (method == "ggl")
    isTRUE(step$positive_definite) && sum(step$info$capped_runs) == 0L else
      length(sp$i) > 0L))
    return(character(0))
  if (is.function(est)) est <- est()
  .solution_problems(est, S, method, lambda, rho_default,
                     .check_blocks(step, method, p), select,
                     sum(step$info$capped_runs) > 0L)
}

# The blocks the estimate is checked on: under "ggl" the connected
# components of its nonzero pattern, which decide positive definiteness
# and are far smaller than screening blocks early on a path; under the
# regressions the partition, inside which an empty graph must be a solution.
.check_blocks <- function(step, method, p) {
  if (method == "ggl") .components(step$sparse$i, step$sparse$j, p) else step$blocks
}

# Cholesky of every returned matrix on each block of two or more variables.
.blocks_positive_definite <- function(r, blocks, p) {
  big <- blocks[lengths(blocks) > 1L]
  if (!length(big)) return(all(r$diag > 0))
  g <- ncol(r$diag)
  if (!all(r$diag > 0)) return(FALSE)
  lab <- integer(p)
  lab[unlist(blocks, use.names = FALSE)] <- rep.int(seq_along(blocks), lengths(blocks))
  for (b in big) {
    n <- length(b)
    pos <- match(seq_len(p), b)
    keep <- which(lab[r$i] == lab[b[1L]])
    for (s in seq_len(g)) {
      A <- diag(r$diag[b, s], n)
      if (length(keep)) {
        ii <- pos[r$i[keep]]
        jj <- pos[r$j[keep]]
        A[cbind(ii, jj)] <- r$upper[keep, s]
        A[cbind(jj, ii)] <- r$upper[keep, s]
      }
      if (inherits(try(chol(A), silent = TRUE), "try-error")) return(FALSE)
    }
  }
  TRUE
}

# One warning for every solver run that reached max_step; `where` names the
# penalties of a path.
.warn_capped <- function(capped, max_step, where) {
  n <- sum(capped)
  if (n == 0L) return(invisible())
  warning(sprintf("the solver reached max_step = %d in %d solver run%s%s; the result may not have converged",
                  max_step, n, if (n == 1L) "" else "s",
                  if (is.null(where)) "" else
                    sprintf(" (at penalt%s %s)", if (length(where) == 1L) "y" else "ies",
                            paste(where, collapse = ", "))),
          call. = FALSE)
}

# Shared graph of a fitted stack: an edge wherever any returned matrix is
# nonzero off the diagonal, in either triangle (a NaN counts as an edge).
.graph_of <- function(est) {
  d <- dim(est)
  p <- d[1L]
  n <- rowSums(matrix(est != 0, p * p, d[3L]))
  A <- matrix(is.na(n) | n > 0, p, p)
  A <- A | t(A)
  diag(A) <- FALSE
  dimnames(A) <- list(dimnames(est)[[2L]], dimnames(est)[[2L]])
  A
}

# Edges as counted for the early stop of a path: strictly-lower nonzeros of
# the first returned matrix.
.edge_count <- function(m) {
  v <- m[lower.tri(m)]
  sum(is.na(v) | v != 0)
}

.new_fit <- function(est, step, lambda, rho, method, select, K, tol, weights,
                     call, diagonal, control = NULL) {
  info <- step$info
  structure(list(estimate = est,
                 diagonal = diagonal,
                 graph = .graph_of(est),
                 edges = .edge_count(matrix(est[, , 1L], dim(est)[1L])),
                 lambda = lambda,
                 rho = rho$rho,
                 rho_default = rho$default,
                 adaptive = rho$adaptive,
                 method = method,
                 blocks = step$blocks,
                 select = select,
                 p = dim(est)[1L],
                 K = K,
                 weights = weights,
                 eps_abs = tol$eps_abs,
                 eps_rel = tol$eps_rel,
                 max_step = tol$max_step,
                 info = info,
                 iterations = sum(info$iterations),
                 capped = sum(info$capped_runs),
                 d = step$d,
                 refinements = step$refinements,
                 problems = step$problems,
                 screening = step$screening,
                 control = control,
                 call = call),
            class = "tolvex_fit")
}

# The diagonal terms of a fit, p x length(select), in the units of S: the
# diagonal of the estimate under "ggl", the residual variances of the
# regressions under "pseudo", and under "space" the d of the last
# partial-correlation fit of each block, as the solver left it (`d`, p x K,
# for the stack the core saw, divided by `scale`).
.diagonal_of <- function(est, method, S, d, select, scale) {
  dg <- switch(method,
               ggl = .diag_stack(est),
               pseudo = .residual_variances(S[, , select, drop = FALSE], est),
               space = d[, select, drop = FALSE] / scale)
  dimnames(dg) <- dimnames(est)[2:3]
  dg
}
