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

#' Methods for Single-Penalty Fits
#'
#' @description
#' Print, summarise, plot and extract the fitted matrices of a
#'   \code{"tolvex_fit"} object returned by \code{\link{tolvex_fit}} (also
#'   the fit of one penalty of a \code{\link{tolvex_path}}, from
#'   \code{\link{path_fit}}).
#'
#' @name print.tolvex_fit
#' @aliases summary.tolvex_fit print.summary.tolvex_fit plot.tolvex_fit as.array.tolvex_fit coef.tolvex_fit
#' @usage
#' \method{print}{tolvex_fit}(x, ...)
#' \method{summary}{tolvex_fit}(object, ...)
#' \method{print}{summary.tolvex_fit}(x, ...)
#' \method{plot}{tolvex_fit}(x, type = c("auto", "adjacency", "network", "time"),
#'      k = NULL, drop_isolated = FALSE, max_edges = 40L, layout = NULL,
#'      main = NULL, ...)
#' \method{as.array}{tolvex_fit}(x, ...)
#' \method{coef}{tolvex_fit}(object, sparse = FALSE, ...)
#' @param x,object a \code{"tolvex_fit"} object (for
#'     \code{print.summary.tolvex_fit}, its summary).
#' @param type \code{"adjacency"} draws the adjacency matrix of the shared
#'     graph as an image (row 1 at the top); \code{"network"} draws the shared
#'     graph, or with \code{k} the network of one matrix, with \pkg{igraph},
#'     which must be installed; \code{"time"} draws each edge over the
#'     returned matrices (see \sQuote{Details}); \code{"auto"} (the default)
#'     chooses \code{"network"} when \pkg{igraph} is available and
#'     \code{"adjacency"} otherwise.
#' @param k for \code{type = "network"}: \code{NULL} (the default) for the
#'     shared graph, or one matrix of the stack, by its number in
#'     \code{1..K} or its name, which must be among the returned ones.
#' @param drop_isolated for \code{type = "network"}: if \code{TRUE}, leave
#'     out the variables without an edge in the shared graph.
#' @param max_edges for \code{type = "time"}: the largest number of edges
#'     shown; when the graph has more, the strongest ones (by their largest
#'     magnitude over the matrices) are shown.
#' @param layout for \code{type = "network"}: \code{NULL}, or a
#'     \code{p x 2} matrix of node positions.
#' @param main the plot title; by default the method, penalty and number of
#'     edges.
#' @param sparse for \code{coef}: \code{TRUE} for a list of sparse
#'     \pkg{Matrix} objects instead of the dense array.
#' @param \dots passed to \code{\link[graphics]{image}} or to igraph's plot
#'     method; ignored by the other methods.
#' @details
#' The strength of an edge in a matrix is its partial correlation, as
#'   \code{\link{partial_correlation}} gives it for every method. Titles name
#'   the method in words, and name a matrix of a stack from
#'   \code{\link{local_covariance}} by its time (\code{t = 2008-03-31}, or the
#'   value of \code{at}).
#'
#'   \code{type = "time"} draws a heat map with one row per edge of the shared
#'   graph and one column per returned matrix (in the order of the stack,
#'   e.g. the time points of \code{\link{local_covariance}}), coloured by
#'   strength (blue negative, red positive, with a colour key). When a few
#'   values stand far out (beyond 1.5 times the 95\% quantile of the nonzero
#'   magnitudes) the colours end at that quantile, values beyond it take the
#'   end colours, and the subtitle says so. The edges
#'   are ordered by the matrix at which each is strongest, so edges that
#'   fade out sit at the top and edges that appear at the bottom.
#'
#'   \code{type = "network"} with \code{k} draws the edges of matrix
#'   \code{k} with widths proportional to their strength, from 0, on one
#'   scale for all matrices (an edge whose partial correlation fades towards
#'   0 fades out), red for positive and blue for negative ones. The layout
#'   is computed from the shared graph (with a fixed seed; the session's
#'   random numbers are not disturbed), so the networks of two matrices
#'   put every variable at the same place and can be compared side by side.
#'
#' @return
#' \code{print} and \code{plot} return \code{x} invisibly.
#'   \code{summary} returns an object of class \code{"summary.tolvex_fit"}:
#'   a list with the method, penalty, \code{rho}, sizes, the number of edges,
#'   the degree distribution, the number of isolated variables, a table of
#'   block sizes, a data frame with the largest off-diagonal magnitude and
#'   the mean diagonal of the precision matrix of each returned matrix (see
#'   \code{\link{precision}}), the solver's block table
#'   (the largest blocks, their iterations, status and final \code{rho}),
#'   the \code{screening} record of the fit (its print says how many pairs
#'   were merged, and adds a note when given blocks violate the optimality
#'   conditions), the rescaling of an extreme stack and the \code{problems}
#'   of a fit that cannot be a solution (see \code{\link{tolvex_fit}}),
#'   which \code{print} shows as well (those of \code{precision_problems}
#'   apart, under their own heading: the estimate may be a solution although
#'   no precision matrix follows from it).
#'   \code{as.array} and \code{coef} return the fitted
#'   \code{p x p x length(select)} array, on the scale of \code{S};
#'   \code{coef(fit, sparse = TRUE)} returns it as a list of sparse
#'   matrices named by the matrices of the stack, of class
#'   \code{"dsCMatrix"} (symmetric) under \code{"ggl"} and \code{"space"}
#'   and \code{"dgCMatrix"} under \code{"pseudo"}.
#'
#' @seealso
#' \code{\link{tolvex_fit}}
#'
#' @examples
#' set.seed(5)
#' X <- matrix(rnorm(200 * 6), 200, 6)
#' X[, 2] <- X[, 1] + X[, 2]
#' S <- local_covariance(X, at = c(50, 150), bandwidth = 30)
#' fit <- tolvex_fit(S, lambda = 0.1)
#' print(fit)
#' summary(fit)
#' plot(fit, type = "adjacency")
#' plot(fit, type = "time")                  # each edge at the two points
#' if (requireNamespace("igraph", quietly = TRUE))
#'   plot(fit, type = "network", k = 2, drop_isolated = TRUE)
#' round(coef(fit)[, , 1], 3)
#' @keywords methods
print.tolvex_fit <- function(x, ...) {
  p <- x$p
  cat("tolvex fit:", .method_label[[x$method]], "\n")
  cat(sprintf("  %d variables, %d of %d matrices returned\n", p,
              length(x$select), x$K))
  cat(sprintf("  lambda = %s, %s\n", .fmt(x$lambda), .rho_text(x)))
  .print_standardize(x$standardize, "  ")
  .print_scale(x$scale, "  ")
  sizes <- lengths(x$blocks)
  cat(sprintf("  %d block%s, largest of %d variables\n", length(sizes),
              if (length(sizes) == 1L) "" else "s", max(sizes)))
  pairs <- p * (p - 1) / 2
  e <- edge_count(x)
  cat(sprintf("  %d edge%s in the shared graph (%s of %s pairs)\n", e,
              if (e == 1L) "" else "s",
              if (pairs > 0) sprintf("%.1f%%", 100 * e / pairs) else "0%",
              format(pairs)))
  capped <- capped_runs(x)
  if (isTRUE(capped > 0L))
    cat(sprintf("  %d solver run%s reached max_step = %d\n", capped,
                if (capped == 1L) "" else "s", x$control$max_step))
  n <- .kkt_line(x$kkt, x$certified)
  if (length(n)) cat("  ", n, "\n", sep = "")
  .print_problems(x$problems, "  ", x$precision_problems)
  invisible(x)
}

