# The edges of a fit as a table, and as an igraph graph.

#' The Edges of a Fit, as a Table or a Graph
#'
#' @description
#' \code{edges} lists the edges of the shared graph with the value of every
#'   returned matrix at each edge; \code{as_igraph} returns the graph as an
#'   \pkg{igraph} object; \code{path_fit} returns the fit of one penalty of a
#'   path.
#'
#' @name edges
#' @aliases edges.tolvex_fit edges.tolvex_path edges.tolvex_selection as_igraph as_igraph.tolvex_fit as_igraph.tolvex_path as_igraph.tolvex_selection path_fit
#' @usage
#' edges(x, ...)
#' \method{edges}{tolvex_fit}(x, partial = FALSE, format = c("wide", "long"), ...)
#' \method{edges}{tolvex_path}(x, index = NULL, partial = FALSE,
#'       format = c("wide", "long"), lambda = NULL, ...)
#' \method{edges}{tolvex_selection}(x, partial = FALSE, format = c("wide", "long"), ...)
#' as_igraph(x, ...)
#' \method{as_igraph}{tolvex_fit}(x, ...)
#' \method{as_igraph}{tolvex_path}(x, index = NULL, lambda = NULL, ...)
#' \method{as_igraph}{tolvex_selection}(x, ...)
#' path_fit(path, index = NULL, lambda = NULL)
#' @param x a \code{"tolvex_fit"}, \code{"tolvex_path"} or
#'     \code{"tolvex_selection"} object (a selection stands for its chosen
#'     fit).
#' @param path a \code{"tolvex_path"} object, or for \code{path_fit} a
#'     \code{"tolvex_selection"}, whose chosen fit it returns.
#' @param index for a path: the penalty, by its position (largest penalty
#'     first).
#' @param lambda for a path, instead of \code{index}: the penalty by its
#'     value, one of the path's penalties.
#' @param partial \code{TRUE} for the partial correlations of
#'     \code{\link{partial_correlation}} instead of the estimates.
#' @param format \code{"wide"} (the default) for one row per edge and one
#'     column per returned matrix; \code{"long"} for one row per edge and
#'     matrix, ready for \pkg{ggplot2} or \pkg{dplyr}.
#' @param ... not used.
#' @return
#' \code{edges}, wide: a data frame with one row per edge \eqn{i < j}: the
#'   1-based indices \code{i}, \code{j}, the variable names \code{name_i},
#'   \code{name_j} (the indices when \code{S} has no dimnames), and one column
#'   per returned matrix, named by the stack's matrix names (\code{k1},
#'   \code{k2}, \ldots without them). Long: the columns \code{i}, \code{j},
#'   \code{name_i}, \code{name_j}, \code{k} (the matrix's index in the
#'   stack), \code{matrix} (its name) and \code{value}, the edges of the
#'   first returned matrix first.
#'
#'   \code{as_igraph}: an undirected igraph graph on all \code{p} variables
#'   (vertex attribute \code{name}) with edge attribute \code{weight}, the
#'   mean absolute partial correlation over the returned matrices, and one
#'   edge attribute per returned matrix, named as the columns of
#'   \code{edges}, holding that matrix's partial correlation.
#'
#'   \code{path_fit}: a \code{"tolvex_fit"} object with the same fields,
#'   in the same order, as one from \code{\link{tolvex_fit}}, with the
#'   path's sample sizes and stack; for a selection, its chosen fit.
#'
#' @seealso
#' \code{\link{partial_correlation}}, \code{\link{tolvex_fit}},
#'   \code{\link{tolvex_path}}
#'
#' @examples
#' set.seed(1)
#' X <- matrix(rnorm(300 * 6), 300, 6)
#' X[, 2] <- X[, 1] + X[, 2]
#' S <- local_covariance(X, at = c(75, 225), bandwidth = 60)
#' fit <- tolvex_fit(S, lambda = 0.2)
#' edges(fit)
#' edges(fit, partial = TRUE)
#' edges(fit, partial = TRUE, format = "long")
#' path <- tolvex_path(S, nlambda = 5)
#' edges(path, lambda = path$lambda[3])
#' if (requireNamespace("igraph", quietly = TRUE)) as_igraph(fit)
edges <- function(x, ...) UseMethod("edges")

