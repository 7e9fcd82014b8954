"""Checks score.py on small hand-made inputs: ELF and PE images built here byte by byte,
objdump and listing text, and counts whose right answer is worked out by hand.

Run by `score.py self-check` (and by accuracy.py before it measures); prints what differs
and returns 1, or returns 0 silently."""

import struct

import score

failures = []


def expect(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


# ---- ELF -------------------------------------------------------------------------------


def elf_image(is64, big, machine, sections, symbols):
    """An ELF file with the given (name, type, flags, addr, size) sections and
    (name, value, size, type, section index) symbols; a null section comes first and
    .symtab, .strtab and .shstrtab follow the given ones."""
    e = ">" if big else "<"
    strtab = b"\0"
    syms = []
    symfmt = e + ("IBBHQQ" if is64 else "IIIBBH")
    syms.append(b"\0" * struct.calcsize(symfmt))
    for name, value, size, typ, shndx in symbols:
        off = len(strtab)
        strtab += name.encode() + b"\0"
        info = (1 << 4) | typ  # global binding
        if is64:
            syms.append(struct.pack(symfmt, off, info, 0, shndx, value, size))
        else:
            syms.append(struct.pack(symfmt, off, value, size, info, 0, shndx))
    symdata = b"".join(syms)
    names = [s[0] for s in sections] + [".symtab", ".strtab", ".shstrtab"]
    shstr = b"\0"
    name_off = []
    for n in names:
        name_off.append(len(shstr))
        shstr += n.encode() + b"\0"
    ehsize = 64 if is64 else 52
    body = b""
    placed = []  # (offset, size) of every section's bytes
    for _n, _t, _f, _a, size in sections:
        placed.append((ehsize + len(body), size))
        body += b"\0" * size
    for blob in (symdata, strtab, shstr):
        placed.append((ehsize + len(body), len(blob)))
        body += blob
    shoff = ehsize + len(body)
    shfmt = e + ("IIQQQQIIQQ" if is64 else "IIIIIIIIII")
    nsec = len(sections)
    headers = [b"\0" * struct.calcsize(shfmt)]
    for i, (_n, typ, flags, addr, _size) in enumerate(sections):
        off, size = placed[i]
        headers.append(struct.pack(shfmt, name_off[i], typ, flags, addr, off, size, 0, 0, 4, 0))
    symsize = struct.calcsize(symfmt)
    off, size = placed[nsec]
    headers.append(struct.pack(shfmt, name_off[nsec], 2, 0, 0, off, size, nsec + 2, 1, 4,
                               symsize))
    for k, typ in ((1, 3), (2, 3)):
        off, size = placed[nsec + k]
        headers.append(struct.pack(shfmt, name_off[nsec + k], typ, 0, 0, off, size, 0, 0, 1,
                                   0))
    ident = b"\x7fELF" + bytes([2 if is64 else 1, 2 if big else 1, 1]) + b"\0" * 9
    if is64:
        head = ident + struct.pack(e + "HHIQQQIHHHHHH", 2, machine, 1, 0, 0, shoff, 0, 64, 0,
                                   0, struct.calcsize(shfmt), len(headers), len(headers) - 1)
    else:
        head = ident + struct.pack(e + "HHIIIIIHHHHHH", 2, machine, 1, 0, 0, shoff, 0, 52, 0,
                                   0, struct.calcsize(shfmt), len(headers), len(headers) - 1)
    return head + body + b"".join(headers)


def check_elf():
    sections = [  # index 1, 2, 3
        (".plt", 1, 6, 0x900, 0x20),
        (".text", 1, 6, 0x1000, 0x100),
        (".data", 1, 3, 0x2000, 0x10),
    ]
    symbols = [
        ("f", 0x1001, 0x10, 2, 2),  # a Thumb start on ARM
        ("f_alias", 0x1001, 0, 2, 2),  # same start, no size: the sized one's end stays
        ("f.cold", 0x1041, 8, 2, 2),
        ("table", 0x1020, 4, 1, 2),  # an object in .text
        ("in_data", 0x2000, 4, 2, 3),  # a function symbol outside executable sections
        ("imported", 0, 0, 2, 0),  # undefined
        ("absolute", 0x1080, 4, 2, 0xFFF1),
        ("resolver", 0x1050, 0, 10, 2),  # IFUNC without size
    ]
    thumb = {0x1000: 0x1010, 0x1040: 0x1048, 0x1050: None}
    plain = {0x1001: 0x1011, 0x1041: 0x1049, 0x1050: None}
    cases = [  # (what, 64-bit, big-endian, machine, functions)
        ("ELF32 ARM", False, False, 40, thumb),
        ("ELF32 MIPS big-endian", False, True, 8, plain),
        ("ELF64 x86-64", True, False, 62, plain),
    ]
    for what, is64, big, machine, want in cases:
        names = {}
        image = elf_image(is64, big, machine, sections, symbols)
        functions, plt = score.elf_functions(image, names)
        expect(what + " functions", functions, want)
        expect(what + " names", sorted(names.values()), ["f", "f.cold", "resolver"])
        expect(what + " PLT", plt, [(0x900, 0x920)])


# ---- PE --------------------------------------------------------------------------------


def pe_image(plus):
    """A PE with .text (code), .data, .pdata and a section named through the string table,
    and a COFF symbol table of the kinds MinGW writes."""
    base = 0x140000000 if plus else 0x400000
    strings = [b".eh_frame"]  # the section named "/4"

    def sym(name, value, sec, typ, scl, naux=0):
        if len(name) > 8:  # longer names live in the string table
            raw = struct.pack("<II", 0, 4 + sum(len(x) + 1 for x in strings))
            strings.append(name.encode())
        else:
            raw = name.encode().ljust(8, b"\0")
        return raw + struct.pack("<IhHBB", value, sec, typ, scl, naux)

    # An aux record that would read as a function at .text+0x99 if it were not skipped.
    evil_aux = sym("evil", 0x99, 1, 0x20, 2)
    symbols = [
        sym("crt.c", 0, -2, 0, 103, 1), b"\0" * 18,  # a file symbol and its aux record
        sym("main", 0x10, 1, 0x20, 2),
        sym("a_rather_long_function_name", 0x40, 1, 0x20, 3, 1), evil_aux,
        sym(".text", 0, 1, 0, 3, 1), b"\0" * 18,
        sym("Sleep", 0x80, 1, 0, 2),  # an import thunk: an external label in .text
        sym("__CTOR_LIST__", 0x90, 1, 0, 2),
        sym("___DTOR_LIST__", 0x98, 1, 0, 2),
        sym("__fu3__ZTTSi", 0x9C, 1, 0, 2),  # an auto-import patch inside an instruction
        sym(".l_start", 0xA0, 1, 0, 6),
        sym("in_data", 0, 2, 0x20, 2),
        sym("absolute", 0x1234, -1, 0x20, 2),
    ]
    symdata = b"".join(symbols)
    strtab_entries = b"".join(x + b"\0" for x in strings)
    strtab = struct.pack("<I", 4 + len(strtab_entries)) + strtab_entries
    nsym = len(symbols)
    pdata = struct.pack("<III", 0x1010, 0x1030, 0x4000) + struct.pack("<III", 0x1080, 0x1086,
                                                                      0x4000)
    optsize = 0xF0 if plus else 0xE0
    pe = 0x40
    sect_table = pe + 24 + optsize
    raw_start = sect_table + 4 * 40
    sections = [  # name, rva, raw bytes, characteristics
        (b".text", 0x1000, b"\xc3" * 0x100, 0x60000020),
        (b".data", 0x2000, b"\0" * 0x10, 0xC0000040),
        (b".pdata", 0x3000, pdata, 0x40000040),
        (b"/4", 0x5000, b"\0" * 0x10, 0x40000040),
    ]
    raw = b""
    table = b""
    for name, rva, blob, chars in sections:
        table += name.ljust(8, b"\0") + struct.pack("<IIIIIIHHI", len(blob), rva, len(blob),
                                                     raw_start + len(raw), 0, 0, 0, 0, chars)
        raw += blob
    symoff = raw_start + len(raw)
    opt = bytearray(optsize)
    struct.pack_into("<H", opt, 0, 0x20B if plus else 0x10B)
    if plus:
        struct.pack_into("<Q", opt, 24, base)
    else:
        struct.pack_into("<I", opt, 28, base)
    dos = bytearray(pe)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, pe)
    coff = struct.pack("<HHIIIHH", 0x8664 if plus else 0x14C, len(sections), 0, symoff, nsym,
                       optsize, 0x22)
    image = bytes(dos) + b"PE\0\0" + coff + bytes(opt) + table + raw + symdata + strtab
    return base, image


