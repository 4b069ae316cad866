# Diagonal terms of a fit and the precision matrices they give.
#
# A fit's `diagonal` is a p x length(select) matrix: under "ggl" the diagonal
# of the estimate, under "space" the diagonal terms d the final fit used,
# under "pseudo" the residual variances of the K p regressions.

# p x g matrix of the diagonals of a p x p x g stack.
.diag_stack <- function(A) {
  d <- dim(A)
  matrix(matrix(A, d[1L] * d[1L], d[3L])[seq.int(1L, d[1L]^2, by = d[1L] + 1L), ],
         d[1L], d[3L])
}

# (e_j - b_j)' S (e_j - b_j) for every column b_j of B, the diagonal of B
# not counted as a coefficient: S(j,j) - 2 b_j' S(.,j) + b_j' S b_j. Only the
# rows of B with a nonzero coefficient enter the quadratic term.
.residual_variance <- function(S, B) {
  diag(B) <- 0
  out <- diag(S) - 2 * colSums(B * S)
  used <- which(rowSums(B != 0) > 0)
  if (length(used)) {
    Bu <- B[used, , drop = FALSE]
    out <- out + colSums(Bu * (S[used, used, drop = FALSE] %*% Bu))
  }
  out
}

# Residual variances of the regressions of a "pseudo" fit, p x g.
.residual_variances <- function(S, est) {
  p <- dim(est)[1L]
  g <- dim(est)[3L]
  # (vapply gives a vector, not a 1 x g matrix, when p = 1)
  matrix(vapply(seq_len(g), function(k)
    .residual_variance(.slice(S, k), .slice(est, k)), numeric(p)), p, g)
}

# Precision matrices of a fit, p x p x g.
.fit_precision <- function(fit) {
  est <- fit$estimate
  dg <- fit$diagonal
  if (fit$method == "ggl") return(est)
  p <- dim(est)[1L]
  out <- est
  for (k in seq_len(dim(est)[3L])) {
    if (fit$method == "space") {
      s <- sqrt(dg[, k])
      O <- -.slice(est, k) * outer(s, s)
      diag(O) <- dg[, k]
    } else {
      # Column j of the regression of j: Omega(i,j) = -B(i,j) / sigma2(j);
      # the two regressions of a pair are averaged.
      O <- -sweep(.slice(est, k), 2L, dg[, k], "/")
      O <- (O + t(O)) / 2
      diag(O) <- 1 / dg[, k]
    }
    out[, , k] <- O
  }
  out
}

# The mean of each precision diagonal, for the summaries.
.mean_precision_diagonal <- function(fit) {
  dg <- fit$diagonal
  colMeans(if (fit$method == "pseudo") 1 / dg else dg)
}

