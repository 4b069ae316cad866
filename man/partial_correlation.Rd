\name{partial_correlation}
\alias{partial_correlation}
\alias{partial_correlation.tolvex_fit}
\alias{partial_correlation.tolvex_path}
\alias{partial_correlation.tolvex_selection}
\title{Partial Correlations of a Fit}
\description{
  The partial correlations of every returned matrix, for fits of any
  method: the one scale on which \code{\link{edges}(partial = TRUE)}, the
  plots and \code{\link{as_igraph}} show a fit.
}
\usage{
partial_correlation(x, ...)
\method{partial_correlation}{tolvex_fit}(x, ...)
\method{partial_correlation}{tolvex_path}(x, index = NULL, lambda = NULL, ...)
\method{partial_correlation}{tolvex_selection}(x, ...)
}
\arguments{
  \item{x}{a \code{"tolvex_fit"}, a \code{"tolvex_path"} (with one
    penalty) or a \code{"tolvex_selection"} (its chosen fit).}
  \item{index, lambda}{for a path: the penalty, by its position (largest
    first) or by its value.}
  \item{\dots}{ignored.}
}
\details{
  With \eqn{\Omega_k} the precision matrices of \code{\link{precision}},
  the partial correlation of a pair is
  \eqn{-\Omega_k(i,j) / \sqrt{\Omega_k(i,i) \Omega_k(j,j)}}{-Omega_k(i,j) / sqrt(Omega_k(i,i) Omega_k(j,j))}.
  Under \code{"ggl"} the precision matrices are the estimate; under
  \code{"space"} this gives back the fitted partial correlations; under
  \code{"pseudo"} the precision matrix averages the two regressions of a
  pair, so the rule is
  \deqn{\frac12 \left\{ B_k(i,j) \frac{\sigma_k(i)}{\sigma_k(j)} +
        B_k(j,i) \frac{\sigma_k(j)}{\sigma_k(i)} \right\}}{(B_k(i,j) sigma_k(i) / sigma_k(j) + B_k(j,i) sigma_k(j) / sigma_k(i)) / 2}
  with the residual standard deviations \eqn{\sigma_k}{sigma_k}: symmetric,
  zero exactly where both coefficients are, and equal to the partial
  correlation when the regressions are exact. Values outside
  \eqn{[-1, 1]} are possible under the regression methods, whose precision
  matrices need not be positive definite. Partial correlations do not
  depend on the units of the variables.
}
\value{
  A \code{p x p x length(select)} array with the dimnames of the estimate,
  1 on the diagonal.
}
\seealso{\code{\link{precision}}, \code{\link{edges}}}
\examples{
set.seed(2)
X <- matrix(rnorm(400 * 5), 400, 5)
X[, 2] <- X[, 1] + 0.5 * X[, 2]
S <- local_covariance(X, at = c(100, 300), bandwidth = 60)
for (m in c("ggl", "pseudo", "space"))
  print(round(partial_correlation(tolvex_fit(S, 0.1, method = m))[1:3, 1:3, 1], 3))
}
\keyword{multivariate}
