# What a fit, a path or a selection reports but does not store: the shared
# graph, the edge count, the solver iterations and the runs that reached
# max_step. Each is computed from what the object keeps (the estimate, the
# path's sparse pairs, the block records), so it cannot disagree with it.

#' The Graph, Edge Count, Iterations and Capped Runs of a Fit
#'
#' @description
#' Accessors for what a fit reports but does not store, computed from the
#'   fitted matrices and the solver's block records: the shared graph, its
#'   number of edges, the solver iterations and the number of solver runs
#'   that reached \code{max_step}.
#'
#' @name shared_graph
#' @aliases edge_count iterations capped_runs shared_graph.tolvex_fit shared_graph.tolvex_path shared_graph.tolvex_selection edge_count.tolvex_fit edge_count.tolvex_path edge_count.tolvex_selection iterations.tolvex_fit iterations.tolvex_path iterations.tolvex_selection capped_runs.tolvex_fit capped_runs.tolvex_path capped_runs.tolvex_selection $.tolvex_fit $.tolvex_path $.tolvex_selection
#' @usage
#' shared_graph(x, ...)
#' \method{shared_graph}{tolvex_path}(x, index = NULL, lambda = NULL, ...)
#' edge_count(x, ...)
#' iterations(x, ...)
#' capped_runs(x, ...)
#' @param x a \code{"tolvex_fit"}, \code{"tolvex_path"} or
#'     \code{"tolvex_selection"} object (a selection stands for its chosen
#'     fit).
#' @param index,lambda for \code{shared_graph} of a path: the penalty, by
#'     its position (largest first) or its value, as for
#'     \code{\link{path_fit}}.
#' @param ... not used.
#' @details
#' The shared graph has an edge at every pair of variables where some
#'   returned matrix is nonzero in either triangle (a \code{NaN} counts as
#'   nonzero); it is the fit's zero pattern, the same in all K matrices.
#'   \code{edge_count} counts the nonzeros strictly below the diagonal of the
#'   first returned matrix, the count the early stop of
#'   \code{\link{tolvex_path}} reads; for the group penalties both are the
#'   pairs of the graph.
#'
#'   Earlier releases stored these in the object as \code{fit$graph},
#'   \code{fit$edges}, \code{fit$iterations} and \code{fit$capped} (and a
#'   path as \code{path$edges}, \code{path$capped} and \code{path$kkt}).
#'   Those names still work for this release: \code{$} computes them, with
#'   a message once per session that names the accessor. So do a fit's
#'   \code{eps_abs}, \code{eps_rel}, \code{max_step}, \code{rho_default}
#'   and \code{adaptive} (now read from its \code{control}) and a
#'   selection's copies of its path (\code{fit}, \code{lambda},
#'   \code{edges}, \code{fitted}, \code{method}, \code{p}, \code{K}).
#'
#' @return
#' For a fit (and a selection, for its chosen fit): \code{shared_graph} a
#'   symmetric logical \code{p x p} matrix with \code{FALSE} on the
#'   diagonal and the variable names as dimnames; \code{edge_count},
#'   \code{iterations} (ADMM iterations, Newton steps or coordinate-descent
#'   sweeps over all blocks) and \code{capped_runs} one number.
#'
#'   For a path: \code{shared_graph} the graph of one penalty; the others a
#'   vector with one value per penalty (largest first), \code{NA} for
#'   penalties cut by the early stop.
#'
#' @seealso
#' \code{\link{edges}} for the edges as a table, \code{\link{tolvex_fit}},
#'   \code{\link{tolvex_path}}, \code{\link{tolvex_select}}
#'
#' @examples
#' set.seed(2)
#' X <- matrix(rnorm(300 * 6), 300, 6)
#' X[, 2] <- X[, 1] + X[, 2]
#' S <- local_covariance(X, at = c(75, 225), bandwidth = 60)
#' fit <- tolvex_fit(S, lambda = 0.2)
#' shared_graph(fit)
#' c(edges = edge_count(fit), iterations = iterations(fit),
#'   capped = capped_runs(fit))
#' path <- tolvex_path(S, nlambda = 5)
#' edge_count(path)
#' which(shared_graph(path, index = 4), arr.ind = TRUE)
#' @keywords models
shared_graph <- function(x, ...) UseMethod("shared_graph")

