# Group norms sqrt(sum_k (w_k S_k(i, j))^2) of all positions, as a p x p
# matrix (w_k = 1 without weights).
.group_norms <- function(S, p, K, weights = NULL) {
  # Matrix by matrix, so that no temporary of the stack's size is made.
  dim(S) <- c(p * p, K)
  G <- numeric(p * p)
  for (k in seq_len(K)) {
    x <- if (is.null(weights)) S[, k] else S[, k] * weights[k]
    G <- G + x * x
  }
  # Squares overflow beyond about 1e154 and lose digits or vanish below
  # about 1e-154. Such pairs (rare: most stacks are within 1e+-100, and the
  # fits hand extreme ones over rescaled) take their norm relative to
  # their largest entry instead, which neither over- nor underflows. A zero
  # sum is most often a pair of exact zeros; it can hide squares that all
  # vanished, which matters only among variables whose variances are that
  # small too, so only then are its entries looked at.
  tiny <- any(S[seq.int(1L, p * p, by = p + 1L), ] < 1e-100)
  odd <- which(!(G <= .Machine$double.xmax) |
                 (G < 1e-290 & (if (tiny) TRUE else G > 0)))
  if (tiny && length(odd)) {
    # (matrix by matrix again: exact zeros may be most of a sparse stack)
    keep <- G[odd] > 0 | !(G[odd] <= .Machine$double.xmax)
    for (k in seq_len(K)) keep <- keep | S[odd, k] != 0
    odd <- odd[keep]
  }
  G <- sqrt(G)
  if (length(odd)) {
    x <- S[odd, , drop = FALSE]
    if (!is.null(weights)) x <- x * rep(weights, each = length(odd))
    a <- abs(x)
    top <- a[cbind(seq_along(odd), max.col(a, ties.method = "first"))]
    G[odd] <- top * sqrt(rowSums((x / top)^2))
  }
  matrix(G, p, p)
}

# Connected components of the graph on 1..p with the edges (i[e], j[e]).
# Hooking of roots onto smaller roots plus pointer jumping: every round is
# vectorised over the edge list and the number of rounds grows with the
# logarithm of the component diameter, not with p.
.components <- function(i, j, p) {
  lab <- seq_len(p)
  repeat {
    li <- lab[i]
    lj <- lab[j]
    d <- li != lj
    if (!any(d)) break
    hi <- pmax.int(li[d], lj[d])
    lo <- pmin.int(li[d], lj[d])
    # With repeated targets the last assignment wins: order so that it is
    # the smallest root.
    o <- order(lo, decreasing = TRUE)
    lab[hi[o]] <- lo[o]
    repeat {
      nxt <- lab[lab]
      if (identical(nxt, lab)) break
      lab <- nxt
    }
  }
  # Labels are the smallest member of each component, so the blocks come
  # out ordered by their smallest member, members in increasing order.
  unname(split(seq_len(p), lab))
}

.screen <- function(G, lambda, p) {
  e <- which(G > lambda, arr.ind = TRUE)
  e <- e[e[, 1L] > e[, 2L], , drop = FALSE]
  .components(e[, 1L], e[, 2L], p)
}

# The norms the screening thresholds. A pair is screened out where zero meets
# the optimality conditions of the all-zero fit: the group norm of the
# covariances under "ggl" and "pseudo", and of the correlations under
# "space", whose first fit sees the stack in correlation units.
.screen_norms <- function(S, p, K, method, weights = NULL) {
  if (method == "space") {
    m <- matrix(S, p * p, K)
    s <- m[seq.int(1L, p * p, by = p + 1L), , drop = FALSE]
    if (all(s >= 1e-150 & s <= 1e150)) {
      S <- m / sqrt(s[rep(seq_len(p), p), , drop = FALSE] *
                      s[rep(seq_len(p), each = p), , drop = FALSE])
    } else {
      # products of such variances leave the double range; the products of
      # their roots do not
      r <- sqrt(s)
      S <- m / (r[rep(seq_len(p), p), , drop = FALSE] *
                  r[rep(seq_len(p), each = p), , drop = FALSE])
    }
  }
  .group_norms(S, p, K, weights)
}

