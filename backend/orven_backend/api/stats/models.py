"""/stats: ANCOVA, factorial, blocked and repeated-measures designs."""
