# Tests of the tensor field, design matrix and linear estimators.
