"""`python -m vorn`: the demo, as `python -m vorn.demo` runs it."""
from vorn.demo import main

main()
