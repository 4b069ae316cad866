\name{lambda_max}
\alias{lambda_max}
\title{The Smallest Penalty with an Empty Graph}
\description{
  Gives the penalty above which the fit of a stack has no edge, for each
  of the three methods: the top of the default grid of
  \code{\link{tolvex_path}}.
}
\usage{
lambda_max(S, method = c("ggl", "pseudo", "space"),
           weights = c("equal", "sample_size"), standardize = TRUE)
}
\arguments{
  \item{S}{the stack, as for \code{\link{tolvex_fit}}.}
  \item{method}{\code{"ggl"}, \code{"pseudo"} or \code{"space"}.}
  \item{weights}{the weight of each matrix, as for
    \code{\link{tolvex_fit}}.}
  \item{standardize}{as for \code{\link{tolvex_fit}}: \code{TRUE} (the
    default) gives the penalty on the scale of the standardised stack, the
    scale of the fits' \code{lambda}; \code{FALSE} the penalty for
    \code{S} as it is.}
}
\details{
  At a zero graph the gradient of each method's smooth part at a pair
  \{i, j\} is a multiple of the K weighted covariances of the pair, so the
  graph is empty exactly when the penalty reaches their group norm at
  every pair:
  \deqn{\lambda_{max} = \max_{i < j} \sqrt{\sum_k (w_k A_k(i,j))^2},}{lambda_max = max_{i < j} sqrt(sum_k (w_k A_k(i,j))^2),}
  with \eqn{A_k = S_k} for \code{"ggl"} and \code{"pseudo"} (whose
  penalty of \eqn{\sqrt 2 \lambda}{sqrt(2) lambda} on the two coefficients
  of a pair matches its gradient) and \eqn{A_k} the correlation matrix of
  \eqn{S_k} for \code{"space"}, whose regressions see the correlations at
  their starting diagonal. The \code{"space"} value does not change when a
  variable is rescaled.

  \eqn{S_k} is the standardised stack of \code{\link{tolvex_fit}} unless
  \code{standardize = FALSE}.
  The value is exact over the whole double range: it is computed on the
  stack as the fits see it (an extreme stack divided by a power of two,
  see \code{\link{tolvex_fit}}), and a pair whose squared entries would
  over- or underflow takes its norm relative to its largest entry. So
  \code{lambda_max(S * a)} is \code{a * lambda_max(S)} for \code{"ggl"}
  and \code{"pseudo"} for any representable \code{a}, and so is the
  default grid of \code{\link{tolvex_path}}.

  The \code{"space"} solver currently starts its diagonal terms from the
  variances rather than from their inverses; with \code{standardize =
  FALSE} on a stack whose variances are far from 1 its first fits can then
  have a few edges at this penalty.
}
\value{
  One non-negative number (0 when there is only one variable).
}
\references{
  Danaher, P., Wang, P. and Witten, D. M. (2014). The joint graphical
  lasso for inverse covariance estimation across multiple classes.
  \emph{Journal of the Royal Statistical Society, Series B} \bold{76},
  373--397.
}
\seealso{\code{\link{tolvex_path}}, \code{\link{screen_blocks}}}
\examples{
set.seed(1)
X <- matrix(rnorm(200 * 5), 200, 5)
X[, 2] <- X[, 1] + X[, 2]
S <- sample_covariance(X)
top <- lambda_max(S)
tolvex_fit(S, top)$edges           # 0
tolvex_fit(S, 0.99 * top)$edges    # 1
}
\keyword{multivariate}
