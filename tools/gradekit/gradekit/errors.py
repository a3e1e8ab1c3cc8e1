"""Trouble, the one error of grading itself, and the exit statuses."""

EXIT_PASS, EXIT_FAIL, EXIT_TROUBLE = 0, 1, 2


class Trouble(Exception):
    """Grading itself went wrong: exit status 2. Each argument is a message."""
