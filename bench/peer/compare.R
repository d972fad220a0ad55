# The peer's side: the same designs through xewma.arl (two-sided, 24 nodes)
# in one R process. Prints the time of the evaluation loop alone (start-up
# and reading excluded) and writes the values, one a line.
#
# usage: Rscript compare.R DESIGNS.csv VALUES.txt
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(spc))
d <- read.csv(args[1])
n <- nrow(d)
values <- numeric(n)
start <- proc.time()[["elapsed"]]
for (i in seq_len(n)) {
  values[i] <- xewma.arl(d$lambda[i], d$k[i], d$delta[i], sided = "two", r = 24)
}
elapsed <- proc.time()[["elapsed"]] - start
writeLines(sprintf("%.17g", values), args[2])
cat(sprintf("peer_seconds %.6f\n", elapsed))
