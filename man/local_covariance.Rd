\name{local_covariance}
\alias{local_covariance}
\title{Kernel-Smoothed Covariance Matrices of a Multivariate Series}
\description{
  Computes K weighted covariance matrices of the rows of a data matrix,
  one at each of K points in time, with Gaussian kernel weights. This is
  the usual way to build the stack of covariance matrices for a graph
  that changes over time.
}
\usage{
local_covariance(X, at, bandwidth, time = NULL, center = TRUE)
}
\arguments{
  \item{X}{a numeric matrix (or data frame of numeric columns) with one
    observation per row and one variable per column, at least two rows.}
  \item{at}{the K points at which to estimate: numbers, or \code{Date} or
    \code{POSIXct} times of the same kind as \code{time}. They name the
    matrices of the stack (\code{format(at)} for times), and the plots
    label the stack by them.}
  \item{bandwidth}{the standard deviation of the Gaussian kernel, in the
    units of \code{time}: one positive number, or one per point of
    \code{at}; for \code{Date} times in days and for \code{POSIXct} times
    in seconds, or a \code{difftime}. At every point at least two observations must keep a
    weight that does not underflow to zero, so a bandwidth far below the
    spacing of the times (or a point very far from them) is an error.}
  \item{time}{the observation times, one per row of \code{X}: numbers,
    \code{Date} or \code{POSIXct}. The default
    \code{NULL} means \code{1, 2, ..., nrow(X)}: the rows are taken to be
    equally spaced in time order.}
  \item{center}{if \code{TRUE} (the default) each matrix is centred at the
    kernel-weighted mean at its point; if \code{FALSE} the data are taken
    as already centred.}
}
\details{
  At point \eqn{t} the weights are
  \eqn{w_i \propto \exp(-(time_i - t)^2 / (2 h^2))}{w_i ~ exp(-(time_i - t)^2 / (2 h^2))},
  normalised to sum to one, and the matrix is
  \deqn{S(t) = \sum_i w_i (x_i - \mu(t)) (x_i - \mu(t))^T,
        \quad \mu(t) = \sum_i w_i x_i}{S(t) = sum_i w_i (x_i - mu(t)) (x_i - mu(t))', mu(t) = sum_i w_i x_i}
  (with \eqn{\mu(t) = 0}{mu(t) = 0} when \code{center = FALSE}). The
  weights are computed relative to the nearest observation, so a point far
  from the data still gets well-defined weights. The matrices are exactly
  symmetric. As in \code{\link{sample_covariance}}, they are exact at any
  scale of the data, and a variance outside the range of normal doubles
  is an error that gives its size.
}
\value{
  A \code{p x p x K} array; the first two dimnames are the column names of
  \code{X}, the third the names of \code{at} (or its values). Attribute
  \code{"n"} holds the effective sample size of each matrix,
  \eqn{(\sum_i w_i)^2 / \sum_i w_i^2}{(sum w)^2 / sum w^2}, which
  \code{\link{tolvex_select}} uses as its sample size; attribute
  \code{"recipe"} holds \code{at}, \code{bandwidth}, \code{time} and
  \code{center}, so that the stack can be rebuilt from subsamples of the
  rows. Both are dropped by subsetting, and arithmetic on the stack keeps
  them even when they no longer describe it.
}
\references{
  Zhou, S., Lafferty, J. and Wasserman, L. (2010). Time varying
  undirected graphs. \emph{Machine Learning} \bold{80}, 295--319.
}
\seealso{\code{\link{sample_covariance}} for separate data sets,
  \code{\link{tolvex_fit}}, \code{\link{tolvex_path}}}
\examples{
set.seed(2)
X <- matrix(rnorm(200 * 4), 200, 4,
            dimnames = list(NULL, c("a", "b", "c", "d")))
S <- local_covariance(X, at = c(50, 100, 150), bandwidth = 25)
dim(S)
S[, , "100"]
attr(S, "n")          # effective sample sizes

## irregular observation times
tm <- sort(runif(200, 0, 10))
S2 <- local_covariance(X, at = c(2, 5, 8), bandwidth = 1, time = tm)
}
\keyword{multivariate}
\keyword{ts}
