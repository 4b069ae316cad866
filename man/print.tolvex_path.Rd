\name{print.tolvex_path}
\alias{print.tolvex_path}
\alias{summary.tolvex_path}
\alias{print.summary.tolvex_path}
\alias{plot.tolvex_path}
\alias{as.array.tolvex_path}
\alias{coef.tolvex_path}
\title{Methods for Penalty Paths}
\description{
  Print, summarise, plot and extract the fitted matrices of a
  \code{"tolvex_path"} object returned by \code{\link{tolvex_path}}.
}
\usage{
\method{print}{tolvex_path}(x, ...)
\method{summary}{tolvex_path}(object, ...)
\method{print}{summary.tolvex_path}(x, ...)
\method{plot}{tolvex_path}(x, log = "x", main = NULL, ...)
\method{as.array}{tolvex_path}(x, ...)
\method{coef}{tolvex_path}(object, index = NULL, lambda = NULL, sparse = FALSE, ...)
}
\arguments{
  \item{x, object}{a \code{"tolvex_path"} object (for
    \code{print.summary.tolvex_path}, its summary).}
  \item{log}{passed to \code{\link[graphics]{plot.default}}: the penalty
    axis is logarithmic by default (linear if a penalty is zero).}
  \item{main}{the plot title.}
  \item{index}{\code{NULL}, or the position of one penalty in
    \code{object$lambda} (largest first).}
  \item{sparse}{for \code{coef} of one penalty: \code{TRUE} for a list of
    sparse \pkg{Matrix} objects, as for \code{\link{coef.tolvex_fit}}.}
  \item{lambda}{instead of \code{index}: one of the penalties of the
    path, by its value.}
  \item{\dots}{passed to \code{\link[graphics]{plot.default}}; ignored by
    the other methods.}
}
\details{
  The plot shows the number of edges of the shared graph against the
  penalty. Penalties cut off by the early stop have no fit: their range is
  shaded and each of them is marked by a red tick along the top, rather
  than drawn as an empty graph. The early-stop limit
  \code{edge_fraction * p}, when finite, is a dashed line; the legend
  names every element. To choose a penalty see
  \code{\link{tolvex_select}}; to draw the graph of one penalty use
  \code{plot(path_fit(object, i))} (see \code{\link{plot.tolvex_fit}}).
  \code{\link{path_fit}(object, index)} builds the \code{"tolvex_fit"} of one
  penalty from the path's sparse storage.
}
\value{
  \code{print} and \code{plot} return \code{x} invisibly.
  \code{summary} returns an object of class \code{"summary.tolvex_path"}
  whose \code{table} is a data frame with one row per penalty (largest
  first): \code{lambda}, \code{rho}, \code{status} (\code{"fitted"} or
  \code{"stopped"}), \code{edges}, the number of \code{blocks}, the
  size of the largest block, and from the check of the fit against the
  optimality conditions the number of \code{fits} and of
  \code{merged_pairs} (see \code{\link{tolvex_fit}}); its print adds a
  note when given blocks violate the conditions.
  Its \code{problems} list the problems of each fit (see
  \code{\link{tolvex_fit}}), which the printed summary shows.
  \code{as.array} returns a \code{p x p x length(select) x
  length(lambda)} array, \code{NA} for penalties cut by the early stop.
  \code{coef} returns that array when \code{index} is \code{NULL}, and the
  \code{p x p x length(select)} array of one penalty otherwise (an error
  for a penalty that was cut), on the scale of \code{S}.
}
\seealso{\code{\link{tolvex_path}}}
\examples{
set.seed(6)
X <- matrix(rnorm(200 * 6), 200, 6)
X[, 2] <- X[, 1] + X[, 2]
S <- local_covariance(X, at = c(50, 150), bandwidth = 30)
path <- tolvex_path(S, lambda = c(0.3, 0.1, 0.03), edge_fraction = 0.5)
path
summary(path)
plot(path)
dim(as.array(path))
coef(path, 1)[, , 1]
}
\keyword{methods}
