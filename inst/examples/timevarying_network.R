# A network that changes over time, estimated with tolvex.
#
# Simulates a 20-variable series whose dependence graph changes half-way
# (some edges fade out, others fade in, a few stay), builds kernel-smoothed
# covariance matrices at five time points, fits a group graphical lasso path
# on the default grid, chooses the penalty by eBIC and by StARS (the truth
# is used only to score the choices afterwards), and writes PNG files: the
# path, the two selection curves, each edge over time, and the networks at
# the first and the last time point.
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

# Local covariances at five points in time; the stack carries the effective
# sample size of each point and the recipe to rebuild it from subsamples.
at <- round(seq(0.1, 0.9, length.out = 5) * n)
S <- local_covariance(X, at = at, bandwidth = n / 10)

# The default grid: 30 penalties from lambda_max(S), where the graph is
# empty, down to a tenth of it.
path <- tolvex_path(S)
print(path)

# Two ways of choosing without the truth. StARS refits the path on 20
# subsamples of blocks of consecutive rows; under future::plan(multisession)
# those refits run in parallel. (whole_grid = TRUE computes the instability
# at every penalty, for the picture; the choice is the same without it.)
by_ebic <- tolvex_select(path, "ebic")
by_stars <- tolvex_select(path, "stars", X = X, subsamples = 20,
                          whole_grid = TRUE)
print(by_ebic)
print(by_stars)

# This is a simulation, so the choices can be scored against the truth.
f1 <- function(graph) {
  tp <- sum(graph & truth) / 2
  if (tp == 0) return(0)
  2 * tp / (sum(graph) / 2 + sum(truth) / 2)
}
for (sel in list(by_ebic, by_stars))
  cat(sprintf("%-18s lambda = %.4g: %d edges (%d true edges), F1 = %.2f\n",
              paste0(toupper(sel$criterion), ":"), path_fit(sel)$lambda,
              edge_count(sel), sum(truth) / 2, f1(shared_graph(sel))))
fit <- path_fit(by_ebic)
print(summary(fit))

png_file <- function(name, width = 900, height = 650) {
  file <- file.path(out_dir, name)
  grDevices::png(file, width = width, height = height, res = 110)
  file
}
files <- character(0)

files <- c(files, png_file("path_edges.png"))
plot(path)
graphics::abline(v = c(path_fit(by_ebic)$lambda, path_fit(by_stars)$lambda),
                 lty = 3, col = c("red", "blue"))
graphics::legend("right", legend = c("chosen by eBIC", "chosen by StARS"),
                 lty = 3, col = c("red", "blue"), bty = "n", cex = 0.8)
invisible(grDevices::dev.off())

files <- c(files, png_file("selection.png", width = 1400, height = 600))
graphics::par(mfrow = c(1, 2))
plot(by_ebic)
plot(by_stars)
invisible(grDevices::dev.off())

# Each edge over the five time points: the early block fades out, the late
# block fades in, the chain stays.
files <- c(files, png_file("edges_over_time.png", width = 900, height = 800))
plot(fit, type = "time")
invisible(grDevices::dev.off())

if (requireNamespace("igraph", quietly = TRUE)) {
  files <- c(files, png_file("network_first_last.png", width = 1400, height = 700))
  graphics::par(mfrow = c(1, 2))
  plot(fit, type = "network", k = 1, drop_isolated = TRUE)
  plot(fit, type = "network", k = 5, drop_isolated = TRUE)
  invisible(grDevices::dev.off())
}
cat("wrote", paste(files, collapse = ", "), "\n")
