"""The hypothesis tests: pure computations over group sums, counts or bounded values."""