edge_count <- function(x, ...) UseMethod("edge_count")

iterations <- function(x, ...) UseMethod("iterations")

capped_runs <- function(x, ...) UseMethod("capped_runs")

shared_graph.tolvex_fit <- function(x, ...) {
  est <- .subset2(x, "estimate")
  d <- dim(est)
  # a pair's absolute values summed over the matrices: zero only where all
  # are zero, NaN where one is
  s <- .rowSums(abs(est), d[1L] * d[2L], d[3L])
  A <- matrix(is.na(s) | s != 0, d[1L], d[2L])
  A <- A | t(A)
  diag(A) <- FALSE
  nm <- dimnames(est)[[2L]]
  dimnames(A) <- list(nm, nm)
  A
}

edge_count.tolvex_fit <- function(x, ...) {
  first <- .subset2(x, "estimate")[, , 1L]
  .nonzero_count(first[lower.tri(first)])
}

iterations.tolvex_fit <- function(x, ...) sum(.subset2(x, "info")$iterations)

capped_runs.tolvex_fit <- function(x, ...) sum(.subset2(x, "info")$capped_runs)

shared_graph.tolvex_path <- function(x, index = NULL, lambda = NULL, ...) {
  u <- .path_index(x, index, lambda)
  .graph_of(.subset2(x, "steps")[[u]]$sparse, .subset2(x, "p"),
            .subset2(x, "dimnames")[[2L]])
}

edge_count.tolvex_path <- function(x, ...)
  .per_penalty(x, function(step) .sparse_edges(step$sparse), NA_integer_)

iterations.tolvex_path <- function(x, ...)
  .per_penalty(x, function(step) sum(step$info$iterations), NA_integer_)

capped_runs.tolvex_path <- function(x, ...)
  .per_penalty(x, function(step) sum(step$info$capped_runs), NA_integer_)

shared_graph.tolvex_selection <- function(x, ...) shared_graph(.chosen_fit(x))

edge_count.tolvex_selection <- function(x, ...) edge_count(.chosen_fit(x))

iterations.tolvex_selection <- function(x, ...) iterations(.chosen_fit(x))

capped_runs.tolvex_selection <- function(x, ...) capped_runs(.chosen_fit(x))

# The edge count of one set of values: a NaN counts, as in the core.
.nonzero_count <- function(v) sum(is.na(v) | v != 0)

# The edge count of a penalty from its sparse pairs: the nonzeros of the
# first returned matrix below the diagonal, Z(j, i) for each pair i < j
# (the pairs of one matrix come first).
.sparse_edges <- function(sp) {
  n <- length(sp$i)
  if (n == 0L) return(0L)
  .nonzero_count((if (is.null(sp$lower)) sp$upper else sp$lower)[seq_len(n)])
}

# One value per penalty of a path from its step records, `missing` where the
# early stop cut the path.
.per_penalty <- function(path, f, missing) {
  steps <- .subset2(path, "steps")
  fitted <- .subset2(path, "fitted")
  out <- rep(missing, length(steps))
  for (u in which(fitted)) out[u] <- f(steps[[u]])
  out
}

# The chosen fit of a selection, from its path.
.chosen_fit <- function(x) .path_fit(.subset2(x, "path"), .subset2(x, "index"))

# Whether a fit or a path used the default, adaptive rho (the only case in
# which rho adapts).
.rho_is_default <- function(x) {
  rho <- .subset2(x, "control")$rho
  is.null(rho) || identical(rho, "adaptive")
}

# ---- fields of earlier releases ---------------------------------------------

