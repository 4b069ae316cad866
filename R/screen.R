# Group norms sqrt(sum_k S_k(i, j)^2) of all positions, as a p x p matrix.
.group_norms <- function(S, p, K) {
  matrix(sqrt(rowSums(matrix(S, p * p, K)^2)), p, p)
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
.screen_norms <- function(S, p, K, method) {
  if (method == "space") {
    m <- matrix(S, p * p, K)
    s <- m[seq.int(1L, p * p, by = p + 1L), , drop = FALSE]
    S <- m / sqrt(s[rep(seq_len(p), p), , drop = FALSE] *
                    s[rep(seq_len(p), each = p), , drop = FALSE])
  }
  .group_norms(S, p, K)
}

screen_blocks <- function(S, lambda, method = c("ggl", "pseudo", "space")) {
  st <- .as_stack(S)
  lambda <- .check_lambda(lambda, single = TRUE)
  method <- .check_method(method)
  .screen(.screen_norms(st$S, st$p, st$K, method), lambda, st$p)
}