# The certificate in one line: the largest violation of the optimality
# conditions relative to the penalty.
.kkt_line <- function(kkt, certified) {
  if (is.null(kkt) || is.na(kkt)) return(character())
  sprintf("optimality conditions: largest violation %s of the penalty (%s)",
          .fmt(kkt), if (isTRUE(certified)) "certified" else "NOT certified")
}

summary.tolvex_fit <- function(object, ...) {
  A <- shared_graph(object)
  deg <- rowSums(A)
  est <- object$estimate
  p <- object$p
  m <- matrix(est, p * p, dim(est)[3L])
  dg <- .diag_index(p)
  per_matrix <- data.frame(
    matrix = if (is.null(dimnames(est)[[3L]])) object$select else dimnames(est)[[3L]],
    index = object$select,
    max_abs_offdiag = if (p > 1L) apply(abs(m[-dg, , drop = FALSE]), 2L, max) else 0,
    mean_diag = .mean_precision_diagonal(object),
    row.names = NULL, check.names = FALSE)
  info <- object$info
  structure(list(method = object$method, lambda = object$lambda,
                 rho = object$rho, rho_default = .rho_is_default(object),
                 rho_text = .rho_text(object),
                 info = info, iterations = iterations(object),
                 scale = object$scale, problems = object$problems,
                 precision_problems = object$precision_problems,
                 screening = object$screening,
                 kkt = object$kkt, certified = object$certified,
                 p = p, K = object$K, edges = edge_count(object),
                 block_sizes = table(lengths(object$blocks), dnn = "block size"),
                 degree = summary(deg),
                 isolated = sum(deg == 0),
                 per_matrix = per_matrix,
                 capped = capped_runs(object)),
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
    # rho only where some block used it (ADMM)
    cols <- c("block", "size", "solver", "iterations", "status",
              if (any(x$info$solver == "admm")) "rho")
    print(x$info[order(-x$info$size)[seq_len(min(5L, nrow(x$info)))],
                 intersect(cols, names(x$info)), drop = FALSE],
          digits = 4L, row.names = FALSE)
  }
  if (isTRUE(x$capped > 0L))
    cat(sprintf("%d solver run(s) reached max_step\n", x$capped))
  n <- .screening_lines(x$screening)
  if (length(n)) writeLines(strwrap(n, exdent = 2L))
  n <- .kkt_line(x$kkt, x$certified)
  if (length(n)) writeLines(n)
  .print_scale(x$scale)
  .print_problems(x$problems, "", x$precision_problems)
  invisible(x)
}

