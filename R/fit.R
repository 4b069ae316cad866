tolvex_fit <- function(S, lambda, method = c("ggl", "pseudo", "space"),
                       blocks = NULL, rho = NULL, eps_abs = 1e-5,
                       eps_rel = 1e-3, max_step = 500L, select = NULL) {
  call <- match.call()
  st <- .as_stack(S)
  p <- st$p
  K <- st$K
  lambda <- .check_lambda(lambda, single = TRUE)
  method <- .check_method(method)
  rho_default <- is.null(rho)
  rho <- if (rho_default) .default_rho(st$S, p, K, method) else .check_rho(rho, 1L)
  tol <- .check_tolerances(eps_abs, eps_rel, max_step)
  select <- .check_select(select, K)
  g <- length(select)
  if (as.double(p) * p * g > .max_elements)
    .fail("'select' asks for too many matrices: p^2 * length(select) must stay below 2^31")
  part <- if (is.null(blocks)) .screen(.screen_norms(st$S, p, K, method), lambda, p) else
    .as_partition(blocks, p)
  np <- .native_partition(part)

  # The output starts at zero: entries between blocks, and the diagonal of
  # one-variable blocks under "pseudo" and "space", are not written by the
  # native routine and must read as zero.
  out <- utils::capture.output(
    res <- .C("ADMM_simple",
              S = st$S,
              Z = double(p * p * g),
              p = as.integer(p),
              K = as.integer(K),
              out_index = as.integer(select - 1L),
              out_count = as.integer(g),
              members = np$members,
              boundaries = np$boundaries,
              block_count = as.integer(np$count),
              lambda = as.double(lambda),
              method = .method_codes[[method]],
              rho = as.double(rho),
              eps_abs = tol$eps_abs,
              eps_rel = tol$eps_rel,
              max_step = tol$max_step,
              PACKAGE = "tolvex"))
  capped <- .solver_messages(out, tol$max_step)

  est <- array(res$Z, c(p, p, g),
               dimnames = list(st$dimnames[[1L]], st$dimnames[[2L]],
                               st$dimnames[[3L]][select]))
  .warn_partial_correlations(method, list(est), lambda)
  .new_fit(est, lambda = lambda, rho = rho, rho_default = rho_default,
           method = method, blocks = part, select = select, K = K, tol = tol,
           capped = capped, call = call,
           diagonal = .fit_diagonal(st$S, est, method, part, select))
}

# The solvers report a run that reached max_step by a console line; turn
# those lines into one R warning and keep their count in the result.
.solver_messages <- function(lines, max_step) {
  hit <- grepl("does not converge at max step", lines, fixed = TRUE)
  other <- lines[!hit]
  if (length(other)) writeLines(other)
  n <- sum(hit)
  if (n > 0L)
    warning(sprintf("ADMM reached max_step = %d in %d solver run%s; the result may not have converged",
                    max_step, n, if (n == 1L) "" else "s"), call. = FALSE)
  n
}

# Shared graph of a fitted stack: an edge wherever any returned matrix is
# nonzero off the diagonal, in either triangle (a NaN counts as an edge).
.graph_of <- function(est) {
  d <- dim(est)
  p <- d[1L]
  n <- rowSums(matrix(est != 0, p * p, d[3L]))
  A <- matrix(is.na(n) | n > 0, p, p)
  A <- A | t(A)
  diag(A) <- FALSE
  dimnames(A) <- list(dimnames(est)[[2L]], dimnames(est)[[2L]])
  A
}

# Edges as counted for the early stop of a path: strictly-lower nonzeros of
# the first returned matrix.
.edge_count <- function(m) {
  v <- m[lower.tri(m)]
  sum(is.na(v) | v != 0)
}

.new_fit <- function(est, lambda, rho, rho_default, method, blocks, select, K,
                     tol, capped, call, diagonal) {
  structure(list(estimate = est,
                 diagonal = diagonal,
                 graph = .graph_of(est),
                 edges = .edge_count(matrix(est[, , 1L], dim(est)[1L])),
                 lambda = lambda,
                 rho = rho,
                 rho_default = rho_default,
                 method = method,
                 blocks = blocks,
                 select = select,
                 p = dim(est)[1L],
                 K = K,
                 eps_abs = tol$eps_abs,
                 eps_rel = tol$eps_rel,
                 max_step = tol$max_step,
                 capped = capped,
                 call = call),
            class = "tolvex_fit")
}
