# Argument checks shared by the fitting functions. Every check runs before
# any native call: the native routines trust their caller for every count,
# index and value, so a bad argument that got through would fit the wrong
# thing or write out of bounds.


.fail <- function(...) stop(sprintf(...), call. = FALSE)

# .max_elements, the largest stack the core takes, is read from it at load
# (R/native.R).

# Turns `S` (a p x p x K array, a list of K p x p matrices, or one p x p
# matrix for K = 1) into a checked p x p x K double array with its dimnames.
.as_stack <- function(S, arg = "S") {
  if (is.list(S) && !is.data.frame(S)) {
    K <- length(S)
    if (K == 0L)
      .fail("'%s' must hold at least one matrix, got an empty list (K = 0)", arg)
    is_num_mat <- vapply(S, function(m) is.matrix(m) && is.numeric(m), logical(1))
    if (!all(is_num_mat))
      .fail("'%s' must be a list of numeric matrices; element %d is not a numeric matrix",
            arg, which(!is_num_mat)[1L])
    d <- unname(vapply(S, dim, integer(2)))
    bad <- which(d[1L, ] != d[2L, ])
    if (length(bad))
      .fail("'%s': matrix %d is %d x %d, not square%s", arg, bad[1L],
            d[1L, bad[1L]], d[2L, bad[1L]], .data_hint)
    bad <- which(d[1L, ] != d[1L, 1L])
    if (length(bad))
      .fail("'%s': the matrices must all have the same order; matrix 1 is %d x %d but matrix %d is %d x %d",
            arg, d[1L, 1L], d[1L, 1L], bad[1L], d[1L, bad[1L]], d[1L, bad[1L]])
    p <- d[1L, 1L]
    .check_size(p, K, arg)
    dn1 <- NULL
    for (m in S) if (!is.null(dimnames(m))) { dn1 <- dimnames(m); break }
    arr <- array(as.double(unlist(S, use.names = FALSE)), c(p, p, K))
    dn <- list(dn1[[1L]], dn1[[2L]], names(S))
  } else if (is.numeric(S) && is.array(S)) {
    d <- dim(S)
    if (length(d) == 2L) {
      d <- c(d, 1L)
    } else if (length(d) != 3L) {
      .fail("'%s' must be a p x p x K array, a list of K p x p matrices or one p x p matrix; got an array with %d dimensions",
            arg, length(d))
    }
    if (d[3L] == 0L)
      .fail("'%s' must hold at least one matrix, got K = 0", arg)
    if (d[1L] != d[2L])
      .fail("'%s': the matrices are %d x %d, not square%s", arg, d[1L], d[2L],
            .data_hint)
    p <- d[1L]
    K <- d[3L]
    .check_size(p, K, arg)
    dn0 <- dimnames(S)
    dn <- if (is.null(dn0)) list(NULL, NULL, NULL) else
      list(dn0[[1L]], dn0[[2L]], if (length(dn0) == 3L) dn0[[3L]] else NULL)
    # A double array of the right shape is used as it is: stripping its
    # attributes would copy the whole stack, and the native entry reads
    # only its values.
    arr <- if (is.double(S)) S else as.double(S)
    if (!identical(attributes(arr), list(dim = c(p, p, K))) &&
        !(length(dim(arr)) == 3L && is.null(attr(arr, "class"))))
      attributes(arr) <- list(dim = c(p, p, K))
  } else if (is.numeric(S) && is.null(dim(S))) {
    # S[, , k] of a one-variable stack is such a number
    .fail("'%s' must be a numeric p x p x K array or a list of K numeric p x p matrices, not a vector of %d number%s; one variable's variance is a 1 x 1 matrix (S[, , k, drop = FALSE], or matrix(v, 1, 1))",
          arg, length(S), if (length(S) == 1L) "" else "s")
  } else {
    .fail("'%s' must be a numeric p x p x K array or a list of K numeric p x p matrices, not %s",
          arg, if (is.array(S)) paste("a", typeof(S), "array") else class(S)[1L])
  }
  # Without a temporary of the stack's size (range() would copy it first).
  if (anyNA(arr) || min(arr) == -Inf || max(arr) == Inf) {
    k <- ((which(!is.finite(arr))[1L] - 1L) %/% (p * p)) + 1L
    .fail("'%s': matrix %d has a missing or non-finite entry", arg, k)
  }
  dg <- .diagonals(arr, p, K)
  if (any(dg <= 0)) {
    w <- which(dg <= 0, arr.ind = TRUE)[1L, ]
    .fail("'%s': matrix %d has a non-positive diagonal entry at variable %d%s",
          arg, w[2L], w[1L],
          if (dg[w[1L], w[2L]] == 0)
            " (a variance of zero: a constant variable has no partial correlations; leave it out)"
          else "")
  }
  if (any(dg < .Machine$double.xmin)) {
    w <- which(dg < .Machine$double.xmin, arr.ind = TRUE)[1L, ]
    .fail("'%s': matrix %d has the variance %s at variable %d, below the smallest normal double (%s) and without its digits; rescale the variables first",
          arg, w[2L], format(dg[w[1L], w[2L]], digits = 3L), w[1L],
          format(.Machine$double.xmin, digits = 2L))
  }
  .check_symmetry(arr, dg, arg)
  # Geometric mean of the K * p variances, in logs so that no product
  # overflows: the scale of the stack for the default rho and for the
  # rescaling of extreme stacks. It lies between the smallest and the
  # largest variance, so it is always a finite positive number.
  level <- exp(mean(log(dg)))
  list(S = arr, p = p, K = K, dimnames = dn, level = level)
}

