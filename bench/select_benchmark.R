# Benchmark of penalty selection by StARS.
#
# StARS with 20 subsamples on a time-varying series of p = 100 variables,
# K = 8 local covariances and the default grid of 30 penalties:
#  - the selection under plan(sequential) and under
#    plan(multisession, workers = 4), in one run (goal: at least 3 times
#    faster with 4 workers), and that both choose the same penalty with the
#    same instabilities;
#  - the selection beside the time of one path on the full data (goal: the
#    20 subsamples cost at most 25 paths).
#
# Usage: Rscript bench/select_benchmark.R [--quick] [--method=NAME]
#        [--workers=N] with the package installed. --quick uses a shorter
# series and fewer repetitions of the path timing. The machine should have
# the workers' cores free: the speed-up is bounded by them.

suppressPackageStartupMessages(library(tolvex))

args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args
opt <- function(name, default) {
  v <- sub(sprintf("^--%s=", name), "", grep(sprintf("^--%s=", name), args, value = TRUE))
  if (length(v)) v[1L] else default
}
method <- opt("method", "ggl")
workers <- as.integer(opt("workers", "4"))
subsamples <- 20L
p <- 100L
K <- 8L
n <- if (quick) 1000L else 2000L

# A series whose graph changes over time: a chain over half the variables
# stays, random edges among the others fade out or in mid-way.
series <- function(p, n, seed = 1) {
  set.seed(seed)
  h <- p %/% 2
  pairs <- t(combn((h + 1):p, 2))
  pick <- pairs[sample(nrow(pairs), p - h), ]
  half <- nrow(pick) %/% 2
  prec <- function(e) {
    Th <- diag(p)
    Th[e] <- Th[e[, 2:1]] <- 0.35
    diag(Th) <- 1 + pmax(0, rowSums(abs(Th)) - 1.9)
    Th
  }
  chain <- cbind(1:(h - 1), 2:h)
  Ce <- chol(solve(prec(rbind(chain, pick[seq_len(half), ]))))
  Cl <- chol(solve(prec(rbind(chain, pick[-seq_len(half), ]))))
  # Two regimes blended by a logistic switch, drawn in one pass each.
  mix <- plogis((seq_len(n) - n / 2) / (n / 12))
  Z1 <- matrix(rnorm(n * p), n, p) %*% Ce
  Z2 <- matrix(rnorm(n * p), n, p) %*% Cl
  sqrt(1 - mix) * Z1 + sqrt(mix) * Z2
}

X <- series(p, n)
at <- round(seq(0.5, K - 0.5) / K * n)
S <- local_covariance(X, at = at, bandwidth = n / (2 * K))

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}

cat(sprintf("StARS benchmark: method %s, p = %d, K = %d, n = %d rows, %d subsamples, 30 penalties\n",
            method, p, K, n, subsamples))
load <- if (file.exists("/proc/loadavg"))
  paste(scan("/proc/loadavg", what = "", quiet = TRUE)[1:3], collapse = " ") else "unknown"
cat(sprintf("cores: %d online, load average %s (the machine may be shared)\n",
            parallel::detectCores(), load))
path_times <- vapply(seq_len(if (quick) 2L else 3L), function(i)
  elapsed(path <- tolvex_path(S, method = method)), numeric(1))
path <- tolvex_path(S, method = method)
cat(sprintf("one path on the full data: %.2f s (median of %d), edges %d .. %d\n",
            stats::median(path_times), length(path_times),
            min(path$edges, na.rm = TRUE), max(path$edges, na.rm = TRUE)))

future::plan(future::sequential)
set.seed(11)
t_seq <- elapsed(seq_sel <- tolvex_select(path, "stars", X = X, subsamples = subsamples))
set.seed(11)
t_whole <- elapsed(whole_sel <- tolvex_select(path, "stars", X = X, subsamples = subsamples,
                                              whole_grid = TRUE))

future::plan(future::multisession, workers = workers)
# The first call also loads the package in every worker.
set.seed(11)
t_par_first <- elapsed(par_sel <- tolvex_select(path, "stars", X = X, subsamples = subsamples))
set.seed(11)
t_par <- elapsed(par_sel <- tolvex_select(path, "stars", X = X, subsamples = subsamples))
future::plan(future::sequential)

cat(sprintf("StARS, plan(sequential):              %6.2f s = %.1f paths (goal: at most 25)\n",
            t_seq, t_seq / stats::median(path_times)))
cat(sprintf("StARS, plan(sequential), whole grid: %6.2f s = %.1f paths (same choice: %s)\n",
            t_whole, t_whole / stats::median(path_times),
            identical(whole_sel$index, seq_sel$index)))
cat(sprintf("StARS, plan(multisession, workers = %d): %6.2f s (first call %.2f s), %.2f x faster (goal: at least 3)\n",
            workers, t_par, t_par_first, t_seq / t_par))
cat(sprintf("refit rounds: %d (refits stop at 4p edges; those that fell short run again on a longer grid while all is stable)\n",
            seq_sel$rounds))
cat(sprintf("same choice under both plans: %s (penalty %d, %d edges); identical instabilities: %s\n",
            identical(seq_sel$index, par_sel$index), seq_sel$index,
            seq_sel$edges[seq_sel$index], identical(seq_sel$value, par_sel$value)))
