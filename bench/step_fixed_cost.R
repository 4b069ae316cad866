# The fixed cost of a path and its peak memory, for two installed builds
# side by side: the stock stack (K = 20, all 452 stocks), the default grid
# of 30 penalties, max_step = 0, so that what is timed is everything but
# the solver's iterations.
#
#   Rscript bench/step_fixed_cost.R LIB_BEFORE LIB_AFTER [--reps=N] [--p=N]
#
# Each run is a fresh Rscript on one library, alternating between the two;
# a run times the first path and then a repeat in the same process, and
# reads the peak resident memory of the path over what the process held
# once S was built (Linux: VmHWM after resetting it through clear_refs).
# Reports medians and the ratio, with S's size for the memory goal.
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
  status <- function(key) {
    l <- grep(sprintf("^%s:", key), readLines("/proc/self/status"), value = TRUE)
    as.numeric(gsub("[^0-9]", "", l)) * 1024
  }
  gc(full = TRUE)
  base <- status("VmRSS")
  try(cat("5", file = "/proc/self/clear_refs"), silent = TRUE)
  ctl <- tolvex_control(max_step = 0L)
  first <- system.time(path <- suppressWarnings(tolvex_path(S, control = ctl)))[["elapsed"]]
  peak <- status("VmHWM") - base
  again <- system.time(suppressWarnings(tolvex_path(S, control = ctl)))[["elapsed"]]
  sparse <- sum(vapply(path$steps[path$fitted], function(s)
    as.numeric(object.size(s$sparse)), 0))
  cat(sprintf("RESULT %.3f %.3f %.0f %.0f %.0f\n", first, again, peak,
              as.numeric(object.size(S)), sparse))
  quit(save = "no")
}

libs <- args[!grepl("^--", args)]
reps <- arg("reps", 3L)
source(file.path(here, "two_builds.R"))
runs <- lapply(two_builds(file.path(here, "step_fixed_cost.R"), libs, reps,
                          if (!is.na(p)) sprintf("--p=%d", p)), function(run) {
  v <- run$v
  data.frame(build = run$build,
    first_s = v[1], repeat_s = v[2], peak_mb = v[3] / 2^20, S_mb = v[4] / 2^20,
    sparse_mb = v[5] / 2^20)
})
tab <- do.call(rbind, runs)
cat(sprintf("load: %s\n", paste(readLines("/proc/loadavg"), collapse = "")))
print(tab, digits = 4, row.names = FALSE)
med <- aggregate(cbind(first_s, repeat_s, peak_mb) ~ build, tab, stats::median)
med$peak_over_S <- med$peak_mb / tab$S_mb[1]
print(med, digits = 4, row.names = FALSE)
cat(sprintf("after / before: first %.2f, repeat %.2f, peak %.2f\n",
            med$first_s[med$build == "after"] / med$first_s[med$build == "before"],
            med$repeat_s[med$build == "after"] / med$repeat_s[med$build == "before"],
            med$peak_mb[med$build == "after"] / med$peak_mb[med$build == "before"]))
