\name{precision}
\alias{precision}
\alias{precision.tolvex_fit}
\alias{precision.tolvex_path}
\title{Precision Matrices of a Fit}
\description{
  Turns the fit of any method into K symmetric precision matrices, from
  the fitted matrices and the diagonal terms the fit keeps.
}
\usage{
precision(fit, ...)
\method{precision}{tolvex_fit}(fit, ...)
\method{precision}{tolvex_path}(fit, index = NULL, ...)
}
\arguments{
  \item{fit}{a \code{"tolvex_fit"} or \code{"tolvex_path"} object.}
  \item{index}{for a path: the 1-based position of a penalty (penalties
    largest first, as in \code{fit$lambda}), or \code{NULL} for all of
    them.}
  \item{\dots}{ignored.}
}
\details{
  With \eqn{j} a variable and \eqn{k} a returned matrix, and
  \code{fit$diagonal} as described in \code{\link{tolvex_fit}}:
  \describe{
    \item{\code{"ggl"}}{the estimate itself.}
    \item{\code{"space"}}{\eqn{\Omega_k(j,j) = d_k(j)} and
      \eqn{\Omega_k(i,j) = -\rho_k(i,j) \sqrt{d_k(i) d_k(j)}}{Omega_k(i,j) = -rho_k(i,j) sqrt(d_k(i) d_k(j))},
      from the partial correlations \eqn{\rho_k} and the diagonal terms
      \eqn{d_k}.}
    \item{\code{"pseudo"}}{\eqn{\Omega_k(j,j) = 1/\sigma^2_k(j)}{Omega_k(j,j) = 1 / sigma2_k(j)}
      and, off the diagonal, the mean of the two regressions of a pair,
      \eqn{\Omega_k(i,j) = -\{B_k(i,j)/\sigma^2_k(j) + B_k(j,i)/\sigma^2_k(i)\}/2}{Omega_k(i,j) = -(B_k(i,j) / sigma2_k(j) + B_k(j,i) / sigma2_k(i)) / 2},
      from the coefficients \eqn{B_k} (column \eqn{j}: the regression of
      variable \eqn{j}) and the residual variances \eqn{\sigma^2_k}{sigma2_k}.}
  }
  The graph of the precision matrices is the graph of the fit. Under
  \code{"ggl"} they are positive definite; under the regression methods
  they are symmetric but need not be. Without a penalty, \code{"ggl"} and
  \code{"pseudo"} give the inverse covariance matrices, and
  \code{"space"} comes close to them.
}
\value{
  For a fit, or a path with a single \code{index}: a
  \code{p x p x length(select)} array with the dimnames of the estimate.
  For a path with \code{index = NULL}: a
  \code{p x p x length(select) x length(lambda)} array, \code{NA} for the
  penalties cut off by the early stop.
}
\seealso{\code{\link{tolvex_fit}}, \code{\link{tolvex_path}}}
\examples{
set.seed(2)
p <- 6
X <- matrix(rnorm(400 * p), 400, p)
X[, 2] <- X[, 1] + 0.5 * X[, 2]
S <- local_covariance(X, at = c(100, 300), bandwidth = 60)

## no penalty: the regression fits give the inverse covariances
fp <- tolvex_fit(S, lambda = 0, method = "pseudo", blocks = list(1:p),
                 control = tolvex_control(eps_abs = 1e-10, eps_rel = 1e-10,
                                          max_step = 10000))
max(abs(precision(fp)[, , 1] - solve(S[, , 1])))

## the precision matrices of a SPACE fit and of a path
fs <- tolvex_fit(S, lambda = 0.1, method = "space")
round(precision(fs)[, , 1], 2)
path <- tolvex_path(S, lambda = c(0.05, 0.1, 0.2), method = "space")
dim(precision(path))
}
\keyword{multivariate}
