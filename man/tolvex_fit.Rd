\name{tolvex_fit}
\alias{tolvex_fit}
\title{Joint Sparse Fit of a Stack of Covariance Matrices at One Penalty}
\description{
  Fits K sparse matrices with a shared zero pattern to a stack of K
  covariance matrices at one value of the group lasso penalty, block by
  block over a partition of the variables.
}
\usage{
tolvex_fit(S, lambda, method = c("ggl", "pseudo", "space"),
           blocks = NULL, rho = NULL, eps_abs = 1e-5, eps_rel = 1e-3,
           max_step = 500L, select = NULL,
           weights = c("equal", "sample_size"))
}
\arguments{
  \item{S}{the stack: a numeric \code{p x p x K} array, a list of K
    numeric \code{p x p} matrices, or one \code{p x p} matrix (K = 1).
    Every matrix must be finite and symmetric (to a relative tolerance of
    about \code{1.5e-8}) with a positive diagonal.}
  \item{lambda}{one non-negative penalty weight.
    \code{\link{lambda_max}(S, method)} is the smallest penalty that leaves
    no edge.}
  \item{method}{\code{"ggl"}, \code{"pseudo"} or \code{"space"}; see
    \sQuote{Value}.}
  \item{blocks}{the partition of the variables into blocks that are
    fitted separately: \code{NULL} (the default) for
    \code{\link{screen_blocks}(S, lambda)}; a vector of \code{p} block
    labels; or a list of vectors of 1-based variable indices that covers
    each of \code{1:p} exactly once. Pairs in different blocks are zero in
    the fit.}
  \item{rho}{the ADMM parameter, a positive number. The default
    \code{NULL} uses \eqn{s^2}, where \eqn{s} is the mean of the
    diagonals of all K matrices (see \sQuote{Details}).}
  \item{eps_abs, eps_rel}{non-negative absolute and relative tolerances of
    the ADMM stopping rule.}
  \item{max_step}{the largest number of ADMM iterations per solver run, a
    non-negative whole number.}
  \item{select}{the 1-based indices of the matrices to return (all K are
    fitted together in any case); \code{NULL} for all K. Repeats are
    allowed.}
  \item{weights}{the weight of each matrix in the objective:
    \code{"equal"} (the default), \code{"sample_size"} for weights
    proportional to the sample sizes the stack carries (attribute
    \code{"n"}, set by \code{\link{sample_covariance}} and
    \code{\link{local_covariance}}), or K positive numbers. Weights are
    scaled to mean 1, so equal weights give the unweighted problem. Unequal
    weights are not supported yet and give an error.}
}
\details{
  With \code{method = "ggl"} the fit minimises
  \deqn{\sum_k \{ tr(S_k Z_k) - \log\det Z_k \} + \lambda \sum_{i \ne j}
        \sqrt{\sum_k Z_k(i,j)^2}}{sum_k [tr(S_k Z_k) - log det Z_k] + lambda sum_{i != j} sqrt(sum_k Z_k(i,j)^2)}
  over positive definite \eqn{Z_k}; the diagonal is not penalised. For K =
  1 this is the ordinary graphical lasso with an unpenalised diagonal.
  \code{"pseudo"} fits, for every variable, its linear regression on the
  others under each \eqn{S_k}, with the coefficients of a pair \{i, j\} in
  both regressions and all K matrices forming one group. \code{"space"}
  fits symmetric partial correlations by the same kind of regressions,
  alternated twice with a re-estimation of the residual variances. The
  diagonal terms start from the diagonal of \eqn{S_k}, and two
  re-estimations do not remove that start entirely, so the
  \code{"space"} fit depends somewhat on the scale of the variables;
  standardising the stack first (e.g. with \code{\link{cov2cor}} on each
  matrix) makes it scale-free.

  \strong{Default \code{rho}.} ADMM's iteration count depends strongly on
  \code{rho}, and for the group graphical lasso the best \code{rho} moves
  with the square of the variance level: scaling \code{S} and
  \code{lambda} by \eqn{a} gives the same problem with the fit divided by
  \eqn{a}, and the iterations match when \code{rho} is multiplied by
  \eqn{a^2}. The default \eqn{s^2} follows that scale, so unstandardised
  data (e.g. returns in percent) converge about as fast as standardised
  data, where \code{rho = 1} can take hundreds of times more iterations.
  (Under \code{"pseudo"} the regression coefficients do not change with
  the scale and the matching \code{rho} grows only like \eqn{a}; on
  strongly unstandardised data a smaller \code{rho} than the default,
  or a standardised stack, may converge faster.) A number given by the
  user is used as it is.

  \strong{Blocks.} Each block is fitted on its own dense sub-stack, so the
  cost depends on the block sizes rather than on \code{p}. For
  \code{"ggl"} the default screening partition is exact (see
  \code{\link{screen_blocks}}). A one-variable block gets \eqn{1/S_k(i,i)}
  under \code{"ggl"} and a zero under the other methods.

  A solver run that reaches \code{max_step} gives a warning.
}
\value{
  An object of class \code{"tolvex_fit"}, a list with
  \item{estimate}{the fitted \code{p x p x length(select)} array, with the
    dimnames of \code{S}: precision matrices for \code{"ggl"}; regression
    coefficient matrices for \code{"pseudo"} (column j holds the
    coefficients of the regression of variable j, diagonal zero, not
    symmetric); symmetric partial-correlation matrices with zero diagonal
    for \code{"space"}.}
  \item{graph}{the shared graph: a symmetric logical \code{p x p}
    adjacency matrix, \code{TRUE} where any returned matrix is nonzero off
    the diagonal.}
  \item{edges}{the number of edges: nonzeros strictly below the diagonal
    of the first returned matrix.}
  \item{lambda, method, select}{as used.}
  \item{rho}{the ADMM parameter used; \code{rho_default} tells whether it
    was the default.}
  \item{blocks}{the partition used, a list of 1-based index vectors.}
  \item{p, K}{number of variables and of matrices in the stack.}
  \item{eps_abs, eps_rel, max_step}{the solver settings.}
  \item{capped}{the number of solver runs that reached \code{max_step}.}
  \item{n}{the sample sizes the stack carried (attribute \code{"n"}), or
    \code{NULL}.}
  \item{weights}{the weights used, K numbers with mean 1.}
  \item{call}{the call.}
  See \code{\link{print.tolvex_fit}} for the methods.
}
\seealso{\code{\link{tolvex_path}}, \code{\link{screen_blocks}},
  \code{\link{local_covariance}}, \code{\link{print.tolvex_fit}}}
\examples{
set.seed(3)
p <- 10
X <- matrix(rnorm(400 * p), 400, p)
X[, 2] <- X[, 1] + 0.5 * X[, 2]          # one strong pair
S <- local_covariance(X, at = c(100, 200, 300), bandwidth = 50)

fit <- tolvex_fit(S, lambda = 0.15)
fit
fit$rho                                    # the default: squared mean variance
which(fit$graph & upper.tri(fit$graph), arr.ind = TRUE)

## pseudo-likelihood regression coefficients of the second matrix only
fp <- tolvex_fit(S, lambda = 0.15, method = "pseudo", select = 2)
dim(coef(fp))

## all variables in one block
f1 <- tolvex_fit(S, lambda = 0.15, blocks = list(1:p))
max(abs(coef(f1) - coef(fit)))
}
\keyword{multivariate}
\keyword{models}
