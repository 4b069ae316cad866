tolvex_fit <- function(S, lambda, method = c("ggl", "pseudo", "space"),
                       blocks = NULL, select = NULL,
                       weights = c("equal", "sample_size"),
                       standardize = TRUE, control = tolvex_control(),
                       rho, eps_abs, eps_rel, max_step) {
  call <- match.call()
  st <- .as_stack(S)
  p <- st$p
  K <- st$K
  rule <- .check_standardize(standardize)
  if (missing(lambda))
    .fail("'lambda' is missing; lambda_max(S) is the smallest penalty with no edge, or use tolvex_path(S) for a default grid")
  lambda <- .check_lambda(lambda, single = TRUE)
  method <- .check_method(method)
  control <- .resolve_control(control, .legacy_args(environment(), .legacy_control),
                              method, "tolvex_fit")
  rr <- .resolve_rho(control$rho, 1L)
  tol <- control[c("eps_abs", "eps_rel", "max_step")]
  select <- .check_select(select, K, p)
  weights <- .resolve_weights(weights, K, .stack_n(S, K))
  # The fit is made on the standardised stack and mapped back at the end.
  # Extreme stacks are fitted rescaled; `core` holds S, lambda and rho as
  # the native code sees them.
  std <- .standardise(st, rule)
  core <- .core_problem(std$st, lambda, rr$rho, method)
  rr$rho <- core$rho
  st_core <- std$st
  st_core$S <- core$S
  user_blocks <- !is.null(blocks)
  part <- if (user_blocks) .as_partition(blocks, p) else
    .screen(.screen_norms(core$S, p, K, method, weights), core$lambda, p)

  state <- .new_state(p, K)
  # The working stacks go as soon as the fit is done, not at a later
  # garbage collection.
  on.exit(.free_state(state), add = TRUE)
  settings <- .solver_settings(rr$rho, rr$adaptive, control)
  step <- .fit_penalty(state, st_core, method, core$lambda, part, settings,
                       weights, select, user_blocks)
  dn <- list(st$dimnames[[1L]], st$dimnames[[2L]], st$dimnames[[3L]][select])
  est <- .dense_of(step$sparse, p, dn)
  step$problems <- .step_problems(step, est, core$S, method, core$lambda,
                                  rr$default, select, p)
  if (!is.null(std$variances))
    est <- .dense_of(.sparse_to_user(step$sparse, std$variances, method, select),
                     p, dn)
  est <- .from_core(est, core$scale, method)
  fit <- .new_fit(est, step, lambda = lambda, rho = rr, method = method,
                  select = select, K = K, tol = tol, weights = weights,
                  call = call, control = control,
                  diagonal = .diagonal_of(est, method, st$S, step$d, select,
                                          core$scale, std$variances,
                                          core$variable_scale))
  fit$scale <- core$scale
  fit$variable_scale <- core$variable_scale
  fit$standardize <- rule
  fit$variances <- std$variances
  implied <- .precision_problems(fit$diagonal, method, select, st$S)
  fit$problems <- c(fit$problems, implied)
  fit$precision_problems <- implied
  .warn_partial_correlations(method, list(est), lambda)
  .warn_capped(fit$capped, tol$max_step, NULL)
  .warn_user_blocks(list(fit$screening))
  .warn_problems(step$problems)
  if (length(implied)) warning(implied, call. = FALSE)
  .add_stack_info(fit, S, st, weights)
}

# One penalty, one call of the core: the fit of the partition, the merged
# refits that make the screening exact ("pseudo" and "space"), and the
# refinements of the blocks whose fit misses the optimality conditions or,
# under "ggl", is not positive definite. Returns the sparse estimate of the
# matrices `select`, the final partition, the block table of every fit, the
# edge count of the first selected matrix, what the refits did and the
# certificate: the largest violation of the optimality conditions relative
# to the pair threshold (`kkt`) and whether it is within the tolerance.
.fit_penalty <- function(state, st, method, lambda, blocks, settings, weights,
                         select, user_blocks) {
  r <- .fit_step(state, st, method, lambda, blocks, settings, weights, select,
                 fixed = user_blocks)
  list(sparse = .sparse_of(r, method), d = r$d,
       blocks = .partition_of(r$members, r$boundaries), info = r$blocks,
       edges = r$edges, refinements = r$refinements,
       screening = r$screening, positive_definite = r$positive_definite,
       kkt = r$kkt, kkt_blocks = r$kkt_blocks, certified = r$certified)
}

