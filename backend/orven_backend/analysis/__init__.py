"""Computations on a dataset's rows. Nothing here knows about HTTP or owns the database.

A function here takes the rows as a DuckDB relation (store.tables.relation) or an
Arrow table and returns plain data (dicts, lists, numbers, text). It aggregates in
SQL on the relation it was given and never opens a connection or names a table;
pandas and numpy see only reduced data or a bounded, seeded sample whose size and
seed the reply reports. Long work takes a job's `check` and `progress` callables.
Every statistic has a reference test (backend/README.md, "Rules for analysis/").
"""
