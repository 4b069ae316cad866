.method_label <- c(ggl = "group graphical lasso (precision matrices)",
                   pseudo = "pseudo-likelihood group lasso (regression coefficients)",
                   space = "SPACE (partial correlations)")

.fmt <- function(x) format(signif(x, 4L))

# What summary() says about the check of the blocks: nothing for a fit that
# was exact at its first partition (or carries no record).
.screening_lines <- function(sc) {
  if (is.null(sc)) return(character())
  if (!sc$exact)
    return(sprintf("note: the given blocks violate the optimality conditions at %d between-block pair%s (%s); the fit is not the solution for all variables together",
                   sc$violated, if (sc$violated == 1L) "" else "s",
                   .worst_text(sc$worst)))
  if (sc$rounds > 1L)
    return(sprintf("screening: %d violated between-block pair%s merged, %d fits; no pair violates the optimality conditions",
                   sc$merged_pairs, if (sc$merged_pairs == 1L) "" else "s", sc$rounds))
  character()
}

# ---- tolvex_fit -------------------------------------------------------------

print.tolvex_fit <- function(x, ...) {
  p <- x$p
  cat("tolvex fit:", .method_label[[x$method]], "\n")
  cat(sprintf("  %d variables, %d of %d matrices returned\n", p,
              length(x$select), x$K))
  cat(sprintf("  lambda = %s, %s\n", .fmt(x$lambda), .rho_text(x)))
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
    mean_diag = .mean_precision_diagonal(object),
    row.names = NULL, check.names = FALSE)
  info <- object$info
  structure(list(method = object$method, lambda = object$lambda,
                 rho = object$rho, rho_default = object$rho_default,
                 rho_text = .rho_text(object),
                 info = info, iterations = sum(info$iterations),
                 scale = object$scale, problems = object$problems,
                 screening = object$screening,
                 p = p, K = object$K, edges = object$edges,
                 block_sizes = table(lengths(object$blocks), dnn = "block size"),
                 degree = summary(deg),
                 isolated = sum(deg == 0),
                 per_matrix = per_matrix,
                 capped = object$capped),
            class = "summary.tolvex_fit")
}