#' Screening Partition of the Variables
#'
#' @description
#' Partitions the variables into the connected components of the graph
#'   that has an edge between \eqn{i} and \eqn{j} whenever
#'   \eqn{\sqrt{\sum_k S_k(i,j)^2} > \lambda}{sqrt(sum_k S_k(i,j)^2) > lambda},
#'   or under \code{method = "space"} whenever the same group norm of the
#'   correlations \eqn{S_k(i,j) / \sqrt{S_k(i,i) S_k(j,j)}}{S_k(i,j) / sqrt(S_k(i,i) S_k(j,j))}
#'   exceeds \eqn{\lambda}.
#'
#' @name screen_blocks
#' @usage
#' screen_blocks(S, lambda, method = c("ggl", "pseudo", "space"),
#'               standardize = TRUE)
#' @param S the stack of covariance matrices: a \code{p x p x K} numeric
#'     array, a list of K \code{p x p} matrices, or one matrix (K = 1).
#' @param lambda one non-negative penalty.
#' @param method the method the partition is for, as in
#'     \code{\link{tolvex_fit}}: \code{"ggl"} and \code{"pseudo"} screen the
#'     covariances, \code{"space"}, whose penalty is in correlation units,
#'     the correlations.
#' @param standardize as for \code{\link{tolvex_fit}}: by default the
#'     partition of the standardised stack, which the fits at the same
#'     \code{lambda} start from; \code{FALSE} for \code{S} as it is.
#' @details
#' For the group graphical lasso (\code{method = "ggl"}) the screening is
#'   exact: at penalty \code{lambda} the fitted matrices are zero between any
#'   two blocks, so each block can be fitted on its own and the result is the
#'   same as fitting all variables at once. A one-variable block has the
#'   closed-form fit \eqn{1 / S_k(i,i)}.
#'
#'   \code{\link{tolvex_fit}} and \code{\link{tolvex_path}} start from
#'   this partition by default for all three methods. For \code{"pseudo"}
#'   and \code{"space"} it is a screening rule, not a proven decoupling: a
#'   pair between two blocks can still belong in the graph. So their default
#'   fits are checked against the optimality conditions at every pair
#'   between blocks, and the blocks joined by a violated pair are merged and
#'   refitted until none is violated; the default fits are therefore exact
#'   for all three methods, and their \code{blocks} can be coarser than this
#'   partition. See \sQuote{Exact fits} in \code{\link{tolvex_fit}}.
#'   For each method a pair is screened out exactly where zero meets the
#'   optimality conditions of the fit with no edge (the covariances under
#'   \code{"ggl"} and \code{"pseudo"}, the correlations under
#'   \code{"space"}), so a penalty above the largest of the thresholded
#'   norms gives the empty graph.
#'
#' @return
#' A list of integer vectors of variable indices (1-based), one per block,
#'   each in increasing order, the blocks ordered by their smallest member.
#'   The list is a partition of \code{1:p}.
#'
#' @references
#' Danaher, P., Wang, P. and Witten, D. M. (2014). The joint graphical
#'   lasso for inverse covariance estimation across multiple classes.
#'   \emph{Journal of the Royal Statistical Society, Series B} \bold{76},
#'   373--397.
#'
#'   Mazumder, R. and Hastie, T. (2012). Exact covariance thresholding into
#'   connected components for large-scale graphical lasso. \emph{Journal of
#'   Machine Learning Research} \bold{13}, 781--794.
#'
#'   Witten, D. M., Friedman, J. H. and Simon, N. (2011). New insights and
#'   faster computations for the graphical lasso. \emph{Journal of
#'   Computational and Graphical Statistics} \bold{20}, 892--900.
#'
#' @seealso
#' \code{\link{tolvex_fit}}
#'
#' @examples
#' S <- diag(4)
#' S[1, 2] <- S[2, 1] <- 0.5
#' S[3, 4] <- S[4, 3] <- 0.2
#' screen_blocks(S, 0.1)   # {1, 2} and {3, 4}
#' screen_blocks(S, 0.3)   # {1, 2}, {3}, {4}
#' @keywords multivariate
screen_blocks <- function(S, lambda, method = c("ggl", "pseudo", "space"),
                          standardize = TRUE) {
  st <- .as_stack(S)
  lambda <- .check_lambda(lambda, single = TRUE)
  method <- .check_method(method)
  # the partition the fits start from, on the stack they see: standardised,
  # and as the core is handed it (an extreme S rescaled, whose squares
  # cannot overflow)
  st <- .standardise(st, .check_standardize(standardize))$st
  cs <- .core_S(st, method)
  c0 <- if (method == "space") 1 else cs$scale
  .screen(.screen_norms(cs$S, st$p, st$K, method), lambda / c0, st$p)
}
