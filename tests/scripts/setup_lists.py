"""The package lists of scripts/setup (the program's, the tests'), read from the script itself."""

import re


def listed(source, name):
    """The packages of the list `name` in SOURCE/scripts/setup; none when the script has no such list."""
    text = (source / "scripts" / "setup").read_text()
    block = re.search(r"^%s=\((.*?)^\)" % name, text, re.S | re.M)
    return [w for line in block.group(1).splitlines() for w in line.split("#", 1)[0].split()] if block else []
