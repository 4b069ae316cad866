# Choosing a penalty along a path: eBIC from the path alone; StARS and
# cross-validation from refits on subsamples of the data the stack was built
# from, spread over whatever future::plan() the user has set.

#' Choosing the Penalty of a Path: eBIC, StARS or Cross-Validation
#'
#' @description
#' Chooses one penalty of a \code{\link{tolvex_path}} without knowing the
#'   true graph: by the extended BIC, which needs only the path, or by
#'   stability selection (StARS) or cross-validation, which refit the path on
#'   subsamples of the data the stack was built from. The refits run through
#'   \pkg{future}, on whatever backend \code{future::plan()} has set.
#'
#' @name tolvex_select
#' @aliases print.tolvex_selection plot.tolvex_selection coef.tolvex_selection
#' @usage
#' tolvex_select(path, criterion = c("ebic", "stars", "cv"), X = NULL,
#'               n = NULL, gamma = 0.5, subsamples = 20L, beta = 0.05,
#'               subsample_ratio = NULL, block_length = NULL, folds = 5L,
#'               whole_grid = FALSE, rule = c("min", "1se"))
#'
#' \method{print}{tolvex_selection}(x, ...)
#' \method{plot}{tolvex_selection}(x, log = "x", main = NULL, ...)
#' \method{coef}{tolvex_selection}(object, ...)
#' @param path a \code{"tolvex_path"} object. For \code{"ebic"} and
#'     \code{"cv"} it must return all K matrices (\code{select = NULL}).
#' @param criterion \code{"ebic"}, \code{"stars"} or \code{"cv"}; see
#'     \sQuote{Details}.
#' @param X for \code{"stars"} and \code{"cv"}: the data the stack was
#'     built from, with the same rows: the data matrix given to
#'     \code{\link{local_covariance}} or to \code{\link{sample_covariance}}
#'     with a \code{group}, or the list of data sets given to
#'     \code{sample_covariance}. It is checked to give back the path's
#'     stack.
#' @param n for \code{"ebic"}: \code{NULL} (the default) for the sample
#'     sizes the stack carries (the effective sizes of
#'     \code{local_covariance}, the sizes of \code{sample_covariance}), or
#'     one positive number or K of them, which replace those.
#' @param gamma for \code{"ebic"}: the non-negative parameter
#'     \eqn{\gamma}{gamma} of the graph term; 0 gives the ordinary BIC.
#' @param subsamples for \code{"stars"}: the number of subsamples, a whole
#'     number from 2 to 10000.
#' @param beta for \code{"stars"}: the largest accepted instability, in
#'     (0, 0.5).
#' @param subsample_ratio for \code{"stars"}: the fraction of the blocks of
#'     rows of each data set that a subsample keeps, in (0, 1). The default
#'     \code{NULL} follows \pkg{huge}: \eqn{10 \sqrt{n} / n}{10 sqrt(n) / n}
#'     for \eqn{n > 144} rows, 0.8 below.
#' @param block_length for \code{"stars"} and \code{"cv"}: the rows are
#'     resampled in blocks of this many consecutive rows (in time order for
#'     \code{local_covariance}). The default \code{NULL} is
#'     \eqn{\lceil n^{1/3} \rceil}{ceiling(n^(1/3))} for a series, so that
#'     its local dependence survives, and 1 for separate data sets.
#' @param folds for \code{"cv"}: the number of folds, a whole number above
#'     1.
#' @param whole_grid for \code{"stars"}: if \code{TRUE}, every refit walks
#'     the whole grid, so that the instability is known at every penalty.
#'     The default \code{FALSE} stops the refits early where that cannot
#'     change the choice (see \sQuote{Details}); the choice is the same.
#' @param rule for \code{"cv"}: \code{"min"} (the default) for the
#'     penalty with the largest mean held-out log-likelihood, \code{"1se"}
#'     for the largest penalty (the sparsest graph) within one standard error
#'     of it.
#' @param x,object a \code{"tolvex_selection"} object.
#' @param log passed to \code{\link[graphics]{plot.default}}: the penalty
#'     axis is logarithmic by default.
#' @param main the plot title.
#' @param \dots passed to \code{\link[graphics]{plot.default}}; ignored by
#'     the other methods.
#' @details
#' \strong{What each criterion is for.} eBIC and StARS select graphs: use
#'   them when the network is what you read. Cross-validation estimates the
#'   matrices well (it maximises a held-out likelihood) and over-selects
#'   graphs, keeping weak edges that improve the likelihood; use it when the
#'   matrices themselves are the goal. eBIC needs only the path and the
#'   sample sizes; StARS and cross-validation refit the path on subsamples of
#'   the data.
#'
#'   \strong{Standardised paths.} The refits of StARS and cross-validation
#'   rebuild each subsample's stack by the recipe of the path's stack and fit
#'   it with the path's \code{standardize} rule, so each subsample is
#'   standardised on its own as the whole data were. The stack must
#'   therefore be the one \code{\link{local_covariance}} or
#'   \code{\link{sample_covariance}} built: a stack rescaled by hand
#'   afterwards (e.g. by \code{cov2cor}) cannot be rebuilt from the data and
#'   is refused with a message that says so; let \code{standardize = TRUE}
#'   do the rescaling instead. Such a stack, or one without a recipe, still
#'   works with eBIC when \code{n} is given (or carried).
#'
#'   \strong{Choices at an end of the grid} give a warning: at the smallest
#'   penalty the best may lie below the grid (refit with a smaller
#'   \code{lambda_min_ratio}, or a larger \code{edge_fraction} if the path
#'   stopped early), at the largest the data may support no edge or the grid
#'   may start too low. Warnings of the refits (e.g. runs that reached
#'   \code{max_step}) are collected and raised once each, saying how many
#'   refits on subsamples gave them.
#'
#'   \strong{eBIC.} The extended BIC of Foygel and Drton (2010), written for
#'   K matrices sharing one graph with \eqn{|E|} edges:
#'   \deqn{eBIC = -2 \sum_k \ell_k + |E| \sum_k \log n_k + 4 \gamma |E| \log p.}{eBIC = -2 sum_k l_k + |E| sum_k log n_k + 4 gamma |E| log p.}
#'   Each matrix has \eqn{|E|} free off-diagonal entries, paid for at its
#'   own sample size \eqn{n_k}; the choice of the graph is paid for once,
#'   because the K matrices share it (counting it K times picks the empty
#'   graph on ordinary time-varying data). For \code{"ggl"},
#'   \eqn{\ell_k = (n_k/2)(\log\det Z_k - tr(S_k Z_k))}{l_k = (n_k/2)(log det Z_k - tr(S_k Z_k))},
#'   the Gaussian log-likelihood of matrix k without its constant. For
#'   \code{"pseudo"} and \code{"space"}, \eqn{\ell_k} is the sum over
#'   variables j of the Gaussian regression log-likelihood with the variance
#'   profiled out, \eqn{-(n_k/2)(\log r_{kj} + 1)}{-(n_k/2)(log r_kj + 1)},
#'   \eqn{r_{kj}}{r_kj} the residual mean square of regression j under
#'   \eqn{S_k}; the SPACE coefficients are
#'   \eqn{\rho_k(i,j) \sqrt{d_k(i)/d_k(j)}}{rho_k(i,j) sqrt(d_k(i)/d_k(j))},
#'   with the fit's diagonal terms \eqn{d} when it has them and
#'   \eqn{1/S_k(j,j)} otherwise. The smallest value is chosen.
#'
#'   \strong{StARS.} The stability approach of Liu, Roeder and Wasserman
#'   (2010). Each subsample keeps a random share of the blocks of rows of
#'   each data set, the stack is rebuilt with the same recipe (the same
#'   \code{at}, \code{bandwidth} and times, or the same groups) and the
#'   path is refitted on the same grid with the same settings (screening
#'   partitions are recomputed). At each penalty, with \eqn{\theta_{ij}}{theta_ij}
#'   the share of subsamples that select edge \{i, j\}, the instability is
#'   the mean of \eqn{2\theta_{ij}(1 - \theta_{ij})}{2 theta_ij (1 - theta_ij)}
#'   over all pairs. Its monotone version is the largest instability at this
#'   or any larger penalty, and the chosen penalty is the smallest one whose
#'   monotone instability is at most \code{beta}: the densest graph that is
#'   still stable. A penalty that some refit did not reach (early stop)
#'   counts as unstable. If even the largest penalty is above \code{beta},
#'   it is returned with a warning.
#'
#'   Only the instabilities down to the first penalty above \code{beta}
#'   matter, and they come from the sparse end of the refitted paths. So the
#'   refits first stop once their graph has more than \eqn{4p} edges. While
#'   every penalty that all of them reached is still stable, the refits that
#'   fell short run again (on the same subsamples, without that limit but
#'   within the path's own \code{edge_fraction}) on the grid down to 2, then
#'   4, 8, \ldots penalties past the common reach. The fits before an early
#'   stop, and those on the first penalties of a grid, are those of the whole
#'   grid, so the choice and the instabilities are those of refits on the
#'   whole grid; past the first penalty above \code{beta} they are
#'   \code{NA} unless \code{whole_grid} is \code{TRUE}.
#'
#'   \strong{Cross-validation} (\code{"ggl"} only). The blocks of rows are
#'   split at random into \code{folds} folds, balanced within each data set;
#'   for a series the held-out rows are thus stretches of time. For each fold
#'   the path is refitted on the other folds and scored by the Gaussian
#'   log-likelihood \eqn{\sum_k (n_k/2)(\log\det Z_k - tr(T_k Z_k))}{sum_k (n_k/2)(log det Z_k - tr(T_k Z_k))}
#'   of the stack \eqn{T} built from the held-out rows, at its own (effective)
#'   sample sizes. The penalty with the largest mean over the folds is chosen
#'   (\code{rule = "min"}), or the largest penalty whose mean is within one
#'   standard error of that (\code{rule = "1se"}): the standard error of its
#'   difference from the best over the folds, which are paired (every fold
#'   scores all penalties on the same rows; the spread of the folds' own
#'   levels, large for stretches of a series, says nothing about a
#'   difference between penalties).
#'   Likelihood cross-validation tends to choose denser graphs than the
#'   other two criteria.
#'
#'   \strong{Refits on future.} StARS and cross-validation refit through
#'   \code{future.apply::future_lapply} with \code{future.seed = TRUE}: each
#'   refit draws from its own parallel random stream, derived from the
#'   session's seed, so the result is the same under every backend. The
#'   package starts no workers of its own (but see \emph{Interrupts}
#'   below); choose them with \code{future::plan()}:
#'   \preformatted{
#' future::plan(future::sequential)                    # the default
#' future::plan(future::multisession, workers = 4)     # one machine
#' future::plan(future.batchtools::batchtools_slurm)   # a cluster scheduler
#'   }
#'   With \pkg{progressr} installed each refit reports progress; wrap the
#'   call in \code{progressr::with_progress()} to see it (progressr reports
#'   in interactive sessions unless \code{options(progressr.enable = TRUE)}).
#'
#'   \strong{Interrupts.} After Ctrl-C (or an error) during the refits, the
#'   workers of a parallel plan such as \code{multisession} stay busy with
#'   the refits they were given, and with \pkg{future} 1.31 the next future
#'   waits for them: the session seems to hang. So when its refits do not
#'   finish, \code{tolvex_select} sets the plan anew, which shuts those
#'   workers down and starts fresh ones under the same plan; the old workers
#'   finish the refit at hand in the background and exit. Should a plan
#'   still be blocked, for instance after interrupting other code that used
#'   it, the same remedy by hand frees it:
#'   \preformatted{
#' old <- future::plan(future::sequential)   # shuts the busy workers down
#' future::plan(old)                         # the plan again, fresh workers
#'   }
#'
#' @return
#' An object of class \code{"tolvex_selection"}, a list with
#'   \item{path}{the path the penalty was chosen from, as given; the chosen
#'     fit is \code{\link{path_fit}(selection)}, and the grid, edge counts
#'     and fitted flags are those of the path (\code{selection$path$lambda},
#'     \code{\link{edge_count}(selection$path)}, \code{selection$path$fitted}).}
#'   \item{index}{the position of the chosen penalty in \code{path$lambda}.}
#'   \item{criterion}{\code{"ebic"}, \code{"stars"} or \code{"cv"}.}
#'   \item{value}{the criterion at each penalty of the path (eBIC,
#'     instability or mean held-out log-likelihood), \code{NA} where it has
#'     none (penalties cut by an early stop, and for StARS those past the
#'     first instability above \code{beta}).}
#'   \item{loglik, gamma, n}{for \code{"ebic"}: the summed log-likelihood
#'     at each penalty, \code{gamma} and the sample sizes used.}
#'   \item{monotone, beta, subsamples, subsample_ratio, block_length}{for
#'     \code{"stars"}: the monotone instability at each penalty, and the
#'     settings used (\code{subsample_ratio} per data set).}
#'   \item{stability}{for \code{"stars"}: the \code{p x p} share of
#'     subsamples that selected each edge at the chosen penalty.}
#'   \item{whole_grid, rounds}{for \code{"stars"}: whether every refit
#'     walked the whole grid, and in how many rounds the refits ran (see
#'     \sQuote{Details}).}
#'   \item{se, heldout, folds, block_length, rule}{for \code{"cv"}: the
#'     standard error of the mean over the folds, the penalties by folds
#'     matrix of held-out log-likelihoods, and the settings used.}
#'   \item{best, diff_se}{for \code{"cv"}: the index of the largest mean,
#'     and the standard error of each penalty's difference from it.}
#'   \item{workers}{for \code{"stars"} and \code{"cv"}: the number of future
#'     workers the refits ran on.}
#'   \item{call}{the call.}
#'   Earlier releases copied \code{lambda}, \code{edges}, \code{fitted},
#'   \code{method}, \code{p} and \code{K} from the path and kept the chosen
#'   \code{fit}; \code{$} still gives them for this release, with a message
#'   (see \code{\link{shared_graph}}).

