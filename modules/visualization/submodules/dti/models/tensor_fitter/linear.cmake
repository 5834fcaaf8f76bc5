# Tensor field, design matrix, linear estimators and fitter selection.
