#' Joint Sparse Fit of a Stack of Covariance Matrices at One Penalty
#'
#' @description
#' Fits K sparse matrices with a shared zero pattern to a stack of K
#'   covariance matrices at one value of the group lasso penalty, block by
#'   block over a partition of the variables.
#'
#' @name tolvex_fit
#' @usage
#' tolvex_fit(S, lambda, method = c("ggl", "pseudo", "space"),
#'            blocks = NULL, select = NULL,
#'            weights = c("equal", "sample_size"), standardize = TRUE,
#'            control = tolvex_control(), rho, eps_abs, eps_rel, max_step)
#' @param S the stack: a numeric \code{p x p x K} array, a list of K
#'     numeric \code{p x p} matrices, or one \code{p x p} matrix (K = 1).
#'     Every matrix must be finite and symmetric with a positive diagonal;
#'     entry \eqn{(i, j)} may differ from entry \eqn{(j, i)} by at most
#'     about \code{1.5e-8} times \eqn{\sqrt{S_{ii} S_{jj}}}{sqrt(S_ii S_jj)}.
#' @param lambda one non-negative penalty weight, on the scale of the
#'     standardised stack unless \code{standardize = FALSE}.
#'     \code{\link{lambda_max}(S, method)} is the smallest penalty that leaves
#'     no edge.
#' @param method \code{"ggl"}, \code{"pseudo"} or \code{"space"}; see
#'     \sQuote{Value}.
#' @param blocks the partition of the variables into blocks that are
#'     fitted separately: \code{NULL} (the default) for
#'     \code{\link{screen_blocks}(S, lambda, method)}, merged where needed so that
#'     the fit is exact (see \sQuote{Exact fits}); a vector of \code{p}
#'     block labels; or a list of vectors of 1-based variable indices that
#'     covers each of \code{1:p} exactly once. Pairs in different blocks are
#'     zero in the fit. A partition given here is used as it is.
#' @param standardize \code{TRUE} (the default) to fit the standardised
#'     stack and map the fit back to the scale of \code{S}; \code{FALSE} to
#'     fit \code{S} as it is. \code{TRUE} is the rule \code{"pooled"}; the
#'     rule \code{"correlation"} may be named instead. See
#'     \sQuote{Standardisation}.
#' @param control the solver's settings: \code{\link{tolvex_control}()}
#'     (the default) or a list of its arguments.
#' @param rho,eps_abs,eps_rel,max_step deprecated: give them to
#'     \code{\link{tolvex_control}}. They still work for this release, with a
#'     message. \code{rho} is the ADMM parameter, not the penalty (glasso's
#'     \code{rho} is \code{lambda} here).
#' @param select the 1-based indices of the matrices to return (all K are
#'     fitted together in any case); \code{NULL} for all K. Repeats are
#'     allowed.
#' @param weights the weight of each matrix in the objective:
#'     \code{"equal"} (the default), \code{"sample_size"} for weights
#'     proportional to the sample sizes the stack carries (attribute
#'     \code{"n"}, set by \code{\link{sample_covariance}} and
#'     \code{\link{local_covariance}}), or K positive numbers. Weights are
#'     scaled to mean 1, so equal weights give the unweighted problem.
#' @details
#' \strong{Objectives.} Sums over \eqn{k} run over the K matrices, over
#'   \eqn{i < j} over the pairs of variables; the diagonal is never
#'   penalised.
#'
#'   \code{"ggl"}, the group graphical lasso of Danaher, Wang and Witten
#'   (2014) with its group penalty only, minimises
#'   \deqn{\sum_k \{ tr(S_k \Theta_k) - \log\det \Theta_k \} + \lambda \sum_{i \ne j}
#'         \sqrt{\sum_k \Theta_k(i,j)^2}}{sum_k [tr(S_k Theta_k) - log det Theta_k] + lambda sum_{i != j} sqrt(sum_k Theta_k(i,j)^2)}
#'   over positive definite \eqn{\Theta_k}, the penalty counting each pair
#'   twice (\eqn{i \ne j}{i != j}). This is the objective of \pkg{JGL} with the
#'   group penalty, equal weights, \code{lambda1 = 0} and \code{lambda2 =
#'   lambda}; for K = 1 it is \code{glasso::glasso(S, rho = lambda,
#'   penalize.diagonal = FALSE)}.
#'
#'   \code{"pseudo"} fits, for every matrix \eqn{k} and variable \eqn{j},
#'   the regression of \eqn{j} on the others, with coefficients \eqn{b_{kj}}
#'   (column \eqn{j} of \eqn{B_k}, \eqn{b_{kj}(j) = 0}), by the group lasso
#'   \deqn{\sum_k \sum_j \frac12 (e_j - b_{kj})' S_k (e_j - b_{kj}) +
#'         \sqrt2\, \lambda \sum_{i<j} \sqrt{\sum_k \{B_k(i,j)^2 + B_k(j,i)^2\}},}{sum_k sum_j (e_j - b_kj)' S_k (e_j - b_kj) / 2 + sqrt(2) lambda sum_{i<j} sqrt(sum_k [B_k(i,j)^2 + B_k(j,i)^2]),}
#'   each group holding the 2K coefficients of a pair in both regressions;
#'   the factor \eqn{\sqrt2}{sqrt(2)} gives a pair with equal coefficients the
#'   penalty \eqn{2\lambda}{2 lambda} of \code{"ggl"}.
#'
#'   \code{"space"} is sparse partial correlation estimation (SPACE, Peng,
#'   Wang, Zhou and Zhu, 2009) with the weights \eqn{w_j = d_j} of the
#'   paper, summed over K: with \eqn{d_k(j)} the diagonal terms (estimates
#'   of the diagonal of the precision matrix) and
#'   \eqn{b_{kj}(i) = \rho_k(i,j) \sqrt{d_k(i)/d_k(j)}}{b_kj(i) = rho_k(i,j) sqrt(d_k(i) / d_k(j))}
#'   for \eqn{i \ne j}{i != j}, it minimises over symmetric \eqn{\rho_k}
#'   \deqn{\sum_k \sum_j \frac12 d_k(j) (e_j - b_{kj})' S_k (e_j - b_{kj}) +
#'         2\lambda \sum_{i<j} \sqrt{\sum_k \rho_k(i,j)^2}}{sum_k sum_j d_k(j) (e_j - b_kj)' S_k (e_j - b_kj) / 2 + 2 lambda sum_{i<j} sqrt(sum_k rho_k(i,j)^2)}
#'   for fixed \eqn{d}, three times: \eqn{d_k(j)} starts at
#'   \eqn{1/S_k(j,j)} and is set to the reciprocal residual variance
#'   \eqn{1 / \{(e_j - b_{kj})' S_k (e_j - b_{kj})\}}{1 / ((e_j - b_kj)' S_k (e_j - b_kj))}
#'   of the fit after the first and the second. For K = 1 and \eqn{S} the
#'   covariance of \eqn{n} observations with divisor \eqn{n}, \eqn{n} times
#'   the objective is the paper's weighted loss with its penalty
#'   \eqn{\lambda_1 = 2n\lambda}{lambda_1 = 2 n lambda}. The partial correlations are not bounded
#'   by the method: a fit with values outside \eqn{[-1, 1]}, which happens
#'   when the diagonal terms are far from settled after two updates (nearly
#'   singular matrices), gives a warning.
#'
#'   \strong{Penalty scale.} A pair is zero in every fit above
#'   \eqn{\lambda_{max}}{lambda_max}, the largest group norm
#'   \eqn{\sqrt{\sum_k S_k(i,j)^2}}{sqrt(sum_k S_k(i,j)^2)} under
#'   \code{"ggl"} and \code{"pseudo"}, and the largest group norm of the
#'   correlations under \code{"space"}. Group norms over K similar matrices
#'   grow like \eqn{\sqrt K}{sqrt(K)}, and so does every penalty that gives a chosen
#'   sparsity: a penalty tuned for one matrix needs a factor \eqn{\sqrt K}{sqrt(K)}
#'   for K.
#'
#'   \strong{Standardisation.} A group penalty in covariance units weighs
#'   every pair alike whatever the scales of its two variables, so on data
#'   whose variables have unequal variances (which differences in node
#'   degree alone produce) the fit selects the pairs of the high-variance
#'   variables and misses others. With \code{standardize = TRUE} (the
#'   default, as in \pkg{glmnet} and \pkg{huge}) every variable \eqn{j} is
#'   divided by one pooled scale over the stack, \eqn{D_j} the mean of the
#'   \eqn{K} variances \eqn{S_k(j,j)}, the fit is made on
#'   \eqn{S_k(i,j) / \sqrt{D_i D_j}}{S_k(i,j) / sqrt(D_i D_j)}, and it is
#'   mapped back: precision matrices
#'   \eqn{\Theta_k = D^{-1/2} \Theta_k^{std} D^{-1/2}}{Theta_k = D^-1/2 Theta_k^std D^-1/2}
#'   under \code{"ggl"}, regression coefficients
#'   \eqn{B_k(i,j) = B_k^{std}(i,j) \sqrt{D_j / D_i}}{B_k(i,j) = B_k^std(i,j) sqrt(D_j / D_i)}
#'   and residual variances \eqn{D_j} times theirs under \code{"pseudo"},
#'   and the diagonal terms \eqn{d_k(j) / D_j} under \code{"space"}, whose
#'   partial correlations do not change. The estimate, \code{diagonal} and
#'   \code{\link{precision}} are on the scale of \code{S}; the graph is the
#'   standardised fit's, and it does not change when any variable is
#'   rescaled. \code{lambda} (and \code{\link{lambda_max}} and the default
#'   grid of \code{\link{tolvex_path}}) refer to the standardised stack. One
#'   scale per variable keeps the changes of a variable's variance along the
#'   stack in the problem; \code{standardize = "correlation"} turns every
#'   matrix into its correlation matrix instead (on simulated time-varying
#'   networks with unequal variances both choose the same graphs, within
#'   noise; the pooled rule equals standardising the data columns by hand).
#'   Use \code{standardize = FALSE} when the variables share a unit whose
#'   differences in variance are meant to weigh in the penalty, or to
#'   reproduce raw-scale fits: it fits \code{S} exactly as earlier releases
#'   did.
#'
#'   \strong{Units of raw-scale fits.} \code{"space"} is free of units:
#'   rescaling any variable, or the whole stack, leaves its partial
#'   correlations and the graph unchanged at the same \code{lambda}, with or
#'   without standardisation (up to the solver's tolerance). With
#'   \code{standardize = FALSE} the other two are not: multiplying the whole
#'   stack by \eqn{a} gives the same graph at \eqn{a} times \code{lambda},
#'   with the precision matrices divided by \eqn{a} under \code{"ggl"} and
#'   the same coefficients under \code{"pseudo"}, but rescaling one variable
#'   changes which of its pairs are selected, as the penalty weighs entries
#'   in that variable's units.
#'
#'   \strong{Adaptive \code{rho}.} ADMM's iteration count depends strongly on
#'   \code{rho}. Scaling \code{S} and \code{lambda} by \eqn{a} gives the same
#'   "ggl" problem with the fit divided by \eqn{a}, and its best \code{rho}
#'   moves with \eqn{a^2}; the regression coefficients of \code{"pseudo"} do
#'   not change with the scale, and their best \code{rho} moves with \eqn{a}.
#'   The default start follows that. The SPACE solver works on the stack in
#'   correlation units, where the scale is fixed and the best \code{rho}
#'   follows the spread of the eigenvalues instead; its start, the root mean
#'   square eigenvalue
#'   \eqn{\sqrt{\sum_k \|R_k\|_F^2 / (Kp)}}{sqrt(sum_k ||R_k||_F^2 / (K p))}
#'   of the correlation matrices \eqn{R_k}, is 1 for uncorrelated variables
#'   and grows with strong common factors. Then, every 5 iterations, the solver
#'   compares its primal residual relative to the size of the iterates with
#'   its dual residual relative to the size of the dual, and multiplies
#'   \code{rho} by the square root of their ratio when that moves it by more
#'   than a factor 2 (at most 50 times per run; under \code{"pseudo"} and
#'   \code{"space"} each change refactorises the block's systems). The
#'   stopping rule is unchanged, so adaptive and fixed runs meet the same
#'   tolerances. Along a path, each block starts from the \code{rho} its
#'   variables ended the previous penalty with. The final \code{rho} of every
#'   block is in \code{info}.
#'
#'   Under \code{"ggl"} every returned matrix is checked by a Cholesky
#'   factorisation; where one is not positive definite when the stopping rule
#'   is met, the fit goes on from where it stopped with tolerances ten times
#'   tighter (up to three times). Blocks fitted by the Newton solver (the
#'   default \code{solver = "auto"} picks it for every \code{"ggl"} block;
#'   see \code{\link{tolvex_control}}) are positive
#'   definite by construction: every step it takes has passed a Cholesky
#'   factorisation. On \code{"ggl"} blocks that are sparse at the penalty it
#'   is several times faster than ADMM and, at K = 1, takes about half of
#'   \pkg{glasso}'s time (see the README for the figures).
#'
#'   \strong{Extreme scales.} The native code works in double precision and
#'   would over- or underflow on stacks whose geometric mean variance
#'   \eqn{s} lies outside \eqn{[10^{-100}, 10^{100}]}{[1e-100, 1e100]}. Such a
#'   stack is fitted as \code{S / scale}, \code{scale} the power of two
#'   nearest to \eqn{s} (an exact division), with \code{lambda / scale} and
#'   \code{rho / scale^2} under \code{"ggl"} (the fit is then multiplied
#'   back by \code{1 / scale}), \code{lambda / scale} and \code{rho / scale}
#'   under \code{"pseudo"}, and \code{lambda} and \code{rho} unchanged under
#'   \code{"space"}. The tolerances apply to the rescaled problem. A
#'   \code{rho} given by the user that cannot be represented after this
#'   rescaling is an error. Inside that range the stack is used as it is.
#'   Under \code{"space"}, whose solver weighs pairs by products of inverse
#'   variances, a variable whose variance lies outside that range is also
#'   divided by a power of two of its own (the method does not depend on the
#'   scale of a variable); its diagonal terms are scaled back, and variances
#'   from near the smallest to near the largest double can be fitted together.
#'   Under the other methods a stack that no single power of two brings into
#'   the double range is an error that says so, as is a variance below the
#'   smallest normal double (about \eqn{2.2 \times 10^{-308}}{2.2e-308}),
#'   which has lost its digits. \code{weights} more than
#'   \eqn{10^{100}}{1e100} apart are an error.
#'
#'   \strong{Fits that cannot be solutions.} The solvers stop on their
#'   residuals, and a \code{rho} far from the data's scale or an \code{S}
#'   that is not positive semidefinite can leave an iterate that is not a
#'   solution. The returned fit is checked where that costs little next to
#'   the fit: under \code{"ggl"} every returned matrix must have a positive
#'   diagonal and be positive definite (one Cholesky factorisation per block),
#'   and when a solver run reached \code{max_step} the blocks of each
#'   \code{S_k} must be positive semidefinite (otherwise the problem may
#'   have no solution and the iterate may be diverging). Under
#'   \code{"pseudo"} and \code{"space"} the estimate must be finite, its
#'   graph may only be empty when \code{lambda} reaches the largest group
#'   norm of a pair within a block (of the covariances, resp. of the
#'   correlations), below which the zero fit is not a solution (SPACE
#'   partial correlations outside \eqn{[-1, 1]} get their own warning, see
#'   above). A failed check gives one
#'   warning that names the likely cause, and the fit records it in
#'   \code{problems}. So does a \code{"pseudo"} regression that fits its
#'   variable exactly to rounding (residual variance below \eqn{10^{-10}}{1e-10}
#'   of its variance, as on a singular \code{S} at a small penalty), or a
#'   \code{"space"} diagonal term that is not positive and finite: the
#'   coefficients stand, but \code{\link{precision}} has no finite or no
#'   accurate matrix to give, and warns too.
#'
#'   \strong{Blocks.} Each block is fitted on its own dense sub-stack, so the
#'   cost depends on the block sizes rather than on \code{p}. A one-variable
#'   block gets \eqn{1/S_k(i,i)} under \code{"ggl"} and a zero under the
#'   other methods (and the diagonal term \eqn{1/S_k(i,i)}, or the residual
#'   variance \eqn{S_k(i,i)}).
#'
#'   \strong{Exact fits.} With the default \code{blocks} the result is the
#'   fit of all variables together, for all three methods. For \code{"ggl"}
#'   the screening partition decouples the problem exactly (see
#'   \code{\link{screen_blocks}}). For \code{"pseudo"} and \code{"space"} it
#'   is a screening rule only, so the fit is checked against the optimality
#'   conditions, as glmnet checks its strong rules: at every pair between
#'   two blocks, where the fit is zero, the gradient of the loss is computed
#'   and its norm over the pair's group (the K matrices, and under
#'   \code{"pseudo"} both regressions) is compared with the group's penalty
#'   weight, \eqn{\sqrt{2}\lambda}{sqrt(2) lambda} for \code{"pseudo"} and
#'   \eqn{2\lambda}{2 lambda} for \code{"space"} (at the fit's own diagonal
#'   terms, those of its last partial-correlation fit). A pair whose norm
#'   exceeds the weight by more than the factor \code{1 + eps_rel} (the
#'   accuracy of the fitted gradients) is violated. The blocks joined by
#'   violated pairs are merged and only the merged blocks refitted, warm, and
#'   the check repeated, until no pair is violated; \code{screening} in the result records how many
#'   fits and merged pairs that took. The check costs of the order of
#'   \eqn{p^2 K}{p^2 K} operations per fit.
#'
#'   \strong{Certificate.} Every fit, whatever the method and the blocks, is
#'   checked against the optimality conditions of its objective at every
#'   pair, inside and between blocks, before it is called converged: under
#'   \code{"ggl"} the gradient \eqn{w_k(S_k - \Theta_k^{-1})}{w_k (S_k - Theta_k^-1)}
#'   against the group subgradient (the inverse taken per connected component
#'   of the fitted graph), under \code{"pseudo"} and \code{"space"} the
#'   gradients of the regressions. The largest violation, relative to the
#'   pair's penalty weight, is \code{kkt}. A block whose violation exceeds
#'   0.2 (or, under \code{"ggl"}, whose matrices are not positive definite)
#'   is fitted on from where it stopped at tolerances ten times tighter, up
#'   to three times (\code{refinements}); a run that reached
#'   \code{max_step} is not refined. A fit that still misses the conditions
#'   gives a warning and an entry in \code{problems}. The absolute tolerance
#'   of the stopping rule is taken in the units of the estimate (under
#'   \code{"ggl"} relative to the reciprocal mean variance of the block), so
#'   that small numbers alone cannot meet it.
#'
#'   A partition given in \code{blocks} is never changed. It is checked the
#'   same way, under every method; if a pair between two of its blocks
#'   violates the conditions, the fit, which is then the fit of each block on
#'   its own rather than of all variables together, comes with a warning and
#'   a note in its \code{summary}.
#'
#'   A solver run that reaches \code{max_step} gives a warning.
#'
#' @return
#' An object of class \code{"tolvex_fit"}, a list with the fields below (the
#'   fit of a path's penalty, \code{\link{path_fit}}, has the same fields in
#'   the same order). What follows from them is read by accessors:
#'   \code{\link{shared_graph}}, \code{\link{edge_count}},
#'   \code{\link{iterations}} and \code{\link{capped_runs}}, and
#'   \code{\link{edges}} for the edges as a table.
#'   \item{estimate}{the fitted \code{p x p x length(select)} array, with the
#'     dimnames of \code{S}, on the scale of \code{S}: precision matrices for \code{"ggl"}; regression
#'     coefficient matrices for \code{"pseudo"} (column j holds the
#'     coefficients of the regression of variable j, diagonal zero, not
#'     symmetric); symmetric partial-correlation matrices with zero diagonal
#'     for \code{"space"}.}
#'   \item{diagonal}{the diagonal terms, a \code{p x length(select)}
#'     matrix (dimnames: variables and matrices): the diagonal of the
#'     estimate for \code{"ggl"}; the residual variances
#'     \eqn{(e_j - b_{kj})' S_k (e_j - b_{kj})}{(e_j - b_kj)' S_k (e_j - b_kj)}
#'     of the fitted regressions for \code{"pseudo"}; the diagonal terms
#'     \eqn{d_k(j)} of the final fit for \code{"space"}.
#'     \code{\link{precision}} turns them and the estimate into precision
#'     matrices.}
#'   \item{lambda, method, select}{as used.}
#'   \item{rho}{the ADMM parameter each block started from, for the problem
#'     on \code{S / scale}; it adapts when \code{control$rho} is
#'     \code{"adaptive"} (the default).}
#'   \item{standardize}{the rule used: \code{"pooled"},
#'     \code{"correlation"} or \code{"none"}.}
#'   \item{variances}{for a standardised fit, the \code{p x K} matrix of the
#'     variances \eqn{D} the variables of each matrix were divided by (the
#'     square roots of); \code{NULL} for \code{standardize = FALSE}.}
#'   \item{stack, recipe}{the stack as a \code{p x p x K} array (for
#'     \code{\link[=logLik.tolvex_fit]{logLik}}) and the recipe it was built
#'     by (\code{NULL} for a stack built by hand).}
#'   \item{scale}{1, or the power of two that an extreme stack was divided
#'     by before fitting (see \sQuote{Details}).}
#'   \item{variable_scale}{\code{NULL}, or under \code{"space"} the powers of
#'     two (one per variable, 1 for most) that variables of extreme variance
#'     were divided by as well.}
#'   \item{problems}{a character vector, empty for a fit that passed the
#'     checks in \sQuote{Details}; otherwise what is wrong with the estimate
#'     and, last, the likely cause, followed by \code{precision_problems}.}
#'   \item{precision_problems}{the entries of \code{problems} about the
#'     precision matrices the diagonal terms imply (see \sQuote{Details}),
#'     for which \code{\link{precision}} warns.}
#'   \item{blocks}{the partition used, a list of 1-based index vectors: with
#'     the default, the screening blocks after any merges.}
#'   \item{p, K}{number of variables and of matrices in the stack.}
#'   \item{control}{the \code{\link{tolvex_control}} object the fit used,
#'     with its solver settings (\code{eps_abs}, \code{eps_rel},
#'     \code{max_step}, \code{rho}).}
#'   \item{info}{one row per block of two or more variables and per solver
#'     call: \code{block}, \code{size}, \code{iterations}, \code{status}
#'     (\code{"converged"}, \code{"max_step"} or \code{"not_run"}),
#'     \code{capped_runs}, the final primal and dual residuals and their
#'     tolerances, the final \code{rho}, \code{rho_changes},
#'     \code{factorisations}, the refinement \code{round} and the
#'     \code{solver} that gave the final iterate (\code{"admm"},
#'     \code{"newton"} or \code{"cd"}; a capped descent handed to ADMM under
#'     \code{solver = "auto"} reports \code{"admm"}). For a block
#'     fitted by the Newton solver (see \code{\link{tolvex_control}}),
#'     \code{iterations} counts Newton steps, \code{primal_residual} and
#'     \code{primal_tolerance} are its relative minimum-norm subgradient and
#'     the tolerance on it, \code{factorisations} counts its Cholesky
#'     factorisations (K per trial step), and the dual residuals and
#'     \code{rho} are \code{NaN}. For a block fitted by coordinate descent,
#'     \code{iterations} counts sweeps, the primal residual is the largest
#'     relative change of a coefficient in the last sweep and its tolerance
#'     the descent's; the dual residual, its tolerance and \code{rho} are
#'     \code{NA}, \code{factorisations} 0.}
#'   \item{screening}{the check of the optimality conditions between blocks,
#'     a list: \code{rounds}, the number of fits (1 when the first partition
#'     was exact, and always 1 for default \code{"ggl"} fits, which need no
#'     check); \code{merged_pairs}, the violated pairs that led to merges;
#'     \code{exact}, \code{FALSE} only for given \code{blocks} that violate
#'     the conditions; \code{violated}, the number of such pairs, and
#'     \code{worst}, the largest ratio of their gradient norm to its
#'     threshold (\code{NA} if none).}
#'   \item{kkt}{the certificate: the largest violation of the optimality
#'     conditions at any pair, relative to the pair's penalty weight (see
#'     \sQuote{Details}).}
#'   \item{certified}{\code{TRUE} when \code{kkt} is within the tolerance
#'     (inside the blocks, for given \code{blocks}).}
#'   \item{refinements}{the number of refits at tighter tolerances.}
#'   \item{n}{the sample sizes the stack carried (attribute \code{"n"}), or
#'     \code{NULL}.}
#'   \item{weights}{the weights used, K numbers with mean 1.}
#'   \item{call}{the call.}
#'   See \code{\link{print.tolvex_fit}} for the methods.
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
#'   Friedman, J., Hastie, T. and Tibshirani, R. (2008). Sparse inverse
#'   covariance estimation with the graphical lasso. \emph{Biostatistics}
#'   \bold{9}, 432--441.
#'
#'   He, B. S., Yang, H. and Wang, S. L. (2000). Alternating direction
#'   method with self-adaptive penalty parameters for monotone variational
#'   inequalities. \emph{Journal of Optimization Theory and Applications}
#'   \bold{106}, 337--356.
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
#' @seealso
#' \code{\link{precision}}, \code{\link{partial_correlation}},
#'   \code{\link{logLik.tolvex_fit}}, \code{\link{tolvex_path}}, \code{\link{screen_blocks}},
#'   \code{\link{local_covariance}}, \code{\link{print.tolvex_fit}}
#'
#' @examples
#' set.seed(3)
#' p <- 10
#' X <- matrix(rnorm(400 * p), 400, p)
#' X[, 2] <- X[, 1] + 0.5 * X[, 2]          # one strong pair
#' S <- local_covariance(X, at = c(100, 200, 300), bandwidth = 50)
#'
#' fit <- tolvex_fit(S, lambda = 0.15)
#' fit
#' fit$rho                                    # where the adaptive rho started: s^2
#'                                            # of the standardised stack
#' precision(fit)[, , 1][1:3, 1:3]
#' A <- shared_graph(fit)
#' which(A & upper.tri(A), arr.ind = TRUE)
#'
#' ## pseudo-likelihood regression coefficients of the second matrix only
#' fp <- tolvex_fit(S, lambda = 0.15, method = "pseudo", select = 2)
#' dim(coef(fp))
#'
#' ## the graph does not depend on the units of a variable
#' X1000 <- X
#' X1000[, 1] <- 1000 * X1000[, 1]
#' S1000 <- local_covariance(X1000, at = c(100, 200, 300), bandwidth = 50)
#' identical(shared_graph(tolvex_fit(S1000, lambda = 0.15)), shared_graph(fit))
#' partial_correlation(fit)[1:3, 1:3, 1]
#'
#' ## SPACE partial correlations do not depend on the units of a variable
#' S1000 <- S
#' S1000[1, , ] <- S1000[1, , ] * 1000
#' S1000[, 1, ] <- S1000[, 1, ] * 1000
#' fs <- tolvex_fit(S, lambda = 0.15, method = "space")
#' max(abs(coef(tolvex_fit(S1000, lambda = 0.15, method = "space")) - coef(fs)))
#'
#' ## all variables in one block
#' f1 <- tolvex_fit(S, lambda = 0.15, blocks = list(1:p))
#' max(abs(coef(f1) - coef(fit)))
#'
#' ## a pair that the screening misses: 2 and 3 nearly collinear, 1 following
#' ## their difference
#' S3 <- matrix(c(1, 0.2, -0.2, 0.2, 1, 0.9, -0.2, 0.9, 1), 3)
#' screen_blocks(S3, 0.25)                    # {1}, {2, 3}
#' f3 <- tolvex_fit(S3, 0.25, method = "pseudo")
#' edge_count(f3)                             # all three pairs
#' f3$screening$rounds                        # two fits: {1} was merged in
#' @keywords multivariate
#' @keywords models
tolvex_fit <- function(S, lambda, method = c("ggl", "pseudo", "space"),
                       blocks = NULL, select = NULL,
                       weights = c("equal", "sample_size"),
                       standardize = TRUE, control = tolvex_control(),
                       rho, eps_abs, eps_rel, max_step) {
  call <- match.call()
  st <- .as_stack(S)
  p <- st$p
  K <- st$K
  rule <- .check_standardize(standardize)
  if (missing(lambda))
    .fail("'lambda' is missing; lambda_max(S) is the smallest penalty with no edge, or use tolvex_path(S) for a default grid")
  lambda <- .check_lambda(lambda, single = TRUE)
  method <- .check_method(method)
  control <- .resolve_control(control, .legacy_args(environment(), .legacy_control),
                              method, "tolvex_fit")
  rr <- .resolve_rho(control$rho, 1L)
  tol <- control[c("eps_abs", "eps_rel", "max_step")]
  select <- .check_select(select, K, p)
  weights <- .resolve_weights(weights, K, .stack_n(S, K))
  # The fit is made on the standardised stack and mapped back at the end.
  # Extreme stacks are fitted rescaled; `core` holds S, lambda and rho as
  # the native code sees them.
  std <- .standardise(st, rule)
  core <- .core_problem(std$st, lambda, rr$rho, method)
  rr$rho <- core$rho
  st_core <- std$st
  st_core$S <- core$S
  user_blocks <- !is.null(blocks)
  part <- if (user_blocks) .as_partition(blocks, p) else
    .screen(.screen_norms(core$S, p, K, method, weights), core$lambda, p)

  state <- .new_state(p, K)
  # The working stacks go as soon as the fit is done, not at a later
  # garbage collection.
  on.exit(.free_state(state), add = TRUE)
  settings <- .solver_settings(rr$rho, rr$adaptive, control)
  step <- .fit_penalty(state, st_core, method, core$lambda, part, settings,
                       weights, select, user_blocks)
  dn <- list(st$dimnames[[1L]], st$dimnames[[2L]], st$dimnames[[3L]][select])
  est <- .dense_of(step$sparse, p, dn)
  step$problems <- .step_problems(step, est, core$S, method, core$lambda,
                                  rr$default, select, p)
  if (!is.null(std$variances))
    est <- .dense_of(.sparse_to_user(step$sparse, std$variances, method, select),
                     p, dn)
  est <- .from_core(est, core$scale, method)
  diagonal <- .diagonal_of(est, method, st$S, step$d, select, core$scale,
                           std$variances, core$variable_scale)
  fit <- .new_fit(est, step, diagonal = diagonal, lambda = lambda,
                  rho = rr$rho, method = method, select = select, K = K,
                  weights = weights, control = control, scale = core$scale,
                  standardize = rule, variances = std$variances,
                  variable_scale = core$variable_scale,
                  n = .stack_n(S, K), stack = st$S,
                  recipe = attr(S, "recipe", exact = TRUE), call = call)
  .warn_partial_correlations(method, list(est), lambda)
  .warn_capped(capped_runs(fit), tol$max_step, NULL,
               if (isFALSE(step$certified)) step$kkt)
  .warn_user_blocks(list(fit$screening))
  .warn_problems(.problems_to_warn(step))
  if (length(fit$precision_problems))
    warning(fit$precision_problems, call. = FALSE)
  fit
}