# The problems of one penalty's estimate (see R/validity.R). The sparse
# form settles the ordinary case without the dense estimate: finite values
# and, under "ggl", positive definite matrices (known from the refits) from
# runs that converged, or a nonempty graph under the regressions. `est` is
# the dense estimate or a function that builds it.
.step_problems <- function(step, est, S, method, lambda, rho_default, select,
                           p) {
  sp <- step$sparse
  cert <- .certificate_problem(step)
  finite <- all(is.finite(sp$upper)) && all(is.finite(sp$diag)) &&
    (is.null(sp$lower) || all(is.finite(sp$lower)))
  if (finite && (if (method == "ggl")
    isTRUE(step$positive_definite) && sum(step$info$capped_runs) == 0L else
      length(sp$i) > 0L))
    return(cert)
  if (is.function(est)) est <- est()
  found <- .solution_problems(est, S, method, lambda, rho_default,
                              .check_blocks(step, method, p), select,
                              sum(step$info$capped_runs) > 0L)
  # A fault found there explains the missed conditions; the likely cause
  # stays last.
  if (length(found)) found else cert
}

# The certificate as a problem: a fit whose optimality conditions are
# missed by more than the tolerance after the refinements.
.certificate_problem <- function(step) {
  if (!isFALSE(step$certified)) return(character(0))
  sprintf("the optimality conditions are missed by up to %s times the penalty (after %d refinement%s at tighter tolerances)",
          .fmt(step$kkt),
          step$refinements, if (step$refinements == 1L) "" else "s")
}

# The blocks the estimate is checked on: under "ggl" the connected
# components of its nonzero pattern, which decide positive definiteness
# and are far smaller than screening blocks early on a path; under the
# regressions the partition, inside which an empty graph must be a solution.
.check_blocks <- function(step, method, p) {
  if (method == "ggl") .components(step$sparse$i, step$sparse$j, p) else step$blocks
}

# One warning for every solver run that reached max_step; `where` names the
# penalties of a path.
.warn_capped <- function(capped, max_step, where) {
  n <- sum(capped)
  if (n == 0L) return(invisible())
  warning(sprintf("The solver reached max_step = %d in %d solver run%s%s; the result may not have converged",
                  max_step, n, if (n == 1L) "" else "s",
                  if (is.null(where)) "" else
                    sprintf(" (at penalt%s %s)", if (length(where) == 1L) "y" else "ies",
                            paste(where, collapse = ", "))),
          call. = FALSE)
}

# Shared graph of a fit, from the core's pair list: an edge at every pair
# with a nonzero in either triangle of some returned matrix (a NaN counts
# as an edge).
.graph_of <- function(sp, p, names) {
  A <- matrix(FALSE, p, p, dimnames = list(names, names))
  if (length(sp$i)) {
    A[cbind(sp$i, sp$j)] <- TRUE
    A[cbind(sp$j, sp$i)] <- TRUE
  }
  A
}

.new_fit <- function(est, step, lambda, rho, method, select, K, tol, weights,
                     call, diagonal, control = NULL) {
  info <- step$info
  structure(list(estimate = est,
                 diagonal = diagonal,
                 graph = .graph_of(step$sparse, dim(est)[1L], dimnames(est)[[2L]]),
                 # the core's count: strictly-lower nonzeros of the first
                 # returned matrix
                 edges = step$edges,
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
                 kkt = step$kkt,
                 certified = step$certified,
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
# for the stack the core saw, divided by `scale`, by the square of each
# variable's scale, `variable_scale`, where there is one, and, for a
# standardised fit, by the variances V the variables were divided by).
.diagonal_of <- function(est, method, S, d, select, scale, V = NULL,
                         variable_scale = NULL) {
  dg <- switch(method,
               ggl = .diag_stack(est),
               pseudo = .residual_variances(S[, , select, drop = FALSE], est),
               space = {
                 dd <- d[, select, drop = FALSE] / scale
                 # (twice: the square of a scale may overflow)
                 if (!is.null(variable_scale))
                   dd <- dd / variable_scale / variable_scale
                 if (is.null(V)) dd else dd / V[, select, drop = FALSE]
               })
  dimnames(dg) <- dimnames(est)[2:3]
  dg
}
