\name{tolvex_path}
\alias{tolvex_path}
\title{Warm-Started Fits Along a Path of Penalties}
\description{
  Fits a stack of covariance matrices at several penalty values, from the
  largest to the smallest, each fit starting from the one before it, and
  optionally stops once the graph becomes too dense.
}
\usage{
tolvex_path(S, lambda, method = c("ggl", "pseudo", "space"),
            blocks = NULL, rho = NULL, edge_fraction = Inf,
            eps_abs = 1e-5, eps_rel = 1e-3, max_step = 500L,
            select = NULL)
}
\arguments{
  \item{S}{the stack, as for \code{\link{tolvex_fit}}.}
  \item{lambda}{a non-empty vector of non-negative penalties, in any
    order: the path is always walked from the largest to the smallest.}
  \item{method}{\code{"ggl"}, \code{"pseudo"} or \code{"space"}, as for
    \code{\link{tolvex_fit}}.}
  \item{blocks}{\code{NULL} (the default) for the screening partition
    \code{\link{screen_blocks}(S, lambda[l], method)} of each penalty; one
    partition (block labels or a list of index vectors) used for every
    penalty; or a list of \code{length(lambda)} partitions, each a list of
    index vectors, in the order of \code{lambda}.}
  \item{rho}{the ADMM parameter: \code{NULL} (the default) for the
    default of \code{\link{tolvex_fit}} (\eqn{s^2}, \eqn{s} being the
    mean of the diagonals of all K matrices, under \code{"ggl"} and
    \code{"pseudo"}; the root mean square eigenvalue of the correlation
    matrices under \code{"space"}) for every penalty; one positive number
    for every penalty; or one per penalty, in the order of
    \code{lambda}. See \code{\link{tolvex_fit}} for why.}
  \item{edge_fraction}{the early stop: once a fit has more than
    \code{edge_fraction * p} edges, the smaller penalties are not fitted.
    A non-negative number; \code{Inf} (the default) never stops.}
  \item{eps_abs, eps_rel, max_step}{solver settings, the same for every
    penalty, as for \code{\link{tolvex_fit}}.}
  \item{select}{the matrices to return, as for \code{\link{tolvex_fit}};
    the first one is also the one whose edges are counted for the early
    stop.}
}
\details{
  The fit at each penalty starts from the fitted matrices and dual
  variables of the previous (larger) penalty, which usually saves most of
  the iterations. Screening partitions only merge as the penalty falls,
  so every block of a later fit contains whole blocks of the earlier
  ones. If a user-given partition does not have that property, the pairs
  between two blocks of a penalty's partition are set to zero in its fit.

  Edges are counted as the nonzeros strictly below the diagonal of the
  first returned matrix. The fit whose count first exceeds
  \code{edge_fraction * p} is still returned; every smaller penalty is
  reported as stopped, with no fit.

  The returned matrices take \eqn{p^2} \code{* length(select) *
  length(lambda)} doubles; use \code{select} to keep fewer of the K
  matrices on long paths.
}
\value{
  An object of class \code{"tolvex_path"}, a list with
  \item{lambda}{the penalties in decreasing order (the order of every
    per-penalty component below).}
  \item{rho}{the ADMM parameter used at each penalty; \code{rho_default}
    tells whether it was the default.}
  \item{fitted}{logical: \code{FALSE} for penalties cut off by the early
    stop.}
  \item{edges}{the edge count of each fit, \code{NA} where cut.}
  \item{fits}{a list with one \code{"tolvex_fit"} object per penalty
    (\code{NULL} where cut), each with its \code{diagonal}; see
    \code{\link{tolvex_fit}} and \code{\link{precision}}.}
  \item{input_order}{the position of each penalty in the \code{lambda}
    argument.}
  \item{method, edge_fraction, select, p, K, eps_abs, eps_rel,
    max_step}{as used.}
  \item{capped}{the number of solver runs that reached \code{max_step}
    over the whole path.}
  \item{dimnames, call}{the dimnames of the returned matrices and the
    call.}
  See \code{\link{print.tolvex_path}} for the methods.
}
\seealso{\code{\link{tolvex_fit}}, \code{\link{local_covariance}},
  \code{\link{print.tolvex_path}}}
\examples{
set.seed(4)
p <- 8
X <- matrix(rnorm(300 * p), 300, p)
X[, 2] <- X[, 1] + X[, 2]
X[, 4] <- X[, 3] - X[, 4]
S <- local_covariance(X, at = c(75, 150, 225), bandwidth = 40)

path <- tolvex_path(S, lambda = c(0.02, 0.05, 0.1, 0.2, 0.4))
path
summary(path)

## stop once the graph has more than p / 2 edges
short <- tolvex_path(S, lambda = c(0.02, 0.05, 0.1, 0.2, 0.4),
                     edge_fraction = 0.5)
short$fitted
}
\keyword{multivariate}
\keyword{models}