# One penalty, one call of the core: the fit of the partition, the merged
# refits that make the screening exact ("pseudo" and "space"), and the
# refinements of the blocks whose fit misses the optimality conditions or,
# under "ggl", is not positive definite. Returns the sparse estimate of the
# matrices `select`, the final partition, the block table of every fit,
# what the refits did and the
# certificate: the largest violation of the optimality conditions relative
# to the pair threshold (`kkt`) and whether it is within the tolerance.
.fit_penalty <- function(state, st, method, lambda, blocks, settings, weights,
                         select, user_blocks) {
  r <- .fit_step(state, st, method, lambda, blocks, settings, weights, select,
                 fixed = user_blocks)
  list(sparse = .sparse_of(r, method), d = r$d,
       blocks = .partition_of(r$members, r$boundaries), info = r$blocks,
       refinements = r$refinements,
       screening = r$screening, positive_definite = r$positive_definite,
       kkt = r$kkt, kkt_blocks = r$kkt_blocks, certified = r$certified)
}

# The problems of one penalty's estimate (see R/validity.R). The sparse
# form settles the ordinary case without the dense estimate: finite values
# and, under "ggl", positive definite matrices (known from the refits; from
# runs that reached max_step, only S is then looked at), or a nonempty
# graph under the regressions. `est` is the dense estimate or a function
# that builds it.
.step_problems <- function(step, est, S, method, lambda, rho_default, select,
                           p) {
  sp <- step$sparse
  cert <- .certificate_problem(step)
  finite <- all(is.finite(sp$upper)) && all(is.finite(sp$diag)) &&
    (is.null(sp$lower) || all(is.finite(sp$lower)))
  if (finite && method == "ggl" && isTRUE(step$positive_definite)) {
    if (sum(step$info$capped_runs) == 0L) return(cert)
    found <- .capped_ggl_problems(S, .check_blocks(step, method, p))
    return(if (length(found)) found else cert)
  }
  if (finite && method != "ggl" && length(sp$i) > 0L)
    return(cert)
  if (is.function(est)) est <- est()
  found <- .solution_problems(est, S, method, lambda, rho_default,
                              .check_blocks(step, method, p), select,
                              sum(step$info$capped_runs) > 0L)
  # A fault found there explains the missed conditions; the likely cause
  # stays last.
  if (length(found)) found else cert
}

