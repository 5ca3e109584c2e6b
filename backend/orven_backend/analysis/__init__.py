"""Computations on data frames. Nothing here knows about HTTP or the database."""
