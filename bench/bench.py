#!/usr/bin/env python3
"""Benchmarks of crawling, fingerprinting, packaging and publishing a preview site.

    bench.py BUILDDIR [--quick] [--sites NAME,...] [--list] [--keep]

For every site, with the site served by brevin-preview and a fresh brevin-standin:

  a  zip -r of the site folder, read from disk
  b  wget -i <every file of the site>: each file fetched once from the preview server
  c  brevin-publish package (fingerprint, then the crawl into the full package)
  d  brevin-publish fingerprint
  e  brevin-publish publish: the first, full upload
  f  brevin-publish publish of the unchanged site (nothing goes up)
  g  brevin-publish publish after 1 % of the pages changed (a patch)
  h  brevin-publish package --dir: the same package from the site folder, served by the
     publisher's own folder server instead of the preview stand-in

Each step runs under /usr/bin/time -v: wall time (measured here), CPU time and the peak
resident memory of the process. The page cache is warmed before the steps, so every step
reads the site from memory. Results: a table on standard output and BUILDDIR/bench/results.json.
"""

import argparse
import datetime
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The real previews beside the project (the tests use the same folder).
FIXTURES = os.environ.get("BREVIN_FIXTURES_DIR", os.path.join(os.path.dirname(ROOT), "shared", "fixtures"))
SITEGEN = os.path.join(ROOT, "tools", "sitegen", "sitegen.py")
DEMO_EMAIL = "demo@example.com"
DEMO_PASSWORD = "demo1234"
PROJECT = "proj-demo"
PROTOTYPE = "proto-demo"

# Generated sites: pages, seed and the image scale that gives about 250 KB of files per page
# (about 50, 250 and 750 MB).
IMAGE_SCALE = 2.2
GENERATED = [("gen-200", 200), ("gen-1000", 1000), ("gen-3000", 3000)]
QUICK = {"gen-200"}
# A generated site with one image that the crawl reaches made LARGE_FILE_MB large (sparse,
# zeros): memory that grows with the largest file instead of staying bounded shows there.
LARGE_FILE_MB = 1024
LARGE = ("gen-200-1g", 200)

STEPS = [
    ("a", "zip -r"),
    ("b", "wget -i"),
    ("c", "package"),
    ("d", "fingerprint"),
    ("e", "publish full"),
    ("f", "publish same"),
    ("g", "publish 1%"),
    ("h", "package --dir"),
]

STEP_TIMEOUT = 3 * 3600


def say(text):
    print("\033[1m[bench]\033[0m " + text, flush=True)


class BenchError(Exception):
    pass


# ---- Sites ---------------------------------------------------------------------------------


class Site:
    def __init__(self, name, kind, path, pages=0, source=None, large_mb=0):
        self.name = name
        self.kind = kind          # "fixture", "generated" or "large-file" (generated, one image enlarged)
        self.path = path
        self.pages = pages        # generated page count (fixtures: read off the fingerprint)
        self.source = source      # fixture folder
        self.large_mb = large_mb  # "large-file": the size of the enlarged image


def site_stamp(pages, large_mb=0):
    with open(SITEGEN, "rb") as f:
        gen = f.read()
    import hashlib
    stamp = "pages=%d seed=1 scale=%s sitegen=%s" % (pages, IMAGE_SCALE, hashlib.md5(gen).hexdigest())
    return stamp + (" large=%dMB" % large_mb if large_mb else "")


def enlarge_image(path, listing, megabytes):
    """Makes the first image that the crawl reaches MEGABYTES large (zeros appended, sparse)."""
    with open(listing, encoding="utf-8") as f:
        reachable = json.load(f)["reachable"]
    images = [rel for rel in reachable if rel.startswith("images/")]
    if not images:
        raise BenchError("the generated site has no image to enlarge")
    os.truncate(os.path.join(path, images[0]), megabytes << 20)
    return images[0]