# The problems a warning lists: a run stopped by max_step explains missed
# optimality conditions, and the warning on max_step says by how much
# (.warn_capped), so they are not warned about twice.
.problems_to_warn <- function(step) {
  if (is.null(step)) return(character(0))
  if (sum(step$info$capped_runs) == 0L) return(step$problems)
  setdiff(step$problems, .certificate_problem(step))
}

# The certificate as a problem: a fit whose optimality conditions are
# missed by more than the tolerance after the refinements.
.certificate_problem <- function(step) {
  if (!isFALSE(step$certified)) return(character(0))
  sprintf("the optimality conditions are missed by up to %s times the penalty (after %d refinement%s at tighter tolerances)",
          .fmt(step$kkt),
          step$refinements, if (step$refinements == 1L) "" else "s")
}

# The blocks the estimate is checked on: under "ggl" the connected
# components of its nonzero pattern, which decide positive definiteness
# and are far smaller than screening blocks early on a path; under the
# regressions the partition, inside which an empty graph must be a solution.
.check_blocks <- function(step, method, p) {
  if (method == "ggl") .components(step$sparse$i, step$sparse$j, p) else step$blocks
}

# One warning for every solver run that reached max_step; `where` names the
# penalties of a path, `kkt` the largest miss of the optimality conditions
# among the capped fits that were not certified (NULL for none).
.warn_capped <- function(capped, max_step, where, kkt = NULL) {
  n <- sum(capped)
  if (n == 0L) return(invisible())
  kkt <- kkt[is.finite(kkt)]
  warning(sprintf("The solver reached max_step = %d in %d solver run%s%s; the result may not have converged%s",
                  max_step, n, if (n == 1L) "" else "s",
                  if (is.null(where)) "" else
                    sprintf(" (at penalt%s %s)", if (length(where) == 1L) "y" else "ies",
                            paste(where, collapse = ", ")),
                  if (length(kkt)) sprintf(": the optimality conditions are missed by up to %s times the penalty",
                                           .fmt(max(kkt))) else ""),
          call. = FALSE)
}

