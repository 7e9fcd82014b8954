#!/usr/bin/env python3
"""How right the host's analysis is on stripped programs compiled from real source.

  python3 bench/accuracy/accuracy.py BUILD_DIR [--jobs N] [--markdown] [--detail]
          [--by-language] [--show N] [--arch A,B] [--opt O0,O2] [--program P,Q]
          [--cache DIR] [--mirror URI]

BUILD_DIR holds the glimra-host to measure (and its plugins/). The first run fetches the
programs' Debian 12 source packages with `apt-get source` through a deb-src list of its own
(in CACHE/apt: the system's apt configuration is never touched), cross-compiles each program
for every architecture at -O0, -O2 and -O3, strips a copy and records the ground truth of the
unstripped copy (see score.py). All of that is kept in CACHE (default
$GLIMRA_ACCURACY_CACHE or ~/.cache/glimra-accuracy), so later runs only run the host on the
stripped copies and count. Runs may share the cache: building takes a lock.
A program that cannot be fetched or built is skipped with a line on standard error. The
exit status is 1 when the host failed on a file or nothing was measured, else 0.
"""

import argparse
import concurrent.futures
import fcntl
import glob
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # others run the harness from this tree: leave it as it is
import score  # noqa: E402
import score_check  # noqa: E402

# Bump when the way the corpus is built changes, so cached programs are rebuilt.
RECIPE = "1"

SUITE = "bookworm"
FALLBACK_MIRROR = "http://deb.debian.org/debian"


class Arch:
    def __init__(self, name, prefix, windows=False, flags=()):
        self.name, self.prefix, self.windows = name, prefix, windows
        self.flags = list(flags)

    def tool(self, name):
        return self.prefix + name


ARCHES = [
    Arch("x86-64", "x86_64-linux-gnu-"),
    Arch("i686", "i686-linux-gnu-"),
    Arch("aarch64", "aarch64-linux-gnu-"),
    # Debian's armhf compiler emits Thumb-2 by default; the -marm build has ARM-mode code.
    Arch("armhf", "arm-linux-gnueabihf-"),
    Arch("armhf-arm", "arm-linux-gnueabihf-", flags=["-marm"]),
    Arch("mips", "mips-linux-gnu-"),
    # On COFF the assembler drops symbols whose names start with "L" as local labels, which
    # would leave static functions such as LZ4_renormDictT without a symbol: -L keeps them.
    Arch("pe32+", "x86_64-w64-mingw32-", windows=True, flags=["-Wa,-L"]),
    Arch("pe32", "i686-w64-mingw32-", windows=True, flags=["-Wa,-L"]),
]
OPTS = ["O0", "O2", "O3"]


class Program:
    def __init__(self, name, package, cxx, sources, exclude=(), includes=(), defines=(),
                 linux_defines=(), windows_defines=(), linux_libs=(), headers=None):
        self.name, self.package, self.cxx = name, package, cxx
        self.sources, self.exclude = list(sources), set(exclude)
        self.includes, self.defines = list(includes), list(defines)
        self.linux_defines, self.windows_defines = list(linux_defines), list(windows_defines)
        self.linux_libs = list(linux_libs)
        # Headers a Debian build generates, written beside the sources' own.
        self.headers = dict(headers or {})

    def recipe(self):
        return json.dumps(self.__dict__, sort_keys=True, default=sorted)


# Each program is built from its own files with the compiler driver alone (no configure),
# largest first so that the long builds start early.
PROGRAMS = [
    Program("zstd", "libzstd", False,
            ["lib/common/*.c", "lib/compress/*.c", "lib/decompress/*.c",
             "lib/dictBuilder/*.c", "programs/*.c"],
            includes=["lib", "lib/common"],
            defines=["ZSTD_DISABLE_ASM", "ZSTD_LEGACY_SUPPORT=0", "BACKTRACE_ENABLE=0"]),
    Program("lua", "lua5.4", False, ["src/*.c"], exclude=["src/luac.c"],
            linux_defines=["LUA_USE_POSIX"], windows_defines=["LUA_USE_WINDOWS"],
            linux_libs=["-lm"],
            headers={"lua5.4-deb-multiarch.h": '#define DEB_HOST_MULTIARCH "corpus"\n'}),
    Program("jsontestrunner", "libjsoncpp", True,
            ["src/lib_json/*.cpp", "src/jsontestrunner/main.cpp"], includes=["include"]),
    Program("lz4", "lz4", False, ["lib/*.c", "programs/*.c"], includes=["lib"]),
    Program("xmltest", "tinyxml2", True, ["tinyxml2.cpp", "xmltest.cpp"]),
]


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---- sources ---------------------------------------------------------------------------


