# Cost of the guards that keep the stack helpers exact over the whole double
# range, on data at an ordinary scale, where they only look:
#
#  covariances  local_covariance() of the stock returns (452 variables, K
#               local covariances) and sample_covariance() of a synthetic
#               n x p matrix, against the plain cross products they replace
#               (crossprod of the centred, weighted data), which give the
#               same numbers bit for bit at this scale;
#  norms        the group norms the screening and lambda_max read, for
#               "ggl" (covariances) and "space" (correlations), against the
#               plain sums of squares.
#
# Each pair is timed alternately in this one process, `reps` times, and the
# medians and their ratio are printed with the load average of the machine.
#
# Usage: Rscript bench/scale_guards_benchmark.R [--quick] [--reps=N]
# from the repository root, with the package installed (and 'huge' for the
# stock data).

suppressPackageStartupMessages(library(tolvex))
source(file.path("bench", "stock_data.R"))

args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args
reps <- if (any(grepl("^--reps=", args)))
  as.integer(sub("^--reps=", "", grep("^--reps=", args, value = TRUE)[1L])) else
  if (quick) 5L else 11L
K <- if (quick) 4L else 10L

# The formulas before the guards.
plain_local <- function(X, at, bandwidth) {
  n <- nrow(X)
  D <- -outer(seq_len(n), at, "-")^2 / rep(2 * bandwidth^2, each = n)
  W <- exp(D - rep(apply(D, 2L, max), each = n))
  W <- W / rep(colSums(W), each = n)
  out <- array(0, c(ncol(X), ncol(X), length(at)))
  for (k in seq_along(at)) {
    w <- W[, k]
    Xc <- X - rep(colSums(X * w), each = n)
    out[, , k] <- crossprod(Xc * sqrt(w))
  }
  out
}
plain_sample <- function(X) {
  X <- X - rep(colMeans(X), each = nrow(X))
  crossprod(X) / nrow(X)
}
plain_norms <- function(S, p, K, method) {
  if (method == "space") {
    m <- matrix(S, p * p, K)
    s <- m[seq.int(1L, p * p, by = p + 1L), , drop = FALSE]
    S <- m / sqrt(s[rep(seq_len(p), p), , drop = FALSE] *
                    s[rep(seq_len(p), each = p), , drop = FALSE])
  }
  dim(S) <- c(p * p, K)
  G <- numeric(p * p)
  for (k in seq_len(K)) G <- G + S[, k] * S[, k]
  matrix(sqrt(G), p, p)
}

side_by_side <- function(label, guarded, plain) {
  a <- b <- numeric(reps)
  same <- identical(as.vector(guarded()), as.vector(plain()))
  for (r in seq_len(reps)) {
    a[r] <- system.time(guarded())[["elapsed"]]
    b[r] <- system.time(plain())[["elapsed"]]
  }
  cat(sprintf("%-44s guarded %7.3f s  plain %7.3f s  ratio %5.2f  identical: %s\n",
              label, stats::median(a), stats::median(b),
              stats::median(a) / stats::median(b), same))
}

cat(sprintf("load average: %s; %d repetitions, medians\n",
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = " "), reps))

X <- stock_returns()
n <- nrow(X)
at <- round(seq(0.1, 0.9, length.out = K) * n)
side_by_side(sprintf("local_covariance, stocks %d x %d, K = %d", n, ncol(X), K),
             function() local_covariance(X, at = at, bandwidth = n / 10),
             function() plain_local(X, at, n / 10))
set.seed(1)
Y <- matrix(rnorm(2000 * 500), 2000, 500)
side_by_side("sample_covariance, 2000 x 500",
             function() sample_covariance(Y)[, , 1],
             function() plain_sample(Y))
S <- local_covariance(X, at = at, bandwidth = n / 10)
p <- dim(S)[1L]
for (m in c("ggl", "space"))
  side_by_side(sprintf("group norms (%s), p = %d, K = %d", m, p, K),
               function() tolvex:::.screen_norms(S, p, K, m),
               function() plain_norms(S, p, K, m))