# How the stack was standardised, which sets the scale of lambda.
.print_standardize <- function(rule, indent = "") {
  if (is.null(rule) || rule == "none") return(invisible())
  cat(sprintf("%sstandardised (%s); lambda refers to the standardised stack, the estimates to S\n",
              indent, if (rule == "pooled") "each variable by its pooled scale over the stack"
              else "each matrix to its correlation matrix"))
}

# A fit of a rescaled stack, and the problems of an estimate that cannot
# be a solution (see R/validity.R).
.print_scale <- function(scale, indent = "") {
  if (!is.null(scale) && scale != 1)
    cat(sprintf("%sfitted as S / 2^%d (rho refers to that problem): the variances are too far from 1 for double precision\n",
                indent, as.integer(log2(scale))))
}

# `precision` are the entries of `problems` about the precision matrices
# alone, whose estimate may well be a solution.
.print_problems <- function(problems, indent = "", precision = NULL) {
  problems <- setdiff(problems, precision)
  if (length(problems)) {
    cat(indent, "NOT A SOLUTION:\n", sep = "")
    cat(sprintf("%s  %s\n", indent, problems), sep = "")
  }
  if (length(precision)) {
    cat(indent, "NO PRECISION MATRIX:\n", sep = "")
    cat(sprintf("%s  %s\n", indent, precision), sep = "")
  }
}

# rho as the fit used it: fixed, or adaptive from a start to per-block ends.
.rho_text <- function(x) {
  # Newton and coordinate descent have no rho.
  if (nrow(x$info) && !any(x$info$solver == "admm"))
    return(sprintf("rho not used (%s)", paste(sort(unique(
      c(newton = "Newton", cd = "coordinate descent")[x$info$solver])), collapse = " and ")))
  if (!.rho_is_default(x))
    return(sprintf("rho = %s", .fmt(x$rho)))
  ends <- x$info$rho[is.finite(x$info$rho)]
  sprintf("rho adaptive from %s (the default start)%s", .fmt(x$rho),
          if (length(ends)) sprintf(", ending in %s .. %s over the blocks",
                                    .fmt(min(ends)), .fmt(max(ends))) else "")
}

as.array.tolvex_fit <- function(x, ...) x$estimate

