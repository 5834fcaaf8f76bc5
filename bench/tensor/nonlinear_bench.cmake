# Benchmarks of the non-linear estimators.