#'   \code{print} and \code{plot} return \code{x} invisibly; the plot shows
#'   the criterion along the grid (with the monotone instability and
#'   \code{beta} for StARS, one standard error for cross-validation), marks
#'   the choice, marks penalties without a value, and gives the edge counts
#'   along the top. \code{coef} returns the chosen fit's matrices;
#'   \code{\link{edges}}, \code{\link{as_igraph}}, \code{\link{precision}},
#'   \code{\link{partial_correlation}}, \code{\link{shared_graph}},
#'   \code{\link{edge_count}} and \code{\link{path_fit}} read the chosen
#'   fit.
#'
#' @references
#' Foygel, R. and Drton, M. (2010). Extended Bayesian information criteria
#'   for Gaussian graphical models. \emph{Advances in Neural Information
#'   Processing Systems} 23.
#'
#'   Liu, H., Roeder, K. and Wasserman, L. (2010). Stability approach to
#'   regularization selection (StARS) for high dimensional graphical models.
#'   \emph{Advances in Neural Information Processing Systems} 23.
#'
#' @seealso
#' \code{\link{tolvex_path}}, \code{\link{local_covariance}},
#'   \code{\link{sample_covariance}}, \code{\link{plot.tolvex_fit}} for the
#'   chosen network over time
#'
#' @examples
#' set.seed(7)
#' n <- 400; p <- 8
#' X <- matrix(rnorm(n * p), n, p)
#' X[, 2] <- X[, 2] + seq(0, 1, length.out = n) * X[, 1]   # an edge that appears
#' X[, 4] <- X[, 4] + 0.8 * X[, 3]                          # one that stays
#' S <- local_covariance(X, at = c(100, 200, 300), bandwidth = 50)
#' path <- tolvex_path(S, nlambda = 15)
#'
#' by_ebic <- tolvex_select(path, "ebic")
#' by_ebic
#' plot(by_ebic)
#'
#' by_stars <- tolvex_select(path, "stars", X = X, subsamples = 10)
#' plot(path_fit(by_stars), type = "time")
#'
#' \dontrun{
#' ## the same refits on four local workers
#' future::plan(future::multisession, workers = 4)
#' by_stars <- tolvex_select(path, "stars", X = X, subsamples = 10)
#' future::plan(future::sequential)
#' }
#' @keywords multivariate
#' @keywords models
tolvex_select <- function(path, criterion = c("ebic", "stars", "cv"),
                          X = NULL, n = NULL, gamma = 0.5,
                          subsamples = 20L, beta = 0.05,
                          subsample_ratio = NULL, block_length = NULL,
                          folds = 5L, whole_grid = FALSE,
                          rule = c("min", "1se")) {
  call <- match.call()
  if (!inherits(path, "tolvex_path"))
    .fail("'path' must be a \"tolvex_path\" object from tolvex_path()")
  criterion <- .match_choice(criterion, c("ebic", "stars", "cv"), "criterion")
  if (!any(path$fitted)) .fail("'path' has no fitted penalty")
  sel <- switch(criterion,
    ebic = .select_ebic(path, n, .check_scalar(gamma, "gamma", lower = 0)),
    stars = .select_stars(path, X, subsamples, beta, subsample_ratio,
                          block_length, .check_flag(whole_grid, "whole_grid")),
    cv = .select_cv(path, X, folds, block_length,
                    .match_choice(rule, c("min", "1se"), "rule")))
  .warn_grid_end(path, sel, criterion)
  sel$none_stable <- NULL
  # The selection keeps its path and the chosen index, as cv.glmnet keeps
  # its fit: the chosen fit and the grid are read from the path.
  structure(c(list(path = path, index = sel$index, criterion = criterion),
              sel[setdiff(names(sel), "index")],
              # where the refits ran, for the record
              if (criterion != "ebic") list(workers = as.integer(future::nbrOfWorkers())),
              list(call = call)),
            class = "tolvex_selection")
}

