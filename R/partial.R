# Partial correlations, the one scale on which fits of every method are read:
# -Theta_ij / sqrt(Theta_ii Theta_jj) of the precision matrices of the fit
# (see precision()). Under "ggl" these are the estimate's; under "space" the
# fitted partial correlations themselves; under "pseudo" those of the
# precision matrix built from the two regressions of each pair, which
# averages -b_ij / s2_j and -b_ji / s2_i.

partial_correlation <- function(x, ...) UseMethod("partial_correlation")

partial_correlation.tolvex_fit <- function(x, ...) .partial_of(.fit_precision(x))

partial_correlation.tolvex_path <- function(x, index = NULL, lambda = NULL, ...)
  partial_correlation(.path_fit_at(x, index, lambda))

partial_correlation.tolvex_selection <- function(x, ...) partial_correlation(x$fit)

# p x p x g partial correlations of a stack of precision matrices, 1 on the
# diagonal and exact zeros where the precision is zero.
.partial_of <- function(O) {
  p <- dim(O)[1L]
  out <- O
  for (s in seq_len(dim(O)[3L])) {
    d <- sqrt(O[, , s][seq.int(1L, p * p, by = p + 1L)])
    P <- -O[, , s] / d
    P <- t(t(P) / d)
    diag(P) <- 1
    out[, , s] <- P
  }
  out
}

# The fit of a path at one penalty, given by its index (largest penalty
# first) or its value; `index` may also be missing.
.path_fit_at <- function(path, index = NULL, lambda = NULL) {
  .path_fit(path, .path_index(path, index, lambda))
}

.path_index <- function(path, index = NULL, lambda = NULL) {
  if (!is.null(lambda)) {
    if (!is.null(index)) .fail("give 'index' or 'lambda', not both")
    if (!is.numeric(lambda) || length(lambda) != 1L || is.na(lambda))
      .fail("'lambda' must be a single number, one of the path's penalties")
    index <- which(abs(path$lambda - lambda) <= 1e-10 * max(abs(lambda), 1e-300))
    if (!length(index))
      .fail("'lambda' = %s is not a penalty of the path (its penalties run from %s down to %s)",
            format(lambda), .fmt(path$lambda[1L]), .fmt(path$lambda[length(path$lambda)]))
    index <- index[1L]
  }
  if (is.null(index))
    .fail("give the penalty by 'index' (1..%d, largest first) or by 'lambda'",
          length(path$lambda))
  .check_path_index(path, index)
  index
}
