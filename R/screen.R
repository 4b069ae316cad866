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

.screen <- function(G, lambda, p) .screen_path(G, lambda, p)[[1L]]

# The partitions of a whole grid: the components of each penalty's graph,
# found natively by union-find (a which() per penalty in R leaves a garbage
# of index matrices of up to the size of G for every penalty). Blocks come
# out ordered by their smallest member, members in increasing order.
.screen_path <- function(G, lambda, p) {
  lab <- .Call(C_tolvex_screen_labels, G, as.double(lambda))
  lapply(seq_along(lambda), function(l) unname(split(seq_len(p), lab[, l])))
}

# The norms the screening thresholds. A pair is screened out where zero meets
# the optimality conditions of the all-zero fit: the group norm of the
# covariances under "ggl" and "pseudo", and of the correlations under
# "space", whose first fit sees the stack in correlation units.
.screen_norms <- function(S, p, K, method, weights = NULL) {
  # In one native pass: no temporary of a matrix's size per matrix, which a
  # stack of hundreds of variables would otherwise leave to the collector.
  # Pairs whose sum of squares over- or underflows take their norm relative
  # to their largest term.
  .Call(C_tolvex_screen_norms, if (is.double(S)) S else as.double(S),
        as.integer(p), as.integer(K),
        .method_code(method), if (is.null(weights)) NULL else as.double(weights))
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