# Entry by entry, relative to sqrt(S_ii * S_jj): covariances computed in
# floating point may differ from their transpose in the last bits, but a
# real asymmetry is a user error (the solvers read one triangle only). A
# tolerance relative to the largest entry would let a large asymmetry
# among small-variance variables through once another variable has a huge
# variance. Dividing by the standard deviations first cannot overflow.
.check_symmetry <- function(arr, dg, arg) {
  p <- dim(arr)[1L]
  tol <- sqrt(.Machine$double.eps)
  # Most stacks are exactly symmetric, which one native pass sees without
  # copying a matrix.
  exact <- .Call(C_tolvex_symmetric, arr, as.integer(p), as.integer(dim(arr)[3L]))
  for (k in which(!exact)) {
    A <- .slice(arr, k)
    sd <- sqrt(dg[, k])
    R <- A / sd / rep(sd, each = p)
    # R - t(R) is antisymmetric: its largest entry is its largest magnitude
    D <- R - t(R)
    worst <- which.max(D)
    if (D[worst] > tol) {
      i <- (worst - 1L) %% p + 1L
      j <- (worst - 1L) %/% p + 1L
      .fail("'%s': matrix %d is not symmetric: entries [%d, %d] and [%d, %d] differ by %.3g, %.3g times sqrt(S[%d, %d] * S[%d, %d])",
            arg, k, i, j, j, i, abs(arr[i, j, k] - arr[j, i, k]), D[worst],
            i, i, j, j)
    }
  }
}

# Data matrices passed where covariances are expected are the usual cause
# of a non-square "stack".
.data_hint <- paste0("; for data (observations in rows) build the stack with ",
                     "sample_covariance() or local_covariance() first")

.check_size <- function(p, K, arg) {
  if (p == 0L) .fail("'%s': the matrices have no rows (p = 0)", arg)
  if (as.double(p) * p * K > .max_elements)
    .fail("'%s' is too large: p^2 * K must stay below 2^31 elements", arg)
}

.check_method <- function(method) {
  choices <- .core_labels$method
  if (identical(method, choices)) return(choices[1L])
  if (!is.character(method) || length(method) != 1L || is.na(method))
    .fail("'method' must be one of \"ggl\", \"pseudo\" or \"space\"")
  i <- pmatch(method, choices)
  if (is.na(i))
    .fail("'method': unknown method \"%s\"; use \"ggl\", \"pseudo\" or \"space\"",
          method)
  choices[i]
}

.check_scalar <- function(x, arg, lower = -Inf, strict = FALSE,
                          finite = TRUE, integer = FALSE) {
  if (!is.numeric(x) || length(x) != 1L)
    .fail("'%s' must be a single number", arg)
  if (is.na(x)) .fail("'%s' is missing (NA)", arg)
  if (finite && !is.finite(x)) .fail("'%s' must be finite", arg)
  if (strict && x <= lower) .fail("'%s' must be greater than %s", arg, format(lower))
  if (!strict && x < lower)
    .fail("'%s' must not be negative", arg)
  if (integer) {
    if (x != round(x)) .fail("'%s' must be a whole number", arg)
    if (x > .Machine$integer.max) .fail("'%s' is too large", arg)
  }
  as.double(x)
}

