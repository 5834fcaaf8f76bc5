# Benchmarks of the linear estimators.