# The estimate as a p x p x g array, or with sparse = TRUE as a list of g
# sparse matrices (class "dsCMatrix" for the symmetric estimates of "ggl"
# and "space", "dgCMatrix" for the regression coefficients of "pseudo").
coef.tolvex_fit <- function(object, sparse = FALSE, ...) {
  if (!.check_flag(sparse, "sparse")) return(object$estimate)
  .sparse_list(object$estimate, object$method != "pseudo", .matrix_names(object))
}

.sparse_list <- function(est, symmetric, labs) {
  out <- lapply(seq_len(dim(est)[3L]), function(s) {
    M <- Matrix::Matrix(est[, , s], sparse = TRUE)
    if (symmetric) Matrix::forceSymmetric(M, uplo = "U") else M
  })
  names(out) <- labs
  out
}

# ---- likelihood -------------------------------------------------------------

# The Gaussian log-likelihood of a fit, summed over the K matrices at their
# sample sizes: the likelihood eBIC ranks the path by, with its constant
# -(n_k p / 2) log(2 pi) added. df counts the nonzero parameters as eBIC
# does: each of the K matrices has the |E| pairs of the shared graph and p
# diagonal terms.
#' Log-Likelihood, AIC and BIC of a Fit
#'
#' @description
#' The Gaussian log-likelihood of a fit at the sample sizes its stack
#'   carries, the likelihood \code{\link{tolvex_select}} ranks a path by
#'   with eBIC; \code{AIC} works through it.
#'
#' @name logLik.tolvex_fit
#' @aliases nobs.tolvex_fit BIC.tolvex_fit
#' @usage
#' \method{logLik}{tolvex_fit}(object, ...)
#' \method{nobs}{tolvex_fit}(object, ...)
#' \method{BIC}{tolvex_fit}(object, ...)
#' @param object a \code{"tolvex_fit"} object that returns all K matrices,
#'     fitted to a stack with sample sizes (from
#'     \code{\link{sample_covariance}} or \code{\link{local_covariance}});
#'     \code{\link{path_fit}} of a path or of a selection gives such
#'     objects.
#' @param \dots ignored.
#' @details
#' The log-likelihood sums over the K matrices: under \code{"ggl"}
#'   \eqn{(n_k/2)(\log\det\Theta_k - tr(S_k\Theta_k) - p\log 2\pi)}{(n_k/2)(log det Theta_k - tr(S_k Theta_k) - p log(2 pi))},
#'   under \code{"pseudo"} and \code{"space"} the Gaussian likelihood of the
#'   \eqn{p} regressions with their variances profiled out,
#'   \eqn{-(n_k/2)\sum_j(\log(2\pi r_{kj}) + 1)}{-(n_k/2) sum_j (log(2 pi r_kj) + 1)},
#'   \eqn{r_{kj}}{r_kj} the residual mean square of regression \eqn{j}. It is
#'   computed on the scale of \code{S}, which for a standardised fit differs
#'   from the standardised one by a constant. The eBIC of
#'   \code{\link{tolvex_select}} uses the same likelihood without the
#'   \eqn{2\pi}{2 pi} terms.
#'
#'   The degrees of freedom count the nonzero parameters as eBIC does: each
#'   of the K matrices has the \eqn{|E|} pairs of the shared graph and its
#'   \eqn{p} diagonal terms, \code{df} \eqn{= K(|E| + p)}. \code{nobs} is
#'   \eqn{\sum_k n_k}{sum_k n_k} (effective sizes for local covariances).
#'   \code{BIC} pays for each matrix's parameters at its own sample size,
#'   \eqn{-2\ell + (|E| + p)\sum_k \log n_k}{-2 l + (|E| + p) sum_k log n_k},
#'   which is the eBIC at \code{gamma = 0} up to a constant, and the usual
#'   BIC when all \eqn{n_k} are equal.
#'
#' @return
#' \code{logLik}: an object of class \code{"logLik"} with attributes
#'   \code{df} and \code{nobs}. \code{nobs}, \code{BIC}: one number.
#'
#' @seealso
#' \code{\link{tolvex_select}}, \code{\link{tolvex_fit}}
#'
#' @examples
#' set.seed(4)
#' X <- matrix(rnorm(300 * 5), 300, 5)
#' X[, 2] <- X[, 1] + X[, 2]
#' S <- local_covariance(X, at = c(100, 200), bandwidth = 50)
#' fit <- tolvex_fit(S, 0.2)
#' logLik(fit)
#' c(AIC = AIC(fit), BIC = BIC(fit), nobs = nobs(fit))
#' @keywords models
logLik.tolvex_fit <- function(object, ...) {
  n <- .fit_n(object)
  at <- .all_matrices(object, "logLik()")
  p <- object$p
  ll <- sum(.loglik(object, object$stack, n, at)) - sum(n) * p / 2 * log(2 * pi)
  structure(ll, df = .fit_df(object), nobs = sum(n), class = "logLik")
}

