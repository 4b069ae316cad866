# The Newton solver of "ggl" against ADMM and glasso, side by side in one
# process. Needs the package installed, 'glasso' and 'huge'.
#
#   Rscript bench/newton_benchmark.R [part ...]
#
# Parts (all by default):
#   k1     K = 1, p = 400 synthetic, lambda / lambda_max in {0.3, 0.15, 0.1}:
#          tolvex (Newton, ADMM) against glasso at equal objective (each
#          run's objective is shown as its relative gap to the best run);
#   stock  the 20-penalty "ggl" path of bench/stock_data.R (K = 10, all 452
#          stocks, standardised): Newton, "auto" and ADMM, with every
#          estimate's positive definiteness; STOCK_PENALTIES=n fits only the
#          n largest penalties;
#   big    the path of the issue (K = 20, 30 penalties): BIG_PENALTIES=n
#          fits only the n sparsest penalties;
#   stars  StARS on the stock stack (K = 10, 100 stocks, 20 subsamples).
# REPEATS=n (default 3) timings per run; medians are shown.
suppressPackageStartupMessages({
  library(tolvex)
  library(glasso)
})
here <- local({
  a <- commandArgs(FALSE)
  f <- sub("^--file=", "", a[grep("^--file=", a)])
  if (length(f)) dirname(f) else "bench"
})
source(file.path(here, "synthetic_data.R"))
source(file.path(here, "stock_data.R"))

parts <- commandArgs(TRUE)
if (!length(parts)) parts <- c("k1", "stock", "stars")
repeats <- as.integer(Sys.getenv("REPEATS", "3"))

timed <- function(expr) {
  t <- numeric(repeats)
  for (r in seq_len(repeats)) {
    gc()
    t[r] <- system.time(v <- force(eval.parent(substitute(expr))))[["elapsed"]]
  }
  list(value = v, time = stats::median(t))
}

# The objective of "ggl" for one stack, from dense matrices.
objective <- function(S, X, lambda) {
  if (length(dim(S)) == 2L) {
    S <- array(S, c(dim(S), 1L))
    X <- array(X, c(dim(X), 1L))
  }
  f <- 0
  N <- matrix(0, dim(S)[1L], dim(S)[1L])
  for (k in seq_len(dim(S)[3L])) {
    R <- chol(X[, , k])
    f <- f + sum(S[, , k] * X[, , k]) - 2 * sum(log(diag(R)))
    N <- N + X[, , k]^2
  }
  N <- sqrt(N)
  diag(N) <- 0
  f + lambda * sum(N)
}

ctl <- function(solver, ...) tolvex_control(solver = solver, ...)

if ("k1" %in% parts) {
  cat("== K = 1, p = 400 synthetic (n = 1600); time in seconds, gap = relative objective gap to the best run\n")
  S <- synthetic_stack(400, 1, seed = 11)[, , 1]
  lmax <- lambda_max(array(S, c(400, 400, 1)))
  for (fr in c(0.3, 0.15, 0.1)) {
    lam <- fr * lmax
    runs <- list(
      newton = timed(coef(tolvex_fit(S, lam, standardize = FALSE, control = ctl("newton")))[, , 1]),
      admm = timed(coef(tolvex_fit(S, lam, standardize = FALSE, control = ctl("admm")))[, , 1]),
      admm_tight = timed(coef(tolvex_fit(S, lam, standardize = FALSE, control = ctl("admm", eps_abs = 1e-7, eps_rel = 1e-7, max_step = 20000L)))[, , 1]),
      glasso = timed(glasso(S, lam, penalize.diagonal = FALSE)$wi),
      glasso_tight = timed(glasso(S, lam, penalize.diagonal = FALSE, thr = 1e-7)$wi))
    f <- vapply(runs, function(r) {
      X <- (r$value + t(r$value)) / 2
      tryCatch(objective(S, X, lam), error = function(e) NA_real_)
    }, 0)
    best <- min(f, na.rm = TRUE)
    edges <- vapply(runs, function(r) sum(r$value[lower.tri(r$value)] != 0), 0)
    cat(sprintf("lambda/lambda_max = %.2f\n", fr))
    print(data.frame(time = vapply(runs, `[[`, 0, "time"),
                     gap = (f - best) / abs(best), edges = edges))
  }
}

# SOLVERS=newton,admm leaves "auto" out (it runs Newton for "ggl").
solvers <- strsplit(Sys.getenv("SOLVERS", "newton,auto,admm"), ",")[[1]]

