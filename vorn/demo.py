"""Main job: render headless and report what was drawn.

    python -m vorn.demo [--width W] [--height H]
"""
import argparse

from vorn.opengl.headless import HeadlessContext


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m vorn.demo", description=__doc__.splitlines()[0])
    parser.add_argument("--width", type=int, default=800)
    parser.add_argument("--height", type=int, default=600)
    args = parser.parse_args(argv)
    context = HeadlessContext(args.width, args.height)
    try:
        print(f"renderer: {context.renderer}")
        print(f"version:  {context.version}")
    finally:
        context.close()


if __name__ == "__main__":
    main()
