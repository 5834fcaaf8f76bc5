# Non-linear, constrained, robust and Barmpoutis estimators with their optimisers.
