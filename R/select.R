# Choosing a penalty along a path: eBIC from the path alone; StARS and
# cross-validation from refits on subsamples of the data the stack was built
# from, spread over whatever future::plan() the user has set.

tolvex_select <- function(path, criterion = c("ebic", "stars", "cv"),
                          X = NULL, n = NULL, gamma = 0.5,
                          subsamples = 20L, beta = 0.05,
                          subsample_ratio = NULL, block_length = NULL,
                          folds = 5L, whole_grid = FALSE) {
  call <- match.call()
  if (!inherits(path, "tolvex_path"))
    .fail("'path' must be a \"tolvex_path\" object from tolvex_path()")
  criterion <- .match_choice(criterion, c("ebic", "stars", "cv"), "criterion")
  if (!any(path$fitted)) .fail("'path' has no fitted penalty")
  sel <- switch(criterion,
    ebic = .select_ebic(path, n, .check_scalar(gamma, "gamma", lower = 0)),
    stars = .select_stars(path, X, subsamples, beta, subsample_ratio,
                          block_length, .check_flag(whole_grid, "whole_grid")),
    cv = .select_cv(path, X, folds, block_length))
  sel$criterion <- criterion
  sel$lambda <- path$lambda
  sel$edges <- path$edges
  sel$fitted <- path$fitted
  sel$method <- path$method
  sel$p <- path$p
  sel$K <- path$K
  # Where the refits ran, for the record.
  if (criterion != "ebic") sel$workers <- as.integer(future::nbrOfWorkers())
  fit <- .path_fit(path, sel$index)
  fit$n <- path$n
  fit$weights <- path$weights
  sel$fit <- fit
  sel$call <- call
  structure(sel, class = "tolvex_selection")
}

.check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    .fail("'%s' must be TRUE or FALSE", arg)
  x
}

.match_choice <- function(x, choices, arg) {
  if (identical(x, choices)) return(choices[1L])
  if (!is.character(x) || length(x) != 1L || is.na(x) ||
      is.na(i <- pmatch(x, choices)))
    .fail("'%s' must be one of %s", arg,
          paste0("\"", choices, "\"", collapse = ", "))
  choices[i]
}

# ---- eBIC -------------------------------------------------------------------

# The sample size of each matrix: an explicit `n` wins over the one the stack
# carried.
.selection_n <- function(path, n) {
  K <- path$K
  if (!is.null(n)) {
    if (!is.numeric(n) || !(length(n) %in% c(1L, K)))
      .fail("'n' must be one sample size or one per matrix (%d)", K)
    if (anyNA(n)) .fail("'n' has a missing value (NA)")
    if (!all(is.finite(n)) || any(n <= 0)) .fail("'n' must be positive and finite")
    return(rep_len(as.double(n), K))
  }
  if (is.null(path$n))
    .fail("'n' is needed: the stack carries no sample sizes (build it with sample_covariance() or local_covariance(), or give n)")
  path$n
}

# Index in the returned matrices of each of the K matrices; every one of
# them is needed for a likelihood.
.all_matrices <- function(path, what) {
  at <- match(seq_len(path$K), path$select)
  if (anyNA(at))
    .fail("'path' returns %d of the %d matrices; %s needs all of them (fit the path with select = NULL)",
          length(unique(path$select)), path$K, what)
  at
}

# Gaussian log-likelihood of each matrix, up to a constant that does not
# depend on the fit: for "ggl" (n_k / 2) (log det Z_k - tr(S_k Z_k)); for the
# regression methods the sum over variables j of -(n_k / 2) (log r_kj + 1),
# r_kj the residual mean square of regression j under S_k, which is the
# regression likelihood with its variance profiled out.
.loglik <- function(fit, S, n, at) {
  est <- fit$estimate
  p <- dim(S)[1L]
  K <- dim(S)[3L]
  out <- numeric(K)
  for (k in seq_len(K)) {
    Z <- est[, , at[k]]
    Sk <- S[, , k]
    if (fit$method == "ggl") {
      ld <- determinant(Z, logarithm = TRUE)
      out[k] <- if (ld$sign > 0) n[k] / 2 * (ld$modulus - sum(Sk * Z)) else -Inf
    } else {
      B <- if (fit$method == "pseudo") Z else .space_coefficients(Z, Sk, fit, at[k])
      r <- diag(Sk) - 2 * colSums(B * Sk) + colSums(B * (Sk %*% B))
      out[k] <- if (all(r > 0)) -n[k] / 2 * sum(log(r) + 1) else -Inf
    }
  }
  out
}

