# The cost of the certificate (the check of the optimality conditions at
# every pair after each block fit) on the stock path: K = 10 local
# covariances, the 20-penalty grid of bench/stock_data.R, each method in
# three modes run alternately in one process:
#   off       no check (only the positive definiteness of "ggl");
#   check     the check, without the refinements it asks for: the check's
#             own cost;
#   on        the default: the check and the refits at tighter tolerances
#             of the blocks that miss it.
#
#   Rscript bench/certificate_benchmark.R [--quick] [--reps=N] [--p=N] [--raw]
#
# --quick takes the first 150 stocks and 2 repetitions; the full run takes
# all 452 and 3. The stack is standardised (correlations), where the grid
# suits all three methods; --raw keeps the returns' scale. Reports the
# median seconds, the ratios to "off", the iterations, the refinements,
# the edges at the last penalty and the largest certificate along the path.
args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args
arg <- function(name, default) {
  v <- sub(sprintf("^--%s=", name), "", grep(sprintf("^--%s=", name), args, value = TRUE))
  if (length(v)) as.integer(v) else default
}
reps <- arg("reps", if (quick) 2L else 3L)
p <- arg("p", if (quick) 150L else NA_integer_)
suppressPackageStartupMessages(library(tolvex))
source(if (file.exists("bench/stock_data.R")) "bench/stock_data.R" else "stock_data.R")

S <- stock_stack(K = 10L, scale = if ("--raw" %in% args) "raw" else "standardised",
                 p = if (is.na(p)) NULL else p)
lam <- stock_grid(S, 20L)
cat(sprintf("stock stack: p = %d, K = %d, %d penalties, %d repetitions, load %s\n",
            dim(S)[1L], dim(S)[3L], length(lam), reps,
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")))
modes <- list(off = list(tolvex.certify = FALSE, tolvex.max_refinements = NULL),
              check = list(tolvex.certify = TRUE, tolvex.max_refinements = 0L),
              on = list(tolvex.certify = NULL, tolvex.max_refinements = NULL))
rows <- list()
for (m in c("ggl", "pseudo", "space")) {
  t <- list()
  last <- list()
  for (r in seq_len(reps)) for (mode in names(modes)) {
    options(modes[[mode]])
    gc()
    s <- system.time(path <- suppressWarnings(tolvex_path(S, lam, method = m)))[["elapsed"]]
    t[[mode]] <- c(t[[mode]], s)
    last[[mode]] <- path
  }
  options(modes$on)
  it <- function(path) sum(vapply(path$steps[path$fitted], function(s) sum(s$info$iterations), 0))
  ref <- function(path) sum(vapply(path$steps[path$fitted], `[[`, 0L, "refinements"))
  med <- vapply(t, stats::median, 0)
  rows[[m]] <- data.frame(method = m, off_s = med[["off"]], check_s = med[["check"]],
                          on_s = med[["on"]],
                          check_ratio = med[["check"]] / med[["off"]],
                          on_ratio = med[["on"]] / med[["off"]],
                          iter_off = it(last$off), iter_on = it(last$on),
                          refinements = ref(last$on),
                          edges_off = tail(last$off$edges[last$off$fitted], 1),
                          edges_on = tail(last$on$edges[last$on$fitted], 1),
                          kkt_check = max(last$check$kkt, na.rm = TRUE),
                          kkt_on = max(last$on$kkt, na.rm = TRUE))
}
print(do.call(rbind, rows), digits = 3, row.names = FALSE)
