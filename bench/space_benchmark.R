# SPACE paths on the stock returns, before and after a change of the
# package, against the group graphical lasso on the same stack.
#
# Every run fits a 20-penalty path, log-spaced from the largest group norm
# down to a twentieth of it (stock_grid), on K = 10 local covariances of the
# first p stocks:
#
#   space, raw stack, grid of the covariances    the setting of the timings in
#                                                the issue tracker, before the
#                                                change only (the SPACE
#                                                penalty was in the units of
#                                                its scaled system then)
#   space, standardised stack, correlation grid  the same problem for both
#                                                versions
#   space, raw stack, correlation grid           SPACE in its own units, which
#                                                are free of the data's scale
#   ggl, raw stack, grid of the covariances      the reference path
#   ggl, standardised stack, correlation grid    the reference on the grid of
#                                                SPACE
#   space, raw, correlation grid, early stop     stops once the graph is
#                                                denser than the final one of
#                                                the reference path
#
# Each run is a fresh R process with the package loaded from the library it
# names, so that two versions can be compared in one go.
#
# Usage: Rscript bench/space_benchmark.R [--p=150] [--before=LIB] [--after=LIB]
# from the repository root. LIB is a library holding an installed tolvex;
# --after defaults to the library the package is found in, and without
# --before only the current version runs.

args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default = NULL) {
  hit <- grep(sprintf("^--%s=", name), args, value = TRUE)
  if (length(hit)) sub(sprintf("^--%s=", name), "", hit[1L]) else default
}

# ---- one run, in a worker process --------------------------------------------

if (!is.null(opt("worker"))) {
  suppressPackageStartupMessages(library(tolvex, lib.loc = opt("lib")))
  source(file.path("bench", "stock_data.R"))
  p <- as.integer(opt("p"))
  method <- opt("method")
  S <- stock_stack(K = 10L, scale = opt("scale"), p = p)
  G <- if (opt("grid") == "correlation")
    stock_stack(K = 10L, scale = "standardised", p = p) else S
  lambda <- stock_grid(G, 20L)
  edge_fraction <- as.numeric(opt("edge_fraction", "Inf"))
  warned <- character()
  time <- system.time(path <- withCallingHandlers(
    tolvex_path(S, lambda, method = method, edge_fraction = edge_fraction),
    warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    }))[["elapsed"]]
  last <- max(which(path$fitted))
  cat(sprintf("RESULT %.2f %d %d %d %d\n", time,
              if (is.na(path$capped)) 0L else path$capped, sum(path$fitted),
              path$edges[last], length(warned)))
  quit(save = "no")
}

# ---- the driver --------------------------------------------------------------

p <- as.integer(opt("p", "150"))
after <- opt("after", dirname(system.file(package = "tolvex")))
before <- opt("before")
if (!nzchar(after)) stop("tolvex is not installed; give --after=LIB")

runs <- list(
  list(label = "space raw, covariance grid", method = "space", scale = "raw",
       grid = "covariance"),
  list(label = "space standardised, correlation grid", method = "space",
       scale = "standardised", grid = "correlation"),
  list(label = "space raw, correlation grid", method = "space", scale = "raw",
       grid = "correlation"),
  list(label = "ggl raw, covariance grid", method = "ggl", scale = "raw",
       grid = "covariance"),
  list(label = "ggl standardised, correlation grid", method = "ggl",
       scale = "standardised", grid = "correlation"))

run <- function(r, lib, edge_fraction = Inf) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(file.path("bench", "space_benchmark.R"), "--worker=1",
                   paste0("--lib=", lib), paste0("--p=", p),
                   paste0("--method=", r$method), paste0("--scale=", r$scale),
                   paste0("--grid=", r$grid),
                   paste0("--edge_fraction=", edge_fraction)),
                 stdout = TRUE)
  v <- as.numeric(strsplit(sub("^RESULT ", "",
                               grep("^RESULT", out, value = TRUE)), " ")[[1L]])
  data.frame(version = if (identical(lib, before)) "before" else "after",
             run = r$label, seconds = v[1L], capped = v[2L], fitted = v[3L],
             final_edges = v[4L], warnings = v[5L])
}

cat(sprintf("SPACE paths on the stock returns: first %d stocks, K = 10, 20 penalties\n\n", p))
res <- list()
if (!is.null(before))
  for (r in runs[1:2]) res[[length(res) + 1L]] <- run(r, before)
# After the change the covariance grid is far below the SPACE penalty scale
# (a complete graph), so the current version runs the other four.
for (r in runs[-1L]) res[[length(res) + 1L]] <- run(r, after)
res <- do.call(rbind, res)
reference <- res$version == "after" & res$run == runs[[4L]]$label
ggl <- res$seconds[reference]
# The early stop at the density the reference path reaches.
stop_at <- res$final_edges[reference] / p
early <- run(runs[[3L]], after, edge_fraction = stop_at)
early$run <- sprintf("space raw, correlation grid, stop past %d edges",
                     round(stop_at * p))
res <- rbind(res, early)
res$vs_ggl_raw <- round(res$seconds / ggl, 2)
print(res, row.names = FALSE)