# One row per edge of the shared graph (i < j), with the names of the two
# variables and the value of every returned matrix at the pair: the
# estimate, or with `partial = TRUE` the partial correlation
# (partial_correlation()). format = "long" gives one row per edge and
# matrix instead.
edges.tolvex_fit <- function(x, partial = FALSE, format = c("wide", "long"), ...) {
  if (!is.logical(partial) || length(partial) != 1L || is.na(partial))
    .fail("'partial' must be TRUE or FALSE")
  format <- .match_choice(format, c("wide", "long"), "format")
  A <- shared_graph(x)
  ij <- which(A & upper.tri(A), arr.ind = TRUE)
  ij <- ij[order(ij[, 1L], ij[, 2L]), , drop = FALSE]
  est <- if (partial) partial_correlation(x) else x$estimate
  nm <- rownames(A)
  if (is.null(nm)) nm <- as.character(seq_len(nrow(A)))
  g <- dim(est)[3L]
  labs <- .matrix_names(x)
  if (format == "long") {
    E <- nrow(ij)
    return(data.frame(i = rep(unname(ij[, 1L]), g), j = rep(unname(ij[, 2L]), g),
                      name_i = rep(nm[ij[, 1L]], g), name_j = rep(nm[ij[, 2L]], g),
                      k = rep(x$select, each = E),
                      matrix = rep(labs, each = E),
                      value = est[cbind(ij[rep(seq_len(E), g), , drop = FALSE],
                                        rep(seq_len(g), each = E))],
                      stringsAsFactors = FALSE))
  }
  out <- data.frame(i = unname(ij[, 1L]), j = unname(ij[, 2L]),
                    name_i = nm[ij[, 1L]], name_j = nm[ij[, 2L]],
                    stringsAsFactors = FALSE)
  for (s in seq_len(g)) out[[labs[s]]] <- est[cbind(ij, rep.int(s, nrow(ij)))]
  out
}

edges.tolvex_path <- function(x, index = NULL, partial = FALSE,
                              format = c("wide", "long"), lambda = NULL, ...) {
  edges(.path_fit_at(x, index, lambda), partial = partial, format = format)
}

edges.tolvex_selection <- function(x, partial = FALSE, format = c("wide", "long"), ...)
  edges(.chosen_fit(x), partial = partial, format = format)

# Names of the returned matrices: the stack's, or k1, k2, ... by index.
.matrix_names <- function(x) {
  labs <- dimnames(x$estimate)[[3L]]
  if (is.null(labs)) paste0("k", x$select) else labs
}

as_igraph <- function(x, ...) UseMethod("as_igraph")

# The shared graph with edge attributes: `weight` the mean absolute partial
# correlation over the returned matrices, and the partial correlation of
# each returned matrix under its name.
as_igraph.tolvex_fit <- function(x, ...) {
  if (!requireNamespace("igraph", quietly = TRUE))
    .fail("as_igraph() needs the igraph package")
  e <- edges(x, partial = TRUE)
  nm <- dimnames(x$estimate)[[2L]]
  if (is.null(nm)) nm <- as.character(seq_len(x$p))
  gr <- igraph::make_empty_graph(n = x$p, directed = FALSE)
  igraph::V(gr)$name <- nm
  if (nrow(e)) {
    gr <- igraph::add_edges(gr, as.vector(t(as.matrix(e[, c("i", "j")]))))
    vals <- as.matrix(e[, -(1:4), drop = FALSE])
    igraph::E(gr)$weight <- rowMeans(abs(vals))
    for (a in colnames(vals)) gr <- igraph::set_edge_attr(gr, a, value = vals[, a])
  }
  gr
}

as_igraph.tolvex_path <- function(x, index = NULL, lambda = NULL, ...)
  as_igraph(.path_fit_at(x, index, lambda))

as_igraph.tolvex_selection <- function(x, ...) as_igraph(.chosen_fit(x))

# The fit of one penalty of a path, as a tolvex_fit.
path_fit <- function(path, index = NULL, lambda = NULL) {
  if (inherits(path, "tolvex_selection")) {
    if (!is.null(index) || !is.null(lambda))
      .fail("the fit of a selection is its chosen penalty: give no 'index' or 'lambda' (or use path_fit(selection$path, ...))")
    return(.chosen_fit(path))
  }
  if (!inherits(path, "tolvex_path"))
    .fail("'path' must be a tolvex_path object (or a tolvex_selection)")
  .path_fit_at(path, index, lambda)
}
