\name{edges}
\alias{edges}
\alias{edges.tolvex_fit}
\alias{edges.tolvex_path}
\alias{as_igraph}
\alias{as_igraph.tolvex_fit}
\alias{as_igraph.tolvex_path}
\title{The Edges of a Fit, as a Table or a Graph}
\description{
  \code{edges} lists the edges of the shared graph with the value of every
  returned matrix at each edge; \code{as_igraph} returns the graph as an
  \pkg{igraph} object.
}
\usage{
edges(x, ...)
\method{edges}{tolvex_fit}(x, partial = FALSE, ...)
\method{edges}{tolvex_path}(x, index, partial = FALSE, ...)
as_igraph(x, ...)
\method{as_igraph}{tolvex_fit}(x, ...)
\method{as_igraph}{tolvex_path}(x, index, ...)
}
\arguments{
  \item{x}{a \code{"tolvex_fit"} or \code{"tolvex_path"} object.}
  \item{index}{for a path: the penalty, by its position (largest penalty
    first).}
  \item{partial}{\code{TRUE} for partial correlations instead of the
    estimates: \eqn{-\Theta_{ij}/\sqrt{\Theta_{ii}\Theta_{jj}}} under
    \code{"ggl"}, the estimate itself under \code{"space"}, and the signed
    geometric mean of the two regression coefficients under
    \code{"pseudo"} (0 where their signs differ).}
  \item{...}{not used.}
}
\value{
  \code{edges}: a data frame with one row per edge \eqn{i < j}: the
  1-based indices \code{i}, \code{j}, the variable names \code{name_i},
  \code{name_j} (the indices when \code{S} has no dimnames), and one column
  per returned matrix. \code{as_igraph}: an undirected igraph graph on all
  \code{p} variables, with edge attribute \code{weight}, the mean absolute
  value over the returned matrices.
}
\seealso{\code{\link{tolvex_fit}}, \code{\link{tolvex_path}}}
\examples{
set.seed(1)
X <- matrix(rnorm(300 * 6), 300, 6)
X[, 2] <- X[, 1] + X[, 2]
S <- local_covariance(X, at = c(75, 225), bandwidth = 60)
fit <- tolvex_fit(S, lambda = 0.2)
edges(fit)
edges(fit, partial = TRUE)
if (requireNamespace("igraph", quietly = TRUE)) as_igraph(fit)
}
