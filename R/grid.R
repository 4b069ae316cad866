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
  # Weights that differ only by rounding are equal weights.
  if (all(abs(w - 1) <= 1e-12)) w <- rep(1, K)
  w
}

# Largest group norm over pairs i < j of the K matrices, each scaled by its
# weight. For "space" the matrices are the correlation matrices, which is
# what the SPACE regressions see at their starting diagonal.
.lambda_max <- function(S, p, K, method, w) {
  if (p < 2L) return(0)
  G <- .screen_norms(S, p, K, method, w)
  max(G[lower.tri(G)])
}

lambda_max <- function(S, method = c("ggl", "pseudo", "space"),
                       weights = c("equal", "sample_size"),
                       standardize = TRUE) {
  st <- .as_stack(S)
  method <- .check_method(method)
  rule <- .check_standardize(standardize)
  w <- .resolve_weights(weights, st$K, .stack_n(S, st$K))
  st <- .standardise(st, rule)$st
  .lambda_max(st$S, st$p, st$K, method, w)
}

# nlambda penalties log-spaced from lambda_max down to
# lambda_min_ratio * lambda_max, largest first.
.default_lambda <- function(st, method, w, nlambda, lambda_min_ratio) {
  nlambda <- .check_scalar(nlambda, "nlambda", lower = 0, strict = TRUE,
                           integer = TRUE)
  r <- .check_scalar(lambda_min_ratio, "lambda_min_ratio", lower = 0,
                     strict = TRUE)
  if (r > 1) .fail("'lambda_min_ratio' must not be greater than 1")
  top <- .lambda_max(st$S, st$p, st$K, method, w)
  if (nlambda == 1) return(top)
  top * exp(seq(0, log(r), length.out = nlambda))
}
