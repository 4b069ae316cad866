# Plots of fits, paths and selections. A time-varying network is fitted to
# see edges grow and fade over the stack, so besides the shared graph there
# are a heat map of each edge over the K matrices and the network of one
# matrix with edge widths that can be compared between matrices.

# ---- strengths --------------------------------------------------------------

# Strength of every pair in every returned matrix: its partial correlation
# (partial_correlation()), 0 on the diagonal.
.edge_strength <- function(fit) {
  V <- partial_correlation(fit)
  p <- dim(V)[1L]
  V[.diag_index(p, dim(V)[3L])] <- 0
  V
}

# The method in words, for titles.
.method_words <- c(ggl = "group graphical lasso",
                   pseudo = "pseudo-likelihood group lasso",
                   space = "SPACE")

# How a matrix of the stack is named in a title: by its time for local
# covariances ("t = 2008-03-31"), else by its name or number.
.matrix_title <- function(fit, a) {
  lab <- .matrix_labels(fit)[a]
  if (identical(fit$recipe$type, "local")) sprintf("t = %s", lab) else
    if (is.null(dimnames(fit$estimate)[[3L]])) sprintf("matrix %s", lab) else
      sprintf("matrix %s (%s)", fit$select[a], lab)
}

# The penalty's axis title: a standardised fit's lambda is in the units of
# the standardised stack.
.lambda_label <- function(x) {
  std <- if (inherits(x, "tolvex_selection")) x$path$standardize else x$standardize
  if (is.null(std) || identical(std, "none")) "lambda" else
    "lambda (on the standardised stack)"
}

# The text size at which labels spaced `space` inches apart do not touch.
.fitting_cex <- function(cex, space) {
  min(cex, 0.9 * space / graphics::par("csi"))
}

# The title size at which a title fits the width of the device.
.title_cex <- function(main, cex = graphics::par("cex.main")) {
  w <- graphics::strwidth(main, units = "inches", cex = cex, font = 2L)
  avail <- 0.96 * graphics::par("din")[1L] / max(1, graphics::par("mfrow")[2L])
  if (w > avail) cex * avail / w else cex
}

.var_labels <- function(fit) {
  v <- dimnames(fit$estimate)[[1L]]
  if (is.null(v)) as.character(seq_len(fit$p)) else v
}

.matrix_labels <- function(fit) {
  v <- dimnames(fit$estimate)[[3L]]
  if (is.null(v)) as.character(fit$select) else v
}

# Diverging colours, blue for negative and red for positive values.
.diverging <- function(n = 101L) grDevices::hcl.colors(n, "Blue-Red 3")

# A vertical colour key in the right margin of the current plot.
.colour_key <- function(zlim, pal, label) {
  usr <- graphics::par("usr")
  dx <- usr[2L] - usr[1L]
  x0 <- usr[2L] + 0.03 * dx
  x1 <- usr[2L] + 0.07 * dx
  y <- seq(usr[3L], usr[4L], length.out = length(pal) + 1L)
  graphics::rect(x0, y[-length(y)], x1, y[-1L], col = pal, border = NA,
                 xpd = TRUE)
  graphics::rect(x0, usr[3L], x1, usr[4L], xpd = TRUE)
  at <- pretty(zlim, n = 4L)
  at <- at[at >= zlim[1L] & at <= zlim[2L]]
  yy <- usr[3L] + (at - zlim[1L]) / diff(zlim) * (usr[4L] - usr[3L])
  graphics::segments(x1, yy, x1 + 0.01 * dx, yy, xpd = TRUE)
  graphics::text(x1 + 0.015 * dx, yy, format(at), adj = c(0, 0.5),
                 cex = 0.7, xpd = TRUE)
  graphics::text(x1 + 0.09 * dx, mean(usr[3:4]), label, srt = 90,
                 cex = 0.8, xpd = TRUE)
}

# ---- tolvex_fit -------------------------------------------------------------