def prepare_site(site):
    """Makes the site folder: a fresh copy of a fixture, or a generated site (kept between
    runs while the generator and its options stay the same)."""
    if site.kind == "fixture":
        if os.path.isdir(site.path):
            shutil.rmtree(site.path)
        shutil.copytree(site.source, site.path, symlinks=True)
        return
    stamp_file = site.path + ".stamp"
    stamp = site_stamp(site.pages, site.large_mb)
    if os.path.isdir(site.path) and os.path.isfile(stamp_file):
        with open(stamp_file) as f:
            if f.read() == stamp:
                return
    say("generating %s (%d pages)" % (site.name, site.pages))
    if os.path.exists(stamp_file):
        os.remove(stamp_file)
    listing = site.path + ".list.json"
    subprocess.run([sys.executable, SITEGEN, "--out", site.path, "--pages", str(site.pages),
                    "--seed", "1", "--image-scale", str(IMAGE_SCALE), "--list", listing],
                   check=True, stdout=subprocess.DEVNULL)
    if site.large_mb:
        say("%s: %s made %d MB" % (site.name, enlarge_image(site.path, listing, site.large_mb),
                                  site.large_mb))
    os.remove(listing)
    with open(stamp_file, "w") as f:
        f.write(stamp)


def site_files(path):
    """Every regular file of the site, as site-relative paths with "/" separators."""
    files = []
    for folder, dirs, names in os.walk(path):
        dirs.sort()
        for name in sorted(names):
            full = os.path.join(folder, name)
            if os.path.isfile(full) and not os.path.islink(full):
                files.append(os.path.relpath(full, path).replace(os.sep, "/"))
    return files


def warm(path, files):
    """Reads every file once, so that every step finds the site in the page cache."""
    total = 0
    for rel in files:
        with open(os.path.join(path, rel), "rb") as f:
            while True:
                chunk = f.read(1 << 20)
                if not chunk:
                    break
                total += len(chunk)
    return total


# ---- Servers -------------------------------------------------------------------------------


class Server:
    """A background program that prints its address on standard output."""

    def __init__(self, args, log, pattern, what):
        self.what = what
        self.log = open(log, "wb")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.log)
        deadline = time.monotonic() + 30
        self.match = None
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                break
            m = re.search(pattern, line.decode("utf-8", "replace"))
            if m:
                self.match = m
                break
        if not self.match:
            self.stop()
            raise BenchError("%s did not start (see %s)" % (what, log))
        # Keep reading its standard output so that it never blocks on a full pipe.
        import threading
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for _ in self.proc.stdout:
            pass

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


# ---- Measuring -----------------------------------------------------------------------------


def parse_time_v(text):
    out = {}
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
    if m:
        out["maxRssKB"] = int(m.group(1))
    user = re.search(r"User time \(seconds\): ([\d.]+)", text)
    system = re.search(r"System time \(seconds\): ([\d.]+)", text)
    if user and system:
        out["cpuSec"] = round(float(user.group(1)) + float(system.group(1)), 3)
    return out


def measure(args, workdir, name, env=None, cwd=None, stdin=None):
    """Runs args under /usr/bin/time -v; returns (result dict, stdout bytes)."""
    timefile = os.path.join(workdir, name + ".time")
    outfile = os.path.join(workdir, name + ".out")
    errfile = os.path.join(workdir, name + ".err")
    with open(outfile, "wb") as out, open(errfile, "wb") as err:
        start = time.monotonic()
        proc = subprocess.run(["/usr/bin/time", "-v", "-o", timefile] + args, env=env, cwd=cwd,
                              stdout=out, stderr=err, input=stdin, timeout=STEP_TIMEOUT)
        wall = time.monotonic() - start
    with open(timefile, encoding="utf-8", errors="replace") as f:
        result = parse_time_v(f.read())
    result["wallSec"] = round(wall, 3)
    result["exitCode"] = proc.returncode
    with open(outfile, "rb") as f:
        stdout = f.read()
    if proc.returncode != 0:
        with open(errfile, encoding="utf-8", errors="replace") as f:
            tail = f.read()[-2000:]
        raise BenchError("%s failed with exit code %d:\n%s" % (" ".join(args[:3]), proc.returncode, tail))
    return result, stdout