def check_pe():
    for plus in (True, False):
        what = "PE32+" if plus else "PE32"
        base, image = pe_image(plus)
        want = {base + 0x1010: base + 0x1030, base + 0x1040: None, base + 0x1080: base + 0x1086}
        names = {}
        expect(what + " functions", score.pe_functions(image, names), want)
        expect(what + " names", names, {base + 0x1010: "main",
                                        base + 0x1040: "a_rather_long_function_name",
                                        base + 0x1080: "Sleep"})
        names = [s[0] for s in score.pe_layout(image)[1]]
        expect(what + " section names", names, [".text", ".data", ".pdata", ".eh_frame"])


# ---- text inputs -----------------------------------------------------------------------


def check_texts():
    objdump = "\n".join([
        "Disassembly of section .init:",
        "",
        "0000038c <_init>:",
        " 38c:\tpush\t{r3, lr}",
        " 3a8:\t.word\t0x00001c58",
        " 3ac:\t.short\t0x0000",
        "   140001f99:\trex.W jmp *0x61f8(%rip)        # 140008198 <__imp_Sleep>",
        "  401000:\t(bad)",
        "  10a0:\t.inst\t0x00000000 ; undefined",
        "\t...",
    ])
    expect("objdump instruction starts", score.objdump_instructions(objdump),
           {0x38C, 0x140001F99})
    frames = ("00000018 00000010 0000001c FDE cie=00000000 pc=00401000..00401001\n"
              "00000000 00000014 ffffffff CIE\n"
              "0000002c 00000020 00000030 FDE cie=00000000 pc=00401010..00401114\n")
    expect("FDE ranges", score.fde_ranges(frames), {0x401000: 0x401001, 0x401010: 0x401114})
    listing = "\n".join([
        "bits 32",
        "inf 0x1000 0x2000",
        "entry 0x1000",
        'func 0x1000 0x1010 "a name with blanks"',
        "func 4128 0x1030",
        "code 0x1000 2 push {r3, lr}",
        'code 0X1002 4 "odd mnemonic" x',
        "data 0x1006 2 db",
        "colour 0x1000 0xff",
    ])
    expect("listing", score.read_listing(listing), ({0x1000: 0x1010, 4128: 0x1030},
                                                    {0x1000, 0x1002}))


