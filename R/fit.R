tolvex_fit <- function(S, lambda, method = c("ggl", "pseudo", "space"),
                       blocks = NULL, rho = "adaptive", eps_abs = 1e-5,
                       eps_rel = 1e-3, max_step = 500L, select = NULL,
                       weights = NULL) {
  call <- match.call()
  st <- .as_stack(S)
  p <- st$p
  K <- st$K
  lambda <- .check_lambda(lambda, single = TRUE)
  method <- .check_method(method)
  rr <- .resolve_rho(rho, 1L)
  tol <- .check_tolerances(eps_abs, eps_rel, max_step)
  select <- .check_select(select, K)
  weights <- .resolve_weights(weights, K, attr(S, "n"))
  # Extreme stacks are fitted rescaled; `core` holds S, lambda and rho as
  # the native code sees them.
  core <- .core_problem(st, lambda, rr$rho, method)
  rr$rho <- core$rho
  st_core <- st
  st_core$S <- core$S
  user_blocks <- !is.null(blocks)
  part <- if (user_blocks) .as_partition(blocks, p) else
    .screen(.group_norms(core$S, p, K, weights), core$lambda, p)

  state <- .new_state(p, K)
  settings <- .solver_settings(rr$rho, rr$adaptive, tol)
  step <- .fit_penalty(state, st_core, method, core$lambda, part, settings,
                       weights, select, user_blocks)
  dn <- list(st$dimnames[[1L]], st$dimnames[[2L]], st$dimnames[[3L]][select])
  est <- .dense_of(step$sparse, p, dn)
  step$problems <- .solution_problems(est, core$S, method, core$lambda,
                                      rr$default, step$blocks, select,
                                      sum(step$info$capped_runs) > 0L)
  fit <- .new_fit(.from_core(est, core$scale, method), step, lambda = lambda,
                  rho = rr, method = method, select = select, K = K,
                  tol = tol, weights = weights, call = call)
  fit$scale <- core$scale
  .warn_capped(fit$capped, tol$max_step, NULL)
  .warn_problems(fit$problems)
  fit
}

# One penalty: the fit of the partition, then the refits that make it exact
# or its matrices positive definite. Returns the sparse estimate, the
# partition used, the block table and what the refits did.
.fit_penalty <- function(state, st, method, lambda, blocks, settings, weights,
                         select, user_blocks) {
  r <- .fit_step(state, st, method, lambda, blocks, settings, weights, select)
  info <- r$blocks
  info$round <- rep(1L, nrow(info))
  round <- 1L
  # A "ggl" estimate must be a precision matrix: where the stopping rule is
  # met before every returned block is positive definite, iterate on with
  # tighter tolerances from where the fit stopped.
  if (method == "ggl") {
    tight <- settings
    while (round <= 3L && !.blocks_positive_definite(r, blocks, st$p)) {
      tight$eps_abs <- tight$eps_abs / 10
      tight$eps_rel <- tight$eps_rel / 10
      round <- round + 1L
      r <- .fit_step(state, st, method, lambda, blocks, tight, weights, select)
      r$blocks$round <- rep(round, nrow(r$blocks))
      info <- rbind(info, r$blocks)
    }
  }
  list(sparse = .sparse_of(r, method), d = r$d, blocks = blocks, info = info,
       edges = r$edges, refinements = round - 1L)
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
  warning(sprintf("ADMM reached max_step = %d in %d solver run%s%s; the result may not have converged",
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
                     call) {
  info <- step$info
  structure(list(estimate = est,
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
                 call = call),
            class = "tolvex_fit")
}