# SPACE regression coefficients: regression j gives variable i the weight
# rho(i, j) sqrt(d(i) / d(j)).
.space_coefficients <- function(R, S, fit, a) {
  d <- if (!is.null(fit$diagonal)) fit$diagonal[, a] else 1 / diag(S)
  R * sqrt(outer(d, 1 / d))
}

.select_ebic <- function(path, n, gamma) {
  n <- .selection_n(path, n)
  at <- .all_matrices(path, "the eBIC")
  N <- length(path$lambda)
  p <- path$p
  value <- loglik <- rep(NA_real_, N)
  E <- rep(NA_integer_, N)
  for (u in which(path$fitted)) {
    fit <- .path_fit(path, u)
    E[u] <- sum(fit$graph) / 2
    loglik[u] <- sum(.loglik(fit, path$stack, n, at))
    # The K matrices share one graph: each pays for its |E| free entries
    # at its own sample size, the choice of graph is paid for once.
    value[u] <- -2 * loglik[u] + E[u] * sum(log(n)) + 4 * gamma * E[u] * log(p)
  }
  list(index = which.min(value), value = value, loglik = loglik,
       gamma = gamma, n = n)
}

# ---- data for refits --------------------------------------------------------

# Checks the data against the recipe of the path's stack and that they give
# back that stack, so that refits on subsamples answer the same question.
.refit_data <- function(path, X, what) {
  recipe <- path$recipe
  if (is.null(recipe))
    .fail("%s needs the stack's recipe: build S with local_covariance() or sample_covariance() and pass the data as 'X'", what)
  if (is.null(X))
    .fail("'X' is needed for %s: the data the stack was built from", what)
  if (recipe$type == "list") {
    if (!is.list(X) || is.data.frame(X) || length(X) != path$K)
      .fail("'X' must be the list of %d data sets the stack was built from", path$K)
    X <- lapply(seq_along(X), function(k)
      .as_data_matrix(X[[k]], sprintf("X[[%d]]", k)))
    sizes <- lapply(X, nrow)
  } else {
    X <- .as_data_matrix(X, "X")
    rows <- if (recipe$type == "groups") length(recipe$group) else recipe$rows
    if (nrow(X) != rows)
      .fail("'X' has %d rows but the stack was built from %d", nrow(X), rows)
    sizes <- if (recipe$type == "groups") as.list(tabulate(recipe$group)) else
      list(nrow(X))
  }
  cols <- if (is.list(X)) vapply(X, ncol, integer(1)) else ncol(X)
  if (any(cols != path$p))
    .fail("'X' must have %d columns, one per variable of the stack", path$p)
  again <- .rebuild_stack(X, recipe)
  ref <- path$stack
  if (!is.null(ref) &&
      max(abs(again - ref)) > 1e-8 * max(abs(ref)))
    .fail("'X' does not give back the stack the path was fitted to (was the stack changed after it was built?)")
  list(X = X, recipe = recipe, sizes = unlist(sizes))
}

.check_block_length <- function(block_length, recipe, sizes) {
  if (is.null(block_length)) {
    # A time series is cut into blocks of consecutive rows, of the usual
    # order n^(1/3) of block resampling; rows of separate data sets are
    # taken one by one.
    return(if (recipe$type == "local") max(1L, as.integer(ceiling(sizes[1L]^(1 / 3)))) else 1L)
  }
  as.integer(.check_scalar(block_length, "block_length", lower = 0,
                           strict = TRUE, integer = TRUE))
}

# Units of resampling: per data set (one for a time series), a list of
# blocks of consecutive rows, in time order for a time series.
.resampling_units <- function(recipe, sizes, L) {
  lapply(seq_along(sizes), function(s) {
    ord <- if (recipe$type == "local" && !is.null(recipe$time))
      order(recipe$time) else seq_len(sizes[s])
    unname(split(ord, (seq_along(ord) - 1L) %/% L))
  })
}

