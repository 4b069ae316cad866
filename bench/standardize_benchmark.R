# Benchmark of standardised fits (the `standardize` argument).
#
# 1. A simulated time-varying network whose variables have unequal
#    variances: the variance of a variable grows with its degree, and on top
#    of that every variable gets its own scale (a spread of about 10x in
#    variance) and a third of them a variance that doubles along the series.
#    For "ggl" and "pseudo" paths on K local covariances, with standardize =
#    FALSE, "pooled", "correlation", and on the data standardised by hand
#    (scale(X)): the F1 of the graphs chosen by eBIC and StARS against the
#    truth, their edge counts, the best F1 on the path and the path's time.
#    Several seeds; medians over them.
# 2. huge's stockdata, K = 10 local covariances of the first 100 stocks:
#    the edge counts of eBIC and StARS with standardize = TRUE and FALSE, and
#    the time of each path.
# 3. The cost of the standardisation itself: a path on a stack of
#    correlation matrices with standardize = TRUE (where it changes nothing
#    but rounding) beside the same path with standardize = FALSE, repeated,
#    and the time of the layer alone (standardising the stack and mapping
#    every fit back) as a share of the path's time.
#
# Usage: Rscript bench/standardize_benchmark.R [--quick] [--workers=N]
# with the package installed (and huge for the stock data). --quick runs 2 seeds,
# 10 StARS subsamples and 3 timing repetitions instead of 5, 20 and 7.

suppressPackageStartupMessages(library(tolvex))

args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args
opt <- function(name, default) {
  v <- sub(sprintf("^--%s=", name), "", grep(sprintf("^--%s=", name), args, value = TRUE))
  if (length(v)) v[1L] else default
}
workers <- as.integer(opt("workers", "4"))
seeds <- if (quick) 1:2 else 1:5
subsamples <- if (quick) 10L else 20L
reps <- if (quick) 3L else 7L
if (workers > 1L) future::plan(future::multisession, workers = workers)

# ---- the simulated truth ----------------------------------------------------

# A chain over the first half of the variables stays; random edges among the
# others fade out or in around the middle of the series. Variables of higher
# degree have larger variances in the precision's inverse; each variable is
# then rescaled by its own factor and a third of them drift in variance.
unequal_series <- function(p = 40, n = 1600, seed = 1, value = 0.35) {
  set.seed(seed)
  h <- p %/% 2
  chain <- cbind(1:(h - 1), 2:h)
  pairs <- t(combn((h + 1):p, 2))
  pick <- pairs[sample(nrow(pairs), p - h), , drop = FALSE]
  half <- nrow(pick) %/% 2
  prec <- function(e) {
    Th <- diag(p)
    Th[e] <- Th[e[, 2:1]] <- value
    diag(Th) <- 1 + pmax(0, rowSums(abs(Th)) - 1.9)
    Th
  }
  Te <- prec(rbind(chain, pick[seq_len(half), , drop = FALSE]))
  Tl <- prec(rbind(chain, pick[-seq_len(half), , drop = FALSE]))
  truth <- (Te != 0 | Tl != 0) & !diag(p)
  mix <- plogis((seq_len(n) - n / 2) / (n / 12))
  sd <- 10^runif(p, -0.5, 0.5)
  drift <- sample(p, p %/% 3)
  X <- matrix(0, n, p)
  for (t in seq_len(n)) {
    Sigma <- solve((1 - mix[t]) * Te + mix[t] * Tl)
    x <- drop(crossprod(chol(Sigma), rnorm(p))) * sd
    x[drift] <- x[drift] * sqrt(1 + t / n)
    X[t, ] <- x
  }
  list(X = X, truth = truth)
}

f1 <- function(graph, truth) {
  tp <- sum(graph & truth) / 2
  if (tp == 0) return(0)
  2 * tp / (sum(graph) / 2 + sum(truth) / 2)
}

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}

K <- 8L
variants <- list(raw = list(standardize = FALSE, hand = FALSE),
                 pooled = list(standardize = "pooled", hand = FALSE),
                 correlation = list(standardize = "correlation", hand = FALSE),
                 by_hand = list(standardize = FALSE, hand = TRUE))
rows <- list()
for (method in c("ggl", "pseudo")) for (seed in seeds) {
  sim <- unequal_series(seed = seed)
  n <- nrow(sim$X)
  at <- round(seq(0.1, 0.9, length.out = K) * n)
  for (v in names(variants)) {
    X <- if (variants[[v]]$hand) scale(sim$X) else sim$X
    S <- local_covariance(X, at = at, bandwidth = n / 10)
    secs <- elapsed(path <- tolvex_path(S, method = method,
                                        standardize = variants[[v]]$standardize,
                                        lambda_min_ratio = 0.05))
    best <- max(vapply(which(path$fitted), function(u)
      f1(path_fit(path, u)$graph, sim$truth), numeric(1)))
    e <- suppressWarnings(tolvex_select(path, "ebic"))
    set.seed(100 + seed)
    s <- suppressWarnings(tolvex_select(path, "stars", X = X,
                                        subsamples = subsamples))
    rows[[length(rows) + 1L]] <- data.frame(
      method = method, seed = seed, variant = v,
      f1_ebic = f1(e$fit$graph, sim$truth), edges_ebic = e$fit$edges,
      f1_stars = f1(s$fit$graph, sim$truth), edges_stars = s$fit$edges,
      best_f1 = best, path_seconds = secs)
  }
}
sim_tab <- do.call(rbind, rows)
cat(sprintf("Simulated truth: p = 40, n = 1600, K = %d, %d seeds, StARS with %d subsamples, %d workers\n",
            K, length(seeds), subsamples, workers))
