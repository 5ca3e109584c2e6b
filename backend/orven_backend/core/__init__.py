"""The small pieces every layer takes: the domain errors, machine faults in plain words,
the change notice, the background ticker, the settings object, the row-condition
compiler and the refusal of a reserved column name."""
