#!/usr/bin/env python3
"""Starts the Linux test servers for test programs that run under Wine.

A Windows program under Wine cannot start a Linux program and read its output, so the tests
of the Windows build ask this host, over HTTP on the loopback address, to do it for them:
start brevin-standin or brevin-preview with the test's arguments, stop them, or run the site
generator. ./dev windows-test starts the host and hands its address to the tests in
BREVIN_TEST_HOST; tests/support/TestHost.h is the client.

Every request is a POST with a JSON body and gets a JSON answer:
  /start   {"program", "args"}             -> {"id", "line"}  (the program's first output line)
  /stop    {"id"}                          -> {"code"}
  /state   {"id"}                          -> {"running"}
  /run     {"program", "args", "timeout"}  -> {"code", "output"}
  /stopall {}                              -> {"stopped"}
A failure answers {"error": text}. Arguments that are Windows paths ("C:\\x", "Z:/y") are
turned into the Linux paths that Wine maps them to (through $WINEPREFIX/dosdevices).

Usage: TestHost.py --bin LINUX_BIN_DIR [--port N]; prints "PORT n" once it listens.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DRIVE_PATH = re.compile(r"^([A-Za-z]):[\\/](.*)$", re.S)


class TestHost:
    def __init__(self, bin_dir):
        self.programs = {
            "brevin-standin": os.path.join(bin_dir, "brevin-standin"),
            "brevin-preview": os.path.join(bin_dir, "brevin-preview"),
            "python3": sys.executable,
        }
        prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        self.dosdevices = os.path.join(prefix, "dosdevices")
        self.lock = threading.Lock()
        self.processes = {}
        self.next_id = 1

    def host_path(self, arg):
        match = DRIVE_PATH.match(arg)
        if not match:
            return arg
        drive = os.path.realpath(os.path.join(self.dosdevices, match.group(1).lower() + ":"))
        return os.path.join(drive, match.group(2).replace("\\", "/"))

    def command(self, request):
        program = self.programs.get(request.get("program"))
        if program is None:
            raise ValueError("unknown program %r" % request.get("program"))
        return [program] + [self.host_path(str(a)) for a in request.get("args", [])]

    def start(self, request):
        process = subprocess.Popen(self.command(request), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=None)
        first = []
        got_line = threading.Event()

        def drain():
            # The first line is the address or port; the rest is read so that no pipe fills.
            for raw in process.stdout:
                if not first:
                    first.append(raw.decode("utf-8", "replace").strip())
                    got_line.set()
            got_line.set()

        threading.Thread(target=drain, daemon=True).start()
        got_line.wait(15)
        with self.lock:
            ident = self.next_id
            self.next_id += 1
            self.processes[ident] = process
        return {"id": ident, "line": first[0] if first else ""}

    def stop_process(self, process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)
        return process.returncode

    def stop(self, request):
        with self.lock:
            process = self.processes.pop(int(request["id"]), None)
        if process is None:
            raise ValueError("no process %r" % request.get("id"))
        return {"code": self.stop_process(process)}

    def state(self, request):
        with self.lock:
            process = self.processes.get(int(request["id"]))
        return {"running": process is not None and process.poll() is None}

    def run(self, request):
        try:
            done = subprocess.run(self.command(request), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=float(request.get("timeout", 300)))
            return {"code": done.returncode, "output": done.stdout.decode("utf-8", "replace")}
        except subprocess.TimeoutExpired:
            return {"code": -1, "output": "timed out"}

    def stop_all(self, _request):
        with self.lock:
            processes = list(self.processes.values())
            self.processes.clear()
        for process in processes:
            self.stop_process(process)
        return {"stopped": len(processes)}


def make_handler(host):
    routes = {"/start": host.start, "/stop": host.stop, "/state": host.state, "/run": host.run,
              "/stopall": host.stop_all}

    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            try:
                length = int(self.headers.get("Content-Length", "0"))
                request = json.loads(self.rfile.read(length) or b"{}")
                route = routes.get(self.path)
                answer = route(request) if route else {"error": "no route " + self.path}
            except Exception as error:  # reported to the test, which fails with it
                answer = {"error": "%s: %s" % (type(error).__name__, error)}
            body = json.dumps(answer).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="folder of the Linux build's programs")
    parser.add_argument("--port", type=int, default=0)
    options = parser.parse_args()
    host = TestHost(os.path.abspath(options.bin))
    server = ThreadingHTTPServer(("127.0.0.1", options.port), make_handler(host))
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        host.stop_all({})


if __name__ == "__main__":
    main()
