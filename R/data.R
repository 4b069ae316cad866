# From data to a stack: sample covariances of K data sets, with the sample
# sizes and the recipe attached, so that the stack can be rebuilt from
# subsamples of the same data (StARS, cross-validation).

# A checked numeric matrix of observations (rows) by variables (columns).
.as_data_matrix <- function(X, arg) {
  if (is.data.frame(X)) {
    num <- vapply(X, is.numeric, logical(1))
    if (!all(num))
      .fail("'%s': column %d of the data frame is not numeric", arg, which(!num)[1L])
    X <- as.matrix(X)
  }
  if (!is.numeric(X) || !is.matrix(X))
    .fail("'%s' must be a numeric matrix (observations in rows, variables in columns)", arg)
  if (ncol(X) < 1L) .fail("'%s' must have at least one column (variable)", arg)
  if (!all(is.finite(X))) .fail("'%s' has a missing or non-finite entry", arg)
  storage.mode(X) <- "double"
  X
}

# Maximum-likelihood covariance (divisor n), as the Gaussian likelihood of
# the fits uses it. `what` names the data in messages.
.ml_cov <- function(X, center, what = "'X'") {
  if (center) X <- X - rep(colMeans(X), each = nrow(X))
  .cross_products(X, nrow(X), what)
}

# crossprod(Y) / divisor at any scale of the data. Entries within 1e+-100
# have squares and sums far inside the double range, and the product is
# taken as it is. Otherwise each column is divided by the power of two
# nearest its largest entry first, which is exact, and the products are
# scaled back; a covariance that even so lies outside the double range is an
# error that names the scale of the data, not a stack of NaN or zeros.
.cross_products <- function(Y, divisor, what) {
  if (max(abs(range(Y))) <= 1e100) {
    C <- crossprod(Y) / divisor
    small <- which(diag(C) < 1e-200)
    # a variance that small is exact only for a constant column
    if (!length(small) || all(Y[, small] == 0)) return(C)
  }
  p <- ncol(Y)
  a <- vapply(seq_len(p), function(j) max(abs(Y[, j])), numeric(1))
  e <- pmin(pmax(round(log2(a)), -1000), 1000)
  e[a == 0] <- 0
  c <- 2^e
  Cs <- crossprod(Y / rep(c, each = nrow(Y))) / divisor
  # C_ij c_i c_j, in that order: |Cs_ij| is about 1, so Cs_ij c_i stays finite
  C <- Cs * rep(c, p) * rep(c, each = p)
  # the size of an entry that is not representable, as "about 3.2e+310"
  about <- function(i, j) {
    l <- log10(abs(Cs[i, j])) + (e[i] + e[j]) * log10(2)
    sprintf("about %se%+d", format(10^(l - floor(l)), digits = 2L), as.integer(floor(l)))
  }
  if (!all(is.finite(C))) {
    w <- which(!is.finite(C), arr.ind = TRUE)[1L, ]
    i <- min(w)
    j <- max(w)
    .fail("%s: the %s is %s, beyond the largest double (%s); rescale the variables first, e.g. with scale()",
          what, if (i == j) sprintf("variance of variable %d", i) else
            sprintf("covariance of variables %d and %d", i, j),
          about(i, j), format(.Machine$double.xmax, digits = 2L))
  }
  tiny <- which(diag(C) < .Machine$double.xmin & a > 0)
  if (length(tiny))
    .fail("%s: the variance of variable %d is %s, below the smallest normal double (%s) and without its digits; rescale the variables first, e.g. with scale()",
          what, tiny[1L], about(tiny[1L], tiny[1L]),
          format(.Machine$double.xmin, digits = 2L))
  C
}

