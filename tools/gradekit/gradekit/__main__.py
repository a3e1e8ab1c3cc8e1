"""gradekit's entry: the command line run, its trouble and signals reported."""
import sys

from gradekit import cli, signals
from gradekit.errors import EXIT_TROUBLE, Trouble


def run():
    """Runs gradekit on the command line and exits with its status."""
    signals.catch()
    try:
        sys.exit(cli.main(sys.argv[1:]))
    except Trouble as e:
        for message in e.args:
            sys.stderr.write("gradekit: %s\n" % message)
        sys.exit(EXIT_TROUBLE)
    except signals.Interrupted as e:
        if not e.reported:
            sys.stderr.write("gradekit: interrupted\n")
        sys.exit(128 + e.signum)


if __name__ == "__main__":
    run()