#' Precision Matrices of a Fit
#'
#' @description
#' Turns the fit of any method into K symmetric precision matrices, from
#'   the fitted matrices and the diagonal terms the fit keeps.
#'
#' @name precision
#' @aliases precision.tolvex_fit precision.tolvex_path precision.tolvex_selection
#' @usage
#' precision(fit, ...)
#' \method{precision}{tolvex_fit}(fit, ...)
#' \method{precision}{tolvex_path}(fit, index = NULL, lambda = NULL, ...)
#' \method{precision}{tolvex_selection}(fit, ...)
#' @param fit a \code{"tolvex_fit"}, \code{"tolvex_path"} or
#'     \code{"tolvex_selection"} object (a selection stands for its chosen
#'     fit).
#' @param index for a path: the 1-based position of a penalty (penalties
#'     largest first, as in \code{fit$lambda}), or \code{NULL} for all of
#'     them.
#' @param lambda for a path: one of its penalties, instead of
#'     \code{index}.
#' @param \dots ignored.
#' @details
#' With \eqn{j} a variable and \eqn{k} a returned matrix, and
#'   \code{fit$diagonal} as described in \code{\link{tolvex_fit}}:
#'   \describe{
#'     \item{\code{"ggl"}}{the estimate itself.}
#'     \item{\code{"space"}}{\eqn{\Omega_k(j,j) = d_k(j)} and
#'       \eqn{\Omega_k(i,j) = -\rho_k(i,j) \sqrt{d_k(i) d_k(j)}}{Omega_k(i,j) = -rho_k(i,j) sqrt(d_k(i) d_k(j))},
#'       from the partial correlations \eqn{\rho_k} and the diagonal terms
#'       \eqn{d_k}.}
#'     \item{\code{"pseudo"}}{\eqn{\Omega_k(j,j) = 1/\sigma^2_k(j)}{Omega_k(j,j) = 1 / sigma2_k(j)}
#'       and, off the diagonal, the mean of the two regressions of a pair,
#'       \eqn{\Omega_k(i,j) = -\{B_k(i,j)/\sigma^2_k(j) + B_k(j,i)/\sigma^2_k(i)\}/2}{Omega_k(i,j) = -(B_k(i,j) / sigma2_k(j) + B_k(j,i) / sigma2_k(i)) / 2},
#'       from the coefficients \eqn{B_k} (column \eqn{j}: the regression of
#'       variable \eqn{j}) and the residual variances \eqn{\sigma^2_k}{sigma2_k}.}
#'   }
#'   The graph of the precision matrices is the graph of the fit. Under
#'   \code{"ggl"} they are positive definite; under the regression methods
#'   they are symmetric but need not be. Without a penalty, \code{"ggl"} and
#'   \code{"pseudo"} give the inverse covariance matrices, and
#'   \code{"space"} comes close to them.
#'
#'   A result with non-finite entries, or one from a regression that fits
#'   its variable exactly to rounding (a singular \code{S} at a small
#'   penalty, which leaves \eqn{\sigma^2_k(j)}{sigma2_k(j)} zero or mere
#'   rounding), comes with a warning that gives the cause; the fit lists the
#'   same in its \code{problems}.
#'
#' @return
#' For a fit, or a path with a single \code{index}: a
#'   \code{p x p x length(select)} array with the dimnames of the estimate.
#'   For a path with \code{index = NULL}: a
#'   \code{p x p x length(select) x length(lambda)} array, \code{NA} for the
#'   penalties cut off by the early stop.
#'
#' @references
#' Peng, J., Wang, P., Zhou, N. and Zhu, J. (2009). Partial correlation
#'   estimation by joint sparse regression models. \emph{Journal of the
#'   American Statistical Association} \bold{104}, 735--746.
#'
#' @seealso
#' \code{\link{tolvex_fit}}, \code{\link{tolvex_path}}
#'
#' @examples
#' set.seed(2)
#' p <- 6
#' X <- matrix(rnorm(400 * p), 400, p)
#' X[, 2] <- X[, 1] + 0.5 * X[, 2]
#' S <- local_covariance(X, at = c(100, 300), bandwidth = 60)
#'
#' ## no penalty: the regression fits give the inverse covariances
#' fp <- tolvex_fit(S, lambda = 0, method = "pseudo", blocks = list(1:p),
#'                  control = tolvex_control(eps_abs = 1e-10, eps_rel = 1e-10,
#'                                           max_step = 10000))
#' max(abs(precision(fp)[, , 1] - solve(S[, , 1])))
#'
#' ## the precision matrices of a SPACE fit and of a path
#' fs <- tolvex_fit(S, lambda = 0.1, method = "space")
#' round(precision(fs)[, , 1], 2)
#' path <- tolvex_path(S, lambda = c(0.05, 0.1, 0.2), method = "space")
#' dim(precision(path))
#' @keywords multivariate
precision <- function(fit, ...) UseMethod("precision")

precision.tolvex_fit <- function(fit, ...) {
  out <- .fit_precision(fit)
  .warn_non_finite(out, "precision()", fit)
  out
}

precision.tolvex_selection <- function(fit, ...) precision(.chosen_fit(fit))

precision.tolvex_path <- function(fit, index = NULL, lambda = NULL, ...) {
  N <- length(fit$lambda)
  if (!is.null(lambda)) index <- .path_index(fit, index, lambda)
  if (is.null(index)) {
    out <- array(NA_real_, c(fit$p, fit$p, length(fit$select), N),
                 dimnames = c(fit$dimnames, list(format(signif(fit$lambda, 6L)))))
    bad <- NULL
    for (u in which(fit$fitted)) {
      f <- .path_fit(fit, u)
      out[, , , u] <- P <- .fit_precision(f)
      if (is.null(bad) && (!is.finite(sum(P)) || length(f$precision_problems)))
        bad <- list(P = P, fit = f, u = u)
    }
    if (!is.null(bad))
      .warn_non_finite(bad$P, sprintf("precision() at penalty %d (lambda = %s)",
                                      bad$u, .fmt(fit$lambda[bad$u])), bad$fit)
    return(out)
  }
  .check_path_index(fit, index)
  f <- .path_fit(fit, index)
  out <- .fit_precision(f)
  .warn_non_finite(out, sprintf("precision() at penalty %d", index), f)
  out
}

