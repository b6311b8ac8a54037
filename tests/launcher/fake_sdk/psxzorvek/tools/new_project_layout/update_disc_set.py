#!/usr/bin/env python3
"""A stand-in for the SDK's disc-set tool: records its arguments ("fake_disc_set.args",
NUL-separated) beside the game.toml it is given; exits with 0."""
import os
import sys

toml = sys.argv[sys.argv.index("--game-toml") + 1]
with open(os.path.join(os.path.dirname(toml), "fake_disc_set.args"), "wb") as f:
    f.write(b"\0".join(os.fsencode(a) for a in sys.argv[1:]))
