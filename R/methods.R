.method_label <- c(ggl = "group graphical lasso (precision matrices)",
                   pseudo = "pseudo-likelihood group lasso (regression coefficients)",
                   space = "SPACE (partial correlations)")

.fmt <- function(x) format(signif(x, 4L))

# ---- tolvex_fit -------------------------------------------------------------

print.tolvex_fit <- function(x, ...) {
  p <- x$p
  cat("tolvex fit:", .method_label[[x$method]], "\n")
  cat(sprintf("  %d variables, %d of %d matrices returned\n", p,
              length(x$select), x$K))
  cat(sprintf("  lambda = %s, rho = %s%s\n", .fmt(x$lambda), .fmt(x$rho),
              if (isTRUE(x$rho_default)) " (default)" else ""))
  .print_scale(x$scale, "  ")
  sizes <- lengths(x$blocks)
  cat(sprintf("  %d block%s, largest of %d variables\n", length(sizes),
              if (length(sizes) == 1L) "" else "s", max(sizes)))
  pairs <- p * (p - 1) / 2
  cat(sprintf("  %d edge%s in the shared graph (%s of %s pairs)\n", x$edges,
              if (x$edges == 1L) "" else "s",
              if (pairs > 0) sprintf("%.1f%%", 100 * x$edges / pairs) else "0%",
              format(pairs)))
  if (isTRUE(x$capped > 0L))
    cat(sprintf("  %d solver run%s reached max_step = %d\n", x$capped,
                if (x$capped == 1L) "" else "s", x$max_step))
  .print_problems(x$problems, "  ")
  invisible(x)
}

summary.tolvex_fit <- function(object, ...) {
  A <- object$graph
  deg <- rowSums(A)
  est <- object$estimate
  p <- object$p
  m <- matrix(est, p * p, dim(est)[3L])
  dg <- seq.int(1L, p * p, by = p + 1L)
  per_matrix <- data.frame(
    matrix = if (is.null(dimnames(est)[[3L]])) object$select else dimnames(est)[[3L]],
    index = object$select,
    max_abs_offdiag = if (p > 1L) apply(abs(m[-dg, , drop = FALSE]), 2L, max) else 0,
    mean_diag = colMeans(m[dg, , drop = FALSE]),
    row.names = NULL, check.names = FALSE)
  structure(list(method = object$method, lambda = object$lambda,
                 rho = object$rho, rho_default = object$rho_default,
                 p = p, K = object$K, edges = object$edges,
                 block_sizes = table(lengths(object$blocks), dnn = "block size"),
                 degree = summary(deg),
                 isolated = sum(deg == 0),
                 per_matrix = per_matrix,
                 capped = object$capped, scale = object$scale,
                 problems = object$problems),
            class = "summary.tolvex_fit")
}

print.summary.tolvex_fit <- function(x, ...) {
  cat("tolvex fit:", .method_label[[x$method]], "\n")
  cat(sprintf("lambda = %s, rho = %s%s, %d variables, %d matrices in the stack\n",
              .fmt(x$lambda), .fmt(x$rho),
              if (isTRUE(x$rho_default)) " (default)" else "", x$p, x$K))
  cat(sprintf("shared graph: %d edges, %d isolated variables\n", x$edges, x$isolated))
  cat("degree:\n")
  print(x$degree)
  cat("blocks by size:\n")
  print(x$block_sizes)
  cat("returned matrices:\n")
  print(x$per_matrix, digits = 4L)
  if (isTRUE(x$capped > 0L))
    cat(sprintf("%d solver run(s) reached max_step\n", x$capped))
  .print_scale(x$scale)
  .print_problems(x$problems)
  invisible(x)
}

# A fit of a rescaled stack, and the problems of an estimate that cannot
# be a solution (see R/validity.R).
.print_scale <- function(scale, indent = "") {
  if (!is.null(scale) && scale != 1)
    cat(sprintf("%sfitted as S / 2^%d (rho refers to that problem): the variances are too far from 1 for double precision\n",
                indent, as.integer(log2(scale))))
}