print.summary.tolvex_fit <- function(x, ...) {
  cat("tolvex fit:", .method_label[[x$method]], "\n")
  cat(sprintf("lambda = %s, %d variables, %d matrices in the stack\n",
              .fmt(x$lambda), x$p, x$K))
  cat(x$rho_text, "\n", sep = "")
  cat(sprintf("shared graph: %d edges, %d isolated variables\n", x$edges, x$isolated))
  cat("degree:\n")
  print(x$degree)
  cat("blocks by size:\n")
  print(x$block_sizes)
  cat("returned matrices:\n")
  print(x$per_matrix, digits = 4L)
  if (nrow(x$info)) {
    cat(sprintf("solver: %d iterations over %d block fit(s)\n", x$iterations,
                nrow(x$info)))
    print(x$info[order(-x$info$size)[seq_len(min(5L, nrow(x$info)))],
                 c("block", "size", "iterations", "status", "rho"), drop = FALSE],
          digits = 4L, row.names = FALSE)
  }
  if (isTRUE(x$capped > 0L))
    cat(sprintf("%d solver run(s) reached max_step\n", x$capped))
  n <- .screening_lines(x$screening)
  if (length(n)) writeLines(strwrap(n, exdent = 2L))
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

# rho as the fit used it: fixed, or adaptive from a start to per-block ends.
.rho_text <- function(x) {
  if (!isTRUE(x$adaptive))
    return(sprintf("rho = %s%s", .fmt(x$rho), if (isTRUE(x$rho_default)) " (default)" else ""))
  ends <- x$info$rho[is.finite(x$info$rho)]
  sprintf("rho adaptive from %s (the default start)%s", .fmt(x$rho),
          if (length(ends)) sprintf(", ending in %s .. %s over the blocks",
                                    .fmt(min(ends)), .fmt(max(ends))) else "")
}

as.array.tolvex_fit <- function(x, ...) x$estimate

coef.tolvex_fit <- function(object, ...) object$estimate

# ---- tolvex_path ------------------------------------------------------------

summary.tolvex_path <- function(object, ...) {
  N <- length(object$lambda)
  blocks <- largest <- it_total <- it_largest <- capped <- rep(NA_integer_, N)
  rho_end <- rep(NA_real_, N)
  rounds <- merged <- rep(NA_integer_, N)
  exact <- rep(NA, N)
  for (u in which(object$fitted)) {
    step <- object$steps[[u]]
    b <- lengths(step$blocks)
    blocks[u] <- length(b)
    largest[u] <- max(b)
    info <- step$info
    it_total[u] <- sum(info$iterations)
    it_largest[u] <- if (nrow(info)) as.integer(sum(info$iterations[info$size == max(info$size)])) else 0L
    capped[u] <- sum(info$capped_runs)
    if (nrow(info)) rho_end[u] <- stats::median(info$rho)
    sc <- step$screening
    if (!is.null(sc)) {
      rounds[u] <- sc$rounds
      merged[u] <- sc$merged_pairs
      exact[u] <- sc$exact
    }
  }
  tab <- data.frame(lambda = object$lambda, rho = object$rho,
                    status = ifelse(object$fitted, "fitted", "stopped"),
                    edges = object$edges, blocks = blocks,
                    largest_block = largest, iterations = it_total,
                    iterations_largest = it_largest, capped = capped,
                    fits = rounds, merged_pairs = merged,
                    seconds = object$seconds, stringsAsFactors = FALSE)
  if (isTRUE(object$adaptive)) tab$rho_end <- rho_end
  structure(list(method = object$method, p = object$p, K = object$K,
                 edge_fraction = object$edge_fraction,
                 rho_default = object$rho_default,
                 adaptive = isTRUE(object$adaptive), table = tab,
                 capped = object$capped, scale = object$scale,
                 inexact = sum(!exact, na.rm = TRUE),
                 problems = lapply(object$steps, `[[`, "problems")),
            class = "summary.tolvex_path")
}

print.summary.tolvex_path <- function(x, ...) {
  cat("tolvex path:", .method_label[[x$method]], "\n")
  cat(sprintf("%d variables, %d matrices in the stack, %d penalties (largest first)\n",
              x$p, x$K, nrow(x$table)))
  if (is.finite(x$edge_fraction))
    cat(sprintf("early stop after a fit with more than %s edges (edge_fraction = %s)\n",
                .fmt(x$edge_fraction * x$p), .fmt(x$edge_fraction)))
  if (isTRUE(x$adaptive))
    cat("rho: adaptive; 'rho' is where each penalty started, 'rho_end' the median over its blocks at the end\n")
  else if (isTRUE(x$rho_default)) cat("rho: default\n")
  .print_scale(x$scale)
  print(x$table, digits = 4L, row.names = FALSE)
  if (isTRUE(x$capped > 0L))
    cat(sprintf("%d solver run(s) reached max_step\n", x$capped))
  if (isTRUE(x$inexact > 0L))
    writeLines(strwrap(sprintf("note: at %d penalt%s the given blocks violate the optimality conditions between blocks; those fits are not the solution for all variables together",
                               x$inexact, if (x$inexact == 1L) "y" else "ies"),
                       exdent = 2L))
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
  bad <- which(lengths(lapply(x$steps, `[[`, "problems")) > 0L)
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
  for (u in which(x$fitted)) out[, , , u] <- .path_dense(x, u)
  out
}

# The dense estimate at one penalty, by its index (largest penalty first) or
# its value; with neither, the whole p x p x g x N array.
coef.tolvex_path <- function(object, index = NULL, lambda = NULL, ...) {
  N <- length(object$lambda)
  if (!is.null(lambda)) {
    if (!is.null(index)) .fail("give 'index' or 'lambda', not both")
    if (!is.numeric(lambda) || length(lambda) != 1L || is.na(lambda))
      .fail("'lambda' must be a single number, one of the path's penalties")
    index <- which(abs(object$lambda - lambda) <= 1e-10 * max(abs(lambda), 1e-300))
    if (!length(index))
      .fail("'lambda' = %s is not a penalty of the path", format(lambda))
    index <- index[1L]
  }
  if (is.null(index)) return(as.array(object))
  .check_path_index(object, index)
  .path_dense(object, index)
}

# The dense estimate of penalty u in the units of S.
.path_dense <- function(path, u) {
  .from_core(.dense_of(path$steps[[u]]$sparse, path$p, path$dimnames),
             if (is.null(path$scale)) 1 else path$scale, path$method)
}

# The fit at penalty u (1-based, largest penalty first) of a path, as a
# tolvex_fit with a dense estimate built from the path's sparse storage.
# Code that reads a path's fits goes through here.
.path_fit <- function(path, u) {
  if (!path$fitted[u]) return(NULL)
  step <- path$steps[[u]]
  est <- .path_dense(path, u)
  fit <- .new_fit(est, step, lambda = path$lambda[u],
           diagonal = .diagonal_of(est, path$method, path$stack, step$d,
                                   path$select,
                                   if (is.null(path$scale)) 1 else path$scale),
           rho = list(rho = path$rho[u], default = path$rho_default,
                      adaptive = path$adaptive),
           method = path$method, select = path$select, K = path$K,
           tol = list(eps_abs = path$eps_abs, eps_rel = path$eps_rel,
                      max_step = path$max_step),
           weights = path$weights, call = path$call, control = path$control)
  fit$scale <- path$scale
  fit
}
