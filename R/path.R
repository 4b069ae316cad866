#' Warm-Started Fits Along a Path of Penalties
#'
#' @description
#' Fits a stack of covariance matrices at several penalty values, from the
#'   largest to the smallest, each fit starting from the one before it, and
#'   optionally stops once the graph becomes too dense.
#'
#' @name tolvex_path
#' @usage
#' tolvex_path(S, lambda = NULL, method = c("ggl", "pseudo", "space"),
#'             blocks = NULL, edge_fraction = 20,
#'             select = NULL, weights = c("equal", "sample_size"),
#'             nlambda = 30L,
#'             lambda_min_ratio = 0.1, verbose = FALSE, standardize = TRUE,
#'             control = tolvex_control(), rho, eps_abs, eps_rel, max_step)
#' @param S the stack, as for \code{\link{tolvex_fit}}.
#' @param verbose \code{TRUE} to print one line per penalty (its
#'     \code{lambda}, blocks, largest block, iterations, capped runs, edges
#'     and seconds). Progress is also signalled through \pkg{progressr}:
#'     wrap the call in \code{progressr::with_progress()} for a progress
#'     bar.
#' @param lambda a non-empty vector of non-negative penalties (at most
#'     10000), in any order: the path is always walked from the largest to
#'     the smallest.
#'     \code{NULL} (the default) for \code{nlambda} values log-spaced from
#'     the method's \eqn{\lambda_{max}}, the smallest penalty with an empty
#'     graph, down to \code{lambda_min_ratio} times it. Penalties and the
#'     grid refer to the standardised stack unless \code{standardize =
#'     FALSE}.
#' @param standardize \code{TRUE} (the default), \code{FALSE},
#'     \code{"pooled"} or \code{"correlation"}: the standardisation of
#'     \code{\link{tolvex_fit}}, the same for every penalty. The estimates of
#'     the path are on the scale of \code{S}; the selection criteria of
#'     \code{\link{tolvex_select}} standardise each refitted subsample by the
#'     same rule.
#' @param method \code{"ggl"}, \code{"pseudo"} or \code{"space"}, as for
#'     \code{\link{tolvex_fit}}.
#' @param blocks \code{NULL} (the default) for the screening partition
#'     \code{\link{screen_blocks}(S, lambda[l], method)} of each penalty, merged
#'     where needed so that each fit is exact (see \sQuote{Exact fits} in
#'     \code{\link{tolvex_fit}}); one
#'     partition (block labels or a list of index vectors) used for every
#'     penalty; or a list of \code{length(lambda)} partitions, each a list of
#'     index vectors, in the order of \code{lambda}. Given partitions are
#'     used as they are, and checked: one warning for the whole path if any
#'     of them violates the optimality conditions.
#' @param control the solver's settings, the same for every penalty (under
#'     \code{"ggl"} the default \code{solver = "auto"} fits every block by
#'     Newton, each from the previous penalty's fit; see
#'     \code{\link{tolvex_control}}):
#'     \code{\link{tolvex_control}()} (the default) or a list of its
#'     arguments. Its \code{rho} may also hold one positive number per
#'     penalty, in the order of \code{lambda}.
#' @param rho,eps_abs,eps_rel,max_step deprecated, as for
#'     \code{\link{tolvex_fit}}.
#' @param edge_fraction the early stop: once a fit has more than
#'     \code{edge_fraction * p} edges, the smaller penalties are not fitted.
#'     A non-negative number; \code{Inf} never stops. The default, 20,
#'     saves the dense end of a grid, which costs most of a path and which
#'     no selection picks: on simulated sparse graphs (p = 100, K = 5)
#'     eBIC and StARS chose 0.7 to 1.3 edges per variable; on the stock
#'     returns shipped with \pkg{huge} (K = 10 local covariances, p = 100
#'     and 452, grids down to 0.05 \code{lambda_max}) StARS chose 1 to 1.6
#'     and eBIC, which favours dense graphs at these sample sizes, 7.7 to
#'     9.2 edges per variable, while the "space" paths go on to 40 and
#'     more. The refits of StARS stop at 4 edges per variable in any case.
#' @param select the matrices to return, as for \code{\link{tolvex_fit}};
#'     the first one is also the one whose edges are counted for the early
#'     stop.
#' @param weights the weight of each matrix, as for
#'     \code{\link{tolvex_fit}}; also used for the default grid.
#' @param nlambda,lambda_min_ratio the default grid when \code{lambda} is
#'     \code{NULL}: \code{nlambda} penalties (a whole number from 1 to 10000)
#'     log-spaced from \code{\link{lambda_max}(S, method, weights)}, where the
#'     graph is empty, down to \code{lambda_min_ratio} times it (a number in
#'     (0, 1]), as in \pkg{huge}. Ignored when \code{lambda} is given.
#' @details
#' The fit at each penalty starts from the fitted matrices and dual
#'   variables of the previous (larger) penalty, which usually saves most of
#'   the iterations. Screening partitions only merge as the penalty falls,
#'   so every block of a later fit contains whole blocks of the earlier
#'   ones. If a user-given partition does not have that property, the pairs
#'   between two blocks of a penalty's partition are set to zero in its fit.
#'
#'   With the default \code{blocks}, every fit of the path is exact: under
#'   \code{"pseudo"} and \code{"space"} each penalty's fit is checked
#'   against the optimality conditions between its blocks, and blocks joined
#'   by a violated pair are merged and that penalty refitted until none is
#'   violated, as in \code{\link{tolvex_fit}}. The record of each penalty is
#'   in \code{path_fit(path, i)$screening} and in the \code{fits} and
#'   \code{merged_pairs} columns of \code{summary}.
#'
#'   Edges are counted as the nonzeros strictly below the diagonal of the
#'   first returned matrix, on the exact fits. The fit whose count first exceeds
#'   \code{edge_fraction * p} is still returned; every smaller penalty is
#'   reported as stopped, with no fit.
#'
#'   The returned matrices take \eqn{p^2} \code{* length(select) *
#'   length(lambda)} doubles; use \code{select} to keep fewer of the K
#'   matrices on long paths. The check of a fit needs all K matrices, so
#'   while the path is fitted \eqn{p^2} \code{* K * length(lambda)} doubles
#'   are held (except under \code{"ggl"} with the default \code{blocks}).
#'
#' @return
#' An object of class \code{"tolvex_path"}, a list with the fields below. What follows from its steps is read by accessors:
#'   \code{\link{edge_count}}, \code{\link{iterations}} and
#'   \code{\link{capped_runs}} give one value per penalty,
#'   \code{\link{shared_graph}(path, index)} the graph of one, and the
#'   \code{table} of \code{summary(path)} all of these with the certificates
#'   (\code{kkt}).
#'   \item{lambda}{the penalties in decreasing order (the order of every
#'     per-penalty component below).}
#'   \item{rho}{the ADMM parameter each penalty started from, for the
#'     problem on \code{S / scale}; it adapts when \code{control$rho} is
#'     \code{"adaptive"} (the default).}
#'   \item{scale, variable_scale}{1, or the power of two that an extreme
#'     stack was divided by, and the powers of two of variables of extreme
#'     variance under \code{"space"} (else \code{NULL}), as for
#'     \code{\link{tolvex_fit}}.}
#'   \item{standardize, variances}{the standardisation rule and the
#'     variances used, as for \code{\link{tolvex_fit}}; \code{steps} hold
#'     the standardised fits, which \code{coef}, \code{precision} and
#'     \code{\link{path_fit}} map back.}
#'   \item{fitted}{logical: \code{FALSE} for penalties cut off by the early
#'     stop.}
#'   \item{steps}{one entry per penalty (\code{NULL} where cut), kept
#'     sparse: \code{sparse} (the pairs \eqn{i < j} inside one block with a
#'     nonzero value, their values in every returned matrix, and the
#'     diagonals), \code{blocks} (the partition used), \code{info} (the
#'     block table described in \code{\link{tolvex_fit}}),
#'     \code{screening}, \code{refinements}, \code{positive_definite},
#'     \code{kkt} (the certificate: the largest violation of the optimality
#'     conditions relative to the penalty weight, see
#'     \code{\link{tolvex_fit}}), \code{kkt_blocks} (inside the blocks only),
#'     \code{certified}, \code{problems} (each fit is checked as a single
#'     fit is; one warning covers the whole path) and \code{d}, the SPACE
#'     diagonal terms. \code{\link{precision}(path, index)} gives the
#'     precision matrices of a penalty.
#'     \code{coef(path, index)} or \code{coef(path, lambda = )} builds the
#'     dense estimate of one penalty, \code{as.array(path)} all of them, and
#'     \code{\link{edges}(path, index)} (or \code{lambda = }) its edge table.}
#'   \item{seconds}{the time each penalty took.}
#'   \item{input_order}{the position of each penalty in the \code{lambda}
#'     argument.}
#'   \item{method, edge_fraction, select, p, K}{as used.}
#'   \item{weights}{the weights used, as for \code{\link{tolvex_fit}}.}
#'   \item{dimnames}{the dimnames of the returned matrices.}
#'   \item{control}{the \code{\link{tolvex_control}} object the path used,
#'     with its solver settings (\code{eps_abs}, \code{eps_rel},
#'     \code{max_step}, \code{rho}).}
#'   \item{n}{the sample sizes the stack carried (or \code{NULL}).}
#'   \item{stack, recipe}{the stack as a \code{p x p x K} array and the
#'     recipe it was built with (or \code{NULL}), which
#'     \code{\link{tolvex_select}} uses to score and refit the path.}
#'   \item{call}{the call.}
#'   See \code{\link{print.tolvex_path}} for the methods.
#'
#' @references
#' Boyd, S., Parikh, N., Chu, E., Peleato, B. and Eckstein, J. (2011).
#'   Distributed optimization and statistical learning via the alternating
#'   direction method of multipliers. \emph{Foundations and Trends in
#'   Machine Learning} \bold{3}, 1--122.
#'
#'   Danaher, P., Wang, P. and Witten, D. M. (2014). The joint graphical
#'   lasso for inverse covariance estimation across multiple classes.
#'   \emph{Journal of the Royal Statistical Society, Series B} \bold{76},
#'   373--397.
#'
#'   Mazumder, R. and Hastie, T. (2012). Exact covariance thresholding into
#'   connected components for large-scale graphical lasso. \emph{Journal of
#'   Machine Learning Research} \bold{13}, 781--794.
#'
#'   Witten, D. M., Friedman, J. H. and Simon, N. (2011). New insights and
#'   faster computations for the graphical lasso. \emph{Journal of
#'   Computational and Graphical Statistics} \bold{20}, 892--900.
#'
#' @seealso
#' \code{\link{tolvex_fit}}, \code{\link{local_covariance}},
#'   \code{\link{tolvex_select}} to choose a penalty,
#'   \code{\link{print.tolvex_path}}
#'
#' @examples
#' set.seed(4)
#' p <- 8
#' X <- matrix(rnorm(300 * p), 300, p)
#' X[, 2] <- X[, 1] + X[, 2]
#' X[, 4] <- X[, 3] - X[, 4]
#' S <- local_covariance(X, at = c(75, 150, 225), bandwidth = 40)
#'
#' path <- tolvex_path(S, lambda = c(0.02, 0.05, 0.1, 0.2, 0.4))
#' path
#' summary(path)
#'
#' ## the default grid: 30 penalties from lambda_max(S) down to a tenth of it
#' full <- tolvex_path(S)
#' range(full$lambda)
#'
#' ## stop once the graph has more than p / 2 edges
#' short <- tolvex_path(S, lambda = c(0.02, 0.05, 0.1, 0.2, 0.4),
#'                      edge_fraction = 0.5)
#' short$fitted
#' @keywords multivariate
#' @keywords models
tolvex_path <- function(S, lambda = NULL, method = c("ggl", "pseudo", "space"),
                        blocks = NULL, edge_fraction = 20,
                        select = NULL, weights = c("equal", "sample_size"),
                        nlambda = 30L,
                        lambda_min_ratio = 0.1, verbose = FALSE,
                        standardize = TRUE, control = tolvex_control(),
                        rho, eps_abs, eps_rel, max_step) {
  call <- match.call()
  st <- .as_stack(S)
  p <- st$p
  K <- st$K
  method <- .check_method(method)
  rule <- .check_standardize(standardize)
  control <- .resolve_control(control, .legacy_args(environment(), .legacy_control),
                              method, "tolvex_path")
  weights <- .resolve_weights(weights, K, .stack_n(S, K))
  # The path is fitted to the standardised stack (its grid too) and its
  # estimates are mapped back when they are read.
  std <- .standardise(st, rule)
  lambda <- if (is.null(lambda))
    .default_lambda(std$st, method, weights, nlambda, lambda_min_ratio) else
      .check_lambda(lambda, single = FALSE)
  N <- length(lambda)
  rr <- .resolve_rho(control$rho, N)
  # Extreme stacks are fitted rescaled; `core` holds S, lambda and rho as
  # the native code sees them.
  core <- .core_problem(std$st, lambda, rr$rho, method)
  rr$rho <- core$rho
  st_core <- std$st
  st_core$S <- core$S
  edge_fraction <- .check_scalar(edge_fraction, "edge_fraction", lower = 0,
                                 finite = FALSE)
  tol <- control[c("eps_abs", "eps_rel", "max_step")]
  select <- .check_select(select, K, p)
  if (!is.logical(verbose) || length(verbose) != 1L || is.na(verbose))
    .fail("'verbose' must be TRUE or FALSE")
  g <- length(select)

  # One partition per penalty, in the order the user gave the penalties.
  user_blocks <- !is.null(blocks)
  parts <- if (!user_blocks) {
    G <- .screen_norms(core$S, p, K, method, weights)
    .screen_path(G, core$lambda, p)
  } else if (is.list(blocks) && length(blocks) > 0L &&
             all(vapply(blocks, is.list, logical(1)))) {
    if (length(blocks) != N)
      .fail("'blocks' holds %d partitions but there are %d penalties", length(blocks), N)
    lapply(seq_len(N), function(l)
      .as_partition(blocks[[l]], p, sprintf("blocks[[%d]]", l)))
  } else {
    rep(list(.as_partition(blocks, p)), N)
  }

  # The path is walked from the largest penalty down, so that each warm
  # start comes from a sparser fit. Order the penalties that way (stably,
  # ties keep the user's order); u = 1 .. N below indexes this order.
  ord <- order(lambda, decreasing = TRUE)
  lambda <- lambda[ord]
  lambda_core <- core$lambda[ord]
  rho_start <- rr$rho[ord]
  parts <- parts[ord]

  state <- .new_state(p, K)
  # The working stacks go as soon as the fit is done, not at a later
  # garbage collection.
  on.exit(.free_state(state), add = TRUE)
  progress <- if (requireNamespace("progressr", quietly = TRUE))
    progressr::progressor(steps = N) else function(...) invisible()
  steps <- vector("list", N)
  fitted <- logical(N)
  seconds <- rep(NA_real_, N)
  stopped <- FALSE
  for (u in seq_len(N)) {
    if (stopped) {
      progress(sprintf("penalty %d cut by the early stop", u))
      next
    }
    t0 <- proc.time()[["elapsed"]]
    settings <- .solver_settings(rho_start[u], rr$adaptive, control)
    steps[[u]] <- .fit_penalty(state, st_core, method, lambda_core[u],
                               parts[[u]], settings, weights, select,
                               user_blocks)
    steps[[u]]$problems <- .step_problems(
      steps[[u]], function() .dense_of(steps[[u]]$sparse, p, NULL), core$S,
      method, lambda_core[u], rr$default, select, p)
    fitted[u] <- TRUE
    seconds[u] <- proc.time()[["elapsed"]] - t0
    e <- .sparse_edges(steps[[u]]$sparse)
    if (verbose)
      message(.step_line(u, N, lambda[u], steps[[u]]$blocks, steps[[u]]$info,
                         e, seconds[u]))
    progress(sprintf("lambda = %s: %d edges", .fmt(lambda[u]), e))
    stopped <- e > edge_fraction * p
  }

  dn <- list(st$dimnames[[1L]], st$dimnames[[2L]], st$dimnames[[3L]][select])
  # What the steps hold (edges, iterations, capped runs, certificates) is
  # read from them by the accessors, not copied here.
  path <- structure(list(lambda = lambda,
                         rho = rho_start,
                         fitted = fitted,
                         steps = steps,
                         seconds = seconds,
                         input_order = ord,
                         method = method,
                         edge_fraction = edge_fraction,
                         select = select,
                         p = p,
                         K = K,
                         weights = weights,
                         dimnames = dn,
                         scale = core$scale,
                         standardize = rule,
                         variances = std$variances,
                         variable_scale = core$variable_scale,
                         control = control,
                         n = .stack_n(S, K),
                         stack = st$S,
                         recipe = attr(S, "recipe", exact = TRUE),
                         call = call),
                    class = "tolvex_path")
  capped <- capped_runs(path)
  capped[is.na(capped)] <- 0L
  .warn_capped(capped, tol$max_step, which(capped > 0L),
               vapply(steps[capped > 0L], function(s)
                 if (isFALSE(s$certified)) s$kkt else NA_real_, numeric(1)))
  .warn_user_blocks(lapply(steps[fitted], `[[`, "screening"))
  .warn_problems(lapply(steps, .problems_to_warn), lambda)
  if (method == "space")
    .warn_partial_correlations(method, lapply(which(fitted), function(u)
      .from_core(.dense_of(steps[[u]]$sparse, p, NULL), 1, method)),
      lambda[fitted])
  path
}
