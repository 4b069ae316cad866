\name{tolvex_control}
\alias{tolvex_control}
\alias{print.tolvex_control}
\title{Settings of the Solvers}
\description{
  Collects the solver settings of \code{\link{tolvex_fit}} and
  \code{\link{tolvex_path}} in one object, with every default in one place
  and every value checked once, as \code{glmnet.control} does. The
  fitting functions take it as \code{control = tolvex_control(...)}; a
  plain list of its arguments works as well.
}
\usage{
tolvex_control(solver = c("auto", "newton", "cd", "admm"),
               rho = "adaptive", eps_abs = 1e-5, eps_rel = 1e-3,
               max_step = 500L, check_every = 5L, max_rho_changes = 50L)

\method{print}{tolvex_control}(x, ...)
}
\arguments{
  \item{solver}{which algorithm fits each block: \code{"auto"} (the
    default) lets the package choose per block; \code{"newton"} is the
    second-order solver of the group graphical lasso (\code{"ggl"} only),
    \code{"cd"} coordinate descent for \code{"pseudo"} and \code{"space"},
    and \code{"admm"} the over-relaxed ADMM solvers of all three methods.}
  \item{rho}{the ADMM parameter (not the penalty, which is
    \code{lambda}): \code{"adaptive"} (the default) starts from a value
    that follows the scale of the data and lets each solver run move it
    to balance its primal and dual residuals (see \code{\link{tolvex_fit}});
    a positive number is a fixed rho. \code{\link{tolvex_path}} also takes
    one positive number per penalty.}
  \item{eps_abs, eps_rel}{non-negative absolute and relative tolerances of
    the stopping rule.}
  \item{max_step}{the largest number of iterations per solver run, a
    non-negative whole number; a run that reaches it gives a warning.}
  \item{check_every}{adaptive rho: the number of iterations between two
    checks of the balance of the residuals, at least 1.}
  \item{max_rho_changes}{adaptive rho: the most changes of rho in one
    solver run (each costs a refactorisation), a non-negative whole number.}
  \item{x}{a \code{"tolvex_control"} object.}
  \item{\dots}{ignored.}
}
\value{
  A list of class \code{"tolvex_control"} with the elements
  \code{solver}, \code{rho} (\code{"adaptive"} or the numbers given),
  \code{eps_abs}, \code{eps_rel}, \code{max_step}, \code{check_every} and
  \code{max_rho_changes}, checked and in the types the solvers read.
}
\seealso{\code{\link{tolvex_fit}}, \code{\link{tolvex_path}}}
\examples{
S <- array(c(diag(3) + 0.3, diag(3) + 0.2), c(3, 3, 2))
fit <- tolvex_fit(S, lambda = 0.1,
                  control = tolvex_control(eps_abs = 1e-8, eps_rel = 1e-6))
fit$control
}