.print_problems <- function(problems, indent = "") {
  if (length(problems)) {
    cat(indent, "NOT A SOLUTION:\n", sep = "")
    cat(sprintf("%s  %s\n", indent, problems), sep = "")
  }
}

as.array.tolvex_fit <- function(x, ...) x$estimate

coef.tolvex_fit <- function(object, ...) object$estimate

plot.tolvex_fit <- function(x, type = c("auto", "adjacency", "network"),
                            main = NULL, ...) {
  type <- match.arg(type)
  if (type == "auto")
    type <- if (requireNamespace("igraph", quietly = TRUE)) "network" else "adjacency"
  if (type == "network" && !requireNamespace("igraph", quietly = TRUE))
    stop("type = \"network\" needs the igraph package; use type = \"adjacency\"",
         call. = FALSE)
  A <- x$graph
  p <- nrow(A)
  if (is.null(main))
    main <- sprintf("%s, lambda = %s: %d edges", x$method, .fmt(x$lambda), x$edges)
  labs <- if (is.null(rownames(A))) as.character(seq_len(p)) else rownames(A)
  if (type == "adjacency") {
    # Row 1 at the top, as the matrix is printed.
    graphics::image(seq_len(p), seq_len(p), t(A[p:1, , drop = FALSE]) + 0,
                    col = c("white", "black"), zlim = c(0, 1), axes = FALSE,
                    xlab = "", ylab = "", main = main, useRaster = p > 50L, ...)
    if (p <= 40L) {
      graphics::axis(1L, at = seq_len(p), labels = labs, las = 2L, cex.axis = 0.7)
      graphics::axis(2L, at = p:1, labels = labs, las = 1L, cex.axis = 0.7)
    }
    graphics::box()
  } else {
    gr <- igraph::graph_from_adjacency_matrix(A + 0, mode = "undirected",
                                              diag = FALSE)
    igraph::V(gr)$name <- labs
    graphics::plot(gr, main = main,
                   vertex.size = if (p > 50L) 3 else 8,
                   vertex.label = if (p > 50L) NA else labs,
                   vertex.label.cex = 0.7, vertex.color = "grey85",
                   edge.color = "grey30", ...)
  }
  invisible(x)
}

# ---- tolvex_path ------------------------------------------------------------

summary.tolvex_path <- function(object, ...) {
  N <- length(object$lambda)
  blocks <- largest <- rep(NA_integer_, N)
  for (u in which(object$fitted)) {
    b <- lengths(object$fits[[u]]$blocks)
    blocks[u] <- length(b)
    largest[u] <- max(b)
  }
  tab <- data.frame(lambda = object$lambda, rho = object$rho,
                    status = ifelse(object$fitted, "fitted", "stopped"),
                    edges = object$edges, blocks = blocks,
                    largest_block = largest, stringsAsFactors = FALSE)
  structure(list(method = object$method, p = object$p, K = object$K,
                 edge_fraction = object$edge_fraction,
                 rho_default = object$rho_default, table = tab,
                 capped = object$capped, scale = object$scale,
                 problems = lapply(object$fits, `[[`, "problems")),
            class = "summary.tolvex_path")
}

print.summary.tolvex_path <- function(x, ...) {
  cat("tolvex path:", .method_label[[x$method]], "\n")
  cat(sprintf("%d variables, %d matrices in the stack, %d penalties (largest first)\n",
              x$p, x$K, nrow(x$table)))
  if (is.finite(x$edge_fraction))
    cat(sprintf("early stop after a fit with more than %s edges (edge_fraction = %s)\n",
                .fmt(x$edge_fraction * x$p), .fmt(x$edge_fraction)))
  if (isTRUE(x$rho_default)) cat("rho: default (follows the scale of the variances)\n")
  .print_scale(x$scale)
  print(x$table, digits = 4L, row.names = FALSE)
  if (isTRUE(x$capped > 0L))
    cat(sprintf("%d solver run(s) reached max_step\n", x$capped))
  for (u in which(lengths(x$problems) > 0L)) {
    cat(sprintf("penalty %d (lambda = %s):\n", u, .fmt(x$table$lambda[u])))
    .print_problems(x$problems[[u]], "  ")
  }
  invisible(x)
}