.check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    .fail("'%s' must be TRUE or FALSE", arg)
  x
}

.match_choice <- function(x, choices, arg) {
  if (identical(x, choices)) return(choices[1L])
  if (!is.character(x) || length(x) != 1L || is.na(x) ||
      is.na(i <- pmatch(x, choices)))
    .fail("'%s' must be one of %s", arg,
          paste0("\"", choices, "\"", collapse = ", "))
  choices[i]
}

# ---- eBIC -------------------------------------------------------------------

# The sample size of each matrix: an explicit `n` wins over the one the stack
# carried.
.selection_n <- function(path, n) {
  K <- path$K
  if (!is.null(n)) {
    if (!is.numeric(n) || !(length(n) %in% c(1L, K)))
      .fail("'n' must be one sample size or one per matrix (%d)", K)
    if (anyNA(n)) .fail("'n' has a missing value (NA)")
    if (!all(is.finite(n)) || any(n <= 0)) .fail("'n' must be positive and finite")
    return(rep_len(as.double(n), K))
  }
  if (is.null(path$n))
    .fail("'n' is needed: the stack carries no sample sizes (build it with sample_covariance() or local_covariance(), or give n)")
  path$n
}

# Index in the returned matrices of each of the K matrices; every one of
# them is needed for a likelihood.
.all_matrices <- function(path, what) {
  at <- match(seq_len(path$K), path$select)
  if (anyNA(at))
    .fail("'path' returns %d of the %d matrices; %s needs all of them (fit the path with select = NULL)",
          length(unique(path$select)), path$K, what)
  at
}

