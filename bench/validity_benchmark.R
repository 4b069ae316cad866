# Cost of the R-layer checks of a fit next to the fit itself: the symmetry
# and scale checks of the input (tolvex:::.as_stack) and the checks that the
# estimate can be a solution (tolvex:::.solution_problems), against the
# whole tolvex_fit() call, on the daily returns of the 'huge' stock data
# (p = 452, K = 10) and on a synthetic stack that screening splits into many
# small blocks (p = 1000, K = 10).
#
# Usage: Rscript bench/validity_benchmark.R [--quick] with the package
# installed (and 'huge' for the stock part).

suppressPackageStartupMessages(library(tolvex))
source(file.path(dirname(sub("^--file=", "",
                             grep("^--file=", commandArgs(), value = TRUE))),
                 "stock_data.R"))
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
reps <- if (quick) 1L else 3L

median_time <- function(f) median(replicate(reps, system.time(f())[["elapsed"]]))

check_costs <- function(label, S, lambdas, methods) {
  st <- tolvex:::.as_stack(S)
  t_stack <- median_time(function() tolvex:::.as_stack(S))
  for (m in methods) for (l in lambdas) {
    fit <- suppressWarnings(tolvex_fit(S, l, method = m))
    t_fit <- median_time(function() suppressWarnings(tolvex_fit(S, l, method = m)))
    core <- tolvex:::.core_problem(st, l, NULL, m)
    est <- coef(fit) * if (m == "ggl") core$scale else 1
    t_check <- median_time(function()
      tolvex:::.solution_problems(est, core$S, m, core$lambda, TRUE, fit$blocks,
                                  fit$select, fit$capped > 0L))
    cat(sprintf("%-7s %-6s lambda %-8.3g blocks %4d largest %4d  fit %6.3f s  input checks %6.3f s  solution checks %6.3f s (%4.1f%% of the fit)\n",
                label, m, l, length(fit$blocks), max(lengths(fit$blocks)),
                t_fit, t_stack, t_check, 100 * t_check / t_fit))
  }
}

if (requireNamespace("huge", quietly = TRUE)) {
  S <- stock_stack(K = 10L, scale = "raw")
  g <- stock_grid(S, n = 20L)
  check_costs("stocks", S, g[c(4, 8, 10)], c("ggl", "pseudo"))
}

# Many small blocks: 500 pairs of correlated variables.
set.seed(1)
p <- 1000
S <- array(0, c(p, p, 10))
for (k in 1:10) {
  X <- matrix(rnorm(400 * p), 400, p)
  X[, seq(2, p, 2)] <- X[, seq(2, p, 2)] + 0.8 * X[, seq(1, p, 2)]
  S[, , k] <- crossprod(scale(X, scale = FALSE)) / 400
}
check_costs("pairs", S, 0.5, c("ggl", "pseudo"))