def system_mirror(etc="/etc/apt"):
    """The first mirror the system's apt sources name for Debian 12's main suite, so the
    sources come from where this machine already reaches Debian."""
    entries = []  # (types, uris, suites)
    for path in [etc + "/sources.list"] + sorted(glob.glob(etc + "/sources.list.d/*")):
        try:
            with open(path) as f:
                text = f.read()
        except OSError:
            continue
        if path.endswith(".sources"):
            for stanza in text.split("\n\n"):
                fields = {}
                for line in stanza.splitlines():
                    if ":" in line and not line.startswith(("#", " ")):
                        key, value = line.split(":", 1)
                        fields[key.strip().lower()] = value.split()
                if fields.get("enabled") != ["no"]:
                    entries.append((fields.get("types", []), fields.get("uris", []),
                                    fields.get("suites", [])))
        elif path.endswith(".list"):
            for line in text.splitlines():
                words = line.split("#", 1)[0].split()
                if len(words) > 1 and words[1].startswith("["):  # options in brackets
                    while len(words) > 1 and not words[1].endswith("]"):
                        del words[1]
                    del words[1:2]
                if len(words) >= 3:
                    entries.append(([words[0]], [words[1]], [words[2]]))
    for types, uris, suites in entries:
        if "deb" in types and SUITE in suites and uris:
            return uris[0]
    return FALLBACK_MIRROR


def apt_options(cache):
    apt = os.path.join(cache, "apt")
    return [
        "-o", "Dir::Etc::SourceList=" + os.path.join(apt, "sources.list"),
        "-o", "Dir::Etc::SourceParts=" + os.path.join(apt, "sources.list.d"),
        "-o", "Dir::State::Lists=" + os.path.join(apt, "lists"),
        "-o", "Dir::Cache=" + os.path.join(apt, "cache"),
    ]


def source_tree(cache, package):
    """The unpacked tree of a package fetched in full (the marker is written last)."""
    where = os.path.join(cache, "src", package)
    trees = [d for d in glob.glob(os.path.join(where, package + "-*")) if os.path.isdir(d)]
    if len(trees) != 1 or not os.path.exists(os.path.join(where, "fetched")):
        return None
    return trees[0]


def fetch_sources(cache, programs, mirror):
    """The source tree of each program's package, fetched once; None where that failed."""
    apt = os.path.join(cache, "apt")
    wanted = [p for p in programs if source_tree(cache, p.package) is None]
    if wanted:
        for sub in ("sources.list.d", "lists/partial", "cache/archives/partial"):
            os.makedirs(os.path.join(apt, sub), exist_ok=True)
        with open(os.path.join(apt, "sources.list"), "w") as f:
            f.write("deb-src %s %s main\n" % (mirror, SUITE))
        r = subprocess.run(["apt-get"] + apt_options(cache) + ["update"], capture_output=True,
                           text=True)
        # apt-get update succeeds even when it reaches no mirror: look for the index.
        if r.returncode != 0 or not glob.glob(os.path.join(apt, "lists", "*Sources*")):
            log("skip fetching from %s: apt-get update got no source index: %s" % (
                mirror, last_line(r.stderr)))
            return {p.package: source_tree(cache, p.package) for p in programs}
    trees = {}
    for p in programs:
        if source_tree(cache, p.package) is None:
            where = os.path.join(cache, "src", p.package)
            shutil.rmtree(where, ignore_errors=True)
            os.makedirs(where)
            r = subprocess.run(["apt-get"] + apt_options(cache) + ["source", p.package],
                               cwd=where, capture_output=True, text=True)
            if r.returncode == 0:
                open(os.path.join(where, "fetched"), "w").close()
            if r.returncode != 0 or source_tree(cache, p.package) is None:
                log("skip %s: apt-get source %s failed: %s" % (p.name, p.package,
                                                              last_line(r.stderr)))
        trees[p.package] = source_tree(cache, p.package)
    return trees