plot.tolvex_fit <- function(x, type = c("auto", "adjacency", "network", "time"),
                            k = NULL, drop_isolated = FALSE, max_edges = 40L,
                            layout = NULL, main = NULL, ...) {
  type <- match.arg(type)
  if (type == "auto")
    type <- if (requireNamespace("igraph", quietly = TRUE)) "network" else "adjacency"
  if (!is.logical(drop_isolated) || length(drop_isolated) != 1L || is.na(drop_isolated))
    .fail("'drop_isolated' must be TRUE or FALSE")
  if (type == "time") return(.plot_time(x, max_edges, main, ...))
  if (type == "network") {
    if (!requireNamespace("igraph", quietly = TRUE))
      .fail("'type' = \"network\" needs the igraph package; use type = \"adjacency\" or \"time\"")
    return(.plot_network(x, k, drop_isolated, layout, main, ...))
  }
  if (!is.null(k)) .fail("'k' is for type = \"network\"")
  A <- shared_graph(x)
  p <- nrow(A)
  if (is.null(main))
    main <- sprintf("%s, lambda = %s: %d edges", .method_words[[x$method]],
                    .fmt(x$lambda), edge_count(x))
  labs <- .var_labels(x)
  # Row 1 at the top, as the matrix is printed.
  graphics::image(seq_len(p), seq_len(p), t(A[p:1, , drop = FALSE]) + 0,
                  col = c("white", "black"), zlim = c(0, 1), axes = FALSE,
                  xlab = "", ylab = "", main = main, useRaster = p > 50L, ...)
  if (p <= 40L) {
    graphics::axis(1L, at = seq_len(p), labels = labs, las = 2L, cex.axis = 0.7)
    graphics::axis(2L, at = p:1, labels = labs, las = 1L, cex.axis = 0.7)
  }
  graphics::box()
  invisible(x)
}

# Heat map of the edges of the shared graph (rows) over the returned
# matrices (columns), ordered by the matrix at which each edge is strongest,
# so that edges that appear early sit at the top and late ones at the bottom.
.plot_time <- function(x, max_edges, main, xlab = NULL, ...) {
  if (is.null(xlab))
    xlab <- if (identical(x$recipe$type, "local")) "time (t)" else "matrix of the stack"
  max_edges <- .check_scalar(max_edges, "max_edges", lower = 1, integer = TRUE)
  V <- .edge_strength(x)
  g <- dim(V)[3L]
  A <- shared_graph(x)
  idx <- which(A & lower.tri(A), arr.ind = TRUE)
  E <- nrow(idx)
  mlabs <- .matrix_labels(x)
  if (is.null(main))
    main <- sprintf("Edges over the stack: %s, lambda = %s",
                    .method_words[[x$method]], .fmt(x$lambda))
  if (E == 0L) {
    graphics::plot.new()
    graphics::title(main = main)
    graphics::text(0.5, 0.5, "no edges in the shared graph")
    return(invisible(x))
  }
  vals <- matrix(vapply(seq_len(g), function(a) .slice(V, a)[idx], numeric(E)), E, g)
  strength <- apply(abs(vals), 1L, max)
  keep <- seq_len(E)
  if (E > max_edges) keep <- order(strength, decreasing = TRUE)[seq_len(max_edges)]
  peak <- max.col(abs(vals[keep, , drop = FALSE]), ties.method = "first")
  keep <- keep[order(peak, -strength[keep])]
  vals <- vals[keep, , drop = FALSE]
  vl <- .var_labels(x)
  elabs <- paste(vl[idx[keep, 2L]], vl[idx[keep, 1L]], sep = " - ")
  # Where a few values stand far out (beyond 1.5 times the 95% quantile of
  # the nonzero magnitudes), the colour scale ends at that quantile so that
  # they do not wash out the rest; values beyond take the end colours.
  nz <- abs(vals[vals != 0])
  top <- max(abs(vals))
  q <- if (length(nz)) unname(stats::quantile(nz, 0.95)) else 0
  m <- if (q > 0 && top > 1.5 * q) q else top
  if (!(m > 0)) m <- 1
  clipped <- top > m * (1 + 1e-12)
  vals <- pmax(pmin(vals, m), -m)
  zlim <- c(-m, m)
  pal <- .diverging()
  nk <- length(keep)

  sub <- if (nk < E) sprintf("the %d strongest of %d edges, ordered by where each is strongest", nk, E)
    else sprintf("%d edges, ordered by where each is strongest", E)
  if (clipped)
    sub <- c(sprintf("colours end at |value| %s, beyond it the end colours (largest %s)",
                     .fmt(m), .fmt(top)), sub)
  # Labels of many matrices stand upright below the axis, with the axis
  # title below them.
  upright <- g > 8L || (g > 4L && max(nchar(mlabs)) > 6L)
  below <- if (upright) 1.5 + 0.45 * max(nchar(mlabs)) else 3
  op <- graphics::par(mar = c(below + 2, 1 + 0.45 * max(nchar(elabs)), 5, 7))
  on.exit(graphics::par(op))
  # The first edge at the top.
  graphics::image(seq_len(g), seq_len(nk), t(vals[nk:1, , drop = FALSE]),
                  col = pal, zlim = zlim, axes = FALSE, xlab = "",
                  ylab = "", main = "", ...)
  graphics::title(main = main, line = 1.2 + 1.1 * length(sub),
                  cex.main = .title_cex(main))
  graphics::title(xlab = xlab, line = below)
  graphics::axis(1L, at = seq_len(g), labels = mlabs, las = if (upright) 2L else 1L,
                 cex.axis = if (upright) .fitting_cex(0.8, graphics::par("pin")[1L] / g) else 0.8)
  # Small enough that no label overlaps its neighbour: axis() would drop
  # every other one and leave rows unnamed.
  graphics::axis(2L, at = nk:1, labels = elabs, las = 1L,
                 cex.axis = .fitting_cex(if (nk > 25L) 0.6 else 0.8,
                                         graphics::par("pin")[2L] / nk),
                 tick = FALSE)
  graphics::box()
  graphics::mtext(sub, side = 3L, line = 0.3 + 1.1 * (rev(seq_along(sub)) - 1),
                  cex = 0.8)
  .colour_key(zlim, pal, "partial correlation")
  invisible(x)
}

