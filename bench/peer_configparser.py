# The settings-reader peer: Python's configparser reading one settings file
# a number of times, as kordo reads its settings file once per look-up.
#
# Usage: python3 bench/peer_configparser.py FILE TIMES
import configparser
import sys


def main() -> int:
    path, times = sys.argv[1], int(sys.argv[2])
    for _ in range(times):
        parser = configparser.ConfigParser()
        if not parser.read(path, encoding="utf-8"):
            print(f"can't read {path}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
