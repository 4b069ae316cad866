# A series of n observations of p variables whose graph changes over time:
# a chain over the first half of the variables stays, and edges among the
# others fade out or fade in around the middle of the series. Returns the
# data and the true graph (the union over time).
timevarying_series <- function(p = 30, n = 1200, seed = 1, value = 0.35) {
  set.seed(seed)
  h <- p %/% 2
  chain <- cbind(1:(h - 1), 2:h)
  rest <- (h + 1):p
  pairs <- t(combn(rest, 2))
  pick <- pairs[sample(nrow(pairs), p - h), , drop = FALSE]
  half <- nrow(pick) %/% 2
  early <- pick[seq_len(half), , drop = FALSE]
  late <- pick[-seq_len(half), , drop = FALSE]
  prec <- function(e) {
    Th <- diag(p)
    Th[e] <- Th[e[, 2:1]] <- value
    # diagonal dominance keeps every mixture positive definite
    diag(Th) <- 1 + pmax(0, rowSums(abs(Th)) - 1.9)
    Th
  }
  Te <- prec(rbind(chain, early))
  Tl <- prec(rbind(chain, late))
  truth <- (Te != 0 | Tl != 0) & !diag(p)
  mix <- plogis((seq_len(n) - n / 2) / (n / 12))
  X <- matrix(0, n, p)
  for (t in seq_len(n)) {
    Sigma <- solve((1 - mix[t]) * Te + mix[t] * Tl)
    X[t, ] <- drop(crossprod(chol(Sigma), rnorm(p)))
  }
  list(X = X, truth = truth)
}

# F1 score of an estimated graph against the truth (both p x p logical).
f1_score <- function(graph, truth) {
  tp <- sum(graph & truth) / 2
  if (tp == 0) return(0)
  2 * tp / (sum(graph) / 2 + sum(truth) / 2)
}

# The series of timevarying_series() with unequal variances: each variable
# rescaled by its own factor (variances spread over `spread`) and the
# variance of a third of them growing by half along the series.
unequal_series <- function(p = 20, n = 800, seed = 1, spread = 10) {
  d <- timevarying_series(p = p, n = n, seed = seed)
  set.seed(seed + 1000)
  sd <- sqrt(spread)^runif(p, -1, 1)
  drift <- sample(p, p %/% 3)
  X <- d$X * rep(sd, each = n)
  X[, drift] <- X[, drift] * sqrt(1 + 0.5 * seq_len(n) / n)
  list(X = X, truth = d$truth)
}
