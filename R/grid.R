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

#' The Smallest Penalty with an Empty Graph
#'
#' @description
#' Gives the penalty above which the fit of a stack has no edge, for each
#'   of the three methods: the top of the default grid of
#'   \code{\link{tolvex_path}}.
#'
#' @name lambda_max
#' @usage
#' lambda_max(S, method = c("ggl", "pseudo", "space"),
#'            weights = c("equal", "sample_size"), standardize = TRUE)
#' @param S the stack, as for \code{\link{tolvex_fit}}.
#' @param method \code{"ggl"}, \code{"pseudo"} or \code{"space"}.
#' @param weights the weight of each matrix, as for
#'     \code{\link{tolvex_fit}}.
#' @param standardize as for \code{\link{tolvex_fit}}: \code{TRUE} (the
#'     default) gives the penalty on the scale of the standardised stack, the
#'     scale of the fits' \code{lambda}; \code{FALSE} the penalty for
#'     \code{S} as it is.
#' @details
#' At a zero graph the gradient of each method's smooth part at a pair
#'   \{i, j\} is a multiple of the K weighted covariances of the pair, so the
#'   graph is empty exactly when the penalty reaches their group norm at
#'   every pair:
#'   \deqn{\lambda_{max} = \max_{i < j} \sqrt{\sum_k (w_k A_k(i,j))^2},}{lambda_max = max_{i < j} sqrt(sum_k (w_k A_k(i,j))^2),}
#'   with \eqn{A_k = S_k} for \code{"ggl"} and \code{"pseudo"} (whose
#'   penalty of \eqn{\sqrt 2 \lambda}{sqrt(2) lambda} on the two coefficients
#'   of a pair matches its gradient) and \eqn{A_k} the correlation matrix of
#'   \eqn{S_k} for \code{"space"}, whose regressions see the correlations at
#'   their starting diagonal. The \code{"space"} value does not change when a
#'   variable is rescaled.
#'
#'   \eqn{S_k} is the standardised stack of \code{\link{tolvex_fit}} unless
#'   \code{standardize = FALSE}.
#'   The value is exact over the whole double range: it is computed on the
#'   stack as the fits see it (an extreme stack divided by a power of two,
#'   see \code{\link{tolvex_fit}}), and a pair whose squared entries would
#'   over- or underflow takes its norm relative to its largest entry. So
#'   \code{lambda_max(S * a)} is \code{a * lambda_max(S)} for \code{"ggl"}
#'   and \code{"pseudo"} for any representable \code{a}, and so is the
#'   default grid of \code{\link{tolvex_path}}.
#'
#'   The \code{"space"} solver currently starts its diagonal terms from the
#'   variances rather than from their inverses; with \code{standardize =
#'   FALSE} on a stack whose variances are far from 1 its first fits can then
#'   have a few edges at this penalty.
#'
#' @return
#' One non-negative number (0 when there is only one variable).
#'
#' @references
#' Danaher, P., Wang, P. and Witten, D. M. (2014). The joint graphical
#'   lasso for inverse covariance estimation across multiple classes.
#'   \emph{Journal of the Royal Statistical Society, Series B} \bold{76},
#'   373--397.
#'
#' @seealso
#' \code{\link{tolvex_path}}, \code{\link{screen_blocks}}
#'
#' @examples
#' set.seed(1)
#' X <- matrix(rnorm(200 * 5), 200, 5)
#' X[, 2] <- X[, 1] + X[, 2]
#' S <- sample_covariance(X)
#' top <- lambda_max(S)
#' edge_count(tolvex_fit(S, top))          # 0
#' edge_count(tolvex_fit(S, 0.99 * top))   # 1
#' @keywords multivariate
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
