\name{edges}
\alias{edges}
\alias{edges.tolvex_fit}
\alias{edges.tolvex_path}
\alias{edges.tolvex_selection}
\alias{as_igraph}
\alias{as_igraph.tolvex_fit}
\alias{as_igraph.tolvex_path}
\alias{as_igraph.tolvex_selection}
\alias{path_fit}
\title{The Edges of a Fit, as a Table or a Graph}
\description{
  \code{edges} lists the edges of the shared graph with the value of every
  returned matrix at each edge; \code{as_igraph} returns the graph as an
  \pkg{igraph} object; \code{path_fit} returns the fit of one penalty of a
  path.
}
\usage{
edges(x, ...)
\method{edges}{tolvex_fit}(x, partial = FALSE, format = c("wide", "long"), ...)
\method{edges}{tolvex_path}(x, index = NULL, partial = FALSE,
      format = c("wide", "long"), lambda = NULL, ...)
\method{edges}{tolvex_selection}(x, partial = FALSE, format = c("wide", "long"), ...)
as_igraph(x, ...)
\method{as_igraph}{tolvex_fit}(x, ...)
\method{as_igraph}{tolvex_path}(x, index = NULL, lambda = NULL, ...)
\method{as_igraph}{tolvex_selection}(x, ...)
path_fit(path, index = NULL, lambda = NULL)
}
\arguments{
  \item{x}{a \code{"tolvex_fit"}, \code{"tolvex_path"} or
    \code{"tolvex_selection"} object (a selection stands for its chosen
    fit).}
  \item{path}{a \code{"tolvex_path"} object.}
  \item{index}{for a path: the penalty, by its position (largest penalty
    first).}
  \item{lambda}{for a path, instead of \code{index}: the penalty by its
    value, one of the path's penalties.}
  \item{partial}{\code{TRUE} for the partial correlations of
    \code{\link{partial_correlation}} instead of the estimates.}
  \item{format}{\code{"wide"} (the default) for one row per edge and one
    column per returned matrix; \code{"long"} for one row per edge and
    matrix, ready for \pkg{ggplot2} or \pkg{dplyr}.}
  \item{...}{not used.}
}
\value{
  \code{edges}, wide: a data frame with one row per edge \eqn{i < j}: the
  1-based indices \code{i}, \code{j}, the variable names \code{name_i},
  \code{name_j} (the indices when \code{S} has no dimnames), and one column
  per returned matrix, named by the stack's matrix names (\code{k1},
  \code{k2}, \ldots without them). Long: the columns \code{i}, \code{j},
  \code{name_i}, \code{name_j}, \code{k} (the matrix's index in the
  stack), \code{matrix} (its name) and \code{value}, the edges of the
  first returned matrix first.

  \code{as_igraph}: an undirected igraph graph on all \code{p} variables
  (vertex attribute \code{name}) with edge attribute \code{weight}, the
  mean absolute partial correlation over the returned matrices, and one
  edge attribute per returned matrix, named as the columns of
  \code{edges}, holding that matrix's partial correlation.

  \code{path_fit}: a \code{"tolvex_fit"} object, as from
  \code{\link{tolvex_fit}}, with the path's sample sizes and stack.
}
\seealso{\code{\link{partial_correlation}}, \code{\link{tolvex_fit}},
  \code{\link{tolvex_path}}}
\examples{
set.seed(1)
X <- matrix(rnorm(300 * 6), 300, 6)
X[, 2] <- X[, 1] + X[, 2]
S <- local_covariance(X, at = c(75, 225), bandwidth = 60)
fit <- tolvex_fit(S, lambda = 0.2)
edges(fit)
edges(fit, partial = TRUE)
edges(fit, partial = TRUE, format = "long")
path <- tolvex_path(S, nlambda = 5)
edges(path, lambda = path$lambda[3])
if (requireNamespace("igraph", quietly = TRUE)) as_igraph(fit)
}
