# The result objects of two installed builds side by side: on the stock
# stack (K = 20 local covariances, --p=N of the 452 stocks, 100 by default)
# and its default path, the size of a fit, a path and a selection (bytes
# serialized; a selection holds its path), the time of the path, of eBIC
# and of StARS (--subsamples=N refits, sequential), and of reading every
# fit of the path with its graph and edge count. Each run is a fresh
# Rscript on one library, alternating between the two.
#
#   Rscript bench/result_objects_benchmark.R LIB_BEFORE LIB_AFTER [--reps=N] [--p=N] [--subsamples=N]
args <- commandArgs(trailingOnly = TRUE)
child <- "--child" %in% args
arg <- function(name, default) {
  v <- sub(sprintf("^--%s=", name), "", grep(sprintf("^--%s=", name), args, value = TRUE))
  if (length(v)) as.integer(v) else default
}
p <- arg("p", 100L)
B <- arg("subsamples", 6L)
here <- if (file.exists("bench/stock_data.R")) "bench" else "."

if (child) {
  suppressPackageStartupMessages(library(tolvex))
  source(file.path(here, "stock_data.R"))
  X <- stock_returns()[, seq_len(p), drop = FALSE]
  n <- nrow(X)
  S <- local_covariance(X, at = round(seq(0.1, 0.9, length.out = 20L) * n),
                        bandwidth = n / 10)
  q <- function(expr) suppressMessages(suppressWarnings(expr))
  bytes <- function(x) length(serialize(x, NULL))
  t_path <- system.time(path <- q(tolvex_path(S)))[["elapsed"]]
  t_ebic <- system.time(ebic <- q(tolvex_select(path, "ebic")))[["elapsed"]]
  set.seed(1)
  t_stars <- system.time(stars <- q(tolvex_select(path, "stars", X = X,
                                                  subsamples = B)))[["elapsed"]]
  # every fit of the path with its graph and edge count, read as each build
  # offers them (`$` on the earlier one)
  t_read <- system.time(for (u in which(path$fitted)) {
    f <- path_fit(path, u)
    g <- q(if (exists("shared_graph")) shared_graph(f) else f$graph)
    e <- q(if (exists("edge_count")) edge_count(f) else f$edges)
  })[["elapsed"]]
  fit <- path_fit(path, ebic$index)
  cat(sprintf("RESULT %.3f %.3f %.3f %.3f %.0f %.0f %.0f %d %d %d\n", t_path,
              t_ebic, t_stars, t_read, bytes(fit), bytes(path), bytes(ebic),
              ebic$index, stars$index, sum(path$fitted)))
  quit(save = "no")
}

libs <- args[!grepl("^--", args)]
reps <- arg("reps", 3L)
source(file.path(here, "two_builds.R"))
runs <- lapply(two_builds(file.path(here, "result_objects_benchmark.R"), libs, reps,
                          c(sprintf("--p=%d", p), sprintf("--subsamples=%d", B))),
               function(run) {
  v <- run$v
  data.frame(build = run$build, path_s = v[1], ebic_s = v[2], stars_s = v[3],
             read_fits_s = v[4], fit_bytes = v[5], path_bytes = v[6],
             selection_bytes = v[7], ebic_index = v[8], stars_index = v[9],
             fitted = v[10])
})
tab <- do.call(rbind, runs)
cat(sprintf("load: %s\n", paste(readLines("/proc/loadavg"), collapse = "")))
print(tab, digits = 6, row.names = FALSE)
med <- aggregate(cbind(path_s, ebic_s, stars_s, read_fits_s, fit_bytes, path_bytes,
                       selection_bytes) ~ build, tab, stats::median)
print(med, digits = 6, row.names = FALSE)