# Fields that earlier releases stored and that are now computed: each name
# with the function that computes it and the accessor to use instead.
.derived_fields <- list(
  tolvex_fit = list(
    graph = list(function(x) shared_graph(x), "shared_graph(fit)"),
    edges = list(function(x) edge_count(x), "edge_count(fit)"),
    iterations = list(function(x) iterations(x), "iterations(fit)"),
    capped = list(function(x) capped_runs(x), "capped_runs(fit)"),
    eps_abs = list(function(x) .subset2(x, "control")$eps_abs, "fit$control$eps_abs"),
    eps_rel = list(function(x) .subset2(x, "control")$eps_rel, "fit$control$eps_rel"),
    max_step = list(function(x) .subset2(x, "control")$max_step, "fit$control$max_step"),
    rho_default = list(.rho_is_default, "fit$control$rho"),
    adaptive = list(.rho_is_default, "fit$control$rho"),
    d = list(function(x) .core_d(x), "fit$diagonal")),
  tolvex_path = list(
    edges = list(function(x) edge_count(x), "edge_count(path)"),
    capped = list(function(x) sum(capped_runs(x), na.rm = TRUE), "capped_runs(path)"),
    kkt = list(function(x) .per_penalty(x, function(step) step$kkt, NA_real_),
               "summary(path)$table$kkt"),
    eps_abs = list(function(x) .subset2(x, "control")$eps_abs, "path$control$eps_abs"),
    eps_rel = list(function(x) .subset2(x, "control")$eps_rel, "path$control$eps_rel"),
    max_step = list(function(x) .subset2(x, "control")$max_step, "path$control$max_step"),
    rho_default = list(.rho_is_default, "path$control$rho"),
    adaptive = list(.rho_is_default, "path$control$rho")),
  tolvex_selection = list(
    fit = list(.chosen_fit, "path_fit(selection)"),
    lambda = list(function(x) .subset2(x, "path")$lambda, "selection$path$lambda"),
    edges = list(function(x) edge_count(.subset2(x, "path")), "edge_count(selection$path)"),
    fitted = list(function(x) .subset2(x, "path")$fitted, "selection$path$fitted"),
    method = list(function(x) .subset2(x, "path")$method, "selection$path$method"),
    p = list(function(x) .subset2(x, "path")$p, "selection$path$p"),
    K = list(function(x) .subset2(x, "path")$K, "selection$path$K"),
    none_stable = list(function(x) {
      m <- .subset2(x, "monotone")
      if (is.null(m)) NULL else
        !any(!is.na(m) & m <= .subset2(x, "beta") & .subset2(x, "path")$fitted)
    }, "selection$monotone")))

# The SPACE diagonal terms as the core saw them, p x K, from `diagonal`
# (the inverse of the mapping in .diagonal_of); NA for matrices the fit
# does not return, NULL under the other methods.
.core_d <- function(x) {
  if (.subset2(x, "method") != "space") return(NULL)
  sel <- .subset2(x, "select")
  dd <- unname(.subset2(x, "diagonal"))
  V <- .subset2(x, "variances")
  if (!is.null(V)) dd <- dd * V[, sel, drop = FALSE]
  vs <- .subset2(x, "variable_scale")
  if (!is.null(vs)) dd <- dd * vs * vs
  dd <- dd * .subset2(x, "scale")
  out <- matrix(NA_real_, nrow(dd), .subset2(x, "K"))
  out[, sel] <- dd
  out
}

# Which of those names this session has already been told about.
.fields_said <- new.env(parent = emptyenv())

# `$` of the result classes: a stored field as for any list (partial
# matching included), else a field of earlier releases, computed, with a
# message once per session. A message rather than a warning: scripts that
# read these fields keep working for a release, under options(warn = 2)
# too, and learn the accessor; once per session, so that a loop over the
# fits of a path says it once.
.dollar <- function(x, name, cls) {
  v <- .subset2(x, name)
  if (!is.null(v)) return(v)
  d <- .derived_fields[[cls]][[name]]
  if (is.null(d)) return(.subset2(x, name, exact = FALSE))
  key <- paste(cls, name)
  if (is.null(.fields_said[[key]])) {
    .fields_said[[key]] <- TRUE
    message(sprintf("'$%s' of a %s is no longer stored and will be removed; use %s",
                    name, cls, d[[2L]]))
  }
  d[[1L]](x)
}

`$.tolvex_fit` <- function(x, name) .dollar(x, name, "tolvex_fit")

`$.tolvex_path` <- function(x, name) .dollar(x, name, "tolvex_path")

`$.tolvex_selection` <- function(x, name) .dollar(x, name, "tolvex_selection")
