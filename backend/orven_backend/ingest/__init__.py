"""Readers of the user's files. DuckDB may only open files inside the data folder, so
every reader first stages a file from elsewhere there (staging.py)."""
