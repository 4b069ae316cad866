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
    Every matrix must be finite and symmetric (to a relative tolerance of
    about \code{1.5e-8}) with a positive diagonal.}
  \item{lambda}{one non-negative penalty weight.}
  \item{method}{\code{"ggl"}, \code{"pseudo"} or \code{"space"}; see
    \sQuote{Value}.}
  \item{blocks}{the partition of the variables into blocks that are
    fitted separately: \code{NULL} (the default) for
    \code{\link{screen_blocks}(S, lambda, method)}; a vector of \code{p} block
    labels; or a list of vectors of 1-based variable indices that covers
    each of \code{1:p} exactly once. Pairs in different blocks are zero in
    the fit.}
  \item{rho}{the ADMM parameter, a positive number. The default
    \code{NULL} uses \eqn{s^2}, where \eqn{s} is the mean of the
    diagonals of all K matrices, under \code{"ggl"} and \code{"pseudo"},
    and the root mean square eigenvalue of the K correlation matrices
    under \code{"space"} (see \sQuote{Details}).}
  \item{eps_abs, eps_rel}{non-negative absolute and relative tolerances of
    the ADMM stopping rule.}
  \item{max_step}{the largest number of ADMM iterations per solver run, a
    non-negative whole number.}
  \item{select}{the 1-based indices of the matrices to return (all K are
    fitted together in any case); \code{NULL} for all K. Repeats are
    allowed.}
}
\details{
  \strong{Objectives.} Sums over \eqn{k} run over the K matrices, over
  \eqn{i < j} over the pairs of variables; the diagonal is never
  penalised.

  \code{"ggl"}, the group graphical lasso of Danaher, Wang and Witten
  (2014) with its group penalty only, minimises
  \deqn{\sum_k \{ tr(S_k \Theta_k) - \log\det \Theta_k \} + \lambda \sum_{i \ne j}
        \sqrt{\sum_k \Theta_k(i,j)^2}}{sum_k [tr(S_k Theta_k) - log det Theta_k] + lambda sum_{i != j} sqrt(sum_k Theta_k(i,j)^2)}
  over positive definite \eqn{\Theta_k}, the penalty counting each pair
  twice (\eqn{i \ne j}{i != j}). This is the objective of \pkg{JGL} with the
  group penalty, equal weights, \code{lambda1 = 0} and \code{lambda2 =
  lambda}; for K = 1 it is \code{glasso::glasso(S, rho = lambda,
  penalize.diagonal = FALSE)}.

  \code{"pseudo"} fits, for every matrix \eqn{k} and variable \eqn{j},
  the regression of \eqn{j} on the others, with coefficients \eqn{b_{kj}}
  (column \eqn{j} of \eqn{B_k}, \eqn{b_{kj}(j) = 0}), by the group lasso
  \deqn{\sum_k \sum_j \frac12 (e_j - b_{kj})' S_k (e_j - b_{kj}) +
        \sqrt2\, \lambda \sum_{i<j} \sqrt{\sum_k \{B_k(i,j)^2 + B_k(j,i)^2\}},}{sum_k sum_j (e_j - b_kj)' S_k (e_j - b_kj) / 2 + sqrt(2) lambda sum_{i<j} sqrt(sum_k [B_k(i,j)^2 + B_k(j,i)^2]),}
  each group holding the 2K coefficients of a pair in both regressions;
  the factor \eqn{\sqrt2}{sqrt(2)} gives a pair with equal coefficients the
  penalty \eqn{2\lambda}{2 lambda} of \code{"ggl"}.

  \code{"space"} is sparse partial correlation estimation (SPACE, Peng,
  Wang, Zhou and Zhu, 2009) with the weights \eqn{w_j = d_j} of the
  paper, summed over K: with \eqn{d_k(j)} the diagonal terms (estimates
  of the diagonal of the precision matrix) and
  \eqn{b_{kj}(i) = \rho_k(i,j) \sqrt{d_k(i)/d_k(j)}}{b_kj(i) = rho_k(i,j) sqrt(d_k(i) / d_k(j))}
  for \eqn{i \ne j}{i != j}, it minimises over symmetric \eqn{\rho_k}
  \deqn{\sum_k \sum_j \frac12 d_k(j) (e_j - b_{kj})' S_k (e_j - b_{kj}) +
        2\lambda \sum_{i<j} \sqrt{\sum_k \rho_k(i,j)^2}}{sum_k sum_j d_k(j) (e_j - b_kj)' S_k (e_j - b_kj) / 2 + 2 lambda sum_{i<j} sqrt(sum_k rho_k(i,j)^2)}
  for fixed \eqn{d}, three times: \eqn{d_k(j)} starts at
  \eqn{1/S_k(j,j)} and is set to the reciprocal residual variance
  \eqn{1 / \{(e_j - b_{kj})' S_k (e_j - b_{kj})\}}{1 / ((e_j - b_kj)' S_k (e_j - b_kj))}
  of the fit after the first and the second. For K = 1 and \eqn{S} the
  covariance of \eqn{n} observations with divisor \eqn{n}, \eqn{n} times
  the objective is the paper's weighted loss with its penalty
  \eqn{\lambda_1 = 2n\lambda}{lambda_1 = 2 n lambda}. The partial correlations are not bounded
  by the method: a fit with values outside \eqn{[-1, 1]}, which happens
  when the diagonal terms are far from settled after two updates (nearly
  singular matrices), gives a warning.

  \strong{Penalty scale.} A pair is zero in every fit above
  \eqn{\lambda_{max}}{lambda_max}, the largest group norm
  \eqn{\sqrt{\sum_k S_k(i,j)^2}}{sqrt(sum_k S_k(i,j)^2)} under
  \code{"ggl"} and \code{"pseudo"}, and the largest group norm of the
  correlations under \code{"space"}. Group norms over K similar matrices
  grow like \eqn{\sqrt K}{sqrt(K)}, and so does every penalty that gives a chosen
  sparsity: a penalty tuned for one matrix needs a factor \eqn{\sqrt K}{sqrt(K)}
  for K.

  \strong{Units.} \code{"space"} is free of units: rescaling any
  variable, or the whole stack, leaves its partial correlations and the
  graph unchanged at the same \code{lambda}. The other two are not:
  multiplying the whole stack by \eqn{a} gives the same graph at
  \eqn{a} times \code{lambda}, with the precision matrices divided by
  \eqn{a} under \code{"ggl"} and the same coefficients under
  \code{"pseudo"}, but rescaling one variable changes which of its pairs
  are selected, as the penalty weighs entries in that variable's units.
  Standardise the stack (\code{\link{cov2cor}} on each matrix) before
  \code{"ggl"} or \code{"pseudo"} when the variables are on different
  scales.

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
  or a standardised stack, may converge faster.) The SPACE solver works
  on the stack in correlation units, where the scale is fixed and the
  best \code{rho} follows the spread of the eigenvalues instead; its
  default, the root mean square eigenvalue
  \eqn{\sqrt{\sum_k \|R_k\|_F^2 / (Kp)}}{sqrt(sum_k ||R_k||_F^2 / (K p))}
  of the correlation matrices \eqn{R_k}, is 1 for uncorrelated variables
  and grows with strong common factors. A number given by the user is
  used as it is.

  \strong{Blocks.} Each block is fitted on its own dense sub-stack, so the
  cost depends on the block sizes rather than on \code{p}. For
  \code{"ggl"} the default screening partition is exact (see
  \code{\link{screen_blocks}}). A one-variable block gets \eqn{1/S_k(i,i)}
  under \code{"ggl"} and a zero under the other methods (and the
  diagonal term \eqn{1/S_k(i,i)}, or the residual variance
  \eqn{S_k(i,i)}).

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
  \item{diagonal}{the diagonal terms, a \code{p x length(select)}
    matrix (dimnames: variables and matrices): the diagonal of the
    estimate for \code{"ggl"}; the residual variances
    \eqn{(e_j - b_{kj})' S_k (e_j - b_{kj})}{(e_j - b_kj)' S_k (e_j - b_kj)}
    of the fitted regressions for \code{"pseudo"}; the diagonal terms
    \eqn{d_k(j)} of the final fit for \code{"space"}.
    \code{\link{precision}} turns them and the estimate into precision
    matrices.}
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
  \item{call}{the call.}
  See \code{\link{print.tolvex_fit}} for the methods.
}
\references{
  Danaher, P., Wang, P. and Witten, D. M. (2014). The joint graphical
  lasso for inverse covariance estimation across multiple classes.
  \emph{Journal of the Royal Statistical Society, Series B} \bold{76},
  373--397.

  Friedman, J., Hastie, T. and Tibshirani, R. (2008). Sparse inverse
  covariance estimation with the graphical lasso. \emph{Biostatistics}
  \bold{9}, 432--441.

  Peng, J., Wang, P., Zhou, N. and Zhu, J. (2009). Partial correlation
  estimation by joint sparse regression models. \emph{Journal of the
  American Statistical Association} \bold{104}, 735--746.
}
\seealso{\code{\link{precision}}, \code{\link{tolvex_path}}, \code{\link{screen_blocks}},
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
precision(fit)[, , 1][1:3, 1:3]
which(fit$graph & upper.tri(fit$graph), arr.ind = TRUE)

## pseudo-likelihood regression coefficients of the second matrix only
fp <- tolvex_fit(S, lambda = 0.15, method = "pseudo", select = 2)
dim(coef(fp))

## SPACE partial correlations do not depend on the units of a variable
S1000 <- S
S1000[1, , ] <- S1000[1, , ] * 1000
S1000[, 1, ] <- S1000[, 1, ] * 1000
fs <- tolvex_fit(S, lambda = 0.15, method = "space")
max(abs(coef(tolvex_fit(S1000, lambda = 0.15, method = "space")) - coef(fs)))

## all variables in one block
f1 <- tolvex_fit(S, lambda = 0.15, blocks = list(1:p))
max(abs(coef(f1) - coef(fit)))
}
\keyword{multivariate}
\keyword{models}