# Rows of the data in a list of row sets (one per data set), or one vector
# for a time series.
.as_rows <- function(recipe, rows) if (recipe$type == "local") rows[[1L]] else rows

# The path of the refits: the same grid and settings as the full path.
.refit_settings <- function(path, select) {
  control <- path$control
  # A per-penalty rho of the path follows its grid.
  control$rho <- if (isTRUE(path$rho_default)) "adaptive" else path$rho
  list(lambda = path$lambda, method = path$method, control = control,
       edge_fraction = path$edge_fraction, select = select,
       weights = if (is.null(path$weights)) "equal" else path$weights)
}

.refit_path <- function(S, settings) {
  do.call(tolvex_path, c(list(S), settings))
}

# future_lapply over the refits, with one progress step per refit when
# progressr is there. Every refit gets its own parallel-safe random stream,
# so the result does not depend on the backend. (The task functions take
# the data as `data`: an argument named X would be taken for
# future_lapply's own.)
.refit_lapply <- function(tasks, FUN, ...) {
  progress <- if (requireNamespace("progressr", quietly = TRUE))
    progressr::progressor(steps = length(tasks)) else NULL
  future.apply::future_lapply(tasks, FUN, ..., progress = progress,
                              future.seed = TRUE,
                              future.packages = "tolvex")
}

# ---- StARS ------------------------------------------------------------------

.select_stars <- function(path, X, subsamples, beta, subsample_ratio,
                          block_length, whole_grid) {
  d <- .refit_data(path, X, "criterion = \"stars\"")
  B <- as.integer(.check_scalar(subsamples, "subsamples", lower = 1,
                                strict = TRUE, integer = TRUE))
  beta <- .check_scalar(beta, "beta", lower = 0, strict = TRUE)
  if (beta >= 0.5) .fail("'beta' must be below 0.5 (the largest possible instability)")
  L <- .check_block_length(block_length, d$recipe, d$sizes)
  units <- .resampling_units(d$recipe, d$sizes, L)
  if (is.null(subsample_ratio)) {
    # The rule of huge: 10 sqrt(n) observations, or 80% of a small sample.
    ratio <- ifelse(d$sizes > 144, 10 * sqrt(d$sizes) / d$sizes, 0.8)
  } else {
    ratio <- .check_scalar(subsample_ratio, "subsample_ratio", lower = 0,
                           strict = TRUE)
    if (ratio >= 1) .fail("'subsample_ratio' must be below 1")
    ratio <- rep(ratio, length(d$sizes))
  }
  draw <- pmax(1L, as.integer(round(ratio * lengths(units))))
  if (any(draw * L < 2L) || any(draw >= lengths(units)))
    .fail("'block_length', 'subsample_ratio': with blocks of %d rows the subsamples must keep at least two rows and leave some out", L)

  # The subsamples are drawn here, from the session's random numbers, so
  # that a refit run again below uses the same rows.
  rows <- lapply(seq_len(B), function(b) lapply(seq_along(units), function(s) {
    u <- units[[s]]
    sort.int(unlist(u[sample.int(length(u), draw[s])], use.names = FALSE))
  }))

  # The choice depends on the instabilities only down to the first penalty
  # above beta, and a path's fits before an early stop, or on the first
  # penalties of the grid alone, are those of the whole path. So the refits
  # first stop at 4p edges. While every penalty that all of them reached is
  # stable, the refits that fell short run again, without that limit, on
  # the grid down to a few penalties past the common reach (2, then 4, 8,
  # ...). With whole_grid every refit walks the whole grid at once.
  N <- length(path$lambda)
  p <- path$p
  npairs <- p * (p - 1) / 2
  settings <- .refit_settings(path, path$select[1L])
  settings$edge_fraction <- if (whole_grid) path$edge_fraction else
    min(4, path$edge_fraction)
  graphs <- .refit_lapply(rows, .stars_task, data = d$X, recipe = d$recipe,
                          settings = settings)
  # A refit stopped by the path's own edge_fraction can go no further.
  final <- rep(settings$edge_fraction >= path$edge_fraction, B)
  rounds <- 1L
  step <- 2L
  repeat {
    curve <- .instability(graphs, N, npairs, B)
    reach <- vapply(graphs, function(g)
      if (all(g$fitted)) N else which(!g$fitted)[1L] - 1L, numeric(1))
    m <- min(reach)
    crossed <- any(curve$value[seq_len(m)] > beta)
    if (crossed || m == N || all(final[reach == m])) break
    target <- min(N, m + step)
    step <- step * 2L
    todo <- which(reach < target & !final)
    more <- settings
    more$lambda <- path$lambda[seq_len(target)]
    if (is.numeric(more$control$rho) && length(more$control$rho) > 1L)
      more$control$rho <- more$control$rho[seq_len(target)]
    more$edge_fraction <- path$edge_fraction
    graphs[todo] <- lapply(
      .refit_lapply(rows[todo], .stars_task, data = d$X, recipe = d$recipe,
                    settings = more),
      function(g) list(fitted = c(g$fitted, rep(FALSE, N - target)),
                       edges = c(g$edges, vector("list", N - target))))
    final[todo] <- vapply(graphs[todo], function(g) !all(g$fitted[seq_len(target)]),
                          logical(1))
    rounds <- rounds + 1L
  }
  instability <- curve$value
  instability[!curve$ok] <- NA
  if (!whole_grid && crossed)
    instability[seq_len(N) > which(curve$value[seq_len(m)] > beta)[1L]] <- NA
  # The usual monotone version: the largest instability at this penalty or
  # any larger one; a penalty that some refit did not reach counts as
  # unstable from there on.
  mono <- cummax(ifelse(is.na(instability), Inf, instability))
  mono[is.infinite(mono)] <- NA
  ok_u <- which(!is.na(mono) & mono <= beta & path$fitted)
  if (length(ok_u)) {
    index <- max(ok_u)
  } else {
    index <- which(path$fitted)[1L]
    warning(sprintf("no penalty of the grid has instability at most beta = %s; the largest penalty is returned",
                    .fmt(beta)), call. = FALSE)
  }
  stability <- matrix(0, p, p, dimnames = path$dimnames[1:2])
  stability[lower.tri(stability)] <- curve$theta[, index]
  stability <- stability + t(stability)
  list(index = index, value = instability, monotone = mono, beta = beta,
       subsamples = B, subsample_ratio = ratio, block_length = L,
       stability = stability, whole_grid = whole_grid, rounds = rounds)
}

