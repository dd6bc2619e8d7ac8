"""Entry point of `python -m vialto` (Python 2.7 or 3): the command-line router."""

import sys

from vialto.cli import main

sys.exit(main())