# Gaussian log-likelihood of each matrix, up to a constant that does not
# depend on the fit: for "ggl" (n_k / 2) (log det Z_k - tr(S_k Z_k)); for the
# regression methods the sum over variables j of -(n_k / 2) (log r_kj + 1),
# r_kj the residual mean square of regression j under S_k, which is the
# regression likelihood with its variance profiled out.
.loglik <- function(fit, S, n, at) {
  est <- fit$estimate
  p <- dim(S)[1L]
  K <- dim(S)[3L]
  out <- numeric(K)
  for (k in seq_len(K)) {
    Z <- .slice(est, at[k])
    Sk <- .slice(S, k)
    if (fit$method == "ggl") {
      ld <- determinant(Z, logarithm = TRUE)
      out[k] <- if (ld$sign > 0) n[k] / 2 * (ld$modulus - sum(Sk * Z)) else -Inf
    } else {
      B <- if (fit$method == "pseudo") Z else .space_coefficients(Z, Sk, fit, at[k])
      r <- diag(Sk) - 2 * colSums(B * Sk) + colSums(B * (Sk %*% B))
      log_r <- log(r)
      if (!all(is.finite(r))) {
        # variances near the ends of the double range: the same residual
        # variances in correlation units, r_j / S_jj, and their logs back
        s <- sqrt(diag(Sk))
        Rk <- Sk / s / rep(s, each = p)
        Bc <- B * s / rep(s, each = p)
        r <- 1 - 2 * colSums(Bc * Rk) + colSums(Bc * (Rk %*% Bc))
        log_r <- log(diag(Sk)) + log(r)
      }
      out[k] <- if (isTRUE(all(r > 0))) -n[k] / 2 * sum(log_r + 1) else -Inf
    }
  }
  out
}

