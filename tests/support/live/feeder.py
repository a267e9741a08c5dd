#!/usr/bin/env python3
"""Feeds a PulseAudio pipe source in real time, one device period at a time.

usage: feeder.py FIFO QUEUE_DIR [RATE]

Between signals the pipe gets silence, so the server never holds back a
partial period. A test queues work by creating files in QUEUE_DIR (written
under another name, then renamed):
  NAME.raw    16-bit little-endian mono values, played next, in name order
  NAME.pause  a decimal number of milliseconds during which nothing is written
  NAME.unplug the device goes: the pipe source is unloaded, and the null sink
              before it, whose monitor the server would move the capture to
  NAME.endserver  the server is ended (VQX_LIVE_SERVER_PID) while it runs
After the last two the pipe has no reader and the feeder ends.
When one is done the feeder renames it to NAME.done. Pacing follows the
monotonic clock, and never catches up: a pipe written faster than real time
loses values silently.
"""
import os
import signal
import subprocess
import sys
import time

PERIOD_S = 0.010


def server_runs(pid):
    """Whether the process runs (a zombie its parent has not reaped does not)."""
    try:
        with open(f'/proc/{pid}/stat') as f:
            return f.read().rsplit(')', 1)[1].split()[0] != 'Z'
    except FileNotFoundError:
        return False


def take_device_away(path):
    """Makes the server's capture device go, as unplug or endserver say."""
    if path.endswith('.unplug'):
        for module in ('module-null-sink', 'module-pipe-source'):
            subprocess.run(['pactl', 'unload-module', module], check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL)
    else:
        pid = int(os.environ['VQX_LIVE_SERVER_PID'])
        os.kill(pid, signal.SIGTERM)
        while server_runs(pid):
            time.sleep(0.01)
    os.rename(path, path + '.done')


def main():
    fifo, queue = sys.argv[1], sys.argv[2]
    rate = int(sys.argv[3]) if len(sys.argv) > 3 else 44100
    frames = int(rate * PERIOD_S)
    silence = bytes(2 * frames)
    try:
        os.nice(-10)  # ahead of the build and the tests beside it, where allowed
    except OSError:
        pass
    out = os.open(fifo, os.O_WRONLY)
    due = time.monotonic()
    current = None  # (path, data, offset)
    pause_until = None
    while True:
        if current is None and pause_until is None:
            names = sorted(n for n in os.listdir(queue) if n.endswith(('.raw', '.pause', '.unplug', '.endserver')))
            if names:
                path = os.path.join(queue, names[0])
                if path.endswith(('.unplug', '.endserver')):
                    take_device_away(path)
                    continue
                with open(path, 'rb') as f:
                    data = f.read()
                if path.endswith('.pause'):
                    pause_until = time.monotonic() + int(data.decode().strip()) / 1000.0
                    pause_path = path
                else:
                    current = (path, data, 0)
        now = time.monotonic()
        if pause_until is not None:
            if now < pause_until:
                time.sleep(min(PERIOD_S, pause_until - now))
                continue
            pause_until = None
            os.rename(pause_path, pause_path + '.done')
            # Real time resumes from here; the pause is not made up.
            due = time.monotonic()
            continue
        if now < due:
            time.sleep(due - now)
        if current is None:
            chunk = silence
        else:
            path, data, offset = current
            chunk = data[offset:offset + 2 * frames]
            chunk += silence[:2 * frames - len(chunk)]
            offset += 2 * frames
            if offset >= len(data):
                os.rename(path, path + '.done')
                current = None
            else:
                current = (path, data, offset)
        try:
            os.write(out, chunk)
        except BrokenPipeError:
            return 0
        # A feeder held up by a busy machine does not catch up in a burst
        # (the server would drop values silently): the feed slips instead.
        due = max(due + PERIOD_S, time.monotonic())


if __name__ == '__main__':
    sys.exit(main())