print(sim_tab, digits = 3L, row.names = FALSE)
cat("\nMedians over the seeds:\n")
med <- aggregate(cbind(f1_ebic, edges_ebic, f1_stars, edges_stars, best_f1,
                       path_seconds) ~ method + variant, sim_tab, stats::median)
print(med[order(med$method, match(med$variant, names(variants))), ],
      digits = 3L, row.names = FALSE)

# ---- the stock data ---------------------------------------------------------

if (requireNamespace("huge", quietly = TRUE)) {
  e <- new.env()
  utils::data("stockdata", package = "huge", envir = e)
  R <- diff(log(e$stockdata$data))
  R <- R[, colSums(!is.finite(R)) == 0, drop = FALSE][, 1:100]
  n <- nrow(R)
  at <- round(seq(0.1, 0.9, length.out = 10L) * n)
  S <- local_covariance(R, at = at, bandwidth = n / 10)
  stock <- list()
  for (method in c("ggl", "pseudo")) for (std in c(TRUE, FALSE)) {
    secs <- elapsed(path <- tolvex_path(S, method = method, standardize = std))
    eb <- suppressWarnings(tolvex_select(path, "ebic"))
    set.seed(7)
    st <- suppressWarnings(tolvex_select(path, "stars", X = R,
                                         subsamples = subsamples))
    stock[[length(stock) + 1L]] <- data.frame(
      method = method, standardize = std, edges_ebic = eb$fit$edges,
      index_ebic = eb$index, edges_stars = st$fit$edges,
      index_stars = st$index, path_seconds = secs)
  }
  cat("\nhuge stockdata, 100 stocks, K = 10 (bandwidth n / 10), default grid of 30:\n")
  print(do.call(rbind, stock), digits = 3L, row.names = FALSE)
}

# ---- the cost of the layer ---------------------------------------------------

sim <- unequal_series(seed = 1, p = 100, n = 2000)
n <- nrow(sim$X)
S <- local_covariance(sim$X, at = round(seq(0.1, 0.9, length.out = K) * n),
                      bandwidth = n / 10)
C <- S
for (k in seq_len(K)) C[, , k] <- cov2cor(S[, , k])
grid <- tolvex_path(C, standardize = FALSE, nlambda = 1L)$lambda *
  exp(seq(0, log(0.1), length.out = 20L))
on <- off <- numeric(reps)
for (r in seq_len(reps)) {
  # alternated, so that a change of load falls on both
  off[r] <- elapsed(p0 <- tolvex_path(C, grid, standardize = FALSE))
  on[r] <- elapsed(p1 <- tolvex_path(C, grid, standardize = TRUE))
}
st <- tolvex:::.as_stack(S)
fit_cost <- elapsed(for (r in seq_len(reps * 10L))
  tolvex:::.standardise(st, "pooled")) / (reps * 10L)
# reading every fit of the path, alternated over repetitions, medians
read_on <- read_off <- numeric(reps)
for (r in seq_len(reps)) {
  read_off[r] <- elapsed(for (u in which(p0$fitted)) tolvex:::.path_dense(p0, u))
  read_on[r] <- elapsed(for (u in which(p1$fitted)) tolvex:::.path_dense(p1, u))
}
read_on <- stats::median(read_on)
read_off <- stats::median(read_off)
cat(sprintf("\nCost of the layer, \"ggl\" path of 20 penalties, p = 100, K = %d, %d repetitions:\n", K, reps))
cat(sprintf("  path on correlation matrices: standardize = FALSE median %.3f s, TRUE median %.3f s, ratio %.3f\n",
            stats::median(off), stats::median(on), stats::median(on) / stats::median(off)))
cat(sprintf("  edges equal along the path: %s\n", identical(p0$edges, p1$edges)))
cat(sprintf("  standardising the stack (once per path): %.2f ms, %.2f%% of the path\n",
            1000 * fit_cost, 100 * fit_cost / stats::median(off)))
cat(sprintf("  mapping back on reading (all %d fits): %.1f ms beside %.1f ms unstandardised, %.2f%% of the path\n",
            sum(p1$fitted), 1000 * read_on, 1000 * read_off,
            100 * (read_on - read_off) / stats::median(off)))
cat(sprintf("  load average at the end: %s\n", paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")))
