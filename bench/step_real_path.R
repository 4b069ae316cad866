# One real path at default settings for two installed builds side by side:
# the stock stack (K = 20, all 452 stocks, or --p=N of them), the default
# grid and control. Each run is a fresh Rscript on one library, alternating
# between the two; it reports the time, the solver iterations summed over
# the path and a digest of the estimates, so that the two builds can be
# seen to fit the same path.
#
#   Rscript bench/step_real_path.R LIB_BEFORE LIB_AFTER [--reps=N] [--p=N]
args <- commandArgs(trailingOnly = TRUE)
child <- "--child" %in% args
arg <- function(name, default) {
  v <- sub(sprintf("^--%s=", name), "", grep(sprintf("^--%s=", name), args, value = TRUE))
  if (length(v)) as.integer(v) else default
}
p <- arg("p", NA_integer_)
here <- if (file.exists("bench/stock_data.R")) "bench" else "."

if (child) {
  suppressPackageStartupMessages(library(tolvex))
  source(file.path(here, "stock_data.R"))
  S <- stock_stack(K = 20L, scale = "raw", p = if (is.na(p)) NULL else p)
  t <- system.time(path <- suppressWarnings(tolvex_path(S)))[["elapsed"]]
  it <- sum(vapply(path$steps[path$fitted], function(s) sum(s$info$iterations), 0))
  est <- unlist(lapply(which(path$fitted), function(u) coef(path, u)))
  cat(sprintf("RESULT %.3f %.0f %d %.17g %.17g\n", t, it, sum(path$fitted),
              sum(abs(est)), sum(est != 0)))
  quit(save = "no")
}

libs <- args[!grepl("^--", args)]
reps <- arg("reps", 3L)
source(file.path(here, "two_builds.R"))
runs <- lapply(two_builds(file.path(here, "step_real_path.R"), libs, reps,
                          if (!is.na(p)) sprintf("--p=%d", p)), function(run) {
  v <- run$v
  data.frame(build = run$build,
    seconds = v[1], iterations = v[2], fitted = v[3], sum_abs = v[4], nonzeros = v[5])
})
tab <- do.call(rbind, runs)
cat(sprintf("load: %s\n", paste(readLines("/proc/loadavg"), collapse = "")))
print(tab, digits = 10, row.names = FALSE)
med <- aggregate(cbind(seconds, iterations) ~ build, tab, stats::median)
print(med, digits = 4, row.names = FALSE)
cat(sprintf("after / before: seconds %.3f, iterations %.3f\n",
            med$seconds[med$build == "after"] / med$seconds[med$build == "before"],
            med$iterations[med$build == "after"] / med$iterations[med$build == "before"]))