def last_line(text):
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else "(no message)"


# ---- building --------------------------------------------------------------------------


class Target:
    def __init__(self, cache, arch, opt, program, tree):
        self.arch, self.opt, self.program, self.tree = arch, opt, program, tree
        self.dir = os.path.join(cache, "corpus", arch.name, opt)
        ext = ".exe" if arch.windows else ""
        self.unstripped = os.path.join(self.dir, program.name + ext)
        self.stripped = os.path.join(self.dir, program.name + ".stripped" + ext)
        self.truth = os.path.join(self.dir, program.name + ".truth.json")
        self.stamp = os.path.join(self.dir, program.name + ".stamp")
        self.log = os.path.join(self.dir, program.name + ".log")
        self.objdir = os.path.join(self.dir, program.name + ".obj")
        self.incdir = os.path.join(self.dir, program.name + ".inc")
        h = hashlib.sha256()
        h.update((RECIPE + program.recipe() + arch.name + arch.prefix + " ".join(arch.flags) +
                  opt + (tree or "")).encode())
        self.key = h.hexdigest()

    def label(self):
        return "%s -%s %s" % (self.arch.name, self.opt, self.program.name)

    def stamp_lines(self):
        try:
            with open(self.stamp) as f:
                return f.read().split()
        except OSError:
            return []

    def ready(self):
        """Built as the recipe says (the ground truth may still be of an older kind)."""
        return self.stamp_lines()[:1] == [self.key]

    def truth_ready(self):
        return self.stamp_lines() == [self.key, str(score.TRUTH_VERSION)]

    def record_truth(self):
        run_logged(self, [sys.executable, os.path.join(HERE, "score.py"), "truth",
                          self.unstripped, self.arch.tool("objdump"), self.truth + ".tmp"])
        os.replace(self.truth + ".tmp", self.truth)
        with open(self.stamp, "w") as f:
            f.write("%s\n%d\n" % (self.key, score.TRUTH_VERSION))

    def sources(self):
        files = []
        for pattern in self.program.sources:
            files += sorted(glob.glob(os.path.join(self.tree, pattern)))
        return [f for f in files if os.path.relpath(f, self.tree) not in self.program.exclude]

    def compiler(self):
        return self.arch.tool("g++" if self.program.cxx else "gcc")

    def compile_command(self, source, obj):
        p, a = self.program, self.arch
        defines = p.defines + (p.windows_defines if a.windows else p.linux_defines)
        return ([self.compiler(), "-c", "-" + self.opt, "-w"] + a.flags +
                ["-I" + os.path.join(self.tree, i) for i in p.includes] + ["-I" + self.incdir] +
                ["-D" + d for d in defines] + [source, "-o", obj])

    def object_of(self, source):
        rel = os.path.relpath(source, self.tree).replace("/", "_")
        return os.path.join(self.objdir, os.path.splitext(rel)[0] + ".o")