.check_lambda <- function(lambda, single) {
  if (!is.numeric(lambda) || length(lambda) == 0L)
    .fail("'lambda' must be %s", if (single) "a single non-negative number" else
      "a non-empty numeric vector of non-negative penalties")
  if (single && length(lambda) != 1L)
    .fail("'lambda' must be a single number; use tolvex_path() for several penalties")
  if (length(lambda) > .max_count)
    .fail("'lambda' holds %d penalties: a path has at most %d, each of them a fit",
          length(lambda), .max_count)
  if (anyNA(lambda)) .fail("'lambda' has a missing value (NA)")
  if (!all(is.finite(lambda))) .fail("'lambda' must be finite")
  if (any(lambda < 0)) .fail("'lambda' must not be negative")
  as.double(lambda)
}

# The native core works in plain double arithmetic: under "ggl" its X-step
# squares eigenvalues of the order of s and its sums square entries of Z of
# the order of 1 / s, so it over- or underflows once s is beyond about
# 1e+-150. Between 1e-100 and 1e100 every such square stays within
# 1e+-200, which leaves a margin of 1e100 for sums over the stack and for
# ill-conditioned matrices, and the stack is handed over as it is. Outside,
# the core gets S / c with c the power of two nearest to s (the division
# is exact) and the problem is rescaled by the scaling laws above.
.core_level <- c(1e-100, 1e100)

.scale_for_core <- function(st) {
  s <- st$level
  if (s >= .core_level[1L] && s <= .core_level[2L]) return(1)
  2^round(log2(s))
}

# The problem handed to the core: the stack divided by the scale c of
# .scale_for_core(), with lambda and rho rescaled to give the same fit
# (lambda / c and rho / c^2 under "ggl", lambda / c and rho / c under
# "pseudo"; "space" is taken as free of the scale of S at the same lambda
# and rho). rho = NULL gives the default for the rescaled stack. Returns
# the rescaled S, lambda and rho, the scale c and, under "space", NULL or
# the scale of each variable (below); with c = 1 and no variable scale
# everything is passed through untouched.
.core_problem <- function(st, lambda, rho, method) {
  cs <- .core_S(st, method)
  S <- cs$S
  scale <- cs$scale
  vscale <- cs$variable_scale
  if (is.null(rho)) {
    rho <- rep(.default_rho(S, st$p, st$K, method), length(lambda))
  } else if (scale != 1) {
    core <- switch(method, ggl = rho / scale / scale, pseudo = rho / scale,
                   space = rho)
    bad <- which(!(core >= .Machine$double.xmin & core <= .Machine$double.xmax))
    if (length(bad))
      .fail("'rho' = %s is too %s for the scale of 'S' (geometric mean variance %s): it cannot be represented in the rescaled problem; use rho = NULL for a default that follows the data",
            format(rho[bad[1L]], digits = 3L),
            if (core[bad[1L]] < 1) "small" else "large",
            format(st$level, digits = 3L))
    rho <- core
  }
  if (scale != 1 && method != "space") lambda <- lambda / scale
  list(S = S, lambda = lambda, rho = rho, scale = scale,
       variable_scale = vscale)
}

