# Partial correlations, the one scale on which fits of every method are read:
# -Theta_ij / sqrt(Theta_ii Theta_jj) of the precision matrices of the fit
# (see precision()). Under "ggl" these are the estimate's; under "space" the
# fitted partial correlations themselves; under "pseudo" those of the
# precision matrix built from the two regressions of each pair, which
# averages -b_ij / s2_j and -b_ji / s2_i.

#' Partial Correlations of a Fit
#'
#' @description
#' The partial correlations of every returned matrix, for fits of any
#'   method: the one scale on which \code{\link{edges}(partial = TRUE)}, the
#'   plots and \code{\link{as_igraph}} show a fit.
#'
#' @name partial_correlation
#' @aliases partial_correlation.tolvex_fit partial_correlation.tolvex_path partial_correlation.tolvex_selection
#' @usage
#' partial_correlation(x, ...)
#' \method{partial_correlation}{tolvex_fit}(x, ...)
#' \method{partial_correlation}{tolvex_path}(x, index = NULL, lambda = NULL, ...)
#' \method{partial_correlation}{tolvex_selection}(x, ...)
#' @param x a \code{"tolvex_fit"}, a \code{"tolvex_path"} (with one
#'     penalty) or a \code{"tolvex_selection"} (its chosen fit).
#' @param index,lambda for a path: the penalty, by its position (largest
#'     first) or by its value.
#' @param \dots ignored.
#' @details
#' With \eqn{\Omega_k} the precision matrices of \code{\link{precision}},
#'   the partial correlation of a pair is
#'   \eqn{-\Omega_k(i,j) / \sqrt{\Omega_k(i,i) \Omega_k(j,j)}}{-Omega_k(i,j) / sqrt(Omega_k(i,i) Omega_k(j,j))}.
#'   Under \code{"ggl"} the precision matrices are the estimate; under
#'   \code{"space"} this gives back the fitted partial correlations; under
#'   \code{"pseudo"} the precision matrix averages the two regressions of a
#'   pair, so the rule is
#'   \deqn{\frac12 \left\{ B_k(i,j) \frac{\sigma_k(i)}{\sigma_k(j)} +
#'         B_k(j,i) \frac{\sigma_k(j)}{\sigma_k(i)} \right\}}{(B_k(i,j) sigma_k(i) / sigma_k(j) + B_k(j,i) sigma_k(j) / sigma_k(i)) / 2}
#'   with the residual standard deviations \eqn{\sigma_k}{sigma_k}: symmetric,
#'   zero exactly where both coefficients are, and equal to the partial
#'   correlation when the regressions are exact. Values outside
#'   \eqn{[-1, 1]} are possible under the regression methods, whose precision
#'   matrices need not be positive definite. Partial correlations do not
#'   depend on the units of the variables.
#'
#' @return
#' A \code{p x p x length(select)} array with the dimnames of the estimate,
#'   1 on the diagonal.
#'
#' @seealso
#' \code{\link{precision}}, \code{\link{edges}}
#'
#' @examples
#' set.seed(2)
#' X <- matrix(rnorm(400 * 5), 400, 5)
#' X[, 2] <- X[, 1] + 0.5 * X[, 2]
#' S <- local_covariance(X, at = c(100, 300), bandwidth = 60)
#' for (m in c("ggl", "pseudo", "space"))
#'   print(round(partial_correlation(tolvex_fit(S, 0.1, method = m))[1:3, 1:3, 1], 3))
#' @keywords multivariate
partial_correlation <- function(x, ...) UseMethod("partial_correlation")

partial_correlation.tolvex_fit <- function(x, ...) {
  out <- .partial_of(.fit_precision(x))
  .warn_non_finite(out, "partial_correlation()", x)
  out
}

partial_correlation.tolvex_path <- function(x, index = NULL, lambda = NULL, ...)
  partial_correlation(.path_fit_at(x, index, lambda))

partial_correlation.tolvex_selection <- function(x, ...) partial_correlation(.chosen_fit(x))

# p x p x g partial correlations of a stack of precision matrices, 1 on the
# diagonal and exact zeros where the precision is zero.
.partial_of <- function(O) {
  p <- dim(O)[1L]
  out <- O
  for (s in seq_len(dim(O)[3L])) {
    d <- sqrt(O[, , s][.diag_index(p)])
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
