# Would an explicit inverse serve the leave-one-out solves of "pseudo" (and
# "space")? An iteration solves x_j = A(-j,-j)^{-1} w_j for every variable j,
# A = S_k + rho I; today through the factor of each minor (the deletion
# sequence) and two triangular solves, redone every iteration although A
# does not change. With M = A^{-1} computed once (and again when rho
# changes),
#   A(-j,-j)^{-1} = M(-j,-j) - M(-j,j) M(j,-j) / M(j,j),
# so all p solves of a matrix are one product M W (W: the right-hand sides,
# zero on the diagonal) and a rank-one correction per column.
#
# Prints, on the first matrix of the stock stacks (p = 452) at several rho,
# the condition number of A, the largest normwise backward error of the two
# ways (||b - A x|| / (||A||_F ||x|| + ||b||)) and their largest difference;
# then the cost of the product and of the inverse at n = 451.
# Usage: Rscript bench/loo_inverse.R (under each BLAS: bench/openblas.sh --exec).

suppressPackageStartupMessages(library(tolvex))
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(here, "stock_data.R"))

loo_minor_factors <- function(A, W) {
  n <- nrow(A)
  X <- matrix(0, n - 1L, n)
  for (j in seq_len(n)) {
    R <- chol(A[-j, -j])
    X[, j] <- backsolve(R, forwardsolve(t(R), W[-j, j]))
  }
  X
}

loo_inverse <- function(M, W) {
  n <- nrow(M)
  diag(W) <- 0
  Y <- M %*% W
  X <- matrix(0, n - 1L, n)
  for (j in seq_len(n)) X[, j] <- Y[-j, j] - M[-j, j] * (Y[j, j] / M[j, j])
  X
}

backward_error <- function(A, W, X) {
  max(vapply(seq_len(nrow(A)), function(j) {
    Aj <- A[-j, -j]
    b <- W[-j, j]
    x <- X[, j]
    sqrt(sum((b - Aj %*% x)^2)) / (norm(Aj, "F") * sqrt(sum(x^2)) + sqrt(sum(b^2)))
  }, 0))
}

set.seed(3)
rows <- list()
for (scale in c("raw", "standardised")) {
  stack <- stock_stack(10L, scale)
  S <- stack[, , 1]
  n <- nrow(S)
  ev <- eigen(S, symmetric = TRUE, only.values = TRUE)$values
  s_geo <- exp(mean(log(diag(S))))
  # the rho the adaptive rule ends with on the largest block of the path's
  # last penalty
  fit <- tolvex_fit(stack, stock_grid(stack, 20L)[20L], method = "pseudo")
  rhos <- c(old_fixed = mean(diag(S))^2, start = s_geo,
            adaptive_end = fit$info$rho[which.max(fit$info$size)])
  for (nm in names(rhos)) {
    rho <- rhos[[nm]]
    A <- S + diag(rho, n)
    # right-hand sides (z - u) rho + S(-j, j), z - u of the scale of S
    W <- matrix(rnorm(n * n), n, n) * s_geo * rho + S
    Xc <- loo_minor_factors(A, W)
    Xi <- loo_inverse(chol2inv(chol(A)), W)
    kappa <- (max(ev) + rho) / (max(min(ev), 0) + rho)
    rows[[length(rows) + 1L]] <- data.frame(
      scale = scale, rho_rule = nm, rho = signif(rho, 3), kappa = signif(kappa, 3),
      backward_factors = signif(backward_error(A, W, Xc), 3),
      backward_inverse = signif(backward_error(A, W, Xi), 3),
      max_rel_diff = signif(max(abs(Xi - Xc)) / max(abs(Xc)), 3),
      kappa_times_eps = signif(kappa * .Machine$double.eps, 3))
  }
}
print(do.call(rbind, rows), row.names = FALSE)

n <- 451L
A <- crossprod(matrix(rnorm(2 * n * n), 2 * n)) / (2 * n) + diag(n)
M <- chol2inv(chol(A))
W <- matrix(rnorm(n * n), n)
t_gemm <- median(replicate(7L, system.time(M %*% W)[["elapsed"]]))
t_inv <- median(replicate(3L, system.time(chol2inv(chol(A)))[["elapsed"]]))
cat(sprintf("%s: n = %d, per matrix: product M W %.4f s, inverse %.4f s\n",
            basename(dirname(extSoftVersion()[["BLAS"]])), n, t_gemm, t_inv))