print.tolvex_path <- function(x, ...) {
  N <- length(x$lambda)
  nf <- sum(x$fitted)
  cat("tolvex path:", .method_label[[x$method]], "\n")
  cat(sprintf("  %d variables, %d of %d matrices returned\n", x$p,
              length(x$select), x$K))
  cat(sprintf("  %d penalties from %s down to %s; %d fitted", N,
              .fmt(x$lambda[1L]), .fmt(x$lambda[N]), nf))
  if (nf < N)
    cat(sprintf(", %d cut by the early stop (below lambda = %s)", N - nf,
                .fmt(x$lambda[nf])))
  cat("\n")
  cat(sprintf("  edges: %s\n", paste(x$edges[x$fitted], collapse = " ")))
  bad <- which(lengths(lapply(x$fits, `[[`, "problems")) > 0L)
  if (length(bad))
    cat(sprintf("  NOT A SOLUTION at penalt%s %s; see summary()\n",
                if (length(bad) == 1L) "y" else "ies", paste(bad, collapse = ", ")))
  invisible(x)
}

as.array.tolvex_path <- function(x, ...) {
  p <- x$p
  g <- length(x$select)
  N <- length(x$lambda)
  out <- array(NA_real_, c(p, p, g, N),
               dimnames = c(x$dimnames, list(format(signif(x$lambda, 6L)))))
  for (u in which(x$fitted)) out[, , , u] <- x$fits[[u]]$estimate
  out
}

coef.tolvex_path <- function(object, index = NULL, ...) {
  if (is.null(index)) return(as.array(object))
  N <- length(object$lambda)
  if (!is.numeric(index) || length(index) != 1L || is.na(index) ||
      index != round(index) || index < 1 || index > N)
    .fail("'index' must be a single whole number in 1..%d (penalties, largest first)", N)
  if (!object$fitted[index])
    .fail("'index': penalty %d (lambda = %s) was cut off by the early stop and has no fit",
          index, .fmt(object$lambda[index]))
  object$fits[[index]]$estimate
}

plot.tolvex_path <- function(x, log = "x", main = NULL, ...) {
  lam <- x$lambda
  if (grepl("x", log) && any(lam <= 0)) log <- sub("x", "", log)
  if (is.null(main)) main <- sprintf("%s path: edges against penalty", x$method)
  ok <- x$fitted
  y <- x$edges
  ymax <- max(c(1, y[ok]))
  graphics::plot(lam[ok], y[ok], type = "b", pch = 19, log = log,
                 xlim = range(lam), ylim = c(0, ymax), xlab = "lambda",
                 ylab = "edges", main = main, ...)
  if (any(!ok)) {
    graphics::points(lam[!ok], rep(0, sum(!ok)), pch = 4, col = "red")
    graphics::legend("topright", legend = c("fitted", "cut by early stop"),
                     pch = c(19, 4), col = c("black", "red"), bty = "n")
  }
  if (is.finite(x$edge_fraction))
    graphics::abline(h = x$edge_fraction * x$p, lty = 2, col = "grey50")
  invisible(x)
}

# The fit at penalty u (1-based, largest penalty first) of a path, as a
# tolvex_fit with a dense estimate. Code that reads a path's fits goes
# through here, so the path's own storage can change.
.path_fit <- function(path, u) {
  if (!path$fitted[u]) return(NULL)
  path$fits[[u]]
}
