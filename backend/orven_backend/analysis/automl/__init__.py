"""Training and scoring predictive models: the rows of one job as Arrow, the hold-out
choice, the quick model competition, the long tuned search, and the quality of a
score against simple baselines."""
