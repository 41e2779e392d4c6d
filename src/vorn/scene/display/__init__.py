"""Passes that show a finished frame on the screen."""