# Layout of the shared graph, the same for every matrix. The layout is
# random; it is drawn from a fixed seed and the user's random state is put
# back afterwards.
.shared_layout <- function(gr) {
  env <- globalenv()
  had <- exists(".Random.seed", envir = env, inherits = FALSE)
  if (had) old <- get(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (had) assign(".Random.seed", old, envir = env) else
    if (exists(".Random.seed", envir = env, inherits = FALSE))
      rm(".Random.seed", envir = env))
  set.seed(1L)
  igraph::layout_with_fr(gr)
}

.plot_network <- function(x, k, drop_isolated, layout, main, ...) {
  A <- shared_graph(x)
  p <- nrow(A)
  labs <- .var_labels(x)
  gr <- igraph::graph_from_adjacency_matrix(A + 0, mode = "undirected", diag = FALSE)
  if (is.null(layout)) {
    layout <- .shared_layout(gr)
  } else if (!is.matrix(layout) || !is.numeric(layout) || nrow(layout) != p ||
             ncol(layout) != 2L) {
    .fail("'layout' must be NULL or a %d x 2 numeric matrix of node positions", p)
  }
  keep <- if (drop_isolated) which(rowSums(A) > 0) else seq_len(p)
  if (!length(keep)) keep <- seq_len(p)
  el <- igraph::as_edgelist(gr, names = FALSE)
  if (is.null(k)) {
    width <- rep(1, nrow(el))
    col <- rep("grey30", nrow(el))
    if (is.null(main))
      main <- sprintf("%s, lambda = %s: %d edges", .method_words[[x$method]],
                      .fmt(x$lambda), edge_count(x))
  } else {
    a <- .check_k(k, x)
    V <- .edge_strength(x)
    v <- .slice(V, a)[el]
    top <- max(abs(V))
    if (!(top > 0)) top <- 1
    # Widths on one scale for all matrices, so that plots of two matrices
    # can be compared.
    width <- 6 * abs(v) / top
    pal <- .diverging()
    col <- ifelse(v > 0, pal[length(pal) - 10L], pal[11L])
    col[v == 0] <- NA
    gr <- igraph::delete_edges(gr, which(v == 0))
    width <- width[v != 0]
    col <- col[v != 0]
    if (is.null(main))
      main <- sprintf("%s: %d edges", .matrix_title(x, a), sum(v != 0))
  }
  igraph::E(gr)$width <- width
  igraph::E(gr)$color <- col
  drop <- setdiff(seq_len(p), keep)
  if (length(drop)) {
    gr <- igraph::delete_vertices(gr, drop)
    layout <- layout[keep, , drop = FALSE]
    labs <- labs[keep]
  }
  nv <- length(keep)
  graphics::plot(gr, layout = layout, main = main,
                 vertex.size = if (nv > 50L) 3 else 10,
                 vertex.label = if (nv > 50L) NA else labs,
                 vertex.label.cex = 0.7, vertex.color = "grey90",
                 vertex.label.color = "black", vertex.label.family = "sans",
                 rescale = TRUE, ...)
  if (!is.null(k))
    graphics::mtext(sprintf("edge width: |%s|, on one scale for all matrices; red positive, blue negative",
                            "partial correlation"),
                    side = 1L, line = 1, cex = 0.75)
  invisible(x)
}

