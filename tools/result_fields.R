# Records every field of a fit, a path and a selection, and what their
# methods return, so that two builds can be compared after a change of the
# result objects:
#
#   R_LIBS=<old library> Rscript tools/result_fields.R record fields.rds
#   R_LIBS=<new library> Rscript tools/result_fields.R compare fields.rds
#
# `compare` reads every recorded field through `$` (removed fields are then
# computed by the compatibility methods) and prints each one that differs.
# Timings (`seconds`) and the refit workers are left out.
suppressPackageStartupMessages(library(tolvex))
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2L || !args[1L] %in% c("record", "compare"))
  stop("usage: Rscript tools/result_fields.R record|compare FILE")

fixtures <- function() {
  set.seed(11)
  n <- 300; p <- 8
  X <- matrix(rnorm(n * p), n, p)
  X[, 2] <- X[, 2] + seq(0, 1, length.out = n) * X[, 1]
  X[, 4] <- X[, 4] + 0.8 * X[, 3]
  X[, 6] <- X[, 6] - 0.5 * X[, 5]
  colnames(X) <- paste0("v", 1:p)
  S <- local_covariance(X, at = c(75, 150, 225), bandwidth = 40)
  q <- function(expr) suppressWarnings(suppressMessages(expr))
  fits <- list(
    ggl = q(tolvex_fit(S, 0.15)),
    ggl_blocks = q(tolvex_fit(S, 0.1, blocks = list(1:4, 5:8))),
    pseudo_select = q(tolvex_fit(S, 0.15, method = "pseudo", select = c(3, 1))),
    space_raw = q(tolvex_fit(S, 0.15, method = "space", standardize = FALSE)),
    ggl_capped = q(tolvex_fit(S, 0.02, blocks = list(1:p),
                              control = tolvex_control(solver = "admm", max_step = 3))))
  paths <- list(
    ggl = q(tolvex_path(S, nlambda = 6)),
    pseudo_cut = q(tolvex_path(S, nlambda = 8, method = "pseudo", edge_fraction = 0.5)),
    space = q(tolvex_path(S, nlambda = 5, method = "space", select = 2)))
  for (nm in names(paths)) fits[[paste0("path_fit_", nm)]] <- path_fit(paths[[nm]], 2)
  set.seed(12)
  sels <- list(
    ebic = q(tolvex_select(paths$ggl, "ebic")),
    stars = q(tolvex_select(paths$pseudo_cut, "stars", X = X, subsamples = 4)),
    cv = q(tolvex_select(paths$ggl, "cv", X = X, folds = 3)))
  list(fits = fits, paths = paths, sels = sels)
}

# What the methods of an object return; `$` and `[[` are not involved.
methods_of <- function(x) {
  q <- function(expr) tryCatch(suppressWarnings(suppressMessages(expr)),
                               error = function(e) paste("error:", conditionMessage(e)))
  out <- list(print = q(utils::capture.output(print(x))),
              summary = q({
                s <- summary(x)
                if (is.data.frame(s$table)) s$table$seconds <- NULL
                utils::capture.output(print(s))
              }),
              coef = q(if (inherits(x, "tolvex_path")) coef(x, 2) else coef(x)),
              precision = q(if (inherits(x, "tolvex_path")) precision(x, 2) else precision(x)),
              partial = q(if (inherits(x, "tolvex_path")) partial_correlation(x, 2) else
                partial_correlation(x)),
              edges = q(if (inherits(x, "tolvex_path")) edges(x, 2) else edges(x)))
  if (inherits(x, "tolvex_fit")) out$logLik <- q(logLik(x))
  if (inherits(x, "tolvex_path")) out$array <- q(as.array(x))
  out
}

drop_timing <- function(x) {
  x$seconds <- NULL
  x$workers <- NULL
  x
}

fields_of <- function(x, names) {
  out <- lapply(names, function(nm) x[[nm]])
  names(out) <- names
  drop_timing(out)
}

objects <- fixtures()
flat <- c(objects$fits, setNames(objects$paths, paste0("path_", names(objects$paths))),
          setNames(objects$sels, paste0("selection_", names(objects$sels))))

if (args[1L] == "record") {
  rec <- lapply(flat, function(x) list(names = names(x), class = class(x),
                                       fields = fields_of(unclass(x), names(x)),
                                       methods = methods_of(x)))
  saveRDS(rec, args[2L])
  cat(sprintf("%s: %d fields\n", names(rec),
              vapply(rec, function(r) length(r$names), integer(1))), sep = "")
} else {
  rec <- readRDS(args[2L])
  bad <- 0L
  for (nm in names(rec)) {
    x <- flat[[nm]]
    old <- rec[[nm]]
    cat(sprintf("%s: %d fields before, %d now\n", nm, length(old$names), length(names(x))))
    now <- suppressMessages(lapply(old$names, function(f) do.call(`$`, list(x, f))))
    names(now) <- old$names
    now <- drop_timing(now)
    for (f in names(old$fields)) {
      o <- old$fields[[f]]
      v <- now[[f]]
      # a step's edge count is read from its pairs now; a selection's fit is
      # compared field by field, through `$`
      if (f == "steps") o <- lapply(o, function(s) if (is.null(s)) s else s[setdiff(names(s), "edges")])
      if (f == "fit") {
        v <- suppressMessages(lapply(names(o), function(g) do.call(`$`, list(v, g))))
        names(v) <- names(o)
        o <- unclass(o)
      }
      same <- isTRUE(all.equal(o, v, tolerance = 0))
      if (!same) {
        bad <- bad + 1L
        cat(sprintf("  field %s differs: %s\n", f,
                    paste(utils::head(all.equal(o, v, tolerance = 0), 5L), collapse = "; ")))
      }
    }
    m <- methods_of(x)
    for (f in names(old$methods)) {
      # a selection had no summary() or precision() of its own
      if (inherits(x, "tolvex_selection") && f %in% c("summary", "precision")) next
      if (!isTRUE(all.equal(old$methods[[f]], m[[f]], tolerance = 0))) {
        bad <- bad + 1L
        cat(sprintf("  %s() differs: %s\n", f,
                    paste(utils::head(all.equal(old$methods[[f]], m[[f]], tolerance = 0), 3L),
                          collapse = "; ")))
        if (is.character(m[[f]]))
          print(rbind(before = old$methods[[f]], now = m[[f]])[, old$methods[[f]] != m[[f]], drop = FALSE])
      }
    }
  }
  cat(sprintf("%d differences\n", bad))
}