def run_logged(target, command):
    with open(target.log, "a") as f:
        f.write("$ " + " ".join(command) + "\n")
        f.flush()
        r = subprocess.run(command, stdout=f, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise RuntimeError("%s failed (log: %s)" % (os.path.basename(command[0]), target.log))


def compile_one(target, source):
    run_logged(target, target.compile_command(source, target.object_of(source)))


def finish(target, objects):
    """Links, strips and writes the ground truth; the stamp goes last."""
    a = target.arch
    libs = [] if a.windows else target.program.linux_libs
    run_logged(target, [target.compiler(), "-" + target.opt] + a.flags + objects +
               ["-o", target.unstripped] + libs)
    run_logged(target, [a.tool("strip"), "--strip-all", "-o", target.stripped,
                        target.unstripped])
    target.record_truth()


def build(targets, jobs):
    """Builds the targets that are not ready, in parallel, in the order given; each is
    linked, stripped and recorded as soon as its last object is compiled, so that an
    interrupted build keeps what it finished. Returns the targets that failed."""
    todo = [t for t in targets if not t.ready()]
    if not todo:
        return set()
    log("building %d programs of the corpus (%d jobs)" % (len(todo), jobs))
    failed = set()
    left = {}
    lock = threading.Lock()

    def fail(t, problem):
        with lock:
            if t not in failed:
                failed.add(t)
                log("skip %s: %s" % (t.label(), problem))

    def compile_and_maybe_finish(t, source, sources):
        if t in failed:
            return
        try:
            compile_one(t, source)
        except Exception as e:  # noqa: BLE001 - a failed build is skipped, not fatal
            fail(t, e)
            return
        with lock:
            left[t] -= 1
            last = left[t] == 0
        if last:
            try:
                finish(t, [t.object_of(s) for s in sources])
                shutil.rmtree(t.objdir, ignore_errors=True)
                shutil.rmtree(t.incdir, ignore_errors=True)
            except Exception as e:  # noqa: BLE001
                fail(t, e)

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for t in todo:
            shutil.rmtree(t.objdir, ignore_errors=True)
            os.makedirs(t.objdir)
            shutil.rmtree(t.incdir, ignore_errors=True)
            os.makedirs(t.incdir)
            for name, text in t.program.headers.items():
                with open(os.path.join(t.incdir, name), "w") as f:
                    f.write(text)
            if os.path.exists(t.log):
                os.remove(t.log)
            sources = t.sources()
            if not sources:
                fail(t, "no source files in " + t.tree)
                continue
            left[t] = len(sources)
            for s in sources:
                pool.submit(compile_and_maybe_finish, t, s, sources)
    return failed


# ---- measuring -------------------------------------------------------------------------


def run_host(host, target, outdir, show):
    out = os.path.join(outdir, "%s-%s-%s.lst" % (target.arch.name, target.opt,
                                                 target.program.name))
    try:
        r = subprocess.run([host, target.stripped, "--save", out], capture_output=True,
                           text=True, timeout=900)
    except subprocess.TimeoutExpired:
        return None, "no answer within 900 s"
    if r.returncode != 0:
        return None, last_line(r.stderr)
    with open(target.truth) as f:
        truth = score.Truth.from_json(json.load(f))
    with open(out) as f:
        functions, code = score.read_listing(f.read())
    os.remove(out)
    counts = score.score(truth, functions, code)
    counts["differences"] = score.differences(truth, functions, show) if show else []
    return counts, None


def fmt(x, digits=3):
    return "-" if x is None else "%.*f" % (digits, x)


def pct(x):
    return "-" if x is None else "%.3f %%" % (100 * x)


COLUMNS = ["arch", "opt", "progs", "true fn", "host fn", "found", "P", "R", "F1",
           "ends exact", "ends in gap", "insn found", "host code true"]


def row(name, opt, n, c):
    s = score.shares(c)
    ends = "%d/%d" % (c["exact_ends"], c["known_ends"])
    return [name, "-" + opt, str(n), str(c["true_functions"]), str(c["host_functions"]),
            str(c["found_functions"]), fmt(s["precision"]), fmt(s["recall"]), fmt(s["f1"]),
            ends + " (" + fmt(s["ends"], 2) + ")", fmt(s["gap_ends"], 2), pct(s["insn_found"]),
            pct(s["insn_true"])]


def print_table(rows, markdown):
    if markdown:
        print("| " + " | ".join(COLUMNS) + " |")
        print("|" + "|".join("---" for _ in COLUMNS) + "|")
        for r in rows:
            print("| " + " | ".join(r) + " |")
        return
    widths = [max(len(x) for x in col) for col in zip(COLUMNS, *rows)]
    for r in [COLUMNS] + rows:
        print("  ".join(x.ljust(w) if i < 2 else x.rjust(w)
                        for i, (x, w) in enumerate(zip(r, widths))).rstrip())


def selected(items, wanted, name):
    if not wanted:
        return items
    names = wanted.split(",")
    unknown = [n for n in names if n not in [name(i) for i in items]]
    if unknown:
        raise SystemExit("accuracy.py: unknown %s (known: %s)" % (
            ", ".join(unknown), ", ".join(name(i) for i in items)))
    return [i for i in items if name(i) in names]


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", help="build directory holding glimra-host")
    ap.add_argument("--jobs", type=int, default=5)
    ap.add_argument("--cache", default=os.environ.get(
        "GLIMRA_ACCURACY_CACHE", os.path.expanduser("~/.cache/glimra-accuracy")))
    ap.add_argument("--arch", help="comma-separated: " + ",".join(a.name for a in ARCHES))
    ap.add_argument("--opt", help="comma-separated: " + ",".join(OPTS))
    ap.add_argument("--program", help="comma-separated: " + ",".join(p.name for p in PROGRAMS))
    ap.add_argument("--mirror", help="the Debian mirror to fetch sources from (default: the "
                    "one the system's apt sources name for %s)" % SUITE)
    ap.add_argument("--markdown", action="store_true", help="print the table in Markdown")
    ap.add_argument("--detail", action="store_true", help="a row for every program too")
    ap.add_argument("--by-language", action="store_true",
                    help="rows for the C and the C++ programs apart")
    ap.add_argument("--show", type=int, default=0, metavar="N",
                    help="after the table, up to N missed starts, false starts and wrong "
                    "ends of each program")
    args = ap.parse_args()

    if score_check.run() != 0:
        raise SystemExit("accuracy.py: the scorer fails its self-check")
    host = os.path.join(os.path.abspath(args.build), "glimra-host")
    if not os.access(host, os.X_OK):
        raise SystemExit("accuracy.py: no glimra-host in " + args.build)
    arches = selected(ARCHES, args.arch, lambda a: a.name)
    opts = selected(OPTS, args.opt, lambda o: o)
    programs = selected(PROGRAMS, args.program, lambda p: p.name)
    cache = os.path.abspath(args.cache)
    os.makedirs(cache, exist_ok=True)

    with open(os.path.join(cache, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        trees = fetch_sources(cache, programs, args.mirror or system_mirror())
        targets = []
        for a in arches:
            if shutil.which(a.tool("gcc")) is None:
                log("skip %s: no %s" % (a.name, a.tool("gcc")))
                continue
            for p in programs:
                if p.cxx and shutil.which(a.tool("g++")) is None:
                    log("skip %s %s: no %s" % (a.name, p.name, a.tool("g++")))
                    continue
                if trees.get(p.package) is None:
                    continue
                for o in opts:
                    t = Target(cache, a, o, p, trees[p.package])
                    os.makedirs(t.dir, exist_ok=True)
                    targets.append(t)
        failed = build(targets, args.jobs)
        stale = [t for t in targets if t.ready() and not t.truth_ready()]
        if stale:
            log("recording the ground truth of %d programs anew" % len(stale))
            with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
                for t, fut in [(t, pool.submit(t.record_truth)) for t in stale]:
                    try:
                        fut.result()
                    except Exception as e:  # noqa: BLE001
                        log("skip %s: %s" % (t.label(), e))
                        failed.add(t)
        fcntl.flock(lock, fcntl.LOCK_UN)
    targets = [t for t in targets if t not in failed and t.truth_ready()]

    results = {}
    host_failures = 0
    with tempfile.TemporaryDirectory(prefix="glimra-accuracy-") as outdir:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [(t, pool.submit(run_host, host, t, outdir, args.show)) for t in targets]
            for t, fut in futures:
                counts, problem = fut.result()
                if problem:
                    host_failures += 1
                    log("host failed on %s (%s): %s" % (t.stripped, t.label(), problem))
                else:
                    results[t] = counts

    rows = []
    groups = [("", lambda p: True)]
    if args.by_language:
        groups = [(" C", lambda p: not p.cxx), (" C++", lambda p: p.cxx)]
    for a, o, (suffix, member) in [(a, o, g) for a in arches for o in opts for g in groups]:
        mine = [t for t in targets
                if t.arch is a and t.opt == o and t in results and member(t.program)]
        if not mine:
            continue
        total = {}
        for t in mine:
            for k, v in results[t].items():
                if k != "differences":
                    total[k] = total.get(k, 0) + v
        rows.append(row(a.name + suffix, o, len(mine), total))
        if args.detail:
            for t in mine:
                rows.append(row("  " + t.program.name, o, 1, results[t]))
    if rows:
        print_table(rows, args.markdown)
    for t in targets:
        if t in results and results[t]["differences"]:
            print("\n%s (%s)" % (t.label(), t.unstripped))
            for line in results[t]["differences"]:
                print("  " + line)
    if not results:
        log("accuracy.py: nothing was measured")
    return 1 if host_failures or not results else 0


if __name__ == "__main__":
    sys.exit(main())