# k given as a matrix number of the stack or a matrix name; returns its
# position among the returned matrices.
.check_k <- function(k, x) {
  if (is.character(k) && length(k) == 1L && !is.na(k)) {
    a <- match(k, .matrix_labels(x))
    if (is.na(a)) .fail("'k': no returned matrix is named \"%s\"", k)
    return(a)
  }
  if (!is.numeric(k) || length(k) != 1L || is.na(k) || k != round(k) ||
      k < 1 || k > x$K)
    .fail("'k' must be one matrix number in 1..%d (or a matrix name)", x$K)
  a <- match(k, x$select)
  if (is.na(a)) .fail("'k': matrix %d was not returned by the fit (see 'select')", k)
  a
}

# ---- tolvex_path ------------------------------------------------------------

plot.tolvex_path <- function(x, log = "x", main = NULL, ...) {
  lam <- x$lambda
  if (grepl("x", log) && any(lam <= 0)) log <- sub("x", "", log)
  if (is.null(main))
    main <- sprintf("%s path: edges against penalty", .method_words[[x$method]])
  ok <- x$fitted
  y <- edge_count(x)
  limit <- x$edge_fraction * x$p
  ymax <- max(c(1, y[ok], if (is.finite(limit) && any(!ok)) limit))
  graphics::plot(lam[ok], y[ok], type = "b", pch = 19, log = log,
                 xlim = range(lam), ylim = c(0, ymax * 1.15), xlab = .lambda_label(x),
                 ylab = "edges in the shared graph", main = main, ...)
  leg <- "fitted penalty"
  lty <- 1
  pch <- 19
  col <- "black"
  fill <- NA
  border <- NA
  if (any(!ok)) {
    # The penalties past the early stop have no fit: shade them and mark
    # them along the top instead of drawing them as empty graphs.
    usr <- graphics::par("usr")
    xl <- if (graphics::par("xlog")) 10^usr[1:2] else usr[1:2]
    cut_from <- if (graphics::par("xlog")) sqrt(min(lam[ok]) * max(lam[!ok])) else
      (min(lam[ok]) + max(lam[!ok])) / 2
    graphics::rect(xl[1L], usr[3L], cut_from, usr[4L], col = "grey90", border = NA)
    graphics::rug(lam[!ok], side = 3L, col = "red", lwd = 1.5)
    graphics::points(lam[ok], y[ok], type = "b", pch = 19)
    graphics::box()
    leg <- c(leg, sprintf("cut by the early stop, not fitted (%d)", sum(!ok)))
    lty <- c(lty, NA)
    pch <- c(pch, 15)
    col <- c(col, "grey80")
  }
  # (a limit above every fit, which cut nothing, would be a legend entry
  # for a line off the plot)
  if (is.finite(limit) && limit <= graphics::par("usr")[4L]) {
    graphics::abline(h = limit, lty = 2, col = "grey50")
    leg <- c(leg, sprintf("early-stop limit: edge_fraction x p = %s", .fmt(limit)))
    lty <- c(lty, 2)
    pch <- c(pch, NA)
    col <- c(col, "grey50")
  }
  graphics::legend("topright", legend = leg, lty = lty, pch = pch, col = col,
                   pt.cex = ifelse(is.na(lty), 2, 1), bty = "n", cex = 0.8,
                   bg = "white")
  invisible(x)
}

# ---- tolvex_selection -------------------------------------------------------

