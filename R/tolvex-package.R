#' Joint Sparse Graphical Models for Stacks of Covariance Matrices
#'
#' @description
#' \pkg{tolvex} fits K sparse matrices with one shared zero pattern (a
#'   common graph) to a stack of K covariance matrices of the same
#'   variables, for instance kernel-smoothed covariances at K points in time.
#'   A group lasso penalty ties the K entries of each pair of variables
#'   together, so an edge is present in all K fitted matrices or in none.
#'   The fits use over-relaxed ADMM in native code, block by block over a
#'   partition of the variables.
#'
#' @docType package
#' @name tolvex-package
#' @aliases tolvex
#' @details
#' The main functions are
#'   \itemize{
#'     \item \code{\link{local_covariance}}: the stack of Gaussian-kernel
#'       weighted covariance matrices of a multivariate series;
#'     \item \code{\link{sample_covariance}}: the stack of covariance
#'       matrices of K separate data sets;
#'     \item \code{\link{tolvex_fit}}: a fit at one penalty;
#'     \item \code{\link{tolvex_path}}: warm-started fits along a path of
#'       penalties, from the largest down, with an optional early stop; by
#'       default on a grid from \code{\link{lambda_max}};
#'     \item \code{\link{tolvex_select}}: the choice of a penalty by eBIC,
#'       StARS or cross-validation, with refits on any \pkg{future} backend;
#'     \item \code{\link{screen_blocks}}: the partition of the variables into
#'       blocks that can be fitted separately;
#'     \item \code{\link{precision}}: the K precision matrices of a fit of
#'       any method, and \code{\link{partial_correlation}} their partial
#'       correlations, the scale on which \code{\link{edges}}, the plots and
#'       \code{\link{as_igraph}} show every fit.
#'   }
#'   Fits standardise the stack by default (\code{standardize = TRUE} in
#'   \code{\link{tolvex_fit}}), so that the graph does not depend on the
#'   units of the variables; estimates come back on the scale of the stack.
#'   Three estimators are offered (argument \code{method}):
#'   \describe{
#'     \item{\code{"ggl"}}{the group graphical lasso: K sparse precision
#'       matrices.}
#'     \item{\code{"pseudo"}}{a pseudo-likelihood group lasso: K matrices of
#'       neighbourhood regression coefficients (column j holds the
#'       regression of variable j on the others; not symmetric, zero
#'       diagonal).}
#'     \item{\code{"space"}}{sparse partial correlation estimation (SPACE):
#'       K symmetric partial-correlation matrices with zero diagonal.}
#'   }
#'
#' @references
#' Boyd, S., Parikh, N., Chu, E., Peleato, B. and Eckstein, J. (2011).
#'   Distributed optimization and statistical learning via the alternating
#'   direction method of multipliers. \emph{Foundations and Trends in
#'   Machine Learning} \bold{3}, 1--122.
#'
#'   Chiquet, J., Grandvalet, Y. and Ambroise, C. (2011). Inferring multiple
#'   graphical structures. \emph{Statistics and Computing} \bold{21},
#'   537--553.
#'
#'   Danaher, P., Wang, P. and Witten, D. M. (2014). The joint graphical
#'   lasso for inverse covariance estimation across multiple classes.
#'   \emph{Journal of the Royal Statistical Society, Series B} \bold{76},
#'   373--397.
#'
#'   Foygel, R. and Drton, M. (2010). Extended Bayesian information criteria
#'   for Gaussian graphical models. \emph{Advances in Neural Information
#'   Processing Systems} 23.
#'
#'   Friedman, J., Hastie, T. and Tibshirani, R. (2008). Sparse inverse
#'   covariance estimation with the graphical lasso. \emph{Biostatistics}
#'   \bold{9}, 432--441.
#'
#'   He, B. S., Yang, H. and Wang, S. L. (2000). Alternating direction
#'   method with self-adaptive penalty parameters for monotone variational
#'   inequalities. \emph{Journal of Optimization Theory and Applications}
#'   \bold{106}, 337--356.
#'
#'   Liu, H., Roeder, K. and Wasserman, L. (2010). Stability approach to
#'   regularization selection (StARS) for high dimensional graphical models.
#'   \emph{Advances in Neural Information Processing Systems} 23.
#'
#'   Mazumder, R. and Hastie, T. (2012). Exact covariance thresholding into
#'   connected components for large-scale graphical lasso. \emph{Journal of
#'   Machine Learning Research} \bold{13}, 781--794.
#'
#'   Meinshausen, N. and B\enc{ü}{ue}hlmann, P. (2006). High-dimensional
#'   graphs and variable selection with the lasso. \emph{The Annals of
#'   Statistics} \bold{34}, 1436--1462.
#'
#'   Peng, J., Wang, P., Zhou, N. and Zhu, J. (2009). Partial correlation
#'   estimation by joint sparse regression models. \emph{Journal of the
#'   American Statistical Association} \bold{104}, 735--746.
#'
#'   Stellato, B., Banjac, G., Goulart, P., Bemporad, A. and Boyd, S.
#'   (2020). OSQP: an operator splitting solver for quadratic programs.
#'   \emph{Mathematical Programming Computation} \bold{12}, 637--672.
#'
#'   Witten, D. M., Friedman, J. H. and Simon, N. (2011). New insights and
#'   faster computations for the graphical lasso. \emph{Journal of
#'   Computational and Graphical Statistics} \bold{20}, 892--900.
#'
#'   Zhou, S., Lafferty, J. and Wasserman, L. (2010). Time varying
#'   undirected graphs. \emph{Machine Learning} \bold{80}, 295--319.
#'
#' @examples
#' set.seed(1)
#' X <- matrix(rnorm(300 * 6), 300, 6)
#' S <- local_covariance(X, at = c(75, 150, 225), bandwidth = 40)
#' fit <- tolvex_fit(S, lambda = 0.1)
#' fit
#'
#' ## from data to a chosen network
#' path <- tolvex_path(S)
#' chosen <- path_fit(tolvex_select(path, "ebic"))
#' plot(chosen, type = "time")
#' @keywords package
#' @keywords multivariate
NULL