#' A Stack of Sample Covariances from Separate Data Sets
#'
#' @description
#' Computes one covariance matrix per data set, from a list of data
#'   matrices or from one data matrix and a grouping of its rows, and
#'   attaches the sample sizes, for the fits, the eBIC and the refits of
#'   \code{\link{tolvex_select}}.
#'
#' @name sample_covariance
#' @usage
#' sample_covariance(X, group = NULL, center = TRUE)
#' @param X a list of K numeric matrices (or data frames of numeric
#'     columns), one per data set, with observations in rows and the same
#'     variables in the same columns; or one such matrix, split by
#'     \code{group}.
#' @param group \code{NULL}, or with a single matrix one group label per
#'     row (a factor, or a vector turned into one): one matrix per group, in
#'     the order of the factor levels. With \code{NULL} a single matrix is one
#'     data set (K = 1).
#' @param center if \code{TRUE} (the default) each data set is centred at
#'     its own mean; if \code{FALSE} the data are taken as already centred.
#' @details
#' Matrix k is the maximum-likelihood covariance of data set k,
#'   \eqn{\frac{1}{n_k} \sum_i (x_i - \bar x)(x_i - \bar x)^T}{(1/n_k) sum_i (x_i - xbar)(x_i - xbar)'},
#'   with the divisor \eqn{n_k} of the Gaussian likelihood (as in
#'   \pkg{JGL}); multiply by \eqn{n_k / (n_k - 1)} for the unbiased version.
#'   Every data set needs at least two rows; more variables than rows is
#'   allowed. When the data sets have column names they must agree.
#'
#'   The covariances are exact at any scale of the data: columns whose
#'   entries lie beyond \eqn{10^{\pm 100}}{1e+-100} are divided by a power
#'   of two before their products are summed, and the result is scaled back.
#'   A variance that even so lies outside the range of normal doubles (data
#'   beyond about \eqn{10^{154}}{1e154}, or below about
#'   \eqn{10^{-154}}{1e-154}, in absolute value) is an error that gives its
#'   size; rescale such data first, e.g. with \code{\link{scale}}.
#'
#' @return
#' A \code{p x p x K} array with the column names as its first two
#'   dimnames and the names of the list (or the group levels) as the third.
#'   Attribute \code{"n"} holds the K sample sizes; attribute
#'   \code{"recipe"} tells how the stack was built, so that
#'   \code{\link{tolvex_select}} can rebuild it from subsamples of the same
#'   data. Subsetting the array drops both.
#'
#' @seealso
#' \code{\link{local_covariance}} for a series observed over time,
#'   \code{\link{tolvex_path}}, \code{\link{tolvex_select}}
#'
#' @examples
#' set.seed(2)
#' a <- matrix(rnorm(80 * 4), 80, 4)
#' b <- matrix(rnorm(50 * 4), 50, 4)
#' S <- sample_covariance(list(control = a, treated = b))
#' attr(S, "n")
#'
#' ## the same stack from one matrix and a grouping of its rows
#' g <- rep(c("control", "treated"), c(80, 50))
#' S2 <- sample_covariance(rbind(a, b), group = g)
#' all.equal(S[, , ], S2[, , ])
#' @keywords multivariate
sample_covariance <- function(X, group = NULL, center = TRUE) {
  if (!is.logical(center) || length(center) != 1L || is.na(center))
    .fail("'center' must be TRUE or FALSE")
  if (is.list(X) && !is.data.frame(X)) {
    if (!is.null(group))
      .fail("'group' must be NULL when 'X' is a list of data sets")
    if (length(X) == 0L) .fail("'X' is an empty list; it must hold at least one data set")
    names_k <- names(X)
    X <- lapply(seq_along(X), function(k)
      .as_data_matrix(X[[k]], sprintf("X[[%d]]", k)))
    p <- vapply(X, ncol, integer(1))
    bad <- which(p != p[1L])
    if (length(bad))
      .fail("'X': the data sets must have the same variables; X[[1]] has %d columns but X[[%d]] has %d",
            p[1L], bad[1L], p[bad[1L]])
    .check_same_names(X)
    recipe <- list(type = "list", center = center)
  } else {
    X <- .as_data_matrix(X, "X")
    if (is.null(group)) {
      group <- factor(rep(1L, nrow(X)))
      names_k <- NULL
    } else {
      if (!is.atomic(group) || length(group) != nrow(X))
        .fail("'group' must be NULL or a vector of %d group labels, one per row of 'X'",
              nrow(X))
      if (anyNA(group))
        .fail("'group': row %d has a missing group label", which(is.na(group))[1L])
      group <- if (is.factor(group)) droplevels(group) else factor(group)
      names_k <- levels(group)
    }
    recipe <- list(type = "groups", group = group, center = center)
    X <- .split_rows(X, group)
  }
  names(X) <- names_k
  .stack_from_sets(X, recipe)
}

.check_same_names <- function(X) {
  cn <- lapply(X, colnames)
  if (any(vapply(cn, is.null, logical(1)))) return(invisible())
  bad <- which(!vapply(cn, identical, logical(1), cn[[1L]]))
  if (length(bad))
    .fail("'X': the data sets must have the same variables; the column names of X[[%d]] differ from those of X[[1]]",
          bad[1L])
}

.split_rows <- function(X, group) {
  lapply(split(seq_len(nrow(X)), group),
         function(i) X[i, , drop = FALSE])
}

# The stack of a list of data matrices, one per matrix of the stack.
.stack_from_sets <- function(sets, recipe) {
  K <- length(sets)
  n <- vapply(sets, nrow, integer(1))
  bad <- which(n < 2L)
  if (length(bad))
    .fail("'X': data set %d has %d row%s; every data set needs at least two",
          bad[1L], n[bad[1L]], if (n[bad[1L]] == 1L) "" else "s")
  p <- ncol(sets[[1L]])
  if (as.double(p) * p * K > .max_elements)
    .fail("the result would be too large: p^2 * K must stay below 2^31")
  vars <- colnames(sets[[1L]])
  out <- array(0, c(p, p, K), dimnames = list(vars, vars, names(sets)))
  for (k in seq_len(K))
    out[, , k] <- .ml_cov(sets[[k]], recipe$center,
                          if (K == 1L) "'X'" else sprintf("'X' (data set %d)", k))
  .as_built_stack(out, n, recipe)
}

# Attaches the sample sizes (one per matrix, possibly effective sizes) and
# the recipe to a stack.
.as_built_stack <- function(S, n, recipe) {
  attr(S, "n") <- as.double(unname(n))
  attr(S, "recipe") <- recipe
  S
}

# The stack of the data X built by `recipe` from the rows `rows` (all rows
# when NULL). For a list of data sets, X is the list and `rows` a list of
# row indices per data set.
.rebuild_stack <- function(X, recipe, rows = NULL) {
  switch(recipe$type,
    local = {
      time <- if (is.null(recipe$time)) seq_len(nrow(X)) else recipe$time
      if (!is.null(rows)) {
        X <- X[rows, , drop = FALSE]
        time <- time[rows]
      }
      local_covariance(X, at = recipe$at, bandwidth = recipe$bandwidth,
                       time = time, center = recipe$center)
    },
    groups = {
      sets <- .split_rows(X, recipe$group)
      if (!is.null(rows)) sets <- Map(function(x, i) x[i, , drop = FALSE], sets, rows)
      .stack_from_sets(sets, recipe)
    },
    list = {
      sets <- X
      if (!is.null(rows)) sets <- Map(function(x, i) x[i, , drop = FALSE], sets, rows)
      .stack_from_sets(sets, recipe)
    })
}
