#!/usr/bin/env python3
"""Runs the real conftrade through a fixed set of runs and records every byte
it writes (the terminal, standard output, standard error), its exit status
and the board's files afterwards, one log file per run.

    tests/byte_log/record.py CONFTRADE MAKE_SAMPLE_BOARD OUT_DIR

Two recordings of the same program are identical byte for byte; comparing
the recordings of two builds (diff -r) shows every byte a change made
different for a user. The interactive runs use a pseudo-terminal of 80x25;
keys are sent one step at a time, each once the screen has settled.
"""

import hashlib
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

SETTLE = 0.25  # seconds of silence that count as a settled screen
LIMIT = 10.0   # the longest any step may take

CTRL_C = b"\x03"


def make_board(maker, directory, lines=None):
    args = [maker, directory] + ([str(lines)] if lines is not None else [])
    subprocess.run(args, check=True)


def set_line(path, number, text):
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")
    lines[number - 1] = text
    with open(path, "wb") as f:
        f.write(b"\r\n".join(lines))


def environment():
    return {
        "PATH": "/usr/bin:/bin",
        "HOME": "/nonexistent",
        "TERM": "xterm-256color",
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "ESCDELAY": "50",
    }


def read_until_quiet(fd, out, quiet=SETTLE, limit=LIMIT):
    """Reads from fd into out until it has been silent for `quiet` seconds
    or has ended; gives True when it ended."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return False
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return True
        if not chunk:
            return True
        out += chunk
    return False


def board_files(directory):
    """Every file of the board with its mode and bytes, in name order."""
    report = []
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        info = os.lstat(path)
        with open(path, "rb") as f:
            data = f.read()
        report.append("%s mode=%o size=%d sha256=%s" % (
            name, info.st_mode & 0o7777, len(data), hashlib.sha256(data).hexdigest()))
    return report


def run_interactive(binary, board, steps, args=(), stdin_bytes=None):
    """Runs binary on a pseudo-terminal; steps are bytes to type, or
    ("signal", number). With stdin_bytes the keys come from a pipe instead."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    stdin = slave
    pipe_w = None
    if stdin_bytes is not None:
        pipe_r, pipe_w = os.pipe()
        stdin = pipe_r
    process = subprocess.Popen([binary, *args], cwd=board, env=environment(), stdin=stdin, stdout=slave,
                               stderr=subprocess.PIPE, start_new_session=True,
                               preexec_fn=lambda: fcntl.ioctl(1, termios.TIOCSCTTY, 0))
    os.close(slave)
    if pipe_w is not None:
        os.close(pipe_r)
        os.write(pipe_w, stdin_bytes)
        os.close(pipe_w)
    terminal = bytearray()
    ended = read_until_quiet(master, terminal)
    for step in steps:
        if ended:
            break
        if isinstance(step, tuple):
            process.send_signal(step[1])
        else:
            os.write(master, step)
        ended = read_until_quiet(master, terminal)
    status = process.wait(timeout=LIMIT)
    read_until_quiet(master, terminal, quiet=0.05)
    os.close(master)
    return bytes(terminal), process.stderr.read(), status


def run_batch(binary, board, args):
    result = subprocess.run([binary, *args], cwd=board, env=environment(), stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=LIMIT)
    return result.stdout, result.stderr, result.returncode


def interactive(steps, args=(), stdin_bytes=None, prepare=None, lines=None):
    return ("interactive", steps, args, stdin_bytes, prepare, lines)


def batch(args, prepare=None, lines=None):
    return ("batch", None, args, None, prepare, lines)


def short_count(board):
    set_line(os.path.join(board, "pcboard.dat"), 108, b"40")


def no_config(board):
    os.remove(os.path.join(board, "pcboard.dat"))


def no_conference_file(board):
    os.remove(os.path.join(board, "cnames"))