def json_out(stdout, what):
    try:
        return json.loads(stdout.decode("utf-8"))
    except ValueError:
        raise BenchError("%s printed no JSON: %r" % (what, stdout[:500]))


def service_folder(sitework, site_bytes):
    """The stand-in's data folder. It holds the uploads and the published prototype, and
    applying a patch copies the whole published site there first: on a memory file system
    (when it has room) that copying stays out of the measured publishes as far as possible."""
    shm = "/dev/shm"
    try:
        st = os.statvfs(shm)
        if st.f_bavail * st.f_frsize > 4 * site_bytes + (1 << 30):
            folder = os.path.join(shm, "brevin-bench-%d" % os.getpid())
            os.makedirs(folder, exist_ok=True)
            return os.path.join(folder, "service")
    except OSError:
        pass
    return os.path.join(sitework, "service")


def process_cpu(pid):
    """CPU time (user + system) of a running process, in seconds."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


def edit_pages(site_path, pages, backup):
    """Changes 1 % of the pages (at least one, spread over the page list): a line is added to
    the page's HTML and to its data file. The originals are copied to backup first."""
    count = max(1, round(len(pages) / 100))
    chosen = [pages[i * len(pages) // count] for i in range(count)]
    os.makedirs(backup, exist_ok=True)
    saved = []
    for k, name in enumerate(chosen):
        for rel, line in ((name + ".html", "\n<!-- bench: changed -->\n"),
                          ("files/%s/data.js" % name, "\n// bench: changed\n")):
            full = os.path.join(site_path, *rel.split("/"))
            if not os.path.isfile(full):
                continue
            copy = os.path.join(backup, "%d-%s" % (len(saved), os.path.basename(rel)))
            shutil.copy2(full, copy)
            saved.append((full, copy))
            with open(full, "ab") as f:
                f.write(line.encode("utf-8"))
    return chosen, saved


def restore(saved):
    for full, copy in saved:
        shutil.copy2(copy, full)


def run_site(site, build, work):
    bin_dir = os.path.join(build, "bin")
    publish = os.path.join(bin_dir, "brevin-publish")
    sitework = os.path.join(work, "runs", site.name)
    if os.path.isdir(sitework):
        shutil.rmtree(sitework)
    home = os.path.join(sitework, "home")
    for d in ("config", "tmp"):
        os.makedirs(os.path.join(home, d))

    prepare_site(site)
    load = os.getloadavg()[0]
    files = site_files(site.path)
    size = warm(site.path, files)
    say("%s: %d files, %.1f MB" % (site.name, len(files), size / 1e6))

    standin = preview = None
    service_dir = os.path.join(sitework, "service")
    saved = []
    stamp_file = site.path + ".stamp"
    stamp = None
    try:
        service_dir = service_folder(sitework, size)
        standin = Server([os.path.join(bin_dir, "brevin-standin"), "--port", "0", "--quiet",
                          "--polls", "0", "--max-upload", str(16 << 30), "--data", service_dir],
                         os.path.join(sitework, "standin.log"), r"^(http://\S+)", "brevin-standin")
        service = standin.match.group(1)
        preview = Server([os.path.join(bin_dir, "brevin-preview"), "--root", site.path, "--port", "0"],
                         os.path.join(sitework, "preview.log"), r"^PORT (\d+)", "brevin-preview")
        port = int(preview.match.group(1))
        url = "http://127.0.0.1:%d" % port

        env = {k: v for k, v in os.environ.items() if not k.startswith("BREVIN_")}
        env.update({"XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "TMPDIR": os.path.join(home, "tmp"),
                    "BREVIN_API": service,
                    "QT_QPA_PLATFORM": "offscreen"})
        subprocess.run([publish, "login", "--email", DEMO_EMAIL, "--password", DEMO_PASSWORD],
                       env=env, check=True, stdout=subprocess.DEVNULL)

        listfile = os.path.join(sitework, "urls.txt")
        with open(listfile, "w", encoding="utf-8") as f:
            for rel in files:
                f.write("%s/%s\n" % (url, urllib.parse.quote(rel, safe="/")))

        steps = {}
        zipfile = os.path.join(sitework, "zip-r.zip")
        steps["a"], _ = measure(["zip", "-r", "-q", zipfile, "."], sitework, "a-zip", cwd=site.path)
        steps["a"]["outputBytes"] = os.path.getsize(zipfile)
        os.remove(zipfile)
        steps["b"], _ = measure(["wget", "-q", "--no-proxy", "-O", "/dev/null", "-i", listfile],
                                sitework, "b-wget")
        package = os.path.join(sitework, "package.zip")
        steps["c"], out = measure([publish, "--json", "package", "--preview", url, "--out", package],
                                  sitework, "c-package", env=env)
        steps["c"]["outputBytes"] = os.path.getsize(package)
        packaged = json_out(out, "package")
        os.remove(package)
        steps["h"], out = measure([publish, "--json", "package", "--dir", site.path, "--out", package],
                                  sitework, "h-package-dir", env=env)
        steps["h"]["outputBytes"] = os.path.getsize(package)
        json_out(out, "package --dir")
        os.remove(package)
        steps["d"], out = measure([publish, "--json", "fingerprint", "--preview", url],
                                  sitework, "d-fingerprint", env=env)
        pages = [p["name"] for p in json_out(out, "fingerprint")["pages"]]

        publish_args = [publish, "--json", "publish", "--port", str(port), "--project", PROJECT,
                        "--prototype", PROTOTYPE]

        def publish_step(key, expected):
            before = process_cpu(standin.proc.pid)
            result, out = measure(publish_args, sitework, key + "-publish", env=env)
            result["serviceCpuSec"] = round(process_cpu(standin.proc.pid) - before, 3)
            answer = json_out(out, "publish")
            result["mode"] = answer.get("mode")
            result["changedPages"] = len(answer.get("changedPages") or [])
            if answer.get("package"):
                result["outputBytes"] = answer["package"].get("size")
            if result["mode"] != expected:
                raise BenchError("publish %s: mode %s, expected %s" % (key, result["mode"], expected))
            return result

        steps["e"] = publish_step("e", "full")
        steps["f"] = publish_step("f", "none")
        # From here until the originals are back the site differs from its stamp.
        if site.kind != "fixture" and os.path.exists(stamp_file):
            with open(stamp_file) as f:
                stamp = f.read()
            os.remove(stamp_file)
        chosen, saved = edit_pages(site.path, pages, os.path.join(sitework, "originals"))
        steps["g"] = publish_step("g", "patch")
        if steps["g"]["changedPages"] != len(chosen):
            raise BenchError("patch publish: %d changed pages, expected %d"
                             % (steps["g"]["changedPages"], len(chosen)))
    finally:
        restore(saved)
        if stamp is not None:
            with open(stamp_file, "w") as f:
                f.write(stamp)
        for server in (preview, standin):
            if server:
                server.stop()
        shutil.rmtree(service_dir, ignore_errors=True)
        if os.path.dirname(service_dir) != sitework:
            shutil.rmtree(os.path.dirname(service_dir), ignore_errors=True)
    shutil.rmtree(os.path.join(home, "tmp"), ignore_errors=True)
    return {
        "site": site.name,
        "kind": site.kind,
        "pages": len(pages),
        "files": len(files),
        "bytes": size,
        "loadAverage": round(load, 2),
        "missingInPackage": len(packaged.get("missing") or []),
        "editedPages": len(chosen),
        "steps": steps,
    }


# ---- Report --------------------------------------------------------------------------------


def ratio_c(row):
    s = row["steps"]
    base = s["a"]["wallSec"] + s["b"]["wallSec"]
    return s["c"]["wallSec"] / base if base > 0 else None


def checks(row):
    """The targets the numbers are held against."""
    s = row["steps"]
    mb = 1024  # kB per MB
    out = []
    out.append(("c <= a+b", ratio_c(row) is not None and ratio_c(row) <= 1.0))
    out.append(("RSS c < 200 MB", s["c"]["maxRssKB"] < 200 * mb))
    out.append(("RSS e < 200 MB", s["e"]["maxRssKB"] < 200 * mb))
    out.append(("f < 20% e", s["f"]["wallSec"] < 0.2 * s["e"]["wallSec"]))
    out.append(("g < 10% e", s["g"]["wallSec"] < 0.1 * s["e"]["wallSec"]))
    # The folder server streams files: it adds a bounded amount to what the crawl holds.
    out.append(("RSS h < c + 64 MB", s["h"]["maxRssKB"] < s["c"]["maxRssKB"] + 64 * mb))
    return [{"target": t, "met": bool(ok)} for t, ok in out]


def growth(rows):
    """Time and memory per MB of site, relative to the smallest generated site."""
    gen = [r for r in rows if r["kind"] == "generated"]
    if len(gen) < 2:
        return []
    gen.sort(key=lambda r: r["bytes"])
    base = gen[0]
    out = []
    for r in gen[1:]:
        scale = r["bytes"] / base["bytes"]
        item = {"site": r["site"], "sizeFactor": round(scale, 2)}
        for key in ("c", "d", "e", "g"):
            item[key + "TimeFactor"] = round(r["steps"][key]["wallSec"] / base["steps"][key]["wallSec"], 2)
            item[key + "RssFactor"] = round(r["steps"][key]["maxRssKB"] / base["steps"][key]["maxRssKB"], 2)
        out.append(item)
    return out


def table(headers, rows):
    widths = [max(len(str(h)), *(len(str(r[i])) for r in rows)) for i, h in enumerate(headers)]
    lines = ["  ".join(str(h).rjust(w) if i else str(h).ljust(w) for i, (h, w) in enumerate(zip(headers, widths)))]
    lines.append("  ".join("-" * w for w in widths))
    for r in rows:
        lines.append("  ".join(str(c).rjust(w) if i else str(c).ljust(w) for i, (c, w) in enumerate(zip(r, widths))))
    return "\n".join(lines)


def print_report(rows):
    keys = [k for k, _ in STEPS]
    print()
    print("Wall time in seconds (a+b: what any complete crawl must do; c/(a+b): the packaging's ratio to it)")
    head = ["site", "pages", "files", "MB", "load"] + ["%s %s" % (k, t) for k, t in STEPS] + ["a+b", "c/(a+b)"]
    body = []
    for r in rows:
        s = r["steps"]
        body.append([r["site"], r["pages"], r["files"], "%.1f" % (r["bytes"] / 1e6), "%.1f" % r["loadAverage"]]
                    + ["%.2f" % s[k]["wallSec"] for k in keys]
                    + ["%.2f" % (s["a"]["wallSec"] + s["b"]["wallSec"]), "%.2f" % ratio_c(r)])
    print(table(head, body))
    print()
    print("Peak memory (max RSS) in MB")
    head = ["site"] + ["%s %s" % (k, t) for k, t in STEPS]
    body = [[r["site"]] + ["%.1f" % (r["steps"][k]["maxRssKB"] / 1024) for k in keys] for r in rows]
    print(table(head, body))
    print()
    print("CPU time (user + system) in seconds; service: the stand-in's CPU time during e, f and g")
    svc = ["e", "f", "g"]
    body = [[r["site"]] + ["%.2f" % r["steps"][k].get("cpuSec", 0) for k in keys]
            + ["%.2f" % r["steps"][k].get("serviceCpuSec", 0) for k in svc] for r in rows]
    print(table(head + ["service %s" % k for k in svc], body))
    print()
    print("Targets (yes: met)")
    names = [c["target"] for c in rows[0]["checks"]] if rows else []
    body = [[r["site"]] + ["yes" if c["met"] else "NO" for c in r["checks"]] for r in rows]
    print(table(["site"] + names, body))
    g = growth(rows)
    if g:
        print()
        print("Growth against the smallest generated site (factor of size, of time and of peak memory)")
        head = ["site", "size"] + ["%s time" % k for k in "cdeg"] + ["%s RSS" % k for k in "cdeg"]
        body = [[x["site"], x["sizeFactor"]] + [x[k + "TimeFactor"] for k in "cdeg"]
                + [x[k + "RssFactor"] for k in "cdeg"] for x in g]
        print(table(head, body))
    print()


def main(argv):
    ap = argparse.ArgumentParser(prog="bench/run.sh", description="Benchmarks of capture and publishing.")
    ap.add_argument("build", help="the build folder (its bin/ holds the programs)")
    ap.add_argument("--quick", action="store_true", help="the fixtures and the 200-page site only")
    ap.add_argument("--sites", help="comma-separated site names (see --list)")
    ap.add_argument("--list", action="store_true", help="list the site names and stop")
    args = ap.parse_args(argv)

    build = os.path.abspath(args.build)
    work = os.path.join(build, "bench")
    sites = []
    if os.path.isdir(FIXTURES):
        for name in sorted(os.listdir(FIXTURES)):
            if os.path.isdir(os.path.join(FIXTURES, name)):
                sites.append(Site(name, "fixture", os.path.join(work, "sites", name),
                                  source=os.path.join(FIXTURES, name)))
    else:
        say("no fixtures at %s: their rows are skipped" % FIXTURES)
    for name, pages in GENERATED:
        sites.append(Site(name, "generated", os.path.join(work, "sites", name), pages=pages))
    sites.append(Site(LARGE[0], "large-file", os.path.join(work, "sites", LARGE[0]), pages=LARGE[1],
                      large_mb=LARGE_FILE_MB))
    if args.list:
        for s in sites:
            print(s.name)
        return 0
    if args.sites:
        wanted = [x for x in args.sites.split(",") if x]
        unknown = set(wanted) - {s.name for s in sites}
        if unknown:
            ap.error("unknown site(s): %s" % ", ".join(sorted(unknown)))
        sites = [s for s in sites if s.name in wanted]
    elif args.quick:
        sites = [s for s in sites if s.kind == "fixture" or s.name in QUICK]

    for tool in ("brevin-publish", "brevin-standin", "brevin-preview"):
        if not os.access(os.path.join(build, "bin", tool), os.X_OK):
            say("error: %s/bin/%s is missing: build first" % (build, tool))
            return 1
    for tool in ("/usr/bin/time", shutil.which("zip"), shutil.which("wget")):
        if not tool or not os.access(tool, os.X_OK):
            say("error: /usr/bin/time, zip and wget are needed (./dev setup installs them)")
            return 1
    os.makedirs(os.path.join(work, "sites"), exist_ok=True)

    started = datetime.datetime.now().astimezone()
    load = os.getloadavg()
    rows = []
    failed = []
    for site in sites:
        try:
            row = run_site(site, build, work)
        except (BenchError, subprocess.SubprocessError, OSError) as e:
            say("%s failed: %s" % (site.name, e))
            failed.append({"site": site.name, "error": str(e)})
            continue
        row["ratioCtoAB"] = round(ratio_c(row), 3)
        row["checks"] = checks(row)
        rows.append(row)
        say("%s: a %.2fs  b %.2fs  c %.2fs (%.2f x a+b)  e %.2fs  f %.2fs  g %.2fs"
            % (site.name, row["steps"]["a"]["wallSec"], row["steps"]["b"]["wallSec"],
               row["steps"]["c"]["wallSec"], row["ratioCtoAB"], row["steps"]["e"]["wallSec"],
               row["steps"]["f"]["wallSec"], row["steps"]["g"]["wallSec"]))

    result = {
        "started": started.isoformat(timespec="seconds"),
        "build": build,
        "commit": subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                                 capture_output=True, text=True).stdout.strip(),
        "cpus": os.cpu_count(),
        "loadAverageBefore": [round(x, 2) for x in load],
        "imageScale": IMAGE_SCALE,
        "steps": {k: t for k, t in STEPS},
        "sites": rows,
        "growth": growth(rows),
        "failed": failed,
    }
    out = os.path.join(work, "results.json")
    with open(out, "w", encoding="utf-8") as f:
        json.dump(result, f, indent=1)
    shutil.copyfile(out, os.path.join(work, "results-%s.json" % started.strftime("%Y%m%d-%H%M%S")))
    if rows:
        print_report(rows)
    say("results: %s" % out)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