# Shared graph of a fit, from the core's pair list: an edge at every pair
# with a nonzero in either triangle of some returned matrix (a NaN counts
# as an edge).
.graph_of <- function(sp, p, names) {
  A <- matrix(FALSE, p, p, dimnames = list(names, names))
  if (length(sp$i)) {
    A[cbind(sp$i, sp$j)] <- TRUE
    A[cbind(sp$j, sp$i)] <- TRUE
  }
  A
}

# A fit of one penalty, from tolvex_fit() and from a path alike: one set of
# fields in one order (NULL fields are kept, by name). What can be computed
# from these (the graph, the edge count, iterations, capped runs) is left to
# the accessors in R/accessors.R. `step` is what .fit_penalty() returned,
# with its problems; the problems of the precision matrices the diagonal
# terms imply are added here.
.new_fit <- function(est, step, diagonal, lambda, rho, method, select, K,
                     weights, control, scale, standardize, variances,
                     variable_scale, n, stack, recipe, call) {
  implied <- .precision_problems(diagonal, method, select, stack)
  structure(list(estimate = est,
                 diagonal = diagonal,
                 lambda = lambda,
                 rho = rho,
                 method = method,
                 blocks = step$blocks,
                 select = select,
                 p = dim(est)[1L],
                 K = K,
                 weights = weights,
                 info = step$info,
                 refinements = step$refinements,
                 kkt = step$kkt,
                 certified = step$certified,
                 problems = c(step$problems, implied),
                 precision_problems = implied,
                 screening = step$screening,
                 standardize = standardize,
                 variances = variances,
                 scale = scale,
                 variable_scale = variable_scale,
                 control = control,
                 n = n,
                 stack = stack,
                 recipe = recipe,
                 call = call),
            class = "tolvex_fit")
}

# The diagonal terms of a fit, p x length(select), in the units of S: the
# diagonal of the estimate under "ggl", the residual variances of the
# regressions under "pseudo", and under "space" the d of the last
# partial-correlation fit of each block, as the solver left it (`d`, p x K,
# for the stack the core saw, divided by `scale`, by the square of each
# variable's scale, `variable_scale`, where there is one, and, for a
# standardised fit, by the variances V the variables were divided by).
.diagonal_of <- function(est, method, S, d, select, scale, V = NULL,
                         variable_scale = NULL) {
  dg <- switch(method,
               ggl = .diag_stack(est),
               pseudo = .residual_variances(S[, , select, drop = FALSE], est),
               space = {
                 dd <- d[, select, drop = FALSE] / scale
                 # (twice: the square of a scale may overflow)
                 if (!is.null(variable_scale))
                   dd <- dd / variable_scale / variable_scale
                 if (is.null(V)) dd else dd / V[, select, drop = FALSE]
               })
  dimnames(dg) <- dimnames(est)[2:3]
  dg
}
