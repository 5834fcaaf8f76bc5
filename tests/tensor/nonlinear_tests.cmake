# Tests of the non-linear, constrained, robust and Barmpoutis estimators and their optimisers.
