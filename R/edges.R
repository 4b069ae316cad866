# The edges of a fit as a table, and as an igraph graph.

edges <- function(x, ...) UseMethod("edges")

# One row per edge of the shared graph (i < j), with the names of the two
# variables and the value of every returned matrix at the pair: the
# estimate, or with `partial = TRUE` the partial correlation it implies.
edges.tolvex_fit <- function(x, partial = FALSE, ...) {
  if (!is.logical(partial) || length(partial) != 1L || is.na(partial))
    .fail("'partial' must be TRUE or FALSE")
  A <- x$graph
  ij <- which(A & upper.tri(A), arr.ind = TRUE)
  ij <- ij[order(ij[, 1L], ij[, 2L]), , drop = FALSE]
  est <- if (partial) .partial_correlations(x) else x$estimate
  nm <- rownames(A)
  if (is.null(nm)) nm <- as.character(seq_len(nrow(A)))
  out <- data.frame(i = unname(ij[, 1L]), j = unname(ij[, 2L]),
                    name_i = nm[ij[, 1L]], name_j = nm[ij[, 2L]],
                    stringsAsFactors = FALSE)
  g <- dim(est)[3L]
  labs <- dimnames(est)[[3L]]
  if (is.null(labs)) labs <- paste0("k", x$select)
  # (cbind() of no pairs with s would make one bogus row)
  for (s in seq_len(g))
    out[[labs[s]]] <- if (nrow(ij)) est[cbind(ij, s)] else numeric(0)
  out
}

edges.tolvex_path <- function(x, index, partial = FALSE, ...) {
  fit <- .path_fit_checked(x, index)
  edges(fit, partial = partial)
}

# Partial correlations of the returned matrices: -Theta_ij / sqrt(Theta_ii
# Theta_jj) under "ggl"; the estimate itself under "space"; under "pseudo"
# the signed geometric mean of the two regression coefficients.
.partial_correlations <- function(x) {
  est <- x$estimate
  out <- est
  for (s in seq_len(dim(est)[3L])) {
    M <- .slice(est, s)
    P <- switch(x$method,
      ggl = { d <- sqrt(diag(M)); -M / outer(d, d) },
      space = M,
      pseudo = { P <- M * t(M); sign(M) * sqrt(pmax(P, 0)) * (P > 0) })
    diag(P) <- 1
    out[, , s] <- P
  }
  out
}

as_igraph <- function(x, ...) UseMethod("as_igraph")

# The shared graph with edge attributes: `weight` the mean absolute value of
# the returned matrices at the pair.
as_igraph.tolvex_fit <- function(x, ...) {
  if (!requireNamespace("igraph", quietly = TRUE))
    .fail("as_igraph() needs the igraph package")
  e <- edges(x)
  nm <- rownames(x$graph)
  if (is.null(nm)) nm <- as.character(seq_len(x$p))
  gr <- igraph::make_empty_graph(n = x$p, directed = FALSE)
  igraph::V(gr)$name <- nm
  if (nrow(e)) {
    gr <- igraph::add_edges(gr, as.vector(t(as.matrix(e[, c("i", "j")]))))
    vals <- as.matrix(e[, -(1:4), drop = FALSE])
    igraph::E(gr)$weight <- rowMeans(abs(vals))
  }
  gr
}

as_igraph.tolvex_path <- function(x, index, ...) as_igraph(.path_fit_checked(x, index))

.path_fit_checked <- function(path, index) {
  if (missing(index)) index <- NULL
  .check_path_index(path, index)
  .path_fit(path, index)
}

# The fit of one penalty of a path, as a tolvex_fit.
path_fit <- function(path, index) {
  if (!inherits(path, "tolvex_path")) .fail("'path' must be a tolvex_path object")
  .path_fit_checked(path, index)
}
