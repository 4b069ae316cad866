tolvex_path <- function(S, lambda = NULL, method = c("ggl", "pseudo", "space"),
                        blocks = NULL, edge_fraction = 20,
                        select = NULL, weights = c("equal", "sample_size"),
                        nlambda = 30L,
                        lambda_min_ratio = 0.1, verbose = FALSE,
                        standardize = TRUE, control = tolvex_control(),
                        rho, eps_abs, eps_rel, max_step) {
  call <- match.call()
  st <- .as_stack(S)
  p <- st$p
  K <- st$K
  method <- .check_method(method)
  rule <- .check_standardize(standardize)
  control <- .resolve_control(control, .legacy_args(environment(), .legacy_control),
                              method, "tolvex_path")
  weights <- .resolve_weights(weights, K, .stack_n(S, K))
  # The path is fitted to the standardised stack (its grid too) and its
  # estimates are mapped back when they are read.
  std <- .standardise(st, rule)
  lambda <- if (is.null(lambda))
    .default_lambda(std$st, method, weights, nlambda, lambda_min_ratio) else
      .check_lambda(lambda, single = FALSE)
  N <- length(lambda)
  rr <- .resolve_rho(control$rho, N)
  # Extreme stacks are fitted rescaled; `core` holds S, lambda and rho as
  # the native code sees them.
  core <- .core_problem(std$st, lambda, rr$rho, method)
  rr$rho <- core$rho
  st_core <- std$st
  st_core$S <- core$S
  edge_fraction <- .check_scalar(edge_fraction, "edge_fraction", lower = 0,
                                 finite = FALSE)
  tol <- control[c("eps_abs", "eps_rel", "max_step")]
  select <- .check_select(select, K, p)
  if (!is.logical(verbose) || length(verbose) != 1L || is.na(verbose))
    .fail("'verbose' must be TRUE or FALSE")
  g <- length(select)

  # One partition per penalty, in the order the user gave the penalties.
  user_blocks <- !is.null(blocks)
  parts <- if (!user_blocks) {
    G <- .screen_norms(core$S, p, K, method, weights)
    lapply(core$lambda, function(l) .screen(G, l, p))
  } else if (is.list(blocks) && length(blocks) > 0L &&
             all(vapply(blocks, is.list, logical(1)))) {
    if (length(blocks) != N)
      .fail("'blocks' holds %d partitions but there are %d penalties", length(blocks), N)
    lapply(seq_len(N), function(l)
      .as_partition(blocks[[l]], p, sprintf("blocks[[%d]]", l)))
  } else {
    rep(list(.as_partition(blocks, p)), N)
  }

  # The path is walked from the largest penalty down, so that each warm
  # start comes from a sparser fit. Order the penalties that way (stably,
  # ties keep the user's order); u = 1 .. N below indexes this order.
  ord <- order(lambda, decreasing = TRUE)
  lambda <- lambda[ord]
  lambda_core <- core$lambda[ord]
  rho_start <- rr$rho[ord]
  parts <- parts[ord]

  state <- .new_state(p, K)
  # The working stacks go as soon as the fit is done, not at a later
  # garbage collection.
  on.exit(.free_state(state), add = TRUE)
  progress <- if (requireNamespace("progressr", quietly = TRUE))
    progressr::progressor(steps = N) else function(...) invisible()
  steps <- vector("list", N)
  fitted <- logical(N)
  seconds <- rep(NA_real_, N)
  stopped <- FALSE
  for (u in seq_len(N)) {
    if (stopped) {
      progress(sprintf("penalty %d cut by the early stop", u))
      next
    }
    t0 <- proc.time()[["elapsed"]]
    settings <- .solver_settings(rho_start[u], rr$adaptive, control)
    steps[[u]] <- .fit_penalty(state, st_core, method, lambda_core[u],
                               parts[[u]], settings, weights, select,
                               user_blocks)
    steps[[u]]$problems <- .step_problems(
      steps[[u]], function() .dense_of(steps[[u]]$sparse, p, NULL), core$S,
      method, lambda_core[u], rr$default, select, p)
    fitted[u] <- TRUE
    seconds[u] <- proc.time()[["elapsed"]] - t0
    e <- steps[[u]]$edges
    if (verbose)
      message(.step_line(u, N, lambda[u], steps[[u]]$blocks, steps[[u]]$info,
                         e, seconds[u]))
    progress(sprintf("lambda = %s: %d edges", .fmt(lambda[u]), e))
    stopped <- e > edge_fraction * p
  }

  dn <- list(st$dimnames[[1L]], st$dimnames[[2L]], st$dimnames[[3L]][select])
  capped <- vapply(seq_len(N), function(u)
    if (fitted[u]) sum(steps[[u]]$info$capped_runs) else 0L, integer(1))
  edges <- vapply(seq_len(N), function(u)
    if (fitted[u]) steps[[u]]$edges else NA_integer_, integer(1))
  # The largest violation of the optimality conditions, relative to the
  # penalty, of each fit.
  kkt <- vapply(seq_len(N), function(u)
    if (fitted[u]) steps[[u]]$kkt else NA_real_, numeric(1))
  path <- structure(list(lambda = lambda,
                         rho = rho_start,
                         rho_default = rr$default,
                         adaptive = rr$adaptive,
                         fitted = fitted,
                         edges = edges,
                         kkt = kkt,
                         steps = steps,
                         seconds = seconds,
                         input_order = ord,
                         method = method,
                         edge_fraction = edge_fraction,
                         select = select,
                         p = p,
                         K = K,
                         weights = weights,
                         dimnames = dn,
                         eps_abs = tol$eps_abs,
                         eps_rel = tol$eps_rel,
                         max_step = tol$max_step,
                         capped = sum(capped),
                         scale = core$scale,
                         standardize = rule,
                         variances = std$variances,
                         variable_scale = core$variable_scale,
                         control = control,
                         call = call),
                    class = "tolvex_path")
  .warn_capped(capped, tol$max_step, which(capped > 0L))
  .warn_user_blocks(lapply(steps[fitted], `[[`, "screening"))
  .warn_problems(lapply(steps, `[[`, "problems"), lambda)
  if (method == "space")
    .warn_partial_correlations(method, lapply(which(fitted), function(u)
      .from_core(.dense_of(steps[[u]]$sparse, p, NULL), 1, method)),
      lambda[fitted])
  .add_stack_info(path, S, st, weights, path = TRUE)
}
