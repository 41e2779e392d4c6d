"""Probe modules for the runtime's protocol tests."""
