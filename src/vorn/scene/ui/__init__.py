"""Windows and pointer input."""