# SPACE regression coefficients: regression j gives variable i the weight
# rho(i, j) sqrt(d(i) / d(j)).
.space_coefficients <- function(R, S, fit, a) {
  d <- if (!is.null(fit$diagonal)) fit$diagonal[, a] else 1 / diag(S)
  B <- R * sqrt(outer(d, 1 / d))
  # (variables whose variances are too far apart for the ratio itself)
  if (all(is.finite(B))) B else R * outer(sqrt(d), 1 / sqrt(d))
}

.select_ebic <- function(path, n, gamma) {
  n <- .selection_n(path, n)
  at <- .all_matrices(path, "the eBIC")
  N <- length(path$lambda)
  p <- path$p
  value <- loglik <- rep(NA_real_, N)
  E <- rep(NA_integer_, N)
  for (u in which(path$fitted)) {
    fit <- .path_fit(path, u)
    E[u] <- sum(shared_graph(path, u)) / 2
    loglik[u] <- sum(.loglik(fit, path$stack, n, at))
    # The K matrices share one graph: each pays for its |E| free entries
    # at its own sample size, the choice of graph is paid for once.
    value[u] <- -2 * loglik[u] + E[u] * sum(log(n)) + 4 * gamma * E[u] * log(p)
  }
  if (!any(is.finite(value)))
    .fail("the eBIC is not finite at any fitted penalty: no fit of the path has a finite log-likelihood%s",
          if (any(lengths(lapply(path$steps, `[[`, "problems")) > 0L))
            "; its fits cannot be solutions (see summary() of the path)" else "")
  list(index = which.min(value), value = value, loglik = loglik,
       gamma = gamma, n = n)
}

# ---- data for refits --------------------------------------------------------

# Checks the data against the recipe of the path's stack and that they give
# back that stack, so that refits on subsamples answer the same question.
.refit_data <- function(path, X, what) {
  recipe <- path$recipe
  if (is.null(recipe))
    .fail("%s refits the path on subsamples of the data, so it needs the stack's recipe, which this stack does not carry (a stack built by hand, or rebuilt with apply(), has none): build S with local_covariance() or sample_covariance(), fit it as built (standardize = TRUE rescales it, and the refits repeat that), and pass the data as 'X'; or choose by criterion = \"ebic\" with the sample sizes 'n'", what)
  if (is.null(X))
    .fail("'X' is needed for %s: the data the stack was built from", what)
  if (recipe$type == "list") {
    if (!is.list(X) || is.data.frame(X) || length(X) != path$K)
      .fail("'X' must be the list of %d data sets the stack was built from", path$K)
    X <- lapply(seq_along(X), function(k)
      .as_data_matrix(X[[k]], sprintf("X[[%d]]", k)))
    sizes <- lapply(X, nrow)
  } else {
    X <- .as_data_matrix(X, "X")
    rows <- if (recipe$type == "groups") length(recipe$group) else recipe$rows
    if (nrow(X) != rows)
      .fail("'X' has %d rows but the stack was built from %d", nrow(X), rows)
    sizes <- if (recipe$type == "groups") as.list(tabulate(recipe$group)) else
      list(nrow(X))
  }
  cols <- if (is.list(X)) vapply(X, ncol, integer(1)) else ncol(X)
  if (any(cols != path$p))
    .fail("'X' must have %d columns, one per variable of the stack", path$p)
  again <- .rebuild_stack(X, recipe)
  ref <- path$stack
  if (!is.null(ref) &&
      max(abs(again - ref)) > 1e-8 * max(abs(ref))) {
    if (.same_correlations(again, ref))
      .fail("%s cannot repeat how this stack was made: it was rescaled after it was built (its matrices are rescaled versions of the ones 'X' gives, e.g. by cov2cor()). Fit the stack as local_covariance() or sample_covariance() built it: tolvex_path() standardises it (standardize = TRUE, the default) and the refits standardise every subsample the same way", what)
    .fail("'X' does not give back the stack the path was fitted to (was the stack changed after it was built, or are these other data?)")
  }
  list(X = X, recipe = recipe, sizes = unlist(sizes))
}

# Whether two stacks have the same correlation matrices, i.e. one is the
# other with its variables rescaled.
.same_correlations <- function(A, B) {
  for (k in seq_len(dim(A)[3L])) {
    if (max(abs(stats::cov2cor(A[, , k]) - stats::cov2cor(B[, , k]))) > 1e-8)
      return(FALSE)
  }
  TRUE
}

.check_block_length <- function(block_length, recipe, sizes) {
  if (is.null(block_length)) {
    # A time series is cut into blocks of consecutive rows, of the usual
    # order n^(1/3) of block resampling; rows of separate data sets are
    # taken one by one.
    return(if (recipe$type == "local") max(1L, as.integer(ceiling(sizes[1L]^(1 / 3)))) else 1L)
  }
  as.integer(.check_scalar(block_length, "block_length", lower = 0,
                           strict = TRUE, integer = TRUE))
}

# Units of resampling: per data set (one for a time series), a list of
# blocks of consecutive rows, in time order for a time series.
.resampling_units <- function(recipe, sizes, L) {
  lapply(seq_along(sizes), function(s) {
    ord <- if (recipe$type == "local" && !is.null(recipe$time))
      order(recipe$time) else seq_len(sizes[s])
    unname(split(ord, (seq_along(ord) - 1L) %/% L))
  })
}

# Rows of the data in a list of row sets (one per data set), or one vector
# for a time series.
.as_rows <- function(recipe, rows) if (recipe$type == "local") rows[[1L]] else rows

