\name{tolvex_select}
\alias{tolvex_select}
\alias{print.tolvex_selection}
\alias{plot.tolvex_selection}
\alias{coef.tolvex_selection}
\title{Choosing the Penalty of a Path: eBIC, StARS or Cross-Validation}
\description{
  Chooses one penalty of a \code{\link{tolvex_path}} without knowing the
  true graph: by the extended BIC, which needs only the path, or by
  stability selection (StARS) or cross-validation, which refit the path on
  subsamples of the data the stack was built from. The refits run through
  \pkg{future}, on whatever backend \code{future::plan()} has set.
}
\usage{
tolvex_select(path, criterion = c("ebic", "stars", "cv"), X = NULL,
              n = NULL, gamma = 0.5, subsamples = 20L, beta = 0.05,
              subsample_ratio = NULL, block_length = NULL, folds = 5L,
              whole_grid = FALSE, rule = c("min", "1se"))

\method{print}{tolvex_selection}(x, ...)
\method{plot}{tolvex_selection}(x, log = "x", main = NULL, ...)
\method{coef}{tolvex_selection}(object, ...)
}
\arguments{
  \item{path}{a \code{"tolvex_path"} object. For \code{"ebic"} and
    \code{"cv"} it must return all K matrices (\code{select = NULL}).}
  \item{criterion}{\code{"ebic"}, \code{"stars"} or \code{"cv"}; see
    \sQuote{Details}.}
  \item{X}{for \code{"stars"} and \code{"cv"}: the data the stack was
    built from, with the same rows: the data matrix given to
    \code{\link{local_covariance}} or to \code{\link{sample_covariance}}
    with a \code{group}, or the list of data sets given to
    \code{sample_covariance}. It is checked to give back the path's
    stack.}
  \item{n}{for \code{"ebic"}: \code{NULL} (the default) for the sample
    sizes the stack carries (the effective sizes of
    \code{local_covariance}, the sizes of \code{sample_covariance}), or
    one positive number or K of them, which replace those.}
  \item{gamma}{for \code{"ebic"}: the non-negative parameter
    \eqn{\gamma}{gamma} of the graph term; 0 gives the ordinary BIC.}
  \item{subsamples}{for \code{"stars"}: the number of subsamples, a whole
    number from 2 to 10000.}
  \item{beta}{for \code{"stars"}: the largest accepted instability, in
    (0, 0.5).}
  \item{subsample_ratio}{for \code{"stars"}: the fraction of the blocks of
    rows of each data set that a subsample keeps, in (0, 1). The default
    \code{NULL} follows \pkg{huge}: \eqn{10 \sqrt{n} / n}{10 sqrt(n) / n}
    for \eqn{n > 144} rows, 0.8 below.}
  \item{block_length}{for \code{"stars"} and \code{"cv"}: the rows are
    resampled in blocks of this many consecutive rows (in time order for
    \code{local_covariance}). The default \code{NULL} is
    \eqn{\lceil n^{1/3} \rceil}{ceiling(n^(1/3))} for a series, so that
    its local dependence survives, and 1 for separate data sets.}
  \item{folds}{for \code{"cv"}: the number of folds, a whole number above
    1.}
  \item{whole_grid}{for \code{"stars"}: if \code{TRUE}, every refit walks
    the whole grid, so that the instability is known at every penalty.
    The default \code{FALSE} stops the refits early where that cannot
    change the choice (see \sQuote{Details}); the choice is the same.}
  \item{rule}{for \code{"cv"}: \code{"min"} (the default) for the
    penalty with the largest mean held-out log-likelihood, \code{"1se"}
    for the largest penalty (the sparsest graph) within one standard error
    of it.}
  \item{x, object}{a \code{"tolvex_selection"} object.}
  \item{log}{passed to \code{\link[graphics]{plot.default}}: the penalty
    axis is logarithmic by default.}
  \item{main}{the plot title.}
  \item{\dots}{passed to \code{\link[graphics]{plot.default}}; ignored by
    the other methods.}
}
\details{
  \strong{What each criterion is for.} eBIC and StARS select graphs: use
  them when the network is what you read. Cross-validation estimates the
  matrices well (it maximises a held-out likelihood) and over-selects
  graphs, keeping weak edges that improve the likelihood; use it when the
  matrices themselves are the goal. eBIC needs only the path and the
  sample sizes; StARS and cross-validation refit the path on subsamples of
  the data.

  \strong{Standardised paths.} The refits of StARS and cross-validation
  rebuild each subsample's stack by the recipe of the path's stack and fit
  it with the path's \code{standardize} rule, so each subsample is
  standardised on its own as the whole data were. The stack must
  therefore be the one \code{\link{local_covariance}} or
  \code{\link{sample_covariance}} built: a stack rescaled by hand
  afterwards (e.g. by \code{cov2cor}) cannot be rebuilt from the data and
  is refused with a message that says so; let \code{standardize = TRUE}
  do the rescaling instead. Such a stack, or one without a recipe, still
  works with eBIC when \code{n} is given (or carried).

  \strong{Choices at an end of the grid} give a warning: at the smallest
  penalty the best may lie below the grid (refit with a smaller
  \code{lambda_min_ratio}, or a larger \code{edge_fraction} if the path
  stopped early), at the largest the data may support no edge or the grid
  may start too low. Warnings of the refits (e.g. runs that reached
  \code{max_step}) are collected and raised once each, saying how many
  refits on subsamples gave them.

  \strong{eBIC.} The extended BIC of Foygel and Drton (2010), written for
  K matrices sharing one graph with \eqn{|E|} edges:
  \deqn{eBIC = -2 \sum_k \ell_k + |E| \sum_k \log n_k + 4 \gamma |E| \log p.}{eBIC = -2 sum_k l_k + |E| sum_k log n_k + 4 gamma |E| log p.}
  Each matrix has \eqn{|E|} free off-diagonal entries, paid for at its
  own sample size \eqn{n_k}; the choice of the graph is paid for once,
  because the K matrices share it (counting it K times picks the empty
  graph on ordinary time-varying data). For \code{"ggl"},
  \eqn{\ell_k = (n_k/2)(\log\det Z_k - tr(S_k Z_k))}{l_k = (n_k/2)(log det Z_k - tr(S_k Z_k))},
  the Gaussian log-likelihood of matrix k without its constant. For
  \code{"pseudo"} and \code{"space"}, \eqn{\ell_k} is the sum over
  variables j of the Gaussian regression log-likelihood with the variance
  profiled out, \eqn{-(n_k/2)(\log r_{kj} + 1)}{-(n_k/2)(log r_kj + 1)},
  \eqn{r_{kj}}{r_kj} the residual mean square of regression j under
  \eqn{S_k}; the SPACE coefficients are
  \eqn{\rho_k(i,j) \sqrt{d_k(i)/d_k(j)}}{rho_k(i,j) sqrt(d_k(i)/d_k(j))},
  with the fit's diagonal terms \eqn{d} when it has them and
  \eqn{1/S_k(j,j)} otherwise. The smallest value is chosen.

  \strong{StARS.} The stability approach of Liu, Roeder and Wasserman
  (2010). Each subsample keeps a random share of the blocks of rows of
  each data set, the stack is rebuilt with the same recipe (the same
  \code{at}, \code{bandwidth} and times, or the same groups) and the
  path is refitted on the same grid with the same settings (screening
  partitions are recomputed). At each penalty, with \eqn{\theta_{ij}}{theta_ij}
  the share of subsamples that select edge \{i, j\}, the instability is
  the mean of \eqn{2\theta_{ij}(1 - \theta_{ij})}{2 theta_ij (1 - theta_ij)}
  over all pairs. Its monotone version is the largest instability at this
  or any larger penalty, and the chosen penalty is the smallest one whose
  monotone instability is at most \code{beta}: the densest graph that is
  still stable. A penalty that some refit did not reach (early stop)
  counts as unstable. If even the largest penalty is above \code{beta},
  it is returned with a warning.

  Only the instabilities down to the first penalty above \code{beta}
  matter, and they come from the sparse end of the refitted paths. So the
  refits first stop once their graph has more than \eqn{4p} edges. While
  every penalty that all of them reached is still stable, the refits that
  fell short run again (on the same subsamples, without that limit but
  within the path's own \code{edge_fraction}) on the grid down to 2, then
  4, 8, \ldots penalties past the common reach. The fits before an early
  stop, and those on the first penalties of a grid, are those of the whole
  grid, so the choice and the instabilities are those of refits on the
  whole grid; past the first penalty above \code{beta} they are
  \code{NA} unless \code{whole_grid} is \code{TRUE}.

  \strong{Cross-validation} (\code{"ggl"} only). The blocks of rows are
  split at random into \code{folds} folds, balanced within each data set;
  for a series the held-out rows are thus stretches of time. For each fold
  the path is refitted on the other folds and scored by the Gaussian
  log-likelihood \eqn{\sum_k (n_k/2)(\log\det Z_k - tr(T_k Z_k))}{sum_k (n_k/2)(log det Z_k - tr(T_k Z_k))}
  of the stack \eqn{T} built from the held-out rows, at its own (effective)
  sample sizes. The penalty with the largest mean over the folds is chosen
  (\code{rule = "min"}), or the largest penalty whose mean is within one
  standard error of that (\code{rule = "1se"}): the standard error of its
  difference from the best over the folds, which are paired (every fold
  scores all penalties on the same rows; the spread of the folds' own
  levels, large for stretches of a series, says nothing about a
  difference between penalties).
  Likelihood cross-validation tends to choose denser graphs than the
  other two criteria.

  \strong{Refits on future.} StARS and cross-validation refit through
  \code{future.apply::future_lapply} with \code{future.seed = TRUE}: each
  refit draws from its own parallel random stream, derived from the
  session's seed, so the result is the same under every backend. The
  package starts no workers of its own (but see \emph{Interrupts}
  below); choose them with \code{future::plan()}:
  \preformatted{
future::plan(future::sequential)                    # the default
future::plan(future::multisession, workers = 4)     # one machine
future::plan(future.batchtools::batchtools_slurm)   # a cluster scheduler
  }
  With \pkg{progressr} installed each refit reports progress; wrap the
  call in \code{progressr::with_progress()} to see it (progressr reports
  in interactive sessions unless \code{options(progressr.enable = TRUE)}).

  \strong{Interrupts.} After Ctrl-C (or an error) during the refits, the
  workers of a parallel plan such as \code{multisession} stay busy with
  the refits they were given, and with \pkg{future} 1.31 the next future
  waits for them: the session seems to hang. So when its refits do not
  finish, \code{tolvex_select} sets the plan anew, which shuts those
  workers down and starts fresh ones under the same plan; the old workers
  finish the refit at hand in the background and exit. Should a plan
  still be blocked, for instance after interrupting other code that used
  it, the same remedy by hand frees it:
  \preformatted{
old <- future::plan(future::sequential)   # shuts the busy workers down
future::plan(old)                         # the plan again, fresh workers
  }
}
\value{
  An object of class \code{"tolvex_selection"}, a list with
  \item{fit}{the chosen fit, a \code{"tolvex_fit"} (with the \code{n}
    and \code{weights} of the path).}
  \item{index}{the position of the chosen penalty in \code{lambda}.}
  \item{value}{the criterion at each penalty of the path (eBIC,
    instability or mean held-out log-likelihood), \code{NA} where it has
    none (penalties cut by an early stop, and for StARS those past the
    first instability above \code{beta}).}
  \item{lambda, edges, fitted}{the grid, edge counts and fitted flags of
    the path.}
  \item{criterion, method, p, K, call}{as used.}
  For \code{"ebic"} also \code{loglik} (the summed log-likelihood at each
  penalty), \code{gamma} and \code{n}; for \code{"stars"} also
  \code{monotone}, \code{beta}, \code{subsamples}, \code{subsample_ratio},
  \code{block_length}, \code{whole_grid} and \code{stability}, the \code{p x p} share of
  subsamples that selected each edge at the chosen penalty; for
  \code{"cv"} also \code{se} (the standard error over the folds),
  \code{heldout} (a penalties by folds matrix), \code{folds},
  \code{block_length}, \code{rule}, \code{best}, the index of the
  largest mean, and \code{diff_se}, the standard error of each penalty's
  difference from it; for both, \code{workers}, the number of future
  workers the refits ran on.

  \code{print} and \code{plot} return \code{x} invisibly; the plot shows
  the criterion along the grid (with the monotone instability and
  \code{beta} for StARS, one standard error for cross-validation), marks
  the choice, marks penalties without a value, and gives the edge counts
  along the top. \code{coef} returns the chosen fit's matrices;
  \code{\link{edges}}, \code{\link{as_igraph}} and
  \code{\link{partial_correlation}} read the chosen fit.
}
\references{
  Foygel, R. and Drton, M. (2010). Extended Bayesian information criteria
  for Gaussian graphical models. \emph{Advances in Neural Information
  Processing Systems} 23.

  Liu, H., Roeder, K. and Wasserman, L. (2010). Stability approach to
  regularization selection (StARS) for high dimensional graphical models.
  \emph{Advances in Neural Information Processing Systems} 23.
}
\seealso{\code{\link{tolvex_path}}, \code{\link{local_covariance}},
  \code{\link{sample_covariance}}, \code{\link{plot.tolvex_fit}} for the
  chosen network over time}
\examples{
set.seed(7)
n <- 400; p <- 8
X <- matrix(rnorm(n * p), n, p)
X[, 2] <- X[, 2] + seq(0, 1, length.out = n) * X[, 1]   # an edge that appears
X[, 4] <- X[, 4] + 0.8 * X[, 3]                          # one that stays
S <- local_covariance(X, at = c(100, 200, 300), bandwidth = 50)
path <- tolvex_path(S, nlambda = 15)

by_ebic <- tolvex_select(path, "ebic")
by_ebic
plot(by_ebic)

by_stars <- tolvex_select(path, "stars", X = X, subsamples = 10)
plot(by_stars$fit, type = "time")

\dontrun{
## the same refits on four local workers
future::plan(future::multisession, workers = 4)
by_stars <- tolvex_select(path, "stars", X = X, subsamples = 10)
future::plan(future::sequential)
}
}
\keyword{multivariate}
\keyword{models}
