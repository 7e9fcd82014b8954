#!/usr/bin/env python3
"""Scores the host's analysis of a stripped program against its unstripped copy.

Ground truth comes from the unstripped copy alone:
  - function starts: ELF FUNC (and IFUNC) symbols in executable sections, `.cold` and
    `.part` pieces included since they are symbols of their own; on PE the COFF symbols
    MinGW leaves in executable sections (function-typed symbols, and the external labels
    of import thunks and assembly routines, but not the constructor lists kept in .text
    nor the linker's auto-import labels);
  - function ends: the ELF symbol size, on PE32+ the .pdata entry of the start, on PE32
    the .eh_frame FDE of the start (as `objdump --dwarf=frames` prints it);
  - instruction starts: `objdump -d` of the unstripped copy, which honours ARM and AArch64
    mapping symbols; lines that are data (`.word`, `.short`, `.byte`, `.inst`) or `(bad)`
    are not instructions.
ELF PLT sections carry no symbols, so functions the host finds in them are neither counted
as found nor as wrong.

  score.py truth UNSTRIPPED OBJDUMP OUT.json   write the ground truth of one program
  score.py score TRUTH.json LISTING            print one program's counts as JSON
  score.py self-check                          check the readers and the counts on
                                               small hand-made inputs
Only the standard library is used.
"""

import bisect
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

# Bump when what counts as ground truth changes: the harness then records it anew.
TRUTH_VERSION = 3

# Sections that hold PLT stubs: no symbol names their entries.
PLT_SECTIONS = {".plt", ".plt.got", ".plt.sec", ".iplt", ".MIPS.stubs"}

EM_ARM = 40
SHF_EXECINSTR = 0x4
STT_FUNC, STT_GNU_IFUNC = 2, 10
SHN_LORESERVE = 0xFF00


class Truth:
    """What the unstripped copy says: function starts with their ends (None when unknown),
    instruction starts, and the address ranges of the PLT sections."""

    def __init__(self, functions, instructions, plt_ranges, names=None):
        self.functions = functions
        self.instructions = instructions
        self.plt_ranges = plt_ranges
        self.names = names or {}  # a symbol's name for each start, to show what differs

    def to_json(self):
        return {
            "version": TRUTH_VERSION,
            "functions": [[s, e] for s, e in sorted(self.functions.items())],
            "instructions": sorted(self.instructions),
            "plt": self.plt_ranges,
            "names": [[s, n] for s, n in sorted(self.names.items())],
        }

    @staticmethod
    def from_json(obj):
        return Truth({s: e for s, e in obj["functions"]}, set(obj["instructions"]),
                     [tuple(r) for r in obj["plt"]], {s: n for s, n in obj["names"]})


# ---- ELF -------------------------------------------------------------------------------