# The stack as the core is given it: list(S, scale, variable_scale), S the
# stack divided by `scale` and, under "space", by the scale of each
# variable (NULL for none).
.core_S <- function(st, method) {
  scale <- .scale_for_core(st)
  S <- .core_stack(st, scale, method)
  # "space" does not need one scale for the whole stack when its variables
  # are rescaled one by one (below)
  if (is.null(S)) {
    scale <- 1
    S <- st$S
  }
  # The SPACE core weighs pairs by sqrt(d_i d_j), d near the inverse
  # variances, whose products over- or underflow once a variance is beyond
  # about 1e+-150 (its error then blames S). The method is free of the scale
  # of each variable, so such variables are handed over divided by a power
  # of two c_i (S_ij / (c_i c_j), exact), and their d come back times c_i^2.
  vscale <- NULL
  if (method == "space") {
    v <- .diagonals(S, st$p, st$K)
    out <- !(v >= .core_level[1L] & v <= .core_level[2L])
    if (any(out)) {
      e <- ifelse(rowSums(out) > 0, round(rowMeans(log2(v)) / 2), 0)
      vscale <- 2^e
      S <- S / rep(vscale, st$p) / rep(vscale, each = st$p)
      v <- .diagonals(S, st$p, st$K)
      bad <- which(!(v >= .core_level[1L] & v <= .core_level[2L]), arr.ind = TRUE)
      if (length(bad)) {
        i <- bad[1L, 1L]
        .fail("'S': the variances of variable %d span too many orders of magnitude over the matrices (from %s to %s) for method \"space\"; rescale the variable in each matrix first, e.g. with cov2cor()",
              i, format(min(.diagonals(st$S, st$p, st$K)[i, ]), digits = 3L),
              format(max(.diagonals(st$S, st$p, st$K)[i, ]), digits = 3L))
      }
    }
  }
  list(S = S, scale = scale, variable_scale = vscale)
}

# The stack divided by `scale`, or an error where no single scale keeps
# every variance a normal double; under "space" NULL instead, for its
# variables to be rescaled one by one.
.core_stack <- function(st, scale, method) {
  if (scale == 1) return(st$S)
  S <- st$S / scale
  dg <- .diagonals(S, st$p, st$K)
  if (all(is.finite(S)) && all(dg >= .Machine$double.xmin)) return(S)
  if (method == "space") return(NULL)
  .fail("'S': the entries span too many orders of magnitude for double precision (variances from %s to %s); rescale the variables first, e.g. with cov2cor()",
        format(min(.diagonals(st$S, st$p, st$K)), digits = 3L),
        format(max(.diagonals(st$S, st$p, st$K)), digits = 3L))
}

# A fit of the rescaled problem in the units of S: the precision matrices
# of "ggl" scale as 1 / S; coefficients and partial correlations do not.
.from_core <- function(est, scale, method) {
  if (scale == 1 || method != "ggl") est else est / scale
}

# Matrix k of a p x p x K stack as a p x p matrix, also for p = 1, where
# [, , k] would drop it to a number.
.slice <- function(A, k) {
  m <- A[, , k]
  if (is.matrix(m)) return(m)
  dn <- dimnames(A)
  matrix(m, dim(A)[1L], dim(A)[2L],
         dimnames = if (is.null(dn)) NULL else dn[1:2])
}

# The positions of the diagonal entries of K stacked p x p matrices, matrix
# by matrix (K = 1: of one matrix).
.diag_index <- function(p, K = 1L) {
  rep(seq.int(1L, p * p, by = p + 1L), K) + rep((seq_len(K) - 1) * (p * p), each = p)
}

# The p x K matrix of the diagonals of a p x p x K stack, read in place.
.diagonals <- function(S, p, K) matrix(S[.diag_index(p, K)], p, K)

# The start of rho: s^2 under "ggl" and s under "pseudo", s being the
# geometric mean of the K p variances (one large variable does not drag it).
# Scaling S and lambda by a gives the same "ggl" problem with Z / a and the
# same iterates once rho is scaled by a^2; the "pseudo" coefficients do not
# change and their iterates match with rho * a. The SPACE solver works on the
# stack in correlation units, where the scale is fixed and the iteration
# count follows the spread of the eigenvalues instead: there the start is
# their root mean square, sqrt(sum_k ||R_k||_F^2 / (K p)), 1 for
# uncorrelated variables and growing with common factors.
.default_rho <- function(S, p, K, method = "ggl") {
  if (method == "space")
    return(sqrt(sum(.screen_norms(S, p, K, "space")^2) / (K * p)))
  s <- exp(mean(log(.diagonals(S, p, K))))
  if (method == "ggl") s * s else s
}

# rho = "adaptive" (the default): start from the default rule and let the
# solver adapt it; a number (or one per penalty) is a fixed rho. `rho` of
# the result is NULL for the default start, which .core_problem() fills in
# for the stack as the core sees it.
.resolve_rho <- function(rho, n) {
  if (is.null(rho) || identical(rho, "adaptive"))
    return(list(rho = NULL, adaptive = TRUE, default = TRUE))
  if (is.character(rho))
    .fail("'rho' must be \"adaptive\", a single positive number%s",
          if (n > 1L) sprintf(" or one positive number per penalty (%d)", n) else "")
  list(rho = .check_rho(rho, n), adaptive = FALSE, default = FALSE)
}

