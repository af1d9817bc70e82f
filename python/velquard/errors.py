"""Exceptions of the package."""


class VelquardError(Exception):
    """The library refused something; ``code`` and ``text`` are the library's own."""

    def __init__(self, code, text):
        super().__init__(f"{text} (code {code})")
        self.code = code
        self.text = text


class BusyError(VelquardError):
    """Error 10: the terminal still serves an earlier request; nothing was sent."""