def elf_sections(data):
    """(name, type, flags, addr, offset, size, link, entsize) of every section."""
    cls, enc = data[4], data[5]
    e = "<" if enc == 1 else ">"
    if cls == 2:
        shoff, = struct.unpack_from(e + "Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from(e + "HHH", data, 0x3A)
        fmt = e + "IIQQQQIIQQ"
    else:
        shoff, = struct.unpack_from(e + "I", data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from(e + "HHH", data, 0x2E)
        fmt = e + "IIIIIIIIII"
    raw = [struct.unpack_from(fmt, data, shoff + i * shentsize) for i in range(shnum)]
    strtab = raw[shstrndx]
    names = data[strtab[4]:strtab[4] + strtab[5]]
    out = []
    for name, typ, flags, addr, off, size, link, _info, _align, entsize in raw:
        end = names.index(b"\0", name)
        out.append((names[name:end].decode(), typ, flags, addr, off, size, link, entsize))
    return out


def elf_functions(data, names=None):
    """Function starts of an ELF symbol table, mapped to their ends (None for size 0); the
    first name of each start goes into `names` if given."""
    e = "<" if data[5] == 1 else ">"
    is64 = data[4] == 2
    machine, = struct.unpack_from(e + "H", data, 0x12)
    sections = elf_sections(data)
    tables = [s for s in sections if s[1] == 2] or [s for s in sections if s[1] == 11]
    functions = {}
    for _n, _t, _f, _a, off, size, link, entsize in tables:
        strings = data[sections[link][4]:sections[link][4] + sections[link][5]]
        for pos in range(off + entsize, off + size, entsize):
            if is64:
                name, info, _other, shndx, value, sym_size = struct.unpack_from(
                    e + "IBBHQQ", data, pos)
            else:
                name, value, sym_size, info, _other, shndx = struct.unpack_from(
                    e + "IIIBBH", data, pos)
            if info & 0xF not in (STT_FUNC, STT_GNU_IFUNC):
                continue
            if shndx == 0 or shndx >= SHN_LORESERVE or shndx >= len(sections):
                continue
            if not sections[shndx][2] & SHF_EXECINSTR:
                continue
            if machine == EM_ARM:
                value &= ~1
            end = value + sym_size if sym_size else None
            # Aliases share a start; keep the end that is known and the larger one.
            old = functions.get(value)
            if value not in functions or (end is not None and (old is None or end > old)):
                functions[value] = end
            if names is not None and value not in names:
                names[value] = strings[name:strings.index(b"\0", name)].decode(errors="replace")
    plt = [(a, a + size) for n, _t, _f, a, _o, size, _l, _e in sections if n in PLT_SECTIONS]
    return functions, plt


# ---- PE --------------------------------------------------------------------------------

IMAGE_SCN_CNT_CODE = 0x20
IMAGE_SCN_MEM_EXECUTE = 0x20000000
COFF_EXTERNAL, COFF_STATIC = 2, 3
COFF_DT_FCN = 0x20
# MinGW keeps the constructor and destructor lists in .text: data, not functions. The
# linker's `__fuN_NAME` labels mark the operands that auto-imported data patches, inside
# instructions.
PE_DATA_LABELS = re.compile(r"^(_*(CTOR|DTOR)_LIST__|__fu[0-9]+_.*)$")


def pe_layout(data):
    """(image base, [(name, rva, virtual size, raw offset, raw size, characteristics)],
    symbol table offset, symbol count)."""
    pe, = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    _machine, nsec, _ts, symoff, nsym, optsize, _ch = struct.unpack_from("<HHIIIHH", data,
                                                                         pe + 4)
    opt = pe + 24
    magic, = struct.unpack_from("<H", data, opt)
    if magic == 0x20B:
        base, = struct.unpack_from("<Q", data, opt + 24)
    else:
        base, = struct.unpack_from("<I", data, opt + 28)
    strtab = symoff + 18 * nsym
    sections = []
    for i in range(nsec):
        pos = opt + optsize + 40 * i
        raw_name = data[pos:pos + 8].rstrip(b"\0")
        vsize, rva, rawsize, rawoff = struct.unpack_from("<IIII", data, pos + 8)
        chars, = struct.unpack_from("<I", data, pos + 36)
        name = raw_name.decode(errors="replace")
        if name.startswith("/") and symoff and name[1:].isdigit():
            name = coff_string(data, strtab + int(name[1:]))
        sections.append((name, rva, vsize, rawoff, rawsize, chars))
    return base, sections, symoff, nsym


def coff_string(data, pos):
    end = data.index(b"\0", pos)
    return data[pos:end].decode(errors="replace")


def pe_functions(data, names=None):
    """Function starts of a PE's COFF symbol table, with .pdata ends where there are; the
    first name of each start goes into `names` if given."""
    base, sections, symoff, nsym = pe_layout(data)
    strtab = symoff + 18 * nsym
    functions = {}
    i = 0
    while symoff and i < nsym:
        pos = symoff + 18 * i
        raw = data[pos:pos + 8]
        value, secnum, typ, scl, naux = struct.unpack_from("<IhHBB", data, pos + 8)
        i += 1 + naux
        if secnum <= 0 or secnum > len(sections):
            continue
        sec = sections[secnum - 1]
        if not sec[5] & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE):
            continue
        if raw[:4] == b"\0\0\0\0":
            name = coff_string(data, strtab + struct.unpack_from("<I", raw, 4)[0])
        else:
            name = raw.rstrip(b"\0").decode(errors="replace")
        is_function = scl in (COFF_EXTERNAL, COFF_STATIC) and typ & 0x30 == COFF_DT_FCN
        is_label = (scl == COFF_EXTERNAL and typ == 0 and not name.startswith(".")
                    and not PE_DATA_LABELS.match(name))
        if is_function or is_label:
            functions.setdefault(base + sec[1] + value, None)
            if names is not None:
                names.setdefault(base + sec[1] + value, name)
    for name, rva, vsize, rawoff, rawsize, _ch in sections:
        if name != ".pdata":
            continue
        for pos in range(rawoff, rawoff + min(vsize, rawsize) - 11, 12):
            begin, end, _unwind = struct.unpack_from("<III", data, pos)
            if begin and base + begin in functions:
                functions[base + begin] = base + end
    return functions


FDE_LINE = re.compile(r"\bFDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.([0-9a-f]+)")


def fde_ranges(text):
    """pc ranges of the FDEs in `objdump --dwarf=frames` output."""
    return {int(m.group(1), 16): int(m.group(2), 16) for m in FDE_LINE.finditer(text)}


# ---- objdump and the host's listing ----------------------------------------------------

INSN_LINE = re.compile(r"^\s*([0-9a-f]+):\t(\S+)")


def objdump_instructions(text):
    """Instruction starts in `objdump -d --no-show-raw-insn` output."""
    starts = set()
    for line in text.splitlines():
        m = INSN_LINE.match(line)
        if m and not m.group(2).startswith(".") and m.group(2) != "(bad)":
            starts.add(int(m.group(1), 16))
    return starts


def number(text):
    return int(text, 16) if text[:2] in ("0x", "0X") else int(text, 10)


def read_listing(text):
    """(function start -> end, code item addresses) of a saved listing."""
    functions, code = {}, set()
    for line in text.splitlines():
        words = line.split(None, 3)
        if len(words) >= 3 and words[0] == "func":
            functions[number(words[1])] = number(words[2])
        elif len(words) >= 3 and words[0] == "code":
            code.add(number(words[1]))
    return functions, code


# ---- counting --------------------------------------------------------------------------


def score(truth, host_functions, host_code):
    """Counts of one program; shares are formed from sums over many programs."""

    def in_plt(a):
        return any(lo <= a < hi for lo, hi in truth.plt_ranges)

    true_starts = {s for s in truth.functions if not in_plt(s)}
    host_starts = {s for s in host_functions if not in_plt(s)}
    found = true_starts & host_starts
    known_ends = [s for s in found if truth.functions[s] is not None]
    starts = sorted(truth.functions)

    def in_gap(s):
        """The host's end takes in no more than the padding before the next true start."""
        nxt = starts[bisect.bisect_right(starts, s)] if s < starts[-1] else None
        return truth.functions[s] <= host_functions[s] and (nxt is None or
                                                             host_functions[s] <= nxt)

    return {
        "true_functions": len(true_starts),
        "host_functions": len(host_starts),
        "found_functions": len(found),
        "known_ends": len(known_ends),
        "exact_ends": sum(1 for s in known_ends if host_functions[s] == truth.functions[s]),
        "gap_ends": sum(1 for s in known_ends if in_gap(s)),
        "true_instructions": len(truth.instructions),
        "host_code": len(host_code),
        "agreeing_instructions": len(truth.instructions & host_code),
    }


def differences(truth, host_functions, limit):
    """Up to `limit` lines each of the true starts the host missed, the host's starts that
    are not true ones, and the found functions whose end differs."""

    def in_plt(a):
        return any(lo <= a < hi for lo, hi in truth.plt_ranges)

    def name(a):
        return truth.names.get(a, "")

    true_starts = {s for s in truth.functions if not in_plt(s)}
    host_starts = {s for s in host_functions if not in_plt(s)}
    lines = ["missed %#x %s" % (s, name(s)) for s in sorted(true_starts - host_starts)][:limit]
    lines += ["false %#x (in %s)" % (s, enclosing(truth, s))
              for s in sorted(host_starts - true_starts)][:limit]
    lines += ["end %#x %s: true %#x, host %#x" % (s, name(s), truth.functions[s],
                                                  host_functions[s])
              for s in sorted(true_starts & host_starts)
              if truth.functions[s] is not None and truth.functions[s] != host_functions[s]
              ][:limit]
    return lines


def enclosing(truth, address):
    """The true function that holds address, as NAME+OFFSET, or "no function"."""
    best = None
    for s, e in truth.functions.items():
        if s <= address and (e is None or address < e) and (best is None or s > best):
            best = s
    if best is None:
        return "no function"
    return "%s+%#x" % (truth.names.get(best, hex(best)), address - best)


def shares(c):
    """P, R, F1, exact ends, instructions found, host code items true (None when empty)."""

    def ratio(a, b):
        return a / b if b else None

    found = c["found_functions"]
    return {
        "precision": ratio(found, c["host_functions"]),
        "recall": ratio(found, c["true_functions"]),
        # 2PR / (P + R), written so that it is 0, not undefined, when the host finds none
        "f1": ratio(2 * found, c["host_functions"] + c["true_functions"]),
        "ends": ratio(c["exact_ends"], c["known_ends"]),
        "gap_ends": ratio(c["gap_ends"], c["known_ends"]),
        "insn_found": ratio(c["agreeing_instructions"], c["true_instructions"]),
        "insn_true": ratio(c["agreeing_instructions"], c["host_code"]),
    }


# ---- commands --------------------------------------------------------------------------


def make_truth(unstripped, objdump):
    with open(unstripped, "rb") as f:
        data = f.read()
    disassembled = unstripped
    names = {}
    with tempfile.TemporaryDirectory() as tmp:
        if data[:4] == b"\x7fELF":
            functions, plt = elf_functions(data, names)
        elif data[:2] == b"MZ":
            functions, plt = pe_functions(data, names), []
            if any(e is None for e in functions.values()):
                frames = subprocess.run([objdump, "--dwarf=frames", unstripped], check=True,
                                        capture_output=True, text=True).stdout
                for start, end in fde_ranges(frames).items():
                    if start in functions and functions[start] is None:
                        functions[start] = end
            # objdump starts decoding afresh at every symbol: without the auto-import labels
            # inside instructions it keeps to the true instruction boundaries.
            disassembled = os.path.join(tmp, "copy")
            objcopy = objdump[:-len("objdump")] + "objcopy"
            subprocess.run([objcopy, "--wildcard", "--strip-symbol=__fu[0-9]*_*", unstripped,
                            disassembled], check=True, capture_output=True)
        else:
            raise ValueError(unstripped + ": neither ELF nor PE")
        listing = subprocess.run([objdump, "-d", "-w", "--no-show-raw-insn", disassembled],
                                 check=True, capture_output=True, text=True).stdout
    return Truth(functions, objdump_instructions(listing), plt, names)


def main(argv):
    if len(argv) == 5 and argv[1] == "truth":
        truth = make_truth(argv[2], argv[3])
        with open(argv[4], "w") as f:
            json.dump(truth.to_json(), f)
        return 0
    if len(argv) == 4 and argv[1] == "score":
        with open(argv[2]) as f:
            truth = Truth.from_json(json.load(f))
        with open(argv[3]) as f:
            functions, code = read_listing(f.read())
        print(json.dumps(score(truth, functions, code)))
        return 0
    if len(argv) == 2 and argv[1] == "self-check":
        sys.dont_write_bytecode = True
        import score_check
        return score_check.run()
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
