# Penalty grids and per-matrix weights.

# Sample sizes carried by a stack (attribute "n", set by sample_covariance
# and local_covariance), or NULL when the stack has none that fit K.
.stack_n <- function(S, K) {
  n <- attr(S, "n", exact = TRUE)
  if (is.numeric(n) && length(n) == K && all(is.finite(n)) && all(n > 0))
    as.double(n) else NULL
}

# Weights of the K matrices as a positive vector with mean 1, so that
# equal weights give exactly the unweighted problem.
.resolve_weights <- function(weights, K, n = NULL) {
  if (is.character(weights)) {
    if (identical(weights, c("equal", "sample_size"))) weights <- "equal"
    if (length(weights) != 1L || is.na(weights) ||
        is.na(i <- pmatch(weights, c("equal", "sample_size"))))
      .fail("'weights' must be \"equal\", \"sample_size\" or %d positive numbers (one per matrix)", K)
    if (i == 1L) return(rep(1, K))
    if (is.null(n))
      .fail("'weights' = \"sample_size\" needs the sample sizes of the stack: build it with sample_covariance() or local_covariance()")
    w <- n
  } else if (is.numeric(weights)) {
    if (length(weights) != K)
      .fail("'weights' must hold one positive number per matrix (%d), got %d",
            K, length(weights))
    if (anyNA(weights)) .fail("'weights' has a missing value (NA)")
    if (!all(is.finite(weights)) || any(weights <= 0))
      .fail("'weights' must be positive and finite")
    w <- as.double(weights)
  } else {
    .fail("'weights' must be \"equal\", \"sample_size\" or %d positive numbers (one per matrix)", K)
  }
  w <- w / mean(w)
  if (!all(w >= .Machine$double.xmin & w <= 2 * K)) {
    # the mean overflowed, or the smallest weight vanished next to it
    w <- as.double(if (is.numeric(weights)) weights else n)
    w <- w / max(w)
    w <- w / mean(w)
  }
  if (min(w) < 1e-100 * max(w))
    .fail("'weights' span too many orders of magnitude (from %s to %s): a matrix weighted less than 1e-100 times another cannot be represented in the fit; leave such a matrix out of the stack instead",
          format(min(if (is.numeric(weights)) weights else n), digits = 3L),
          format(max(if (is.numeric(weights)) weights else n), digits = 3L))
  # Weights that differ only by rounding are equal weights.
  if (all(abs(w - 1) <= 1e-12)) w <- rep(1, K)
  w
}

# Largest group norm over pairs i < j of the K matrices of the checked
# stack `st`, each scaled by its weight. For "space" the matrices are the
# correlation matrices, which is what the SPACE regressions see at their
# starting diagonal. It is taken on the stack the fits hand to the core
# (.core_S(): S / c with c the power of two of .scale_for_core()) and
# scaled back (an exact product), so that the screening of the fits at
# lambda_max finds no pair above it.
.lambda_max <- function(st, method, w) {
  if (st$p < 2L) return(0)
  cs <- .core_S(st, method)
  G <- .screen_norms(cs$S, st$p, st$K, method, w)
  top <- max(G[lower.tri(G)])
  # (the correlations of "space" are free of any scale)
  if (method == "space") top else top * cs$scale
}

lambda_max <- function(S, method = c("ggl", "pseudo", "space"),
                       weights = c("equal", "sample_size"),
                       standardize = TRUE) {
  st <- .as_stack(S)
  method <- .check_method(method)
  rule <- .check_standardize(standardize)
  w <- .resolve_weights(weights, st$K, .stack_n(S, st$K))
  st <- .standardise(st, rule)$st
  .lambda_max(st, method, w)
}

# Most penalties a default grid has, and most refits a selection runs: each
# is at least one fit, and their records are kept, so a count beyond this is
# a slip (2e9 would be killed for memory long before it was fitted).
.max_count <- 10000

# nlambda penalties log-spaced from lambda_max down to
# lambda_min_ratio * lambda_max, largest first.
.default_lambda <- function(st, method, w, nlambda, lambda_min_ratio) {
  nlambda <- .check_scalar(nlambda, "nlambda", lower = 0, strict = TRUE,
                           integer = TRUE)
  if (nlambda > .max_count)
    .fail("'nlambda' = %s is too large: a grid has at most %d penalties, each of them a fit",
          format(nlambda), .max_count)
  r <- .check_scalar(lambda_min_ratio, "lambda_min_ratio", lower = 0,
                     strict = TRUE)
  if (r > 1) .fail("'lambda_min_ratio' must not be greater than 1")
  top <- .lambda_max(st, method, w)
  if (nlambda == 1) return(top)
  top * exp(seq(0, log(r), length.out = nlambda))
}
