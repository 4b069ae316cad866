# Adaptive rho against the fixed rho = (mean variance)^2 on a raw-scale
# stack (80 stocks' returns, variances near 1e-4, K = 6 local covariances),
# a 12-penalty "ggl" path by ADMM, side by side in one process: the
# iterations of the largest block at each penalty and the path's time.
#
#   Rscript bench/adaptive_raw_path.R [eps_abs eps_rel]   (default 1e-6 1e-4)
suppressPackageStartupMessages(library(tolvex))
here <- local({
  a <- commandArgs(FALSE)
  f <- sub("^--file=", "", a[grep("^--file=", a)])
  if (length(f)) dirname(f) else "bench"
})
source(file.path(here, "stock_data.R"))
args <- as.numeric(commandArgs(TRUE))
eps <- if (length(args) == 2L) args else c(1e-6, 1e-4)
S <- stock_stack(6L, "raw", p = 80L)
s2 <- mean(apply(S, 3, diag))^2
run <- function(rho) {
  t <- system.time(pa <- tolvex_path(S, nlambda = 12L, control = tolvex_control(
    solver = "admm", rho = rho, eps_abs = eps[1], eps_rel = eps[2])))[[3]]
  big <- function(st) if (nrow(st$info)) st$info[which.max(st$info$size), ] else NULL
  list(t = t,
       it = vapply(pa$steps, function(st) { b <- big(st); if (is.null(b)) 0 else b$iterations }, 0),
       rho = vapply(pa$steps, function(st) { b <- big(st); if (is.null(b)) NA else b$rho }, 0))
}
a <- run("adaptive")
f <- run(s2)
cat(sprintf("eps_abs = %g, eps_rel = %g; fixed rho = (mean variance)^2 = %.3g\n", eps[1], eps[2], s2))
print(data.frame(adaptive_iterations = a$it, adaptive_rho_end = signif(a$rho, 3),
                 fixed_iterations = f$it))
cat(sprintf("largest-block iterations summed: adaptive %d, fixed %d; path time: adaptive %.2f s, fixed %.2f s\n",
            sum(a$it), sum(f$it), a$t, f$t))
