#' Kernel-Smoothed Covariance Matrices of a Multivariate Series
#'
#' @description
#' Computes K weighted covariance matrices of the rows of a data matrix,
#'   one at each of K points in time, with Gaussian kernel weights. This is
#'   the usual way to build the stack of covariance matrices for a graph
#'   that changes over time.
#'
#' @name local_covariance
#' @usage
#' local_covariance(X, at, bandwidth, time = NULL, center = TRUE)
#' @param X a numeric matrix (or data frame of numeric columns) with one
#'     observation per row and one variable per column, at least two rows.
#' @param at the K points at which to estimate: numbers, or \code{Date} or
#'     \code{POSIXct} times of the same kind as \code{time}. They name the
#'     matrices of the stack (\code{format(at)} for times), and the plots
#'     label the stack by them.
#' @param bandwidth the standard deviation of the Gaussian kernel, in the
#'     units of \code{time}: one positive number, or one per point of
#'     \code{at}; for \code{Date} times in days and for \code{POSIXct} times
#'     in seconds, or a \code{difftime}. At every point at least two observations must keep a
#'     weight that does not underflow to zero, so a bandwidth far below the
#'     spacing of the times (or a point very far from them) is an error.
#' @param time the observation times, one per row of \code{X}: numbers,
#'     \code{Date} or \code{POSIXct}. The default
#'     \code{NULL} means \code{1, 2, ..., nrow(X)}: the rows are taken to be
#'     equally spaced in time order.
#' @param center if \code{TRUE} (the default) each matrix is centred at the
#'     kernel-weighted mean at its point; if \code{FALSE} the data are taken
#'     as already centred.
#' @details
#' At point \eqn{t} the weights are
#'   \eqn{w_i \propto \exp(-(time_i - t)^2 / (2 h^2))}{w_i ~ exp(-(time_i - t)^2 / (2 h^2))},
#'   normalised to sum to one, and the matrix is
#'   \deqn{S(t) = \sum_i w_i (x_i - \mu(t)) (x_i - \mu(t))^T,
#'         \quad \mu(t) = \sum_i w_i x_i}{S(t) = sum_i w_i (x_i - mu(t)) (x_i - mu(t))', mu(t) = sum_i w_i x_i}
#'   (with \eqn{\mu(t) = 0}{mu(t) = 0} when \code{center = FALSE}). The
#'   weights are computed relative to the nearest observation, so a point far
#'   from the data still gets well-defined weights. The matrices are exactly
#'   symmetric. As in \code{\link{sample_covariance}}, they are exact at any
#'   scale of the data, and a variance outside the range of normal doubles
#'   is an error that gives its size.
#'
#' @return
#' A \code{p x p x K} array; the first two dimnames are the column names of
#'   \code{X}, the third the names of \code{at} (or its values). Attribute
#'   \code{"n"} holds the effective sample size of each matrix,
#'   \eqn{(\sum_i w_i)^2 / \sum_i w_i^2}{(sum w)^2 / sum w^2}, which
#'   \code{\link{tolvex_select}} uses as its sample size; attribute
#'   \code{"recipe"} holds \code{at}, \code{bandwidth}, \code{time} and
#'   \code{center}, so that the stack can be rebuilt from subsamples of the
#'   rows. Both are dropped by subsetting, and arithmetic on the stack keeps
#'   them even when they no longer describe it.
#'
#' @references
#' Zhou, S., Lafferty, J. and Wasserman, L. (2010). Time varying
#'   undirected graphs. \emph{Machine Learning} \bold{80}, 295--319.
#'
#' @seealso
#' \code{\link{sample_covariance}} for separate data sets,
#'   \code{\link{tolvex_fit}}, \code{\link{tolvex_path}}
#'
#' @examples
#' set.seed(2)
#' X <- matrix(rnorm(200 * 4), 200, 4,
#'             dimnames = list(NULL, c("a", "b", "c", "d")))
#' S <- local_covariance(X, at = c(50, 100, 150), bandwidth = 25)
#' dim(S)
#' S[, , "100"]
#' attr(S, "n")          # effective sample sizes
#'
#' ## irregular observation times
#' tm <- sort(runif(200, 0, 10))
#' S2 <- local_covariance(X, at = c(2, 5, 8), bandwidth = 1, time = tm)
#' @keywords multivariate
#' @keywords ts
local_covariance <- function(X, at, bandwidth, time = NULL, center = TRUE) {
  if (is.data.frame(X)) {
    num <- vapply(X, is.numeric, logical(1))
    if (!all(num))
      .fail("'X': column %d of the data frame is not numeric", which(!num)[1L])
    X <- as.matrix(X)
  }
  if (!is.numeric(X) || !is.matrix(X))
    .fail("'X' must be a numeric matrix (observations in rows, variables in columns)")
  n <- nrow(X)
  p <- ncol(X)
  if (n < 2L) .fail("'X' must have at least two rows (observations)")
  if (p < 1L) .fail("'X' must have at least one column (variable)")
  if (!all(is.finite(X))) .fail("'X' has a missing or non-finite entry")
  # Dates count in days and date-times in seconds, the units of a
  # bandwidth given as a number; a difftime bandwidth is converted.
  clock <- .time_class(time)
  if (is.null(time)) {
    time <- seq_len(n)
  } else {
    if (!(is.numeric(time) || !is.null(clock)) || length(time) != n)
      .fail("'time' must be NULL or a vector of %d observation times (numbers, Date or POSIXct; one per row of 'X')", n)
    if (!all(is.finite(as.numeric(time)))) .fail("'time' has a missing or non-finite entry")
  }
  at_clock <- .time_class(at)
  if (!identical(clock, at_clock) && !(is.null(at_clock) && is.numeric(at) && is.null(clock)))
    .fail("'at' must be of the same kind as 'time' (%s), got %s",
          if (is.null(clock)) "numbers" else clock,
          if (is.null(at_clock)) class(at)[1L] else at_clock)
  labels <- if (!is.null(names(at))) names(at) else if (is.null(clock))
    as.character(at) else format(at)
  if (!(is.numeric(at) || !is.null(clock)) || length(at) == 0L)
    .fail("'at' must be a non-empty vector of time points")
  if (inherits(bandwidth, "difftime"))
    bandwidth <- as.numeric(bandwidth, units = if (identical(clock, "Date")) "days" else "secs")
  time <- as.numeric(time)
  at <- as.numeric(at)
  if (!all(is.finite(at))) .fail("'at' has a missing or non-finite entry")
  K <- length(at)
  if (!is.numeric(bandwidth) || !(length(bandwidth) %in% c(1L, K)))
    .fail("'bandwidth' must be a single positive number or one per point of 'at' (%d)", K)
  if (!all(is.finite(bandwidth)) || any(bandwidth <= 0))
    .fail("'bandwidth' must be positive and finite")
  if (!is.logical(center) || length(center) != 1L || is.na(center))
    .fail("'center' must be TRUE or FALSE")
  if (as.double(p) * p * K > .max_elements)
    .fail("the result would be too large: ncol(X)^2 * length(at) must stay below 2^31")
  if (as.double(n) * K > .max_elements)
    .fail("the kernel weights would be too large: nrow(X) * length(at) must stay below 2^31")
  bandwidth <- rep_len(as.double(bandwidth), K)
  X <- matrix(as.double(X), n, p, dimnames = list(NULL, colnames(X)))
  time <- as.double(time)

  # Gaussian kernel weights, one column per point. Shifting the exponent by
  # its largest value before exp() gives the nearest observation weight 1,
  # so the weights cannot all underflow to zero far from the data.
  D <- -outer(time, at, "-")^2 / rep(2 * bandwidth^2, each = n)
  W <- exp(D - rep(apply(D, 2L, max), each = n))
  # A bandwidth far below the spacing of the times makes every weight but
  # the nearest one underflow (or, once bandwidth^2 itself underflows, all
  # of them give NaN); one observation has no covariance to estimate.
  used <- colSums(W > 0, na.rm = TRUE)
  bad <- which(!(used >= 2))
  if (length(bad)) {
    k <- bad[1L]
    d <- sort(abs(time - at[k]))[1:2]
    # the second-nearest weight is exp(-(d2^2 - d1^2) / (2 h^2)), which
    # stays above the underflow threshold for h beyond this
    .fail("'bandwidth' is too small at point %d of 'at' (%s): the kernel weights underflow to zero for all observations but at most one, so there is no covariance to estimate; it must be at least %s there",
          k, format(at[k]), format(sqrt((d[2L] - d[1L]) * (d[2L] + d[1L]) / 1400),
                                   digits = 3L))
  }
  W <- W / rep(colSums(W), each = n)

  out <- array(0, c(p, p, K),
               dimnames = list(colnames(X), colnames(X), labels))
  # One weighted cross product per point; the loop runs over the K points.
  for (k in seq_len(K)) {
    w <- W[, k]
    Xc <- if (center) X - rep(colSums(X * w), each = n) else X
    out[, , k] <- .cross_products(Xc * sqrt(w), 1,
                                  sprintf("'X' (at point %d of 'at')", k))
  }
  # Effective sample size of each point, (sum w)^2 / sum w^2 with sum w = 1.
  # The recipe keeps the times only when they are not the row numbers.
  .as_built_stack(out, 1 / colSums(W * W),
                  list(type = "local", at = at, bandwidth = bandwidth,
                       time = if (all(time == seq_len(n))) NULL else time,
                       rows = n, center = center))
}

# "Date", "POSIXct" or NULL for plain numbers.
.time_class <- function(x) {
  if (inherits(x, "Date")) "Date" else if (inherits(x, "POSIXct")) "POSIXct" else NULL
}
