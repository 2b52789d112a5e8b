"""A private desktop for the program under test: an X server, a session bus and the
accessibility bus, in a runtime directory and home of their own.

Everything started here runs in a process group of its own and is ended when the session
ends, whatever path it ends by (a failed check, an exception, Ctrl+C).
"""

import os
import selectors
import shutil
import signal
import subprocess
import tempfile
import time

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# Where each tool comes from, for the message when one is missing.
REQUIRED_TOOLS = {
    "Xvfb": "xvfb",
    "dbus-daemon": "dbus-daemon (or dbus)",
    "dbus-send": "dbus-bin (or dbus)",
    BUS_LAUNCHER: "at-spi2-core",
}


class SessionError(RuntimeError):
    """A part of the desktop could not be started."""


def check_tools():
    missing = [f"{tool} (Debian package {package})"
               for tool, package in REQUIRED_TOOLS.items()
               if shutil.which(tool) is None and not os.access(tool, os.X_OK)]
    if missing:
        raise SessionError("missing: " + ", ".join(missing))


def _read_ready_line(fd, deadline, what, process):
    """The first line a starting process writes to a pipe (its display or bus address)."""
    data = b""
    with selectors.DefaultSelector() as selector:
        selector.register(fd, selectors.EVENT_READ)
        while b"\n" not in data:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise SessionError(f"{what} did not report itself ready in time")
            if not selector.select(min(remaining, 0.2)):
                if process.poll() is not None:
                    raise SessionError(f"{what} exited with status {process.returncode}")
                continue
            chunk = os.read(fd, 4096)
            if not chunk:
                raise SessionError(f"{what} closed its pipe before it was ready")
            data += chunk
    return data.split(b"\n", 1)[0].decode().strip()


class DesktopSession:
    """Xvfb + a session bus + the accessibility bus launcher. Use as a context manager.

    `env` is the environment for programs of this desktop; `launch` starts one.
    """

    def __init__(self, start_timeout=30.0):
        self.start_timeout = start_timeout
        self.env = None
        self.root = None
        self._processes = []  # [(name, Popen)], ended newest first
        self._logs = []

    # -- processes ------------------------------------------------------------------------

    def launch(self, name, argv, extra_env=None, pass_fds=()):
        """Starts a process of this desktop in a process group of its own; its output goes
        to a log file of the session (see log_text)."""
        env = dict(self.env)
        env.update(extra_env or {})
        log = open(os.path.join(self.root, f"{name}.log"), "wb")
        self._logs.append(log)
        process = subprocess.Popen(argv, env=env, cwd=self.root, stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT, pass_fds=pass_fds,
                                   start_new_session=True)
        self._processes.append((name, process))
        return process

    def log_text(self, name, tail=4000):
        """The end of what a process of this desktop wrote (for failure messages)."""
        try:
            with open(os.path.join(self.root, f"{name}.log"), "rb") as f:
                return f.read().decode(errors="replace")[-tail:]
        except (OSError, TypeError):
            return ""

    @staticmethod
    def end(process, grace=5.0):
        """Ends a process and its group: SIGTERM, SIGKILL after the grace period; then
        whatever is left of the group (children the leader started) is killed as well."""
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if process.poll() is not None:
                break
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                pass
            try:
                process.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass

    # -- the desktop ----------------------------------------------------------------------

    def __enter__(self):
        check_tools()
        self.root = tempfile.mkdtemp(prefix="qm-desktop-")
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _start(self):
        deadline = time.monotonic() + self.start_timeout
        runtime = os.path.join(self.root, "runtime")
        home = os.path.join(self.root, "home")
        os.mkdir(runtime, 0o700)
        os.mkdir(home, 0o700)
        # A clean environment: nothing of the caller's desktop, buses or toolkit settings.
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "LANG": "C.UTF-8",
        }

        # The X server picks a free display and names it on the pipe once it accepts clients.
        display = self._start_reporting(
            "xvfb", lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0", "1024x768x24",
                                "-nolisten", "tcp", "-noreset"], deadline, "Xvfb")
        self.env["DISPLAY"] = ":" + display

        # The session bus, listening in the private runtime directory only.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_reporting(
            "dbus", lambda fd: ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                f"--address=unix:dir={runtime}", f"--print-address={fd}"],
            deadline, "the session bus")

        # The accessibility bus, before any program that should appear on it.
        launcher = self.launch("at-spi-bus-launcher",
                               [BUS_LAUNCHER, "--launch-immediately", "--a11y=1"])
        self._wait_for_bus_name("org.a11y.Bus", deadline, launcher)

    def _start_reporting(self, name, argv_with_fd, deadline, what):
        read_fd, write_fd = os.pipe()
        try:
            process = self.launch(name, argv_with_fd(write_fd), pass_fds=(write_fd,))
            os.close(write_fd)
            write_fd = -1
            return _read_ready_line(read_fd, deadline, what, process)
        except SessionError as error:
            raise SessionError(f"{error}\n{self.log_text(name)}") from None
        finally:
            if write_fd >= 0:
                os.close(write_fd)
            os.close(read_fd)

    def _wait_for_bus_name(self, name, deadline, process):
        while True:
            remaining = deadline - time.monotonic()
            probe = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 f"string:{name}"],
                env=self.env, capture_output=True, text=True, timeout=max(1.0, remaining))
            if probe.returncode == 0 and "boolean true" in probe.stdout:
                return
            if process.poll() is not None:
                raise SessionError(
                    f"the accessibility bus launcher exited with status {process.returncode}"
                    f":\n{self.log_text('at-spi-bus-launcher')}")
            if remaining <= 0:
                raise SessionError(f"{name} did not appear on the session bus in time")
            time.sleep(0.1)

    def close(self):
        """Ends every process of the desktop, newest first, and removes its directory
        (kept when QM_KEEP_DESKTOP is set, for looking at the logs)."""
        while self._processes:
            _, process = self._processes.pop()
            self.end(process)
        for log in self._logs:
            log.close()
        self._logs = []
        if self.root is not None:
            if os.environ.get("QM_KEEP_DESKTOP"):
                print(f"desktop kept in {self.root}")
            else:
                shutil.rmtree(self.root, ignore_errors=True)
            self.root = None