# The problems of the precision matrices a "pseudo" or "space" fit implies
# through its diagonal terms (p x length(select), in the units of S): a
# residual variance, or a SPACE diagonal term, that is not positive and
# finite gives no finite precision. A residual variance zero to rounding
# (below 1e-10 of the variance, where its digits are those of the rounding
# errors of its terms) gives none that can be trusted. Such a regression
# fits its variable exactly, which the pseudo-likelihood allows on a
# singular S at small penalties. Under "ggl" the estimate is the precision
# and has its own checks. Returns a character vector, empty if none.
.precision_problems <- function(diagonal, method, select, S) {
  if (method == "ggl" || is.null(diagonal)) return(character(0))
  bad <- !(is.finite(diagonal) & diagonal > 0)
  if (method == "pseudo" && !is.null(S)) {
    v <- .diagonals(S, dim(S)[1L], dim(S)[3L])[, select, drop = FALSE]
    bad <- bad | diagonal <= 1e-10 * v
  }
  if (!any(bad)) return(character(0))
  cols <- which(colSums(bad) > 0)
  j <- which(bad[, cols[1L]])[1L]
  what <- sprintf("matri%s %s of the fit ha%s no %s",
                  if (length(cols) > 1L) "ces" else "x",
                  paste(select[cols], collapse = ", "),
                  if (length(cols) > 1L) "ve" else "s",
                  if (method == "pseudo") "precision matrix to trust" else
                    "finite precision matrix")
  why <- if (method == "pseudo")
    sprintf("the regression of variable %d fits it exactly to rounding (residual variance %s), as it can where S is singular at a small penalty; the coefficients stand, the precision is infinite or mere rounding; a larger lambda avoids it",
            j, format(diagonal[j, cols[1L]], digits = 3L))
  else
    sprintf("the diagonal term d of variable %d is %s", j,
            format(diagonal[j, cols[1L]], digits = 3L))
  sprintf("%s: %s", what, why)
}

# A warning for a result with non-finite entries, or one from diagonal terms
# that cannot be trusted, named by `what`, with the fit's problems that
# explain it.
.warn_non_finite <- function(out, what, fit) {
  if (length(fit$precision_problems)) {
    warning(sprintf("%s: %s", what, paste(fit$precision_problems, collapse = "; ")),
            call. = FALSE)
    return(invisible())
  }
  if (is.finite(sum(out))) return(invisible())
  g <- dim(out)[3L]
  m <- which(!vapply(seq_len(g), function(a) all(is.finite(.slice(out, a))),
                     logical(1)))
  explain <- fit$problems
  warning(sprintf("%s: matri%s %s ha%s non-finite entries%s", what,
                  if (length(m) > 1L) "ces" else "x",
                  paste(fit$select[m], collapse = ", "),
                  if (length(m) > 1L) "ve" else "s",
                  if (length(explain)) paste0("; ", paste(explain, collapse = "; ")) else ""),
          call. = FALSE)
  invisible()
}

.check_path_index <- function(path, index) {
  N <- length(path$lambda)
  if (!is.numeric(index) || length(index) != 1L || is.na(index) ||
      index != round(index) || index < 1 || index > N)
    .fail("'index' must be a single whole number in 1..%d (penalties, largest first)", N)
  if (!path$fitted[index])
    .fail("'index': penalty %d (lambda = %s) was cut off by the early stop and has no fit",
          index, .fmt(path$lambda[index]))
  invisible(index)
}

# SPACE does not bound its partial correlations: they stay in [-1, 1] when
# the diagonal terms are near the precision diagonal, and the estimator
# updates them only twice. On a nearly singular stack that is not enough,
# and the fit says so rather than return such values silently.
.warn_partial_correlations <- function(method, estimates, lambda) {
  if (method != "space") return(invisible())
  big <- vapply(estimates, function(e) max(0, abs(e)), numeric(1))
  bad <- which(big > 1)
  if (!length(bad)) return(invisible())
  at <- if (length(lambda) == 1L) "" else
    sprintf(" at %d of %d penalties (the largest of them lambda = %s)",
            length(bad), length(lambda), .fmt(lambda[bad[1L]]))
  warning(sprintf(paste0(
    "SPACE partial correlations outside [-1, 1]%s, largest |value| %s: ",
    "two updates of the diagonal terms do not reach the precision diagonal, ",
    "as happens when a covariance matrix is nearly singular; a larger ",
    "lambda, or dropping nearly collinear variables, helps"),
    at, .fmt(max(big))), call. = FALSE)
  invisible()
}