.check_rho <- function(rho, n) {
  if (!is.numeric(rho) || !(length(rho) == 1L || length(rho) == n))
    .fail("'rho' must be \"adaptive\", a single positive number%s",
          if (n > 1L) sprintf(" or one positive number per penalty (%d)", n) else "")
  if (anyNA(rho)) .fail("'rho' has a missing value (NA)")
  if (!all(is.finite(rho))) .fail("'rho' must be finite")
  if (any(rho <= 0)) .fail("'rho' must be positive")
  rep_len(as.double(rho), n)
}

.check_select <- function(select, K, p = 1L) {
  if (is.null(select)) return(seq_len(K))
  if (!is.numeric(select) || length(select) == 0L)
    .fail("'select' must be NULL or a non-empty vector of matrix indices in 1..%d", K)
  if (anyNA(select)) .fail("'select' has a missing value (NA)")
  if (any(select != round(select)) || any(select < 1) || any(select > K))
    .fail("'select' must hold whole numbers in 1..%d (the matrices of 'S')", K)
  # (a matrix may be asked for more than once, so the length has no bound
  # of its own)
  if (as.double(p) * p * length(select) > .max_elements)
    .fail("'select' asks for %d matrices of %d x %d: the estimate would be too large (p^2 * length(select) must stay below 2^31 elements)",
          length(select), p, p)
  as.integer(select)
}

.check_tolerances <- function(eps_abs, eps_rel, max_step) {
  list(eps_abs = .check_scalar(eps_abs, "eps_abs", lower = 0),
       eps_rel = .check_scalar(eps_rel, "eps_rel", lower = 0),
       max_step = as.integer(.check_scalar(max_step, "max_step", lower = 0,
                                           integer = TRUE)))
}

# A partition given as p block labels or as a list of 1-based index
# vectors, checked to cover 1..p exactly once. Returns a list of sorted
# integer vectors.
.as_partition <- function(blocks, p, arg = "blocks") {
  if (is.list(blocks)) {
    if (length(blocks) == 0L)
      .fail("'%s' is an empty list; it must be a partition of 1..%d", arg, p)
    ok <- vapply(blocks, function(b) is.numeric(b) && length(b) > 0L && !anyNA(b),
                 logical(1))
    if (!all(ok))
      .fail("'%s': block %d is not a non-empty vector of variable indices",
            arg, which(!ok)[1L])
    all_idx <- unlist(blocks, use.names = FALSE)
    if (any(all_idx != round(all_idx)) || any(all_idx < 1) || any(all_idx > p))
      .fail("'%s' names an unknown variable: indices must be whole numbers in 1..%d",
            arg, p)
    all_idx <- as.integer(all_idx)
    dup <- anyDuplicated(all_idx)
    if (dup)
      .fail("'%s' is not a partition: variable %d is in more than one block",
            arg, all_idx[dup])
    if (length(all_idx) != p)
      .fail("'%s' is not a partition: variable %d is in no block",
            arg, setdiff(seq_len(p), all_idx)[1L])
    lapply(blocks, function(b) sort.int(as.integer(b)))
  } else if (is.atomic(blocks) && !is.null(blocks)) {
    if (length(blocks) != p)
      .fail("'%s' must be a list of index vectors or %d block labels, one per variable; got %d labels",
            arg, p, length(blocks))
    if (anyNA(blocks))
      .fail("'%s': variable %d has a missing block label", arg, which(is.na(blocks))[1L])
    f <- factor(blocks, levels = unique(blocks))
    unname(split(seq_len(p), f))
  } else {
    .fail("'%s' must be NULL, %d block labels or a list of variable index vectors", arg, p)
  }
}

# The partition in the native layout: 0-based members listed block by
# block, boundary offsets starting at 0.
.native_partition <- function(blocks) {
  list(members = as.integer(unlist(blocks, use.names = FALSE) - 1L),
       boundaries = c(0L, cumsum(lengths(blocks, use.names = FALSE))))
}
