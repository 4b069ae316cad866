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
  the fit of one penalty of a \code{\link{tolvex_path}}, from
  \code{\link{path_fit}}).
}
\usage{
\method{print}{tolvex_fit}(x, ...)
\method{summary}{tolvex_fit}(object, ...)
\method{print}{summary.tolvex_fit}(x, ...)
\method{plot}{tolvex_fit}(x, type = c("auto", "adjacency", "network", "time"),
     k = NULL, drop_isolated = FALSE, max_edges = 40L, layout = NULL,
     main = NULL, ...)
\method{as.array}{tolvex_fit}(x, ...)
\method{coef}{tolvex_fit}(object, sparse = FALSE, ...)
}
\arguments{
  \item{x, object}{a \code{"tolvex_fit"} object (for
    \code{print.summary.tolvex_fit}, its summary).}
  \item{type}{\code{"adjacency"} draws the adjacency matrix of the shared
    graph as an image (row 1 at the top); \code{"network"} draws the shared
    graph, or with \code{k} the network of one matrix, with \pkg{igraph},
    which must be installed; \code{"time"} draws each edge over the
    returned matrices (see \sQuote{Details}); \code{"auto"} (the default)
    chooses \code{"network"} when \pkg{igraph} is available and
    \code{"adjacency"} otherwise.}
  \item{k}{for \code{type = "network"}: \code{NULL} (the default) for the
    shared graph, or one matrix of the stack, by its number in
    \code{1..K} or its name, which must be among the returned ones.}
  \item{drop_isolated}{for \code{type = "network"}: if \code{TRUE}, leave
    out the variables without an edge in the shared graph.}
  \item{max_edges}{for \code{type = "time"}: the largest number of edges
    shown; when the graph has more, the strongest ones (by their largest
    magnitude over the matrices) are shown.}
  \item{layout}{for \code{type = "network"}: \code{NULL}, or a
    \code{p x 2} matrix of node positions.}
  \item{main}{the plot title; by default the method, penalty and number of
    edges.}
  \item{sparse}{for \code{coef}: \code{TRUE} for a list of sparse
    \pkg{Matrix} objects instead of the dense array.}
  \item{\dots}{passed to \code{\link[graphics]{image}} or to igraph's plot
    method; ignored by the other methods.}
}
\details{
  The strength of an edge in a matrix is its partial correlation, as
  \code{\link{partial_correlation}} gives it for every method. Titles name
  the method in words, and name a matrix of a stack from
  \code{\link{local_covariance}} by its time (\code{t = 2008-03-31}, or the
  value of \code{at}).

  \code{type = "time"} draws a heat map with one row per edge of the shared
  graph and one column per returned matrix (in the order of the stack,
  e.g. the time points of \code{\link{local_covariance}}), coloured by
  strength (blue negative, red positive, with a colour key). When a few
  values stand far out (beyond 1.5 times the 95\% quantile of the nonzero
  magnitudes) the colours end at that quantile, values beyond it take the
  end colours, and the subtitle says so. The edges
  are ordered by the matrix at which each is strongest, so edges that
  fade out sit at the top and edges that appear at the bottom.

  \code{type = "network"} with \code{k} draws the edges of matrix
  \code{k} with widths proportional to their strength, from 0, on one
  scale for all matrices (an edge whose partial correlation fades towards
  0 fades out), red for positive and blue for negative ones. The layout
  is computed from the shared graph (with a fixed seed; the session's
  random numbers are not disturbed), so the networks of two matrices
  put every variable at the same place and can be compared side by side.
}
\value{
  \code{print} and \code{plot} return \code{x} invisibly.
  \code{summary} returns an object of class \code{"summary.tolvex_fit"}:
  a list with the method, penalty, \code{rho}, sizes, the number of edges,
  the degree distribution, the number of isolated variables, a table of
  block sizes, a data frame with the largest off-diagonal magnitude and
  the mean diagonal of the precision matrix of each returned matrix (see
  \code{\link{precision}}), the solver's block table
  (the largest blocks, their iterations, status and final \code{rho}),
  the \code{screening} record of the fit (its print says how many pairs
  were merged, and adds a note when given blocks violate the optimality
  conditions), the rescaling of an extreme stack and the \code{problems}
  of a fit that cannot be a solution (see \code{\link{tolvex_fit}}),
  which \code{print} shows as well (those of \code{precision_problems}
  apart, under their own heading: the estimate may be a solution although
  no precision matrix follows from it).
  \code{as.array} and \code{coef} return the fitted
  \code{p x p x length(select)} array, on the scale of \code{S};
  \code{coef(fit, sparse = TRUE)} returns it as a list of sparse
  matrices named by the matrices of the stack, of class
  \code{"dsCMatrix"} (symmetric) under \code{"ggl"} and \code{"space"}
  and \code{"dgCMatrix"} under \code{"pseudo"}.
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
plot(fit, type = "time")                  # each edge at the two points
if (requireNamespace("igraph", quietly = TRUE))
  plot(fit, type = "network", k = 2, drop_isolated = TRUE)
round(coef(fit)[, , 1], 3)
}
\keyword{methods}
