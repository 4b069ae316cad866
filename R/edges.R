# The edges of a fit as a table, and as an igraph graph.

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
  A <- x$graph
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
  edges(x$fit, partial = partial, format = format)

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
  nm <- rownames(x$graph)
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

as_igraph.tolvex_selection <- function(x, ...) as_igraph(x$fit)

# The fit of one penalty of a path, as a tolvex_fit.
path_fit <- function(path, index = NULL, lambda = NULL) {
  if (!inherits(path, "tolvex_path")) .fail("'path' must be a tolvex_path object")
  .path_fit_at(path, index, lambda)
}
