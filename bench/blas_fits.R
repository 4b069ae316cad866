# The fits that bench/openblas.sh times under each BLAS: one 400 x 400
# symmetric eigendecomposition (the kernel of the "ggl" X-step) and whole
# fits at p = 400, K = 10 for each method. Prints one line per case:
# label, case, median seconds, the BLAS library R loaded.
#
# Usage: Rscript bench/blas_fits.R LABEL (LABEL names the BLAS in the output;
# one starting with "openblas" must find OpenBLAS loaded).

suppressPackageStartupMessages(library(tolvex))
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(here, "synthetic_data.R"))

label <- commandArgs(trailingOnly = TRUE)[1L]
if (is.na(label)) label <- "default"
blas <- extSoftVersion()[["BLAS"]]
if (startsWith(label, "openblas") && !grepl("openblas", blas, ignore.case = TRUE))
  stop(sprintf("asked for OpenBLAS but R loaded %s", blas))

median_time <- function(f, reps) {
  f()  # warm-up: first touches of memory and of the library
  median(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 0))
}

report <- function(case, seconds)
  cat(label, case, format(seconds, digits = 4),
      file.path(basename(dirname(blas)), basename(blas)), "\n")

set.seed(7)
A <- crossprod(matrix(rnorm(800 * 400), 800, 400)) / 800
report("eigen_400", median_time(function() eigen(A, symmetric = TRUE), 7L))

S <- synthetic_stack(400, 10, seed = 1)
lambda <- 0.3 * lambda_max(S)   # one block of 327 variables and singletons
for (method in c("ggl", "pseudo", "space"))
  report(sprintf("fit_p400_K10_%s", method),
         median_time(function() tolvex_fit(S, lambda, method = method), 3L))