RUNS = {
    "swap_5_12_then_99": interactive([b"5\r", b"12\r", b"99\r"]),
    "two_swaps_then_99": interactive([b"5\r", b"12\r", b"12\r", b"20\r", b"99\r"]),
    "swap_then_0": interactive([b"5\r", b"12\r", b"0\r"]),
    "zero_at_once": interactive([b"0\r"]),
    "empty_entry_at_once": interactive([b"\r"]),
    "empty_entry_with_exchange_then_99": interactive([b"5\r", b"12\r", b"\r", b"99\r"]),
    "refused_entries": interactive([b"40\r", b"5.5\r", b"abc\r", b"5\r", b"5\r", b"-3\r", b"1e2\r",
                                    b"7\r", b"99\r", b"3\r", b"4\r", b"0\r"]),
    "break_then_key": interactive([b"1", CTRL_C, b"x"]),
    "break_at_second_entry": interactive([b"5\r", b"1", CTRL_C, b"\r"]),
    "keys_end": interactive([], stdin_bytes=b"5\r12\r"),
    "keys_end_mid_entry": interactive([], stdin_bytes=b"5\r1"),
    "piped_keys_save": interactive([], stdin_bytes=b"5\r12\r99\r"),
    "termination_at_prompt": interactive([b"5\r", ("signal", signal.SIGTERM)]),
    "termination_after_exchange": interactive([b"5\r", b"12\r", ("signal", signal.SIGTERM)]),
    "hangup_at_prompt": interactive([("signal", signal.SIGHUP)]),
    "abort_screen": interactive([], prepare=short_count),
    "no_pcboard_dat": interactive([], prepare=no_config),
    "no_conference_file": interactive([], prepare=no_conference_file),
    "short_file_beyond": interactive([b"30\r", b"25\r", b"3\r", b"5\r", b"99\r"], lines=700),
    "list": batch(["--list"]),
    "dry_run": batch(["--dry-run", "--swap", "5", "12", "--swap", "12", "20"]),
    "swap": batch(["--swap", "5", "12", "--swap", "1", "39"]),
    "swap_same": batch(["--swap", "5", "5"]),
    "swap_beyond": batch(["--swap", "5", "40"]),
    "swap_beyond_file": batch(["--swap", "5", "30"], lines=700),
    "batch_abort": batch(["--list"], prepare=short_count),
    "batch_no_config": batch(["--swap", "1", "2"], prepare=no_config),
    "batch_no_conference_file": batch(["--list"], prepare=no_conference_file),
    "usage_error": batch(["--swap", "5"]),
    "help": batch(["--help"]),
    "version": batch(["--version"]),
}


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    binary, maker, out_dir = (os.path.abspath(a) for a in sys.argv[1:])
    os.makedirs(out_dir, exist_ok=True)
    only = os.environ.get("BYTE_LOG_ONLY")
    for name, (kind, steps, args, stdin_bytes, prepare, lines) in RUNS.items():
        if only and name != only:
            continue
        board = tempfile.mkdtemp(prefix="byte-log-")
        try:
            make_board(maker, board, lines)
            if prepare:
                prepare(board)
            if kind == "interactive":
                shown, errors, status = run_interactive(binary, board, steps, args, stdin_bytes)
            else:
                shown, errors, status = run_batch(binary, board, args)
            files = board_files(board)
            # The scratch board's own path differs from run to run.
            shown = shown.replace(board.encode(), b"<board>")
            errors = errors.replace(board.encode(), b"<board>")
            with open(os.path.join(out_dir, name + ".log"), "wb") as log:
                log.write(b"status %d\n" % status)
                log.write(b"-- files\n" + "\n".join(files).encode() + b"\n")
                log.write(b"-- stderr %d\n" % len(errors) + errors + b"\n")
                log.write(b"-- output %d\n" % len(shown) + shown + b"\n")
        finally:
            shutil.rmtree(board, ignore_errors=True)
        print(name, status)
    return 0


if __name__ == "__main__":
    sys.exit(main())