# Edge frequencies over the refits and their instability, the mean of
# 2 theta (1 - theta) over all pairs, at every penalty; `ok` tells where
# every refit has a fit.
.instability <- function(graphs, N, npairs, B) {
  count <- matrix(0L, npairs, N)
  ok <- rep(TRUE, N)
  for (g in graphs) {
    ok <- ok & g$fitted
    for (u in which(g$fitted)) count[g$edges[[u]], u] <- count[g$edges[[u]], u] + 1L
  }
  theta <- count / B
  value <- if (npairs > 0) colMeans(2 * theta * (1 - theta)) else rep(0, N)
  list(theta = theta, value = value, ok = ok)
}

# One StARS refit: rebuild the stack from the subsample's rows, refit the
# path, return the edges (indices among the pairs i > j) at each fitted
# penalty.
.stars_task <- function(rows, data, recipe, settings, progress) {
  S <- .rebuild_stack(data, recipe, .as_rows(recipe, rows))
  path <- .refit_path(S, settings)
  lt <- lower.tri(diag(dim(S)[1L]))
  edges <- lapply(seq_along(path$lambda), function(u) {
    fit <- .path_fit(path, u)
    if (is.null(fit)) NULL else which(fit$graph[lt])
  })
  if (!is.null(progress)) progress()
  list(fitted = path$fitted, edges = edges)
}

# ---- cross-validation -------------------------------------------------------

