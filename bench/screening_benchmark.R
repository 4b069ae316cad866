# Cost of making the default fits exact: the check of the optimality
# conditions between screening blocks, with the merges and refits it
# triggers, against the screening alone, along warm-started paths of
# "pseudo" and "space" on the stock returns (K = 10 local covariances,
# standardised, the 20-penalty grid of bench/stock_data.R).
#
# For each method and each case it reports
#   - the wall time of tolvex_path() with the merges ("checked_s") and
#     with them switched off ("screened_s", the screening alone, through
#     the internal option tolvex.merge = FALSE); both run the certificate
#     (bench/certificate_benchmark.R measures that);
#   - fits (rounds) and merged pairs, in total and per penalty, and the
#     edges of both paths.
#
# A full 20-penalty path on all 452 stocks takes many minutes per method,
# nearly all of it in the dense end of the grid where one block holds every
# variable (and there is nothing left to check). So the cases are: the
# first 200 stocks on the full grid, and all stocks on the first part of
# the grid (where the screening leaves many blocks).
#
# Usage: Rscript bench/screening_benchmark.R [--quick] [--method=NAME]
# from the repository root, with the package installed. --quick runs
# smaller cases.

suppressPackageStartupMessages(library(tolvex))
source(file.path("bench", "stock_data.R"))

args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args
only <- sub("^--method=", "", grep("^--method=", args, value = TRUE))
methods <- if (length(only)) only else c("pseudo", "space")

cases <- if (quick) {
  list(list(p = 100L, grid = 1:20), list(p = NULL, grid = 1:6))
} else {
  list(list(p = 200L, grid = 1:20), list(p = NULL, grid = 1:9))
}

ns <- asNamespace("tolvex")
path_fit <- get(".path_fit", envir = ns)

rows <- list()
for (cs in cases) {
  S <- stock_stack(K = 10L, scale = "standardised", p = cs$p)
  p <- dim(S)[1L]
  lam <- stock_grid(S, 20L)[cs$grid]
  for (m in methods) {
    options(tolvex.merge = FALSE)
    t_screen <- system.time(screened <- tolvex_path(S, lam, method = m))[["elapsed"]]
    options(tolvex.merge = NULL)
    t_check <- system.time(checked <- tolvex_path(S, lam, method = m))[["elapsed"]]
    fitted <- which(checked$fitted)
    fits <- lapply(seq_along(lam), function(u) path_fit(checked, u))
    sc <- lapply(fits[fitted], `[[`, "screening")
    rounds <- vapply(sc, `[[`, integer(1), "rounds")
    merged <- vapply(sc, `[[`, integer(1), "merged_pairs")
    cat(sprintf("\n== %s, p = %d, penalties %d..%d of the 20-grid\n", m, p,
                min(cs$grid), max(cs$grid)))
    print(data.frame(lambda = signif(lam[fitted], 4),
                     blocks = vapply(fits[fitted],
                                     function(f) length(f$blocks), 1L),
                     fits = rounds, merged_pairs = merged,
                     edges_checked = checked$edges[fitted],
                     edges_screened = screened$edges[fitted]),
          row.names = FALSE)
    rows[[length(rows) + 1L]] <- data.frame(
      method = m, p = p, penalties = length(lam),
      screened_s = t_screen, checked_s = t_check,
      added_pct = round(100 * (t_check / t_screen - 1), 1),
      fits = sum(rounds), merged_pairs = sum(merged),
      penalties_merged = sum(rounds > 1L))
  }
}
cat("\n== summary\n")
print(do.call(rbind, rows), row.names = FALSE)