# The path of the refits: the same grid and settings as the full path.
.refit_settings <- function(path, select) {
  control <- path$control
  # A per-penalty rho of the path follows its grid.
  control$rho <- if (.rho_is_default(path)) "adaptive" else path$rho
  list(lambda = path$lambda, method = path$method, control = control,
       edge_fraction = path$edge_fraction, select = select,
       weights = if (is.null(path$weights)) "equal" else path$weights,
       standardize = if (is.null(path$standardize) || path$standardize == "none")
         FALSE else path$standardize)
}

.refit_path <- function(S, settings) {
  do.call(tolvex_path, c(list(S), settings))
}

# future_lapply over the refits, with one progress step per refit when
# progressr is there. Every refit gets its own parallel-safe random stream,
# so the result does not depend on the backend. (The task functions take
# the data as `data`: an argument named X would be taken for
# future_lapply's own.)
.refit_lapply <- function(tasks, FUN, ...) {
  progress <- if (requireNamespace("progressr", quietly = TRUE))
    progressr::progressor(steps = length(tasks)) else NULL
  finished <- FALSE
  on.exit(if (!finished) .restart_plan())
  out <- future.apply::future_lapply(tasks, FUN, ..., progress = progress,
                                     future.seed = TRUE,
                                     future.packages = "tolvex")
  finished <- TRUE
  out
}

# After an interrupt (or an error) the workers of a parallel plan go on with
# the refits they were given, and the next future waits for them. Setting
# the plan anew shuts those workers down and starts fresh ones, so the
# session's plan is the user's and free again.
.restart_plan <- function() {
  if (inherits(future::plan(), "sequential")) return(invisible())
  old <- future::plan(future::sequential)
  future::plan(old)
  invisible()
}

# ---- StARS ------------------------------------------------------------------

.select_stars <- function(path, X, subsamples, beta, subsample_ratio,
                          block_length, whole_grid) {
  d <- .refit_data(path, X, "criterion = \"stars\"")
  B <- as.integer(.check_scalar(subsamples, "subsamples", lower = 1,
                                strict = TRUE, integer = TRUE))
  if (B > .max_count)
    .fail("'subsamples' = %d is too large: StARS takes at most %d subsamples, each of them a refit of the path",
          B, .max_count)
  beta <- .check_scalar(beta, "beta", lower = 0, strict = TRUE)
  if (beta >= 0.5) .fail("'beta' must be below 0.5 (the largest possible instability)")
  L <- .check_block_length(block_length, d$recipe, d$sizes)
  units <- .resampling_units(d$recipe, d$sizes, L)
  if (is.null(subsample_ratio)) {
    # The rule of huge: 10 sqrt(n) observations, or 80% of a small sample.
    ratio <- ifelse(d$sizes > 144, 10 * sqrt(d$sizes) / d$sizes, 0.8)
  } else {
    ratio <- .check_scalar(subsample_ratio, "subsample_ratio", lower = 0,
                           strict = TRUE)
    if (ratio >= 1) .fail("'subsample_ratio' must be below 1")
    ratio <- rep(ratio, length(d$sizes))
  }
  draw <- pmax(1L, as.integer(round(ratio * lengths(units))))
  if (any(draw * L < 2L) || any(draw >= lengths(units)))
    .fail("'block_length', 'subsample_ratio': with blocks of %d rows the subsamples must keep at least two rows and leave some out", L)

  # The subsamples are drawn here, from the session's random numbers, so
  # that a refit run again below uses the same rows.
  rows <- lapply(seq_len(B), function(b) lapply(seq_along(units), function(s) {
    u <- units[[s]]
    sort.int(unlist(u[sample.int(length(u), draw[s])], use.names = FALSE))
  }))

  # The choice depends on the instabilities only down to the first penalty
  # above beta, and a path's fits before an early stop, or on the first
  # penalties of the grid alone, are those of the whole path. So the refits
  # first stop at 4p edges. While every penalty that all of them reached is
  # stable, the refits that fell short run again, without that limit, on
  # the grid down to a few penalties past the common reach (2, then 4, 8,
  # ...). With whole_grid every refit walks the whole grid at once.
  N <- length(path$lambda)
  p <- path$p
  npairs <- p * (p - 1) / 2
  settings <- .refit_settings(path, path$select[1L])
  settings$edge_fraction <- if (whole_grid) path$edge_fraction else
    min(4, path$edge_fraction)
  graphs <- .refit_lapply(rows, .stars_task, data = d$X, recipe = d$recipe,
                          settings = settings)
  # A refit stopped by the path's own edge_fraction can go no further.
  final <- rep(settings$edge_fraction >= path$edge_fraction, B)
  rounds <- 1L
  step <- 2L
  repeat {
    curve <- .instability(graphs, N, npairs, B)
    reach <- vapply(graphs, function(g)
      if (all(g$fitted)) N else which(!g$fitted)[1L] - 1L, numeric(1))
    m <- min(reach)
    crossed <- any(curve$value[seq_len(m)] > beta)
    if (crossed || m == N || all(final[reach == m])) break
    target <- min(N, m + step)
    step <- step * 2L
    todo <- which(reach < target & !final)
    more <- settings
    more$lambda <- path$lambda[seq_len(target)]
    if (is.numeric(more$control$rho) && length(more$control$rho) > 1L)
      more$control$rho <- more$control$rho[seq_len(target)]
    more$edge_fraction <- path$edge_fraction
    graphs[todo] <- lapply(
      .refit_lapply(rows[todo], .stars_task, data = d$X, recipe = d$recipe,
                    settings = more),
      function(g) list(fitted = c(g$fitted, rep(FALSE, N - target)),
                       edges = c(g$edges, vector("list", N - target))))
    final[todo] <- vapply(graphs[todo], function(g) !all(g$fitted[seq_len(target)]),
                          logical(1))
    rounds <- rounds + 1L
  }
  .warn_refits(graphs, "subsamples (StARS)")
  instability <- curve$value
  instability[!curve$ok] <- NA
  if (!whole_grid && crossed)
    instability[seq_len(N) > which(curve$value[seq_len(m)] > beta)[1L]] <- NA
  # The usual monotone version: the largest instability at this penalty or
  # any larger one; a penalty that some refit did not reach counts as
  # unstable from there on.
  mono <- cummax(ifelse(is.na(instability), Inf, instability))
  mono[is.infinite(mono)] <- NA
  ok_u <- which(!is.na(mono) & mono <= beta & path$fitted)
  if (length(ok_u)) {
    index <- max(ok_u)
  } else {
    index <- which(path$fitted)[1L]
    warning(sprintf("no penalty of the grid has instability at most beta = %s; the largest penalty is returned",
                    .fmt(beta)), call. = FALSE)
  }
  none_stable <- !length(ok_u)
  stability <- matrix(0, p, p, dimnames = path$dimnames[1:2])
  stability[lower.tri(stability)] <- curve$theta[, index]
  stability <- stability + t(stability)
  list(index = index, value = instability, monotone = mono, beta = beta,
       subsamples = B, subsample_ratio = ratio, block_length = L,
       stability = stability, whole_grid = whole_grid, rounds = rounds,
       none_stable = none_stable)
}