nobs.tolvex_fit <- function(object, ...) sum(.fit_n(object))

# BIC with each matrix's parameters paid for at its own sample size:
# -2 log L + (|E| + p) sum_k log n_k, eBIC at gamma = 0 up to a constant.
BIC.tolvex_fit <- function(object, ...) {
  if (length(list(...))) .fail("BIC() of a tolvex fit takes one fit")
  n <- .fit_n(object)
  -2 * as.numeric(logLik(object)) + (sum(shared_graph(object)) / 2 + object$p) * sum(log(n))
}

.fit_df <- function(fit) fit$K * (sum(shared_graph(fit)) / 2 + fit$p)

.fit_n <- function(fit) {
  if (is.null(fit$n))
    .fail("the stack carries no sample sizes: build it with sample_covariance() or local_covariance() so that the likelihood can be computed")
  if (is.null(fit$stack))
    .fail("the fit does not hold its stack")
  fit$n
}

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
                    edges = edge_count(object), blocks = blocks,
                    largest_block = largest, iterations = it_total,
                    iterations_largest = it_largest, capped = capped,
                    fits = rounds, merged_pairs = merged,
                    kkt = .per_penalty(object, function(step) step$kkt, NA_real_),
                    seconds = object$seconds, stringsAsFactors = FALSE)
  adaptive <- .rho_is_default(object)
  if (adaptive) tab$rho_end <- rho_end
  structure(list(method = object$method, p = object$p, K = object$K,
                 edge_fraction = object$edge_fraction,
                 rho_default = adaptive, adaptive = adaptive, table = tab,
                 capped = sum(capped, na.rm = TRUE), scale = object$scale,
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

#' Methods for Penalty Paths
#'
#' @description
#' Print, summarise, plot and extract the fitted matrices of a
#'   \code{"tolvex_path"} object returned by \code{\link{tolvex_path}}.
#'
#' @name print.tolvex_path
#' @aliases summary.tolvex_path print.summary.tolvex_path plot.tolvex_path as.array.tolvex_path coef.tolvex_path
#' @usage
#' \method{print}{tolvex_path}(x, ...)
#' \method{summary}{tolvex_path}(object, ...)
#' \method{print}{summary.tolvex_path}(x, ...)
#' \method{plot}{tolvex_path}(x, log = "x", main = NULL, ...)
#' \method{as.array}{tolvex_path}(x, ...)
#' \method{coef}{tolvex_path}(object, index = NULL, lambda = NULL, sparse = FALSE, ...)
#' @param x,object a \code{"tolvex_path"} object (for
#'     \code{print.summary.tolvex_path}, its summary).
#' @param log passed to \code{\link[graphics]{plot.default}}: the penalty
#'     axis is logarithmic by default (linear if a penalty is zero).
#' @param main the plot title.
#' @param index \code{NULL}, or the position of one penalty in
#'     \code{object$lambda} (largest first).
#' @param sparse for \code{coef} of one penalty: \code{TRUE} for a list of
#'     sparse \pkg{Matrix} objects, as for \code{\link{coef.tolvex_fit}}.
#' @param lambda instead of \code{index}: one of the penalties of the
#'     path, by its value.
#' @param \dots passed to \code{\link[graphics]{plot.default}}; ignored by
#'     the other methods.
#' @details
#' The plot shows the number of edges of the shared graph against the
#'   penalty. Penalties cut off by the early stop have no fit: their range is
#'   shaded and each of them is marked by a red tick along the top, rather
#'   than drawn as an empty graph. The early-stop limit
#'   \code{edge_fraction * p}, when finite, is a dashed line; the legend
#'   names every element. To choose a penalty see
#'   \code{\link{tolvex_select}}; to draw the graph of one penalty use
#'   \code{plot(path_fit(object, i))} (see \code{\link{plot.tolvex_fit}}).
#'   \code{\link{path_fit}(object, index)} builds the \code{"tolvex_fit"} of one
#'   penalty from the path's sparse storage.
#'
#' @return
#' \code{print} and \code{plot} return \code{x} invisibly.
#'   \code{summary} returns an object of class \code{"summary.tolvex_path"}
#'   whose \code{table} is a data frame with one row per penalty (largest
#'   first): \code{lambda}, \code{rho}, \code{status} (\code{"fitted"} or
#'   \code{"stopped"}), \code{edges}, the number of \code{blocks}, the
#'   size of the largest block, and from the check of the fit against the
#'   optimality conditions the number of \code{fits} and of
#'   \code{merged_pairs} (see \code{\link{tolvex_fit}}); its print adds a
#'   note when given blocks violate the conditions.
#'   Its \code{problems} list the problems of each fit (see
#'   \code{\link{tolvex_fit}}), which the printed summary shows.
#'   \code{as.array} returns a \code{p x p x length(select) x
#'   length(lambda)} array, \code{NA} for penalties cut by the early stop.
#'   \code{coef} returns that array when \code{index} is \code{NULL}, and the
#'   \code{p x p x length(select)} array of one penalty otherwise (an error
#'   for a penalty that was cut), on the scale of \code{S}.
#'
#' @seealso
#' \code{\link{tolvex_path}}
#'
#' @examples
#' set.seed(6)
#' X <- matrix(rnorm(200 * 6), 200, 6)
#' X[, 2] <- X[, 1] + X[, 2]
#' S <- local_covariance(X, at = c(50, 150), bandwidth = 30)
#' path <- tolvex_path(S, lambda = c(0.3, 0.1, 0.03), edge_fraction = 0.5)
#' path
#' summary(path)
#' plot(path)
#' dim(as.array(path))
#' coef(path, 1)[, , 1]
#' @keywords methods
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
  .print_standardize(x$standardize, "  ")
  cat(sprintf("  edges: %s\n", paste(edge_count(x)[x$fitted], collapse = " ")))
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
coef.tolvex_path <- function(object, index = NULL, lambda = NULL,
                             sparse = FALSE, ...) {
  if (is.null(index) && is.null(lambda)) {
    if (.check_flag(sparse, "sparse"))
      .fail("'sparse' = TRUE needs one penalty: give 'index' or 'lambda'")
    return(as.array(object))
  }
  index <- .path_index(object, index, lambda)
  if (.check_flag(sparse, "sparse"))
    return(coef(.path_fit(object, index), sparse = TRUE))
  .path_dense(object, index)
}

# The dense estimate of penalty u in the units of S.
.path_dense <- function(path, u) {
  sp <- .sparse_to_user(path$steps[[u]]$sparse, path$variances, path$method,
                        path$select)
  .from_core(.dense_of(sp, path$p, path$dimnames),
             if (is.null(path$scale)) 1 else path$scale, path$method)
}

# The fit at penalty u (1-based, largest penalty first) of a path, as a
# tolvex_fit with a dense estimate built from the path's sparse storage.
# Code that reads a path's fits goes through here.
.path_fit <- function(path, u) {
  if (!path$fitted[u]) return(NULL)
  step <- path$steps[[u]]
  est <- .path_dense(path, u)
  scale <- if (is.null(path$scale)) 1 else path$scale
  .new_fit(est, step,
           diagonal = .diagonal_of(est, path$method, path$stack, step$d,
                                   path$select, scale, path$variances,
                                   path$variable_scale),
           lambda = path$lambda[u], rho = path$rho[u], method = path$method,
           select = path$select, K = path$K, weights = path$weights,
           control = path$control, scale = path$scale,
           standardize = path$standardize, variances = path$variances,
           variable_scale = path$variable_scale, n = path$n,
           stack = path$stack, recipe = path$recipe, call = path$call)
}