path_compare <- function(S, lam, label) {
  runs <- lapply(stats::setNames(nm = solvers), function(s)
    timed(tolvex_path(S, lam, control = ctl(s))))
  for (s in setdiff(c("newton", "auto", "admm"), solvers))
    runs[[s]] <- list(value = NULL, time = NA_real_)
  # The penalties the early stop left unfitted have no estimate.
  fitted <- function(r) if (is.null(r$value)) integer() else which(r$value$fitted)
  pd <- vapply(runs, function(r) {
    if (is.null(r$value)) return(NA)
    all(vapply(fitted(r), function(u) {
      X <- coef(r$value, u)
      all(vapply(seq_len(dim(X)[3L]), function(k)
        !inherits(try(chol(X[, , k]), silent = TRUE), "try-error"), TRUE))
    }, TRUE))
  }, TRUE)
  both <- intersect(fitted(runs$newton), fitted(runs$admm))
  gap <- vapply(both, function(u) {
    fn <- objective(S, coef(runs$newton$value, u), lam[u])
    fa <- tryCatch(objective(S, coef(runs$admm$value, u), lam[u]),
                   error = function(e) NA_real_)
    (fa - fn) / abs(fn)
  }, 0)
  cat(sprintf("%s: newton %.2f s, auto %.2f s, admm %.2f s; admm / newton %.2f, admm / auto %.2f; every estimate positive definite: newton %s, auto %s, admm %s\n",
              label, runs$newton$time, runs$auto$time, runs$admm$time,
              runs$admm$time / runs$newton$time, runs$admm$time / runs$auto$time,
              pd[["newton"]], pd[["auto"]], pd[["admm"]]))
  # A solver left out of SOLVERS has NA columns.
  per <- function(r) if (is.null(r$value)) NA else
    vapply(r$value$steps, function(st) sum(st$info$iterations), 0)
  seconds <- function(r) if (is.null(r$value)) NA else round(r$value$seconds, 2)
  print(data.frame(lambda = signif(lam, 4), edges = edge_count(runs$newton$value),
                   newton_s = seconds(runs$newton), admm_s = seconds(runs$admm),
                   newton_steps = per(runs$newton), admm_iterations = per(runs$admm)))
  if (length(gap)) cat(sprintf("  objective of ADMM minus Newton's, relative: median %.2g, min %.2g, max %.2g\n",
              stats::median(gap, na.rm = TRUE), min(gap, na.rm = TRUE),
              max(gap, na.rm = TRUE)))
  invisible(runs)
}

if ("stock" %in% parts) {
  S <- stock_stack(10L, "standardised")
  lam <- stock_grid(S)
  n <- as.integer(Sys.getenv("STOCK_PENALTIES", "20"))
  lam <- lam[seq_len(min(n, length(lam)))]
  cat(sprintf("== stock path: K = 10, 452 stocks standardised, the %d largest of 20 penalties\n", length(lam)))
  path_compare(S, lam, "stock K = 10")
}

if ("big" %in% parts) {
  S <- stock_stack(20L, "standardised")
  # The default grid, from a path that fits nothing (hence no warning).
  lam <- suppressWarnings(tolvex_path(S, nlambda = 30L, control = ctl("newton", max_step = 0L)))$lambda
  n <- as.integer(Sys.getenv("BIG_PENALTIES", "30"))
  lam <- lam[seq_len(min(n, length(lam)))]
  cat(sprintf("== stock path: K = 20, 452 stocks standardised, the %d largest of 30 penalties\n", length(lam)))
  path_compare(S, lam, "stock K = 20")
}

if ("stars" %in% parts) {
  cat("== StARS: K = 10 local covariances of 100 stocks' returns, 20 subsamples, 30 penalties\n")
  X <- stock_returns()[, 1:100]
  n <- nrow(X)
  S <- local_covariance(X, at = round(seq(0.1, 0.9, length.out = 10L) * n),
                        bandwidth = n / 10)
  for (s in c("auto", "newton", "admm")) {
    path <- tolvex_path(S, control = ctl(s))
    set.seed(11)
    t <- timed(tolvex_select(path, "stars", X = X, subsamples = 20L))
    cat(sprintf("%s: %.2f s, chose penalty %d (%d edges)\n", s, t$time,
                t$value$index, edge_count(t$value$path)[t$value$index]))
  }
}
