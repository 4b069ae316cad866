\name{sample_covariance}
\alias{sample_covariance}
\title{A Stack of Sample Covariances from Separate Data Sets}
\description{
  Computes one covariance matrix per data set, from a list of data
  matrices or from one data matrix and a grouping of its rows, and
  attaches the sample sizes, for the fits, the eBIC and the refits of
  \code{\link{tolvex_select}}.
}
\usage{
sample_covariance(X, group = NULL, center = TRUE)
}
\arguments{
  \item{X}{a list of K numeric matrices (or data frames of numeric
    columns), one per data set, with observations in rows and the same
    variables in the same columns; or one such matrix, split by
    \code{group}.}
  \item{group}{\code{NULL}, or with a single matrix one group label per
    row (a factor, or a vector turned into one): one matrix per group, in
    the order of the factor levels. With \code{NULL} a single matrix is one
    data set (K = 1).}
  \item{center}{if \code{TRUE} (the default) each data set is centred at
    its own mean; if \code{FALSE} the data are taken as already centred.}
}
\details{
  Matrix k is the maximum-likelihood covariance of data set k,
  \eqn{\frac{1}{n_k} \sum_i (x_i - \bar x)(x_i - \bar x)^T}{(1/n_k) sum_i (x_i - xbar)(x_i - xbar)'},
  with the divisor \eqn{n_k} of the Gaussian likelihood (as in
  \pkg{JGL}); multiply by \eqn{n_k / (n_k - 1)} for the unbiased version.
  Every data set needs at least two rows; more variables than rows is
  allowed. When the data sets have column names they must agree.

  The covariances are exact at any scale of the data: columns whose
  entries lie beyond \eqn{10^{\pm 100}}{1e+-100} are divided by a power
  of two before their products are summed, and the result is scaled back.
  A variance that even so lies outside the range of normal doubles (data
  beyond about \eqn{10^{154}}{1e154}, or below about
  \eqn{10^{-154}}{1e-154}, in absolute value) is an error that gives its
  size; rescale such data first, e.g. with \code{\link{scale}}.
}
\value{
  A \code{p x p x K} array with the column names as its first two
  dimnames and the names of the list (or the group levels) as the third.
  Attribute \code{"n"} holds the K sample sizes; attribute
  \code{"recipe"} tells how the stack was built, so that
  \code{\link{tolvex_select}} can rebuild it from subsamples of the same
  data. Subsetting the array drops both.
}
\seealso{\code{\link{local_covariance}} for a series observed over time,
  \code{\link{tolvex_path}}, \code{\link{tolvex_select}}}
\examples{
set.seed(2)
a <- matrix(rnorm(80 * 4), 80, 4)
b <- matrix(rnorm(50 * 4), 50, 4)
S <- sample_covariance(list(control = a, treated = b))
attr(S, "n")

## the same stack from one matrix and a grouping of its rows
g <- rep(c("control", "treated"), c(80, 50))
S2 <- sample_covariance(rbind(a, b), group = g)
all.equal(S[, , ], S2[, , ])
}
\keyword{multivariate}
