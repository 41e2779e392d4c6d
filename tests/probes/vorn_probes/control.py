"""Switches the probe modules read while they load."""
FAIL_CONSUMER_BODY = False