plot.tolvex_selection <- function(x, log = "x", main = NULL, ...) {
  path <- x$path
  lam <- path$lambda
  edges <- edge_count(path)
  if (grepl("x", log) && any(lam <= 0)) log <- sub("x", "", log)
  u <- x$index
  ok <- is.finite(x$value)
  if (is.null(main))
    main <- sprintf("%s path chosen by %s", .method_words[[path$method]],
                    c(ebic = "eBIC", stars = "StARS", cv = "CV")[[x$criterion]])
  y <- x$value
  ylab <- .criterion_label[[x$criterion]]
  yl <- range(y[ok])
  if (x$criterion == "cv") yl <- range(c(y - x$se, y + x$se)[c(ok, ok)])
  if (x$criterion == "stars") yl <- range(c(0, yl, x$beta))
  # Room above the curve for the legend.
  yl[2L] <- yl[2L] + 0.35 * diff(yl)
  op <- graphics::par(mar = c(5, 4.5, 5, 2))
  on.exit(graphics::par(op))
  graphics::plot(lam[ok], y[ok], type = "b", pch = 19, cex = 0.7, log = log,
                 xlim = range(lam), ylim = yl, xlab = .lambda_label(x), ylab = ylab,
                 main = "", ...)
  graphics::title(main = main, line = 3, cex.main = .title_cex(main))
  leg <- switch(x$criterion,
    ebic = sprintf("eBIC, gamma = %s (smallest is best)", .fmt(x$gamma)),
    stars = sprintf("instability over %d subsamples", x$subsamples),
    cv = sprintf("mean held-out log-likelihood over %d folds (largest is best)",
                 x$folds))
  lty <- 1
  col <- "black"
  pch <- 19
  if (x$criterion == "stars") {
    m <- is.finite(x$monotone)
    # Drawn from the largest penalty down, each step rising at a grid
    # penalty: the line never runs below the instabilities it bounds.
    graphics::lines(lam[m], x$monotone[m], type = "S", col = "darkorange", lwd = 2)
    graphics::abline(h = x$beta, lty = 2, col = "grey40")
    leg <- c(leg, "monotone instability (largest at this or any larger penalty)",
             sprintf("beta = %s", .fmt(x$beta)))
    lty <- c(lty, 1, 2)
    col <- c(col, "darkorange", "grey40")
    pch <- c(pch, NA, NA)
  }
  if (x$criterion == "cv") {
    graphics::segments(lam[ok], (y - x$se)[ok], lam[ok], (y + x$se)[ok], col = "grey50")
    leg <- c(leg, "plus or minus one standard error")
    lty <- c(lty, 1)
    col <- c(col, "grey50")
    pch <- c(pch, NA)
    if (identical(x$rule, "1se") && !is.null(x$diff_se)) {
      # the band of the rule: one paired standard error below the best
      b <- x$value[x$best] - x$diff_se
      graphics::lines(lam[ok], b[ok], lty = 2, col = "steelblue")
      leg <- c(leg, "one standard error below the best (paired over the folds)")
      lty <- c(lty, 2)
      col <- c(col, "steelblue")
      pch <- c(pch, NA)
    }
  }
  if (any(!ok)) {
    # Penalties without a value (cut by the early stop of the path or of a
    # refit) are marked, not drawn as values.
    graphics::rug(lam[!ok], side = 1L, col = "grey40", lwd = 1.5)
    leg <- c(leg, sprintf(if (x$criterion == "stars")
      "no value: past the first instability above beta, or cut (%d)" else
        "no value: cut by the early stop (%d)", sum(!ok)))
    lty <- c(lty, 1)
    col <- c(col, "grey40")
    pch <- c(pch, NA)
  }
  graphics::abline(v = lam[u], lty = 3, col = "red")
  graphics::points(lam[u], y[u], pch = 19, col = "red", cex = 1.6)
  leg <- c(leg, sprintf("chosen: lambda = %s, %d edge%s%s", .fmt(lam[u]), edges[u],
                        if (edges[u] == 1L) "" else "s",
                        if (identical(x$rule, "1se")) " (one standard error rule)" else ""))
  lty <- c(lty, 3)
  col <- c(col, "red")
  pch <- c(pch, 19)
  graphics::legend("top", legend = leg, lty = lty, col = col, pch = pch,
                   bty = "n", cex = 0.75)
  # Edge counts along the top, thinned to stay readable.
  f <- which(path$fitted)
  at <- f[unique(round(seq(1, length(f), length.out = min(length(f), 8L))))]
  graphics::axis(3L, at = lam[at], labels = edges[at], cex.axis = 0.75)
  graphics::mtext("edges", side = 3L, line = 2, cex = 0.8)
  invisible(x)
}
