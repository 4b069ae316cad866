# The cost of the certificate (the check of the optimality conditions at
# every pair after each block fit): the stock path, K = 10 and 20 penalties,
# each method with the check on and off, run alternately in one process.
#
#   Rscript bench/certificate_benchmark.R [--quick] [--reps=N] [--p=N]
#
# --quick takes the first 150 stocks and 2 repetitions; the full run takes
# all 452 and 3. Reports the median seconds of each, their ratio, the
# iterations and the edges at the last penalty (the refinements the check
# triggers add iterations; they are part of its cost).
args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args
arg <- function(name, default) {
  v <- sub(sprintf("^--%s=", name), "", grep(sprintf("^--%s=", name), args, value = TRUE))
  if (length(v)) as.integer(v) else default
}
reps <- arg("reps", if (quick) 2L else 3L)
p <- arg("p", if (quick) 150L else NA_integer_)
suppressPackageStartupMessages(library(tolvex))
src <- if (file.exists("bench/stock_data.R")) "bench/stock_data.R" else "stock_data.R"
source(src)

S <- stock_stack(K = 10L, scale = "raw", p = if (is.na(p)) NULL else p)
lam <- stock_grid(S, 20L)
cat(sprintf("stock stack: p = %d, K = %d, %d penalties, %d repetitions, load %s\n",
            dim(S)[1L], dim(S)[3L], length(lam), reps,
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")))
rows <- list()
for (m in c("ggl", "pseudo", "space")) {
  t <- list(on = numeric(), off = numeric())
  last <- list()
  for (r in seq_len(reps)) for (mode in c("on", "off")) {
    options(tolvex.certify = mode == "on")
    gc()
    s <- system.time(path <- suppressWarnings(tolvex_path(S, lam, method = m)))[["elapsed"]]
    t[[mode]] <- c(t[[mode]], s)
    last[[mode]] <- path
  }
  options(tolvex.certify = NULL)
  it <- function(path) sum(vapply(path$steps[path$fitted], function(s) sum(s$info$iterations), 0))
  rows[[m]] <- data.frame(method = m, on_s = median(t$on), off_s = median(t$off),
                          ratio = median(t$on) / median(t$off),
                          iterations_on = it(last$on), iterations_off = it(last$off),
                          edges_on = tail(last$on$edges[last$on$fitted], 1),
                          edges_off = tail(last$off$edges[last$off$fitted], 1),
                          max_kkt_on = max(last$on$kkt, na.rm = TRUE))
}
print(do.call(rbind, rows), digits = 4, row.names = FALSE)
