"""Entry point of `python2.7 -m vialto`: the command-line router."""

import sys

from vialto.cli import main

sys.exit(main())
