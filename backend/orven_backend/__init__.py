"""ORVEN's analysis backend."""

__version__ = "0.2.14"
