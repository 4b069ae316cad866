# Warm against cold at the last penalty of the stock path: the default path
# (K = 20 by default, all stocks, the default grid of 30 penalties) and a
# cold fit at its smallest penalty, at default settings. Reports both
# graphs' edge counts, the pairs where they differ relative to the larger,
# each fit's certificate (largest violation relative to the penalty) and
# the seconds.
#
#   Rscript bench/warm_cold_stock.R [--K=N] [--p=N] [--nlambda=N]
args <- commandArgs(trailingOnly = TRUE)
arg <- function(name, default) {
  v <- sub(sprintf("^--%s=", name), "", grep(sprintf("^--%s=", name), args, value = TRUE))
  if (length(v)) as.integer(v) else default
}
suppressPackageStartupMessages(library(tolvex))
source(if (file.exists("bench/stock_data.R")) "bench/stock_data.R" else "stock_data.R")
K <- arg("K", 20L)
p <- arg("p", NA_integer_)
S <- stock_stack(K = K, scale = "raw", p = if (is.na(p)) NULL else p)
cat(sprintf("stock stack p = %d, K = %d; load %s\n", dim(S)[1L], K,
            paste(readLines("/proc/loadavg"), collapse = "")))
t_path <- system.time(path <- tolvex_path(S, nlambda = arg("nlambda", 30L)))[["elapsed"]]
u <- max(which(path$fitted))
warm <- tolvex:::.path_fit(path, u)
t_cold <- system.time(cold <- tolvex_fit(S, path$lambda[u]))[["elapsed"]]
diff <- sum(warm$graph != cold$graph) / 2
kkt <- function(f) if (is.null(f$kkt)) NA_real_ else f$kkt  # builds without a certificate
cat(sprintf("last penalty %s: warm %d edges (kkt %.3g, %.1f s for the path), cold %d edges (kkt %.3g, %.1f s); %d pairs differ, %.2f%% of the larger graph\n",
            format(path$lambda[u], digits = 4), sum(warm$graph) / 2, kkt(warm), t_path,
            sum(cold$graph) / 2, kkt(cold), t_cold, diff,
            100 * diff / max(sum(warm$graph), sum(cold$graph)) * 2))
