# A network that changes over time, estimated with tolvex.
#
# Simulates a 20-variable series whose dependence graph changes half-way
# (some edges fade out, others fade in, a few stay), builds kernel-smoothed
# covariance matrices at five time points, fits a group graphical lasso path
# with the default ADMM parameter, prints a summary and writes two PNG files:
# the estimated shared graph and the edge counts along the path.
#
# Usage: Rscript timevarying_network.R [output directory]
# (default: ./tolvex-example)

library(tolvex)

args <- commandArgs(trailingOnly = TRUE)
out_dir <- if (length(args) >= 1L) args[1L] else "tolvex-example"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)

set.seed(2024)
p <- 20
n <- 1000
vars <- sprintf("V%02d", seq_len(p))

# Two precision matrices: a chain that persists, a block of edges that
# exists only early and another that exists only late.
chain <- cbind(1:9, 2:10)
early <- cbind(c(11, 11, 12, 13), c(12, 14, 15, 16))
late <- cbind(c(16, 17, 17, 18), c(19, 18, 20, 20))
precision <- function(edges, value = 0.4) {
  Th <- diag(p)
  Th[edges] <- Th[edges[, 2:1]] <- value
  Th
}
Theta_early <- precision(rbind(chain, early))
Theta_late <- precision(rbind(chain, late))
truth <- (Theta_early != 0 | Theta_late != 0) & !diag(p)

# Each observation comes from the precision matrix of its time, moving
# smoothly from the early to the late one around the middle of the series.
mix <- plogis((seq_len(n) - n / 2) / (n / 15))
X <- matrix(0, n, p, dimnames = list(NULL, vars))
for (t in seq_len(n)) {
  Sigma <- solve((1 - mix[t]) * Theta_early + mix[t] * Theta_late)
  X[t, ] <- drop(crossprod(chol(Sigma), rnorm(p)))
}

# Local covariances at five points in time.
at <- round(seq(0.1, 0.9, length.out = 5) * n)
S <- local_covariance(X, at = at, bandwidth = n / 10)

# A path from a penalty that leaves no edge down to a twentieth of it; the
# path stops once the graph has more than 2p edges.
G <- sqrt(apply(S^2, c(1, 2), sum))
lambda_max <- max(G[lower.tri(G)])
lambda <- lambda_max * exp(seq(0, log(0.05), length.out = 20))
path <- tolvex_path(S, lambda, edge_fraction = 2)
print(path)
print(summary(path))

# The fit whose graph best matches the truth (F1 score): this is a
# simulation, so the truth is known.
f1 <- vapply(seq_along(path$lambda), function(u) {
  if (!path$fitted[u]) return(NA_real_)
  est <- path$fits[[u]]$graph
  tp <- sum(est & truth) / 2
  if (tp == 0) return(0)
  2 * tp / (sum(est) / 2 + sum(truth) / 2)
}, numeric(1))
best <- which.max(f1)
fit <- path$fits[[best]]
cat(sprintf("\nchosen lambda = %.4g: %d edges, %d true edges, F1 = %.2f\n",
            fit$lambda, fit$edges, sum(truth) / 2, f1[best]))
print(summary(fit))

graph_file <- file.path(out_dir, "estimated_graph.png")
grDevices::png(graph_file, width = 1400, height = 700, res = 110)
graphics::par(mfrow = c(1, 2))
graphics::image(seq_len(p), seq_len(p), t(truth[p:1, ]) + 0,
                col = c("white", "black"), axes = FALSE, xlab = "", ylab = "",
                main = sprintf("true graph (early and late edges): %d edges",
                               sum(truth) / 2))
graphics::box()
plot(fit, type = "adjacency")
invisible(grDevices::dev.off())

path_file <- file.path(out_dir, "path_edges.png")
grDevices::png(path_file, width = 900, height = 650, res = 110)
plot(path)
graphics::abline(v = fit$lambda, lty = 3, col = "blue")
invisible(grDevices::dev.off())

if (requireNamespace("igraph", quietly = TRUE)) {
  net_file <- file.path(out_dir, "estimated_network.png")
  grDevices::png(net_file, width = 800, height = 800, res = 110)
  plot(fit, type = "network")
  invisible(grDevices::dev.off())
  cat("wrote", net_file, "\n")
}
cat("wrote", graph_file, "and", path_file, "\n")
