# What eBIC and StARS choose, as edges per variable, against how far a path
# goes: the evidence for the default early stop of tolvex_path().
#
#   sim    simulated sparse truths (a chain, a random graph, hubs; p = 100,
#          K = 5 matrices of n = 300 rows each), "pseudo" and "space", the
#          default grid down to lambda_min_ratio (default 0.05), no early
#          stop; eBIC (gamma 0.5) and StARS (20 subsamples)
#   stock  the stock returns (p = 452, K = 10 local covariances, 20
#          penalties down to 0.05 lambda_max, stopped after 40 edges per
#          variable), eBIC; and StARS on the first 100 stocks (20
#          subsamples, no early stop)
#
# Usage: Rscript bench/early_stop_benchmark.R [sim|stock ...] [--ratio=R]
# with the package installed. Each line gives the chosen penalty's edges,
# its edges / p, and the largest edges / p of the path.

suppressPackageStartupMessages(library(tolvex))
here <- local({
  a <- commandArgs(FALSE)
  f <- sub("^--file=", "", grep("^--file=", a, value = TRUE))
  if (length(f)) dirname(normalizePath(f[1L])) else "bench"
})
source(file.path(here, "stock_data.R"))
args <- commandArgs(trailingOnly = TRUE)
ratio <- as.numeric(sub("^--ratio=", "", c(grep("^--ratio=", args, value = TRUE), "--ratio=0.05")[1L]))
cases <- setdiff(args, grep("^--", args, value = TRUE))
if (!length(cases)) cases <- c("sim", "stock")
cat(sprintf("load average %s\n", paste(scan("/proc/loadavg", what = "", quiet = TRUE)[1:3], collapse = " ")))

truth <- function(kind, p, seed) {
  set.seed(seed)
  Th <- diag(p)
  e <- switch(kind,
    chain = cbind(1:(p - 1), 2:p),
    random = { pr <- t(combn(p, 2)); pr[sample(nrow(pr), p), ] },
    hubs = do.call(rbind, lapply(seq(1, p, by = 10), function(h)
      cbind(h, setdiff(h:min(p, h + 9), h)))))
  Th[e] <- Th[e[, 2:1]] <- 0.3
  diag(Th) <- 1 + pmax(0, rowSums(abs(Th)) - 1.8)
  Th
}

report <- function(label, path, sel, p) {
  top <- max(path$edges, na.rm = TRUE)
  cat(sprintf("%-28s %-6s chosen penalty %2d: %5d edges = %5.2f p; path up to %6d = %6.2f p\n",
              label, sel$criterion, sel$index, sel$edges[sel$index],
              sel$edges[sel$index] / p, top, top / p))
}

if ("sim" %in% cases) {
  p <- 100L; K <- 5L; n <- 300L
  for (kind in c("chain", "random", "hubs")) {
    Th <- truth(kind, p, 1)
    C <- chol(solve(Th))
    X <- lapply(seq_len(K), function(k) matrix(rnorm(n * p), n) %*% C)
    S <- sample_covariance(X)
    for (m in c("pseudo", "space")) {
      path <- tolvex_path(S, method = m, lambda_min_ratio = ratio,
                          edge_fraction = Inf)
      report(paste(kind, m), path, tolvex_select(path, "ebic"), p)
      set.seed(5)
      report(paste(kind, m), path, tolvex_select(path, "stars", X = X, subsamples = 20L), p)
    }
  }
}

if ("stock" %in% cases) {
  S <- stock_stack(10L, "raw")
  R <- S
  for (k in seq_len(10L)) R[, , k] <- stats::cov2cor(S[, , k])
  for (m in c("pseudo", "space")) {
    lam <- stock_grid(if (m == "space") R else S, 20L, ratio)
    # reduced: the dense end of "space" (up to 160 edges per variable) would
    # take hours, so this path stops after 40 per variable
    path <- tolvex_path(S, lam, m, edge_fraction = 40)
    report(paste("stock p = 452", m), path, tolvex_select(path, "ebic"), 452)
  }
  X <- stock_returns()[, 1:100]
  n <- nrow(X)
  S100 <- local_covariance(X, at = round(seq(0.1, 0.9, length.out = 10) * n),
                           bandwidth = n / 10)
  R100 <- S100
  for (k in seq_len(10L)) R100[, , k] <- stats::cov2cor(S100[, , k])
  for (m in c("pseudo", "space")) {
    lam <- stock_grid(if (m == "space") R100 else S100, 20L, ratio)
    path <- tolvex_path(S100, lam, m, edge_fraction = Inf)
    report(paste("stock p = 100", m), path, tolvex_select(path, "ebic"), 100)
    set.seed(5)
    report(paste("stock p = 100", m), path,
           tolvex_select(path, "stars", X = X, subsamples = 20L), 100)
  }
}
