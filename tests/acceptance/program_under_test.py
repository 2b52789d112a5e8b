"""Runs quillmoor --simulate on a private desktop with the accessibility bus, finds its main
window on the bus, and reports a failed check with the program's own output."""

import argparse
import contextlib
import os
import sys
import traceback

from desktop_session import DesktopSession, SessionError

MAIN_WINDOW = "Quillmoor (simulated)"

# The toolkit's side: talk to the accessibility bus whatever the desktop settings say, and
# draw on the X server (the bus bridge needs a real platform window).
PROGRAM_ENV = {
    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
    "QT_QPA_PLATFORM": "xcb",
    "QT_ACCESSIBILITY": "1",
}


class Program:
    """The running program: its process, its application node and its main window."""

    def __init__(self, desktop, process, app, window):
        self.desktop = desktop
        self.process = process
        self.app = app
        self.window = window

    def top_levels(self):
        import atspi_client as a11y

        return a11y.children(a11y.fresh(self.app))

    def log(self):
        return self.desktop.log_text("quillmoor")


@contextlib.contextmanager
def running_program(program):
    with DesktopSession() as desktop:
        process = desktop.launch("quillmoor", [program, "--simulate"], PROGRAM_ENV)

        # This process reads the same desktop's accessibility bus.
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        os.environ["DISPLAY"] = desktop.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        import atspi_client as a11y

        a11y.connect()

        def registered():
            if process.poll() is not None:
                raise AssertionError(
                    f"quillmoor exited with status {process.returncode} before its window "
                    f"appeared on the accessibility bus")
            return a11y.application_of(process.pid)

        try:
            app = a11y.wait_for("quillmoor on the accessibility bus", registered)
            window = a11y.wait_for_one(app, a11y.Role.DIALOG, MAIN_WINDOW)
            yield Program(desktop, process, app, window)
        except BaseException:
            print("---- quillmoor's output ----\n" + desktop.log_text("quillmoor"),
                  file=sys.stderr)
            raise


def main(test, description):
    """Command line of a test: `test(program, out_dir)` runs it; exit status 0 when it
    passes, 1 with the failure when it does not."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("program", help="the quillmoor executable")
    parser.add_argument("--out-dir", default=".",
                        help="where the accessibility tree dumps are written")
    args = parser.parse_args()
    if not os.access(args.program, os.X_OK):
        print(f"FAILED: {args.program} is not an executable", file=sys.stderr)
        return 1
    os.makedirs(args.out_dir, exist_ok=True)
    try:
        test(os.path.abspath(args.program), os.path.abspath(args.out_dir))
    except SessionError as error:
        print(f"FAILED: the test desktop could not be started: {error}", file=sys.stderr)
        return 1
    except AssertionError as error:
        traceback.print_exc()
        print(f"FAILED: {error}", file=sys.stderr)
        return 1
    print("PASSED")
    return 0
