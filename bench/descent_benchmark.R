# Coordinate descent against ADMM for "pseudo" and "space", side by side in
# one process per case (the same stack, grid and blocks for both).
#
#   stock-pseudo  the stock returns (huge's stockdata, p = 452, K = 10 local
#                 covariances), 20 penalties from lambda_max to 0.05
#                 lambda_max, no early stop, on the raw scale
#                 (standardize = FALSE)
#   stock-space   the same for "space" (grid from the correlations);
#                 --penalties=N fits only the first N penalties (the ADMM
#                 path takes 10 to 20 minutes)
#   stars-space   StARS with "space" on the first 100 stocks, K = 10, 20
#                 subsamples, the same 20-penalty grid; --defaults=N runs
#                 only the default solver and early stop, N times
#   growth        paths of 10 penalties from lambda_max to 0.3 lambda_max on
#                 a simulated sparse truth (a chain plus random edges,
#                 p/2 + p edges in all), K = 5, n = 200 rows per matrix, at
#                 p = 250, 500, 1000, 2000, with the default early stop;
#                 ADMM up to --admm-max=P
#
# Usage: Rscript bench/descent_benchmark.R CASE [--penalties=N] [--admm-max=P]
#        [--p=P] [--method=M] [--defaults=N] (growth: one order and one method only)
# with the package installed; under OpenBLAS through bench/openblas.sh
# --exec (bench/descent_before_after.sh runs a case under two versions and
# both BLAS). Each line: seconds of each solver, the ratio, edges at the end.

suppressPackageStartupMessages(library(tolvex))
here <- local({
  a <- commandArgs(FALSE)
  f <- sub("^--file=", "", grep("^--file=", a, value = TRUE))
  if (length(f)) dirname(normalizePath(f[1L])) else "bench"
})
source(file.path(here, "stock_data.R"))
args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default) {
  v <- sub(sprintf("^--%s=", name), "", grep(sprintf("^--%s=", name), args, value = TRUE))
  if (length(v)) as.numeric(v[1L]) else default
}
case <- setdiff(args, grep("^--", args, value = TRUE))[1L]
elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}
cat(sprintf("case %s; load average %s; BLAS %s\n", case,
            paste(scan("/proc/loadavg", what = "", quiet = TRUE)[1:3], collapse = " "),
            file.path(basename(dirname(extSoftVersion()[["BLAS"]])),
                      basename(extSoftVersion()[["BLAS"]]))))
ctl <- function(s) tolvex_control(solver = s)

# The stock grids are on the scale of the raw returns, so the fits are too;
# no early stop, so that every solver fits the same 20 penalties.
path_pair <- function(S, lam, m, label) {
  fit <- function(s) tolvex_path(S, lam, m, control = ctl(s), edge_fraction = Inf,
                                 standardize = FALSE)
  t_cd <- elapsed(cd <- fit("cd"))
  t_auto <- elapsed(auto <- fit("auto"))
  t_admm <- elapsed(admm <- fit("admm"))
  cat(sprintf("%-28s cd %8.2f s  auto %8.2f s  admm %8.2f s  admm/cd %6.1f x  edges at the end: cd %d, admm %d; same graphs at %d of %d penalties\n",
              label, t_cd, t_auto, t_admm, t_admm / t_cd, tail(cd$edges, 1),
              tail(admm$edges, 1), sum(cd$edges == admm$edges), length(lam)))
  invisible(list(cd = cd, admm = admm))
}

stock <- function(p = NULL) {
  S <- stock_stack(10L, "raw", p = p)
  R <- S
  for (k in seq_len(10L)) R[, , k] <- stats::cov2cor(S[, , k])
  list(S = S, R = R)
}

if (case == "stock-pseudo") {
  st <- stock()
  path_pair(st$S, stock_grid(st$S, 20L), "pseudo", "stock pseudo, 20 penalties")
}

if (case == "stock-space") {
  st <- stock()
  N <- opt("penalties", 20)
  path_pair(st$S, stock_grid(st$R, 20L)[seq_len(N)], "space",
            sprintf("stock space, %d of 20 penalties", N))
}

if (case == "stars-space") {
  X <- stock_returns()[, 1:100]
  n <- nrow(X)
  S <- local_covariance(X, at = round(seq(0.1, 0.9, length.out = 10) * n),
                        bandwidth = n / 10)
  R <- S
  for (k in seq_len(10L)) R[, , k] <- stats::cov2cor(S[, , k])
  lam <- stock_grid(R, 20L)
  future::plan(future::sequential)
  # before: ADMM without an early stop; after: the defaults (automatic
  # solver, early stop at 20 edges per variable)
  runs <- list(list(solver = "admm", edge_fraction = Inf),
               list(solver = "auto", edge_fraction = Inf),
               list(solver = "auto", edge_fraction = 20))
  # --defaults=N: the defaults alone, N times (to alternate two builds)
  if (!is.na(opt("defaults", NA))) runs <- rep(runs[3L], opt("defaults", NA))
  for (r in runs) {
    set.seed(3)
    t_path <- elapsed(path <- tolvex_path(S, lam, "space", control = ctl(r$solver),
                                          edge_fraction = r$edge_fraction))
    t_sel <- elapsed(sel <- tolvex_select(path, "stars", X = X, subsamples = 20L))
    cat(sprintf("StARS space, 100 stocks, K = 10, 20 subsamples, solver %-4s, edge_fraction %4s: path %6.2f s + selection %6.2f s = %7.2f s, chosen penalty %d with %d edges\n",
                r$solver, format(r$edge_fraction), t_path, t_sel, t_path + t_sel,
                sel$index, sel$edges[sel$index]))
  }
}

if (case == "growth") {
  admm_max <- opt("admm-max", 1000)
  K <- 5L
  n <- 200L
  sizes <- c(250L, 500L, 1000L, 2000L)
  if (!is.na(opt("p", NA))) sizes <- as.integer(opt("p", NA))
  methods <- if (any(grepl("^--method=", args)))
    sub("^--method=", "", grep("^--method=", args, value = TRUE)[1L]) else c("pseudo", "space")
  for (p in sizes) {
    set.seed(p)
    Th <- diag(p)
    pr <- cbind(1:(p / 2 - 1), 2:(p / 2))
    all <- t(utils::combn(p, 2))
    e <- rbind(pr, all[sample(nrow(all), p), ])
    Th[e] <- Th[e[, 2:1]] <- 0.25
    diag(Th) <- 1 + pmax(0, rowSums(abs(Th)) - 1.8)
    C <- chol(solve(Th))
    S <- sample_covariance(lapply(seq_len(K), function(k)
      matrix(rnorm(n * p), n) %*% C))
    for (m in methods) {
      lam_max <- lambda_max(S, m)
      lam <- lam_max * exp(seq(0, log(0.3), length.out = 10L))
      t_cd <- elapsed(cd <- tolvex_path(S, lam, m, control = ctl("cd")))
      t_admm <- if (p <= admm_max)
        elapsed(admm <- tolvex_path(S, lam, m, control = ctl("admm"))) else NA
      last <- max(which(cd$fitted))
      cat(sprintf("growth p = %4d %-6s cd %8.2f s  admm %8.2f s  ratio %6.1f x  %d penalties fitted, edges at the last %d (largest block %d)\n",
                  p, m, t_cd, t_admm, t_admm / t_cd, last, cd$edges[last],
                  max(lengths(tolvex:::.path_fit(cd, last)$blocks))))
    }
  }
}
