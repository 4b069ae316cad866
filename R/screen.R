# Group norms sqrt(sum_k (w_k S_k(i, j))^2) of all positions, as a p x p
# matrix (w_k = 1 without weights).
.group_norms <- function(S, p, K, weights = NULL) {
  # Matrix by matrix, so that no temporary of the stack's size is made.
  dim(S) <- c(p * p, K)
  G <- numeric(p * p)
  for (k in seq_len(K)) {
    x <- if (is.null(weights)) S[, k] else S[, k] * weights[k]
    G <- G + x * x
  }
  # Squares overflow beyond about 1e154 and lose digits or vanish below
  # about 1e-154. Such pairs (rare: most stacks are within 1e+-100, and the
  # fits hand extreme ones over rescaled) take their norm relative to
  # their largest entry instead, which neither over- nor underflows. A zero
  # sum is most often a pair of exact zeros; it can hide squares that all
  # vanished, which matters only among variables whose variances are that
  # small too, so only then are its entries looked at.
  tiny <- any(S[seq.int(1L, p * p, by = p + 1L), ] < 1e-100)
  odd <- which(!(G <= .Machine$double.xmax) |
                 (G < 1e-290 & (if (tiny) TRUE else G > 0)))
  if (tiny && length(odd)) {
    # (matrix by matrix again: exact zeros may be most of a sparse stack)
    keep <- G[odd] > 0 | !(G[odd] <= .Machine$double.xmax)
    for (k in seq_len(K)) keep <- keep | S[odd, k] != 0
    odd <- odd[keep]
  }
  G <- sqrt(G)
  if (length(odd)) {
    x <- S[odd, , drop = FALSE]
    if (!is.null(weights)) x <- x * rep(weights, each = length(odd))
    a <- abs(x)
    top <- a[cbind(seq_along(odd), max.col(a, ties.method = "first"))]
    G[odd] <- top * sqrt(rowSums((x / top)^2))
  }
  matrix(G, p, p)
}

# Connected components of the graph on 1..p with the edges (i[e], j[e]).
# Hooking of roots onto smaller roots plus pointer jumping: every round is
# vectorised over the edge list and the number of rounds grows with the
# logarithm of the component diameter, not with p.
.components <- function(i, j, p) {
  lab <- seq_len(p)
  repeat {
    li <- lab[i]
    lj <- lab[j]
    d <- li != lj
    if (!any(d)) break
    hi <- pmax.int(li[d], lj[d])
    lo <- pmin.int(li[d], lj[d])
    # With repeated targets the last assignment wins: order so that it is
    # the smallest root.
    o <- order(lo, decreasing = TRUE)
    lab[hi[o]] <- lo[o]
    repeat {
      nxt <- lab[lab]
      if (identical(nxt, lab)) break
      lab <- nxt
    }
  }
  # Labels are the smallest member of each component, so the blocks come
  # out ordered by their smallest member, members in increasing order.
  unname(split(seq_len(p), lab))
}

.screen <- function(G, lambda, p) {
  e <- which(G > lambda, arr.ind = TRUE)
  e <- e[e[, 1L] > e[, 2L], , drop = FALSE]
  .components(e[, 1L], e[, 2L], p)
}

# The norms the screening thresholds. A pair is screened out where zero meets
# the optimality conditions of the all-zero fit: the group norm of the
# covariances under "ggl" and "pseudo", and of the correlations under
# "space", whose first fit sees the stack in correlation units.
.screen_norms <- function(S, p, K, method, weights = NULL) {
  if (method == "space") {
    m <- matrix(S, p * p, K)
    s <- m[seq.int(1L, p * p, by = p + 1L), , drop = FALSE]
    if (all(s >= 1e-150 & s <= 1e150)) {
      S <- m / sqrt(s[rep(seq_len(p), p), , drop = FALSE] *
                      s[rep(seq_len(p), each = p), , drop = FALSE])
    } else {
      # products of such variances leave the double range; the products of
      # their roots do not
      r <- sqrt(s)
      S <- m / (r[rep(seq_len(p), p), , drop = FALSE] *
                  r[rep(seq_len(p), each = p), , drop = FALSE])
    }
  }
  .group_norms(S, p, K, weights)
}

screen_blocks <- function(S, lambda, method = c("ggl", "pseudo", "space"),
                          standardize = TRUE) {
  st <- .as_stack(S)
  lambda <- .check_lambda(lambda, single = TRUE)
  method <- .check_method(method)
  # the partition the fits start from, on the stack they see: standardised,
  # and as the core is handed it (an extreme S rescaled, whose squares
  # cannot overflow)
  st <- .standardise(st, .check_standardize(standardize))$st
  cs <- .core_S(st, method)
  c0 <- if (method == "space") 1 else cs$scale
  .screen(.screen_norms(cs$S, st$p, st$K, method), lambda / c0, st$p)
}
