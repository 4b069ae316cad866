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
           max_step = 500L, select = NULL)
}
\arguments{
  \item{S}{the stack: a numeric \code{p x p x K} array, a list of K
    numeric \code{p x p} matrices, or one \code{p x p} matrix (K = 1).
    Every matrix must be finite and symmetric with a positive diagonal;
    entry \eqn{(i, j)} may differ from entry \eqn{(j, i)} by at most
    about \code{1.5e-8} times \eqn{\sqrt{S_{ii} S_{jj}}}{sqrt(S_ii S_jj)}.}
  \item{lambda}{one non-negative penalty weight.}
  \item{method}{\code{"ggl"}, \code{"pseudo"} or \code{"space"}; see
    \sQuote{Value}.}
  \item{blocks}{the partition of the variables into blocks that are
    fitted separately: \code{NULL} (the default) for
    \code{\link{screen_blocks}(S, lambda)}; a vector of \code{p} block
    labels; or a list of vectors of 1-based variable indices that covers
    each of \code{1:p} exactly once. Pairs in different blocks are zero in
    the fit.}
  \item{rho}{the ADMM parameter, a finite positive number. The default
    \code{NULL} follows the scale of the data: \eqn{s^2} under
    \code{"ggl"} and \eqn{s} under \code{"pseudo"} and \code{"space"},
    where \eqn{s} is the geometric mean of the \eqn{K p} variances on the
    diagonals of \code{S} (see \sQuote{Details}).}
  \item{eps_abs, eps_rel}{non-negative absolute and relative tolerances of
    the ADMM stopping rule.}
  \item{max_step}{the largest number of ADMM iterations per solver run, a
    non-negative whole number.}
  \item{select}{the 1-based indices of the matrices to return (all K are
    fitted together in any case); \code{NULL} for all K. Repeats are
    allowed.}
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
  \code{rho}, and the best \code{rho} moves with the variance level: for
  the group graphical lasso, scaling \code{S} and \code{lambda} by
  \eqn{a} gives the same problem with the fit divided by \eqn{a}, and the
  iterations match when \code{rho} is multiplied by \eqn{a^2}; under
  \code{"pseudo"} the regression coefficients do not change and the
  iterations match when \code{rho} is multiplied by \eqn{a}. The default
  follows that scale (\eqn{s^2}, resp. \eqn{s}), so unstandardised data
  (e.g. returns in percent) converge about as fast as standardised data,
  where \code{rho = 1} can take hundreds of times more iterations. The
  geometric mean keeps one variable with a huge variance from setting the
  scale for all. A number given by the user is used as it is.

  \strong{Extreme scales.} The native code works in double precision and
  would over- or underflow on stacks whose geometric mean variance
  \eqn{s} lies outside \eqn{[10^{-100}, 10^{100}]}{[1e-100, 1e100]}. Such a
  stack is fitted as \code{S / scale}, \code{scale} the power of two
  nearest to \eqn{s} (an exact division), with \code{lambda / scale} and
  \code{rho / scale^2} under \code{"ggl"} (the fit is then multiplied
  back by \code{1 / scale}), \code{lambda / scale} and \code{rho / scale}
  under \code{"pseudo"}, and \code{lambda} and \code{rho} unchanged under
  \code{"space"}. The tolerances apply to the rescaled problem. A
  \code{rho} given by the user that cannot be represented after this
  rescaling is an error. Inside that range the stack is used as it is.

  \strong{Fits that cannot be solutions.} The solvers stop on their
  residuals, and a \code{rho} far from the data's scale or an \code{S}
  that is not positive semidefinite can leave an iterate that is not a
  solution. The returned fit is checked where that costs little next to
  the fit: under \code{"ggl"} every returned matrix must have a positive
  diagonal and be positive definite (one Cholesky factorisation per block),
  and when a solver run reached \code{max_step} the blocks of each
  \code{S_k} must be positive semidefinite (otherwise the problem may
  have no solution and the iterate may be diverging). Under
  \code{"pseudo"} and \code{"space"} the estimate must be finite, its
  graph may only be empty when \code{lambda} reaches the largest group
  norm of a pair within a block (of the covariances, resp. of the
  correlations), below which the zero fit is not a solution. (SPACE
  estimates outside \eqn{[-1, 1]} are not flagged: with a small penalty
  and few observations the solution itself can have them.) A failed check
  gives one
  warning that names the likely cause, and the fit records it in
  \code{problems}.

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
  \item{rho}{the ADMM parameter used, for the problem on
    \code{S / scale}; \code{rho_default} tells whether it was the
    default.}
  \item{scale}{1, or the power of two that an extreme stack was divided
    by before fitting (see \sQuote{Details}).}
  \item{problems}{a character vector, empty for a fit that passed the
    checks in \sQuote{Details}; otherwise what is wrong with the estimate
    and, last, the likely cause.}
  \item{blocks}{the partition used, a list of 1-based index vectors.}
  \item{p, K}{number of variables and of matrices in the stack.}
  \item{eps_abs, eps_rel, max_step}{the solver settings.}
  \item{capped}{the number of solver runs that reached \code{max_step}.}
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
fit$rho                                    # the default: s^2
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