# ---- counts ----------------------------------------------------------------------------


def check_counts():
    truth = score.Truth({0x1000: 0x1010, 0x1020: 0x1030, 0x1050: None, 0x1060: 0x1070},
                        {0x1000, 0x1002, 0x1004, 0x1006}, [(0x900, 0x920)],
                        {0x1000: "a", 0x1020: "b", 0x1050: "c", 0x1060: "d"})
    host_functions = {
        0x1000: 0x1010,  # found, end exact
        0x1020: 0x1040,  # found, end past the true one
        0x1050: 0x1058,  # found, true end unknown
        0x1100: 0x1110,  # not a true start
        0x900: 0x910,  # a PLT stub: not counted either way
    }
    host_code = {0x1000, 0x1002, 0x1005, 0x1100}
    counts = score.score(truth, host_functions, host_code)
    expect("counts", counts, {
        "true_functions": 4, "host_functions": 4, "found_functions": 3, "known_ends": 2,
        "exact_ends": 1, "gap_ends": 2, "true_instructions": 4, "host_code": 4,
        "agreeing_instructions": 2,
    })
    expect("shares", score.shares(counts), {
        "precision": 0.75, "recall": 0.75, "f1": 0.75, "ends": 0.5, "gap_ends": 1.0,
        "insn_found": 0.5, "insn_true": 0.5,
    })
    # b is [0x1020, 0x1030) and the next true start is c at 0x1050.
    for host_end, exact, in_gap in [(0x1030, 2, 2), (0x1050, 1, 2), (0x1058, 1, 1),
                                    (0x102C, 1, 1)]:
        c = score.score(truth, {**host_functions, 0x1020: host_end}, host_code)
        expect("ends with b ending at %#x" % host_end, (c["exact_ends"], c["gap_ends"]),
               (exact, in_gap))
    # The last true function has no next start to stop at.
    c = score.score(truth, {0x1060: 0x1100}, set())
    expect("the last function's end", (c["exact_ends"], c["gap_ends"]), (0, 1))
    expect("differences", score.differences(truth, host_functions, 10), [
        "missed 0x1060 d",
        "false 0x1100 (in c+0xb0)",  # c's end is unknown: it holds what follows it
        "end 0x1020 b: true 0x1030, host 0x1040",
    ])
    expect("false starts inside a function and before all",
           [score.enclosing(truth, a) for a in (0x1004, 0x1014, 0x800)],
           ["a+0x4", "no function", "no function"])
    expect("truth read back", vars(score.Truth.from_json(truth.to_json())), vars(truth))
    # A host that finds nothing scores F1 0, not an undefined figure that hides the failure.
    none = score.score(truth, {}, set())
    got = score.shares(none)
    expect("nothing found", (got["precision"], got["recall"], got["f1"], got["insn_true"]),
           (None, 0.0, 0.0, None))


def run():
    check_elf()
    check_pe()
    check_texts()
    check_counts()
    for f in failures:
        print("score self-check: " + f)
    return 1 if failures else 0
