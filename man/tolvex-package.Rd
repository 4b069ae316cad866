\name{tolvex-package}
\alias{tolvex-package}
\alias{tolvex}
\docType{package}
\title{Joint Sparse Graphical Models for Stacks of Covariance Matrices}
\description{
  \pkg{tolvex} fits K sparse matrices with one shared zero pattern (a
  common graph) to a stack of K covariance matrices of the same
  variables, for instance kernel-smoothed covariances at K points in time.
  A group lasso penalty ties the K entries of each pair of variables
  together, so an edge is present in all K fitted matrices or in none.
  The fits use over-relaxed ADMM in native code, block by block over a
  partition of the variables.
}
\details{
  The main functions are
  \itemize{
    \item \code{\link{local_covariance}}: the stack of Gaussian-kernel
      weighted covariance matrices of a multivariate series;
    \item \code{\link{sample_covariance}}: the stack of covariance
      matrices of K separate data sets;
    \item \code{\link{tolvex_fit}}: a fit at one penalty;
    \item \code{\link{tolvex_path}}: warm-started fits along a path of
      penalties, from the largest down, with an optional early stop; by
      default on a grid from \code{\link{lambda_max}};
    \item \code{\link{tolvex_select}}: the choice of a penalty by eBIC,
      StARS or cross-validation, with refits on any \pkg{future} backend;
    \item \code{\link{screen_blocks}}: the partition of the variables into
      blocks that can be fitted separately;
    \item \code{\link{precision}}: the K precision matrices of a fit of
      any method, and \code{\link{partial_correlation}} their partial
      correlations, the scale on which \code{\link{edges}}, the plots and
      \code{\link{as_igraph}} show every fit.
  }
  Fits standardise the stack by default (\code{standardize = TRUE} in
  \code{\link{tolvex_fit}}), so that the graph does not depend on the
  units of the variables; estimates come back on the scale of the stack.
  Three estimators are offered (argument \code{method}):
  \describe{
    \item{\code{"ggl"}}{the group graphical lasso: K sparse precision
      matrices.}
    \item{\code{"pseudo"}}{a pseudo-likelihood group lasso: K matrices of
      neighbourhood regression coefficients (column j holds the
      regression of variable j on the others; not symmetric, zero
      diagonal).}
    \item{\code{"space"}}{sparse partial correlation estimation (SPACE):
      K symmetric partial-correlation matrices with zero diagonal.}
  }
}
\examples{
set.seed(1)
X <- matrix(rnorm(300 * 6), 300, 6)
S <- local_covariance(X, at = c(75, 150, 225), bandwidth = 40)
fit <- tolvex_fit(S, lambda = 0.1)
fit

## from data to a chosen network
path <- tolvex_path(S)
chosen <- tolvex_select(path, "ebic")$fit
plot(chosen, type = "time")
}
\keyword{package}
\keyword{multivariate}
