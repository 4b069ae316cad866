library(testthat)
library(tolvex)

test_check("tolvex")
