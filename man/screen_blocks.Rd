\name{screen_blocks}
\alias{screen_blocks}
\title{Screening Partition of the Variables}
\description{
  Partitions the variables into the connected components of the graph
  that has an edge between \eqn{i} and \eqn{j} whenever
  \eqn{\sqrt{\sum_k S_k(i,j)^2} > \lambda}{sqrt(sum_k S_k(i,j)^2) > lambda},
  or under \code{method = "space"} whenever the same group norm of the
  correlations \eqn{S_k(i,j) / \sqrt{S_k(i,i) S_k(j,j)}}{S_k(i,j) / sqrt(S_k(i,i) S_k(j,j))}
  exceeds \eqn{\lambda}.
}
\usage{
screen_blocks(S, lambda, method = c("ggl", "pseudo", "space"),
              standardize = TRUE)
}
\arguments{
  \item{S}{the stack of covariance matrices: a \code{p x p x K} numeric
    array, a list of K \code{p x p} matrices, or one matrix (K = 1).}
  \item{lambda}{one non-negative penalty.}
  \item{method}{the method the partition is for, as in
    \code{\link{tolvex_fit}}: \code{"ggl"} and \code{"pseudo"} screen the
    covariances, \code{"space"}, whose penalty is in correlation units,
    the correlations.}
  \item{standardize}{as for \code{\link{tolvex_fit}}: by default the
    partition of the standardised stack, which the fits at the same
    \code{lambda} start from; \code{FALSE} for \code{S} as it is.}
}
\details{
  For the group graphical lasso (\code{method = "ggl"}) the screening is
  exact: at penalty \code{lambda} the fitted matrices are zero between any
  two blocks, so each block can be fitted on its own and the result is the
  same as fitting all variables at once. A one-variable block has the
  closed-form fit \eqn{1 / S_k(i,i)}.

  \code{\link{tolvex_fit}} and \code{\link{tolvex_path}} start from
  this partition by default for all three methods. For \code{"pseudo"}
  and \code{"space"} it is a screening rule, not a proven decoupling: a
  pair between two blocks can still belong in the graph. So their default
  fits are checked against the optimality conditions at every pair
  between blocks, and the blocks joined by a violated pair are merged and
  refitted until none is violated; the default fits are therefore exact
  for all three methods, and their \code{blocks} can be coarser than this
  partition. See \sQuote{Exact fits} in \code{\link{tolvex_fit}}.
  For each method a pair is screened out exactly where zero meets the
  optimality conditions of the fit with no edge (the covariances under
  \code{"ggl"} and \code{"pseudo"}, the correlations under
  \code{"space"}), so a penalty above the largest of the thresholded
  norms gives the empty graph.
}
\value{
  A list of integer vectors of variable indices (1-based), one per block,
  each in increasing order, the blocks ordered by their smallest member.
  The list is a partition of \code{1:p}.
}
\references{
  Danaher, P., Wang, P. and Witten, D. M. (2014). The joint graphical
  lasso for inverse covariance estimation across multiple classes.
  \emph{Journal of the Royal Statistical Society, Series B} \bold{76},
  373--397.

  Mazumder, R. and Hastie, T. (2012). Exact covariance thresholding into
  connected components for large-scale graphical lasso. \emph{Journal of
  Machine Learning Research} \bold{13}, 781--794.

  Witten, D. M., Friedman, J. H. and Simon, N. (2011). New insights and
  faster computations for the graphical lasso. \emph{Journal of
  Computational and Graphical Statistics} \bold{20}, 892--900.
}
\seealso{\code{\link{tolvex_fit}}}
\examples{
S <- diag(4)
S[1, 2] <- S[2, 1] <- 0.5
S[3, 4] <- S[4, 3] <- 0.2
screen_blocks(S, 0.1)   # {1, 2} and {3, 4}
screen_blocks(S, 0.3)   # {1, 2}, {3}, {4}
}
\keyword{multivariate}
