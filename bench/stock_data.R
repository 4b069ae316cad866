# Real data shared by the whole-fit benchmarks: the daily closing prices of
# 452 stocks shipped with the 'huge' package, as K local covariances of
# their log returns. Sourced by the benchmark scripts; needs 'huge'.

stock_returns <- function() {
  if (!requireNamespace("huge", quietly = TRUE))
    stop("the stock benchmarks need the 'huge' package (Debian: r-cran-huge)")
  e <- new.env()
  utils::data("stockdata", package = "huge", envir = e)
  ret <- diff(log(e$stockdata$data))
  ret[, colSums(!is.finite(ret)) == 0, drop = FALSE]
}

# K local covariances at evenly spaced points, bandwidth a tenth of the
# series. `scale = "raw"` keeps the returns as they are (variances near
# 1e-4); "standardised" turns every matrix into a correlation matrix.
stock_stack <- function(K = 10L, scale = c("raw", "standardised"), p = NULL) {
  scale <- match.arg(scale)
  X <- stock_returns()
  if (!is.null(p)) X <- X[, seq_len(p), drop = FALSE]
  n <- nrow(X)
  S <- local_covariance(X, at = round(seq(0.1, 0.9, length.out = K) * n),
                        bandwidth = n / 10)
  if (scale == "standardised")
    for (k in seq_len(K)) S[, , k] <- stats::cov2cor(S[, , k])
  S
}

# The grid of the timings in the issue tracker: from the largest group norm
# of S down to a twentieth of it, log-spaced.
stock_grid <- function(S, n = 20L, ratio = 0.05) {
  G <- sqrt(apply(S^2, c(1, 2), sum))
  max(G[lower.tri(G)]) * exp(seq(0, log(ratio), length.out = n))
}
