\name{print.tolvex_fit}
\alias{print.tolvex_fit}
\alias{summary.tolvex_fit}
\alias{print.summary.tolvex_fit}
\alias{plot.tolvex_fit}
\alias{as.array.tolvex_fit}
\alias{coef.tolvex_fit}
\title{Methods for Single-Penalty Fits}
\description{
  Print, summarise, plot and extract the fitted matrices of a
  \code{"tolvex_fit"} object returned by \code{\link{tolvex_fit}} (also
  the elements of \code{path$fits} of a \code{\link{tolvex_path}}).
}
\usage{
\method{print}{tolvex_fit}(x, ...)
\method{summary}{tolvex_fit}(object, ...)
\method{print}{summary.tolvex_fit}(x, ...)
\method{plot}{tolvex_fit}(x, type = c("auto", "adjacency", "network"),
     main = NULL, ...)
\method{as.array}{tolvex_fit}(x, ...)
\method{coef}{tolvex_fit}(object, ...)
}
\arguments{
  \item{x, object}{a \code{"tolvex_fit"} object (for
    \code{print.summary.tolvex_fit}, its summary).}
  \item{type}{\code{"adjacency"} draws the adjacency matrix of the shared
    graph as an image (row 1 at the top); \code{"network"} draws the graph
    with \pkg{igraph}, which must be installed; \code{"auto"} (the
    default) chooses \code{"network"} when \pkg{igraph} is available.}
  \item{main}{the plot title; by default the method, penalty and number of
    edges.}
  \item{\dots}{passed to \code{\link[graphics]{image}} or to igraph's plot
    method; ignored by the other methods.}
}
\value{
  \code{print} and \code{plot} return \code{x} invisibly.
  \code{summary} returns an object of class \code{"summary.tolvex_fit"}:
  a list with the method, penalty, \code{rho}, sizes, the number of edges,
  the degree distribution, the number of isolated variables, a table of
  block sizes and a data frame with the largest off-diagonal magnitude of
  each returned matrix and the mean diagonal of its precision matrix
  (see \code{\link{precision}}).
  \code{as.array} and \code{coef} return the fitted
  \code{p x p x length(select)} array.
}
\seealso{\code{\link{tolvex_fit}}}
\examples{
set.seed(5)
X <- matrix(rnorm(200 * 6), 200, 6)
X[, 2] <- X[, 1] + X[, 2]
S <- local_covariance(X, at = c(50, 150), bandwidth = 30)
fit <- tolvex_fit(S, lambda = 0.1)
print(fit)
summary(fit)
plot(fit, type = "adjacency")
round(coef(fit)[, , 1], 3)
}
\keyword{methods}