.select_cv <- function(path, X, folds, block_length) {
  if (path$method != "ggl")
    .fail("criterion = \"cv\" is for method \"ggl\"; the path was fitted with method \"%s\" (use \"ebic\" or \"stars\")",
          path$method)
  d <- .refit_data(path, X, "criterion = \"cv\"")
  F <- as.integer(.check_scalar(folds, "folds", lower = 1, strict = TRUE,
                                integer = TRUE))
  L <- .check_block_length(block_length, d$recipe, d$sizes)
  units <- .resampling_units(d$recipe, d$sizes, L)
  few <- which(lengths(units) < F)
  if (length(few))
    .fail("'folds': %s has only %d block%s of rows, fewer than the %d folds",
          if (d$recipe$type == "local") "the series" else sprintf("data set %d", few[1L]),
          length(units[[few[1L]]]), if (length(units[[few[1L]]]) == 1L) "" else "s", F)
  # Blocks go to folds at random, balanced within each data set.
  fold_of <- lapply(units, function(u) sample(rep_len(seq_len(F), length(u))))
  held_out <- vapply(seq_along(units), function(s)
    min(tabulate(rep(fold_of[[s]], lengths(units[[s]])), F)), numeric(1))
  if (any(held_out < 2))
    .fail("'folds': %s is too small for %d folds (every fold must hold out at least two rows)",
          if (d$recipe$type == "local") "the series" else
            sprintf("data set %d", which(held_out < 2)[1L]), F)
  settings <- .refit_settings(path, seq_len(path$K))
  scores <- .refit_lapply(seq_len(F), .cv_task, data = d$X, recipe = d$recipe,
                          units = units, fold_of = fold_of,
                          settings = settings)
  heldout <- do.call(cbind, scores)
  value <- rowMeans(heldout)
  se <- apply(heldout, 1L, stats::sd) / sqrt(F)
  cand <- which(is.finite(value) & path$fitted)
  if (!length(cand))
    .fail("no penalty was fitted in every fold; raise 'edge_fraction' of the path")
  index <- cand[which.max(value[cand])]
  list(index = index, value = value, se = se, heldout = heldout, folds = F,
       block_length = L)
}

# One fold: fit the path on the other folds, score it by the Gaussian
# log-likelihood of the held-out rows' stack at their sample sizes.
.cv_task <- function(f, data, recipe, units, fold_of, settings, progress) {
  pick <- function(keep) lapply(seq_along(units), function(s)
    sort.int(unlist(units[[s]][keep(fold_of[[s]])], use.names = FALSE)))
  train <- .rebuild_stack(data, recipe, .as_rows(recipe, pick(function(g) g != f)))
  test <- .rebuild_stack(data, recipe, .as_rows(recipe, pick(function(g) g == f)))
  path <- .refit_path(train, settings)
  n_test <- attr(test, "n")
  at <- seq_len(dim(test)[3L])
  out <- vapply(seq_along(path$lambda), function(u) {
    fit <- .path_fit(path, u)
    if (is.null(fit)) NA_real_ else sum(.loglik(fit, test, n_test, at))
  }, numeric(1))
  if (!is.null(progress)) progress()
  out
}

# ---- methods ----------------------------------------------------------------

.criterion_label <- c(ebic = "eBIC", stars = "StARS instability",
                      cv = "held-out log-likelihood")

print.tolvex_selection <- function(x, ...) {
  N <- length(x$lambda)
  u <- x$index
  cat(sprintf("tolvex selection by %s: %s\n", .criterion_label[[x$criterion]],
              .method_label[[x$method]]))
  detail <- switch(x$criterion,
    ebic = sprintf("gamma = %s", .fmt(x$gamma)),
    stars = sprintf("%d subsamples, beta = %s, blocks of %d rows",
                    x$subsamples, .fmt(x$beta), x$block_length),
    cv = sprintf("%d folds, blocks of %d rows", x$folds, x$block_length))
  cat(sprintf("  %s; %d penalties, %d fitted\n", detail, N, sum(x$fitted)))
  last <- max(which(x$fitted))
  cat(sprintf("  chosen: lambda = %s (penalty %d of %d%s), %d edge%s in the shared graph\n",
              .fmt(x$lambda[u]), u, N,
              if (u == last && last > 1L) ", the smallest fitted: the grid may end too early"
              else if (u == 1L) ", the largest" else "",
              x$edges[u], if (x$edges[u] == 1L) "" else "s"))
  invisible(x)
}

coef.tolvex_selection <- function(object, ...) object$fit$estimate
