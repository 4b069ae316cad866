\name{logLik.tolvex_fit}
\alias{logLik.tolvex_fit}
\alias{nobs.tolvex_fit}
\alias{BIC.tolvex_fit}
\title{Log-Likelihood, AIC and BIC of a Fit}
\description{
  The Gaussian log-likelihood of a fit at the sample sizes its stack
  carries, the likelihood \code{\link{tolvex_select}} ranks a path by
  with eBIC; \code{AIC} works through it.
}
\usage{
\method{logLik}{tolvex_fit}(object, ...)
\method{nobs}{tolvex_fit}(object, ...)
\method{BIC}{tolvex_fit}(object, ...)
}
\arguments{
  \item{object}{a \code{"tolvex_fit"} object that returns all K matrices,
    fitted to a stack with sample sizes (from
    \code{\link{sample_covariance}} or \code{\link{local_covariance}});
    \code{\link{path_fit}} and the \code{fit} of a selection are such
    objects.}
  \item{\dots}{ignored.}
}
\details{
  The log-likelihood sums over the K matrices: under \code{"ggl"}
  \eqn{(n_k/2)(\log\det\Theta_k - tr(S_k\Theta_k) - p\log 2\pi)}{(n_k/2)(log det Theta_k - tr(S_k Theta_k) - p log(2 pi))},
  under \code{"pseudo"} and \code{"space"} the Gaussian likelihood of the
  \eqn{p} regressions with their variances profiled out,
  \eqn{-(n_k/2)\sum_j(\log(2\pi r_{kj}) + 1)}{-(n_k/2) sum_j (log(2 pi r_kj) + 1)},
  \eqn{r_{kj}}{r_kj} the residual mean square of regression \eqn{j}. It is
  computed on the scale of \code{S}, which for a standardised fit differs
  from the standardised one by a constant. The eBIC of
  \code{\link{tolvex_select}} uses the same likelihood without the
  \eqn{2\pi}{2 pi} terms.

  The degrees of freedom count the nonzero parameters as eBIC does: each
  of the K matrices has the \eqn{|E|} pairs of the shared graph and its
  \eqn{p} diagonal terms, \code{df} \eqn{= K(|E| + p)}. \code{nobs} is
  \eqn{\sum_k n_k}{sum_k n_k} (effective sizes for local covariances).
  \code{BIC} pays for each matrix's parameters at its own sample size,
  \eqn{-2\ell + (|E| + p)\sum_k \log n_k}{-2 l + (|E| + p) sum_k log n_k},
  which is the eBIC at \code{gamma = 0} up to a constant, and the usual
  BIC when all \eqn{n_k} are equal.
}
\value{
  \code{logLik}: an object of class \code{"logLik"} with attributes
  \code{df} and \code{nobs}. \code{nobs}, \code{BIC}: one number.
}
\seealso{\code{\link{tolvex_select}}, \code{\link{tolvex_fit}}}
\examples{
set.seed(4)
X <- matrix(rnorm(300 * 5), 300, 5)
X[, 2] <- X[, 1] + X[, 2]
S <- local_covariance(X, at = c(100, 200), bandwidth = 50)
fit <- tolvex_fit(S, 0.2)
logLik(fit)
c(AIC = AIC(fit), BIC = BIC(fit), nobs = nobs(fit))
}
\keyword{models}