# Edge frequencies over the refits and their instability, the mean of
# 2 theta (1 - theta) over all pairs, at every penalty; `ok` tells where
# every refit has a fit.
.instability <- function(graphs, N, npairs, B) {
  count <- matrix(0L, npairs, N)
  ok <- rep(TRUE, N)
  for (g in graphs) {
    ok <- ok & g$fitted
    for (u in which(g$fitted)) count[g$edges[[u]], u] <- count[g$edges[[u]], u] + 1L
  }
  theta <- count / B
  value <- if (npairs > 0) colMeans(2 * theta * (1 - theta)) else rep(0, N)
  list(theta = theta, value = value, ok = ok)
}

# One StARS refit: rebuild the stack from the subsample's rows, refit the
# path, return the edges (indices among the pairs i > j) at each fitted
# penalty.
.stars_task <- function(rows, data, recipe, settings, progress) {
  S <- .rebuild_stack(data, recipe, .as_rows(recipe, rows))
  r <- .quiet_refit(S, settings)
  path <- r$path
  lt <- lower.tri(diag(dim(S)[1L]))
  edges <- lapply(seq_along(path$lambda), function(u)
    if (path$fitted[u]) which(shared_graph(path, u)[lt]) else NULL)
  if (!is.null(progress)) progress()
  list(fitted = path$fitted, edges = edges, warnings = r$warnings)
}

# A refit whose warnings are collected instead of raised, so that the
# selection can say they come from refits on subsamples, once each.
.quiet_refit <- function(S, settings) {
  w <- character()
  path <- withCallingHandlers(.refit_path(S, settings), warning = function(c) {
    w <<- c(w, conditionMessage(c))
    invokeRestart("muffleWarning")
  })
  list(path = path, warnings = w)
}

# One warning per distinct message of the refits, with how many gave it.
.warn_refits <- function(results, what) {
  msgs <- lapply(results, function(r) unique(r$warnings))
  all <- unlist(msgs, use.names = FALSE)
  if (!length(all)) return(invisible())
  for (m in unique(all))
    warning(sprintf("in %d of the %d refits on %s: %s", sum(all == m),
                    length(results), what, m), call. = FALSE)
  invisible()
}

# ---- cross-validation -------------------------------------------------------

.select_cv <- function(path, X, folds, block_length, rule) {
  if (path$method != "ggl")
    .fail("criterion = \"cv\" is for method \"ggl\"; the path was fitted with method \"%s\" (use \"ebic\" or \"stars\")",
          path$method)
  d <- .refit_data(path, X, "criterion = \"cv\"")
  F <- as.integer(.check_scalar(folds, "folds", lower = 1, strict = TRUE,
                                integer = TRUE))
  L <- .check_block_length(block_length, d$recipe, d$sizes)
  units <- .resampling_units(d$recipe, d$sizes, L)
  few <- which(lengths(units) < F)
  if (length(few))
    .fail("'folds': %s has only %d block%s of rows, fewer than the %d folds",
          if (d$recipe$type == "local") "the series" else sprintf("data set %d", few[1L]),
          length(units[[few[1L]]]), if (length(units[[few[1L]]]) == 1L) "" else "s", F)
  # Blocks go to folds at random, balanced within each data set.
  fold_of <- lapply(units, function(u) sample(rep_len(seq_len(F), length(u))))
  held_out <- vapply(seq_along(units), function(s)
    min(tabulate(rep(fold_of[[s]], lengths(units[[s]])), F)), numeric(1))
  if (any(held_out < 2))
    .fail("'folds': %s is too small for %d folds (every fold must hold out at least two rows)",
          if (d$recipe$type == "local") "the series" else
            sprintf("data set %d", which(held_out < 2)[1L]), F)
  settings <- .refit_settings(path, seq_len(path$K))
  scores <- .refit_lapply(seq_len(F), .cv_task, data = d$X, recipe = d$recipe,
                          units = units, fold_of = fold_of,
                          settings = settings)
  .warn_refits(scores, "the training folds (CV)")
  heldout <- do.call(cbind, lapply(scores, `[[`, "value"))
  value <- rowMeans(heldout)
  se <- apply(heldout, 1L, stats::sd) / sqrt(F)
  cand <- which(is.finite(value) & path$fitted)
  if (!length(cand))
    .fail("no penalty was fitted in every fold; raise 'edge_fraction' of the path")
  best <- cand[which.max(value[cand])]
  # "1se": the largest penalty (the sparsest graph) whose held-out
  # likelihood is within one standard error of the best. Every fold scores
  # all penalties on the same rows, so the error is that of the paired
  # difference to the best: the spread of the folds' own levels (stretches
  # of a series differ a lot) says nothing about a difference of penalties.
  diff_se <- apply(heldout - rep(heldout[best, ], each = nrow(heldout)), 1L,
                   stats::sd) / sqrt(F)
  index <- if (rule == "min") best else
    min(cand[value[cand] >= value[best] - diff_se[cand]])
  list(index = index, value = value, se = se, heldout = heldout, folds = F,
       block_length = L, rule = rule, best = best, diff_se = diff_se)
}

