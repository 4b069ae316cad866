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

precision <- function(fit, ...) UseMethod("precision")

precision.tolvex_fit <- function(fit, ...) .fit_precision(fit)

precision.tolvex_path <- function(fit, index = NULL, ...) {
  N <- length(fit$lambda)
  if (is.null(index)) {
    out <- array(NA_real_, c(fit$p, fit$p, length(fit$select), N),
                 dimnames = c(fit$dimnames, list(format(signif(fit$lambda, 6L)))))
    for (u in which(fit$fitted)) out[, , , u] <- .fit_precision(.path_fit(fit, u))
    return(out)
  }
  .check_path_index(fit, index)
  .fit_precision(.path_fit(fit, index))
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