# One fold: fit the path on the other folds, score it by the Gaussian
# log-likelihood of the held-out rows' stack at their sample sizes.
.cv_task <- function(f, data, recipe, units, fold_of, settings, progress) {
  pick <- function(keep) lapply(seq_along(units), function(s)
    sort.int(unlist(units[[s]][keep(fold_of[[s]])], use.names = FALSE)))
  train <- .rebuild_stack(data, recipe, .as_rows(recipe, pick(function(g) g != f)))
  test <- .rebuild_stack(data, recipe, .as_rows(recipe, pick(function(g) g == f)))
  r <- .quiet_refit(train, settings)
  path <- r$path
  n_test <- attr(test, "n")
  at <- seq_len(dim(test)[3L])
  out <- vapply(seq_along(path$lambda), function(u) {
    fit <- .path_fit(path, u)
    if (is.null(fit)) NA_real_ else sum(.loglik(fit, test, n_test, at))
  }, numeric(1))
  if (!is.null(progress)) progress()
  list(value = out, warnings = r$warnings)
}

# A choice at an end of the grid is no choice: the criterion would go on
# past it.
.warn_grid_end <- function(path, sel, criterion) {
  u <- sel$index
  f <- which(path$fitted)
  if (length(f) < 2L) return(invisible())
  label <- .criterion_label[[criterion]]
  # An empty graph at the top, or a complete one at the bottom, is what any
  # penalty beyond it would give too: then the end is a choice.
  e <- edge_count(path)[u]
  if (u == max(f) && e < path$p * (path$p - 1) / 2) {
    cut <- max(f) < length(path$lambda)
    warning(sprintf("%s chose the smallest %spenalty of the grid (lambda = %s, %d edges): the best may lie below it; %s",
                    label, if (cut) "fitted " else "", .fmt(path$lambda[u]),
                    e,
                    if (cut) "the path stopped early there, raise its 'edge_fraction'" else
                      sprintf("refit the path with a smaller lambda_min_ratio (this grid ends at %s of its largest penalty)",
                              .fmt(path$lambda[length(path$lambda)] / path$lambda[1L]))),
            call. = FALSE)
  } else if (u == f[1L] && e > 0 &&
             !(criterion == "stars" && isTRUE(sel$none_stable))) {
    warning(sprintf("%s chose the largest penalty of the grid (lambda = %s, %d edges): the best may lie above it, or the data support no edge; a grid that starts at lambda_max() (the default grid does) shows which, and a larger lambda_min_ratio spends the grid's penalties closer to it",
                    label, .fmt(path$lambda[u]), e),
            call. = FALSE)
  }
  invisible()
}

# ---- methods ----------------------------------------------------------------

.criterion_label <- c(ebic = "eBIC", stars = "StARS instability",
                      cv = "held-out log-likelihood")

print.tolvex_selection <- function(x, ...) {
  path <- x$path
  N <- length(path$lambda)
  u <- x$index
  cat(sprintf("tolvex selection by %s: %s\n", .criterion_label[[x$criterion]],
              .method_label[[path$method]]))
  detail <- switch(x$criterion,
    ebic = sprintf("gamma = %s", .fmt(x$gamma)),
    stars = sprintf("%d subsamples, beta = %s, blocks of %d rows",
                    x$subsamples, .fmt(x$beta), x$block_length),
    cv = sprintf("%d folds, blocks of %d rows, rule \"%s\"", x$folds, x$block_length,
                 if (is.null(x$rule)) "min" else x$rule))
  cat(sprintf("  %s; %d penalties, %d fitted\n", detail, N, sum(path$fitted)))
  last <- max(which(path$fitted))
  e <- edge_count(path)[u]
  cat(sprintf("  chosen: lambda = %s (penalty %d of %d%s), %d edge%s in the shared graph\n",
              .fmt(path$lambda[u]), u, N,
              if (u == last && last > 1L) ", the smallest fitted: the grid may end too early"
              else if (u == 1L) ", the largest" else "",
              e, if (e == 1L) "" else "s"))
  invisible(x)
}

coef.tolvex_selection <- function(object, ...) .path_dense(object$path, object$index)
