#include "host/binary/arm_code_map.h"

#include <capstone/capstone.h>

#include <algorithm>
#include <array>
#include <map>

#include "host/binary/binary_bytes.h"

namespace glimra_host {
namespace {

// What the walk knows of each byte of code.
constexpr std::uint8_t unknown = 0;
constexpr std::uint8_t thumb_start = 1;  // a Thumb instruction starts here
constexpr std::uint8_t arm_start = 2;    // an ARM instruction starts here
constexpr std::uint8_t inside = 3;       // inside an instruction that starts before

// Marks of data: read by a pc-relative load (or a jump table) of the code
// walked in this pass, and of the code walked in the pass before. Walks do
// not enter either.
constexpr std::uint8_t data_now = 1;
constexpr std::uint8_t data_before = 2;
constexpr std::uint8_t data_any = data_now | data_before;

constexpr std::uint32_t elf_rel_arm_relative = 23;
constexpr std::uint64_t dt_init = 12;
constexpr std::uint64_t dt_fini = 13;

// The most entries a jump table is taken to have, and the most passes.
constexpr std::uint64_t max_table_entries = 4096;
constexpr int max_passes = 4;
// How far a guess is decoded before it is taken as code.
constexpr int plausible_instructions = 24;

struct CodeRange {
  std::uint64_t address = 0;
  std::uint64_t size = 0;
  const std::uint8_t* bytes = nullptr;
  bool plt = false;
  std::vector<std::uint8_t> state;
  std::vector<std::uint8_t> data;
};

struct Target {
  std::uint64_t address = 0;
  bool thumb = false;
};

// Why a walk starts where it does.
enum class Seed : std::uint8_t { Named, Pointer, Unreached };

int register_index(int reg) {
  if (reg >= ARM_REG_R0 && reg <= ARM_REG_R12) return reg - ARM_REG_R0;
  return -1;
}

// One Capstone handle with operand details, for one instruction set.
class DetailDecoder {
 public:
  ~DetailDecoder() {
    if (insn_ != nullptr) cs_free(insn_, 1);
    if (open_) cs_close(&handle_);
  }
  bool open(bool thumb) {
    if (cs_open(CS_ARCH_ARM, thumb ? CS_MODE_THUMB : CS_MODE_ARM, &handle_) != CS_ERR_OK) return false;
    open_ = true;
    cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
    insn_ = cs_malloc(handle_);
    return insn_ != nullptr;
  }
  const cs_insn* decode(const std::uint8_t* bytes, std::uint64_t size, std::uint64_t address) {
    const std::uint8_t* code = bytes;
    std::size_t left = static_cast<std::size_t>(std::min<std::uint64_t>(size, 4));
    std::uint64_t at = address;
    return cs_disasm_iter(handle_, &code, &left, &at, insn_) ? insn_ : nullptr;
  }

 private:
  csh handle_ = 0;
  bool open_ = false;
  cs_insn* insn_ = nullptr;
};

bool conditional(const cs_arm& arm) { return arm.cc != ARM_CC_AL && arm.cc != ARM_CC_INVALID; }

bool writes_pc(const cs_arm& arm) {
  for (int i = 0; i < arm.op_count; ++i) {
    const cs_arm_op& op = arm.operands[i];
    if (op.type == ARM_OP_REG && op.reg == ARM_REG_PC && (op.access & CS_AC_WRITE) != 0) return true;
  }
  return false;
}

// Whether control never goes on to the next instruction.
bool ends_flow(const cs_insn& insn) {
  const cs_arm& arm = insn.detail->arm;
  switch (insn.id) {
    case ARM_INS_TBB:
    case ARM_INS_TBH:
    case ARM_INS_UDF: return true;
    case ARM_INS_B:
    case ARM_INS_BX:
    case ARM_INS_BXJ: return !conditional(arm);
    default: return !conditional(arm) && writes_pc(arm);
  }
}

// The bytes a load from a literal pool reads, 0 for other instructions.
std::uint64_t literal_size(const cs_insn& insn) {
  const cs_arm& arm = insn.detail->arm;
  switch (insn.id) {
    case ARM_INS_LDR: return 4;
    case ARM_INS_LDRD: return 8;
    case ARM_INS_LDRH:
    case ARM_INS_LDRSH: return 2;
    case ARM_INS_LDRB:
    case ARM_INS_LDRSB: return 1;
    case ARM_INS_VLDR:
      return arm.op_count > 0 && arm.operands[0].type == ARM_OP_REG && arm.operands[0].reg >= ARM_REG_D0 &&
                     arm.operands[0].reg <= ARM_REG_D31
                 ? 8
                 : 4;
    default: return 0;
  }
}

class ArmFlow {
 public:
  explicit ArmFlow(const BinaryImage& image) : image_(image), default_thumb_(image.mode == CodeMode::Thumb) {
    std::vector<ImageRange> ranges = image.ranges;
    normalise_ranges(ranges);
    for (const ImageRange& r : ranges) {
      if (r.executable && r.file_size > 0) {
        CodeRange code;
        code.address = r.address;
        code.size = r.file_size;
        code.bytes = image.file->data() + r.file_offset;
        code.plt = r.name == ".plt";
        code.state.assign(r.file_size, unknown);
        code.data.assign(r.file_size, 0);
        code_.push_back(std::move(code));
      }
      all_.push_back(r);
    }
  }

  bool open() { return thumb_.open(true) && arm_.open(false); }

  ArmCodeMap run(const std::vector<ModeChange>& known) {
    std::vector<Target> strong;
    for (const ModeChange& k : known) strong.push_back({k.address, k.mode == CodeMode::Thumb});
    dynamic_starts(strong);
    std::vector<std::uint64_t> unwind;
    for (const UnwindFunction& f : image_.unwind_functions) unwind.push_back(f.start & ~std::uint64_t{1});
    std::sort(unwind.begin(), unwind.end());
    unwind.erase(std::unique(unwind.begin(), unwind.end()), unwind.end());
    std::vector<Target> pointers;
    code_pointers(pointers);

    for (int pass = 0; pass < max_passes; ++pass) {
      for (CodeRange& r : code_) std::fill(r.state.begin(), r.state.end(), unknown);
      call_targets_.clear();
      for (auto& starts : starts_) starts.clear();
      reserved_.clear();
      weak_.clear();
      // Places whose instruction set is known are kept for it: a walk in
      // the other set that runs into one stops there.
      for (const Target& t : strong) reserved_.emplace(t.address, t.thumb);
      std::vector<Target> chosen;
      for (std::uint64_t start : unwind) {
        if (reserved_.count(start) != 0) continue;
        Target t;
        if (choose_mode(start, t)) {
          chosen.push_back(t);
          reserved_.emplace(t.address, t.thumb);
        }
      }
      for (const Target& t : strong) walk(t);
      for (const Target& t : chosen) walk(t);
      for (const Target& t : pointers) weak_.push_back(t);
      walk_guesses();
      fill_plt();
      fill_gaps();

      // A pass is final when no code it walked turned out to be data read
      // by code found later (a walk past a call that does not return runs
      // into the literal pool after it); else the next pass keeps out of
      // the data this one found from the start.
      if (!clash_) break;
      clash_ = false;
      for (CodeRange& r : code_)
        for (std::uint8_t& d : r.data) d = (d & data_now) != 0 ? data_before : 0;
    }
    return result();
  }

 private:
  CodeRange* range_of(std::uint64_t address) {
    auto it = std::upper_bound(code_.begin(), code_.end(), address,
                               [](std::uint64_t a, const CodeRange& r) { return a < r.address; });
    if (it == code_.begin()) return nullptr;
    CodeRange& r = *(it - 1);
    return address - r.address < r.size ? &r : nullptr;
  }

  // The 32-bit little-endian word at `address` of any range with bytes.
  bool word_at(std::uint64_t address, std::uint32_t& out) const {
    auto it = std::upper_bound(all_.begin(), all_.end(), address,
                               [](std::uint64_t a, const ImageRange& r) { return a < r.address; });
    if (it == all_.begin()) return false;
    const ImageRange& r = *(it - 1);
    if (address - r.address > r.file_size || r.file_size - (address - r.address) < 4) return false;
    out = static_cast<std::uint32_t>(
        load_uint(image_.file->data() + r.file_offset + (address - r.address), 4, false));
    return true;
  }

  const ImageRange* named(const char* name) const {
    for (const ImageRange& r : all_)
      if (r.name == name && r.file_size > 0) return &r;
    return nullptr;
  }

  // DT_INIT and DT_FINI, which the dynamic linker calls with their low bit
  // telling the instruction set.
  void dynamic_starts(std::vector<Target>& out) const {
    const ImageRange* dynamic = named(".dynamic");
    if (dynamic == nullptr) return;
    for (std::uint64_t at = 0; at + 8 <= dynamic->file_size; at += 8) {
      std::uint32_t tag = 0, value = 0;
      if (!word_at(dynamic->address + at, tag) || !word_at(dynamic->address + at + 4, value)) break;
      if (tag == 0) break;
      if (tag == dt_init || tag == dt_fini) out.push_back({value & ~1u, (value & 1) != 0});
    }
  }

  // Code pointers held in data: the targets of R_ARM_RELATIVE relocations
  // (the addend is the word in place) and the words of the init and fini
  // arrays. Where they point into code, their low bit tells Thumb.
  void code_pointers(std::vector<Target>& out) const {
    auto add = [&](std::uint32_t value) {
      if ((value & 1) == 0 && (value & 3) != 0) return;
      out.push_back({value & ~1u, (value & 1) != 0});
    };
    for (const ImageRange& r : all_) {
      if (r.name != ".rel.dyn" || r.file_size == 0) continue;
      for (std::uint64_t at = 0; at + 8 <= r.file_size; at += 8) {
        std::uint32_t offset = 0, info = 0, value = 0;
        if (!word_at(r.address + at, offset) || !word_at(r.address + at + 4, info)) break;
        if ((info & 0xFF) == elf_rel_arm_relative && word_at(offset, value)) add(value);
      }
    }
    for (const char* name : {".init_array", ".fini_array", ".preinit_array"}) {
      const ImageRange* array = named(name);
      if (array == nullptr) continue;
      for (std::uint64_t at = 0; at + 4 <= array->file_size; at += 4) {
        std::uint32_t value = 0;
        if (word_at(array->address + at, value)) add(value);
      }
    }
  }

  DetailDecoder& decoder(bool thumb) { return thumb ? thumb_ : arm_; }

  // Whether the bytes at `t` decode, in its instruction set, as code that
  // reaches the end of its flow (or a place walked before) without an
  // undecodable word, a clash with walked code or known data. Known data
  // may follow a call, with padding after it: a call that does not return
  // ends many a C++ cleanup stretch, which only the exception tables reach.
  bool plausible(const Target& t) {
    std::uint64_t a = t.address;
    if (t.thumb ? (a & 1) != 0 : (a & 3) != 0) return false;
    bool after_call = false;
    for (int n = 0; n < plausible_instructions; ++n) {
      CodeRange* r = range_of(a);
      if (r == nullptr) return false;
      const std::uint64_t off = a - r->address;
      const std::uint8_t st = r->state[off];
      if (st != unknown) return st == (t.thumb ? thumb_start : arm_start) && n > 0;
      if ((r->data[off] & data_any) != 0) return after_call && n > 1;
      const cs_insn* insn = decoder(t.thumb).decode(r->bytes + off, r->size - off, a);
      if (insn == nullptr) return false;
      if (ends_flow(*insn)) return true;
      if (insn->id != ARM_INS_NOP) after_call = insn->id == ARM_INS_BL || insn->id == ARM_INS_BLX;
      a += insn->size;
    }
    return true;
  }

  // The instruction set of an unwind entry, which gives only its address:
  // the one its bytes decode as; where both do, ARM when most of its first
  // words carry the condition "always" (the top four bits of ARM code's
  // words), which Thumb code seldom shows.
  bool choose_mode(std::uint64_t start, Target& out) {
    const bool thumb = plausible({start, true});
    const bool arm = (start & 3) == 0 && plausible({start, false});
    if (!thumb && !arm) return false;
    out = {start, thumb && (!arm || !mostly_always(start))};
    return true;
  }

  // Whether at least three of the four words at `start` carry ARM's
  // condition "always" in their top four bits, as most ARM instructions do
  // and few pairs of Thumb instructions.
  bool mostly_always(std::uint64_t start) const {
    int always = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint32_t w = 0;
      if (word_at(start + 4 * i, w) && (w >> 28) == 0xE) ++always;
    }
    return always >= 3;
  }

  void walk(const Target& start, Seed seed = Seed::Named) {
    CodeRange* r = range_of(start.address);
    if (r == nullptr) return;
    const std::uint64_t off = start.address - r->address;
    if (r->state[off] == unknown && (r->data[off] & data_any) == 0) {
      stack_.push_back(start);
      while (!stack_.empty()) {
        const Target t = stack_.back();
        stack_.pop_back();
        block(t);
      }
    }
    if (r->state[off] == (start.thumb ? thumb_start : arm_start))
      starts_[static_cast<std::size_t>(seed)].push_back(start.address);
  }

  // Code pointers met on the way, tried once the walks from the sure
  // starts are done, each where its first instructions are plausible code.
  void walk_guesses() {
    while (!weak_.empty()) {
      std::vector<Target> guesses;
      guesses.swap(weak_);
      for (const Target& t : guesses) {
        CodeRange* r = range_of(t.address);
        if (r == nullptr || r->state[t.address - r->address] != unknown) continue;
        if (plausible(t)) walk(t, Seed::Pointer);
      }
    }
  }

  // PLT entries are ARM code reached only through the GOT: each stretch of
  // the PLT no walk reached is walked as ARM code.
  void fill_plt() {
    for (CodeRange& r : code_) {
      if (!r.plt) continue;
      for (std::uint64_t off = 0; off + 4 <= r.size; off += 4) {
        if (r.state[off] == unknown && (r.data[off] & data_any) == 0) walk({r.address + off, false});
      }
    }
  }

  // Code that nothing found reaches (functions no call, pointer or table
  // names, such as library functions a program links in but never calls,
  // and the padding between functions): each stretch that is neither code
  // nor known data is walked from its start where it decodes as plausible
  // code, in the instruction set of the code before it first, else the
  // other; else the search moves on by an instruction unit.
  void fill_gaps() {
    for (std::size_t i = 0; i < code_.size(); ++i) {
      bool thumb = default_thumb_;
      for (std::uint64_t off = 0; off < code_[i].size;) {
        CodeRange& r = code_[i];
        const std::uint8_t st = r.state[off];
        if (st == thumb_start || st == arm_start) {
          thumb = st == thumb_start;
          ++off;
          continue;
        }
        if (st != unknown || (r.data[off] & data_any) != 0 || (off & 1) != 0) {
          ++off;
          continue;
        }
        const std::uint64_t a = r.address + off;
        bool walked = false;
        // ARM code shows itself by its condition fields; else the code
        // before sets the first guess.
        const bool first = (a & 3) == 0 && mostly_always(a) ? false : thumb;
        for (const bool mode : {first, !first}) {
          // Padding is code of its own, not the start of what follows it.
          if (claim_nop({a, mode})) {
            walked = true;
            break;
          }
          if (plausible({a, mode})) {
            walk({a, mode}, Seed::Unreached);
            walk_guesses();
            walked = true;
            break;
          }
        }
        // A walk that claimed nothing here (it met a start kept for the
        // other instruction set) moves the search on too.
        if (!walked || code_[i].state[off] == unknown) off += 2;
      }
    }
  }

  // Takes the instruction at t as code where it is a nop (or mov r0, r0,
  // the ARM padding of older assemblers) on bytes no walk or data claims.
  bool claim_nop(const Target& t) {
    if (!t.thumb && (t.address & 3) != 0) return false;
    CodeRange* r = range_of(t.address);
    if (r == nullptr) return false;
    const std::uint64_t off = t.address - r->address;
    const cs_insn* insn = decoder(t.thumb).decode(r->bytes + off, r->size - off, t.address);
    if (insn == nullptr) return false;
    if (insn->id != ARM_INS_NOP && (t.thumb || load_uint(r->bytes + off, 4, false) != 0xE1A00000u))
      return false;
    for (std::uint64_t k = 0; k < insn->size; ++k)
      if (r->state[off + k] != unknown || (r->data[off + k] & data_any) != 0) return false;
    r->state[off] = t.thumb ? thumb_start : arm_start;
    for (std::uint64_t k = 1; k < insn->size; ++k) r->state[off + k] = inside;
    return true;
  }

  void push(std::uint64_t address, bool thumb) { stack_.push_back({address & ~std::uint64_t{1}, thumb}); }

  void mark_data(std::uint64_t address, std::uint64_t size) {
    for (std::uint64_t i = 0; i < size; ++i) {
      CodeRange* r = range_of(address + i);
      if (r == nullptr) return;
      const std::uint64_t off = address + i - r->address;
      if (r->state[off] != unknown) clash_ = true;
      r->data[off] |= data_now;
    }
  }

  // Walks one stretch of straight-line code from t, queueing the places it
  // branches to.
  void block(const Target& t) {
    std::uint64_t a = t.address;
    const bool thumb = t.thumb;
    int cmp_reg = -1;  // a register compared with a constant, for jump table bounds
    std::uint32_t cmp_imm = 0;
    std::uint32_t literal[13] = {};
    std::uint32_t literal_known = 0;  // a bit per register holding a literal-pool word
    std::uint64_t address_of[13] = {};
    std::uint32_t address_known = 0;  // a bit per register holding an adr's address
    bool after_zero = false;          // the instruction before is all zeros
    for (;;) {
      CodeRange* r = range_of(a);
      if (r == nullptr) return;
      const std::uint64_t off = a - r->address;
      if (r->state[off] != unknown || (r->data[off] & data_any) != 0) return;
      if (auto it = reserved_.find(a); it != reserved_.end() && it->second != thumb) return;
      const cs_insn* insn = decoder(thumb).decode(r->bytes + off, r->size - off, a);
      if (insn == nullptr) return;
      const std::uint64_t size = insn->size;
      // Zeros (movs r0, r0; andeq r0, r0, r0) that follow code are
      // padding, which compilers never emit as code: as binutils lists
      // them, the first unit is an instruction and the rest is not.
      const bool zero =
          std::all_of(r->bytes + off, r->bytes + off + size, [](std::uint8_t b) { return b == 0; });
      if (zero && (after_zero || a == t.address)) return;
      after_zero = zero;
      for (std::uint64_t k = 1; k < size; ++k)
        if (r->state[off + k] != unknown || (r->data[off + k] & data_any) != 0) return;
      r->state[off] = thumb ? thumb_start : arm_start;
      for (std::uint64_t k = 1; k < size; ++k) r->state[off + k] = inside;

      const cs_arm& arm = insn->detail->arm;
      const std::uint64_t pc = thumb ? a + 4 : a + 8;
      const cs_arm_op* ops = arm.operands;
      const bool cond = conditional(arm);
      switch (insn->id) {
        case ARM_INS_B:
          if (arm.op_count > 0 && ops[0].type == ARM_OP_IMM)
            push(static_cast<std::uint32_t>(ops[0].imm), thumb);
          if (!cond) return;
          break;
        case ARM_INS_CBZ:
        case ARM_INS_CBNZ:
          if (arm.op_count > 1 && ops[1].type == ARM_OP_IMM)
            push(static_cast<std::uint32_t>(ops[1].imm), thumb);
          break;
        case ARM_INS_BL:
        case ARM_INS_BLX:
          // blx with an immediate switches instruction set.
          if (arm.op_count > 0 && ops[0].type == ARM_OP_IMM) {
            const bool to_thumb = insn->id == ARM_INS_BL ? thumb : !thumb;
            const std::uint32_t target = static_cast<std::uint32_t>(ops[0].imm);
            call_targets_.push_back(target);
            push(target, to_thumb);
          }
          break;
        case ARM_INS_TBB:
        case ARM_INS_TBH:
          if (arm.op_count > 0 && ops[0].type == ARM_OP_MEM)
            thumb_table(a + 4, insn->id == ARM_INS_TBH ? 2 : 1,
                        cmp_reg >= 0 && ops[0].mem.index == cmp_reg ? std::uint64_t{cmp_imm} + 1 : 0);
          return;
        case ARM_INS_UDF: return;
        default: break;
      }
      if (insn->id == ARM_INS_B || insn->id == ARM_INS_BX || insn->id == ARM_INS_BXJ) {
        if (!cond) return;
        a += size;
        continue;
      }

      // adr rT, table; ldr rN, [rT, rI, lsl #2]; add rT, rN; bx rT: a table
      // of offsets from its own start (gcc's Thumb code without
      // optimisation).
      if (insn->id == ARM_INS_LDR && arm.op_count == 2 && ops[1].type == ARM_OP_MEM && cmp_reg >= 0 &&
          ops[1].mem.index == cmp_reg) {
        const int base = register_index(ops[1].mem.base);
        if (base >= 0 && (address_known & (1u << base)) != 0)
          offset_table(address_of[base], std::uint64_t{cmp_imm} + 1);
      }
      // adr rT, x, also written add(w) rT, pc, #n and sub(w) rT, pc, #n.
      std::int64_t adr_offset = 0;
      bool adr = false;
      if (insn->id == ARM_INS_ADR && arm.op_count == 2 && ops[1].type == ARM_OP_IMM) {
        adr = true;
        adr_offset = ops[1].imm;
      } else if ((insn->id == ARM_INS_ADD || insn->id == ARM_INS_ADDW || insn->id == ARM_INS_SUB ||
                  insn->id == ARM_INS_SUBW) &&
                 arm.op_count == 3 && ops[1].type == ARM_OP_REG && ops[1].reg == ARM_REG_PC &&
                 ops[2].type == ARM_OP_IMM) {
        adr = true;
        adr_offset =
            insn->id == ARM_INS_SUB || insn->id == ARM_INS_SUBW ? -std::int64_t{ops[2].imm} : ops[2].imm;
      }
      if (adr && ops[0].type == ARM_OP_REG) {
        if (const int dest = register_index(ops[0].reg); dest >= 0) {
          address_of[dest] =
              ((pc & ~std::uint64_t{3}) + static_cast<std::uint64_t>(adr_offset)) & 0xFFFFFFFFu;
          address_known |= 1u << dest;
          a += size;
          continue;
        }
      }

      // Loads from a literal pool: the words they read are data.
      if (const std::uint64_t bytes = literal_size(*insn); bytes > 0 && arm.op_count > 1) {
        const cs_arm_op& mem = ops[arm.op_count - 1];
        if (mem.type == ARM_OP_MEM && mem.mem.base == ARM_REG_PC && mem.mem.index == ARM_REG_INVALID) {
          std::int64_t disp = mem.mem.disp;
          if (mem.subtracted && disp > 0) disp = -disp;
          const std::uint64_t at =
              ((pc & ~std::uint64_t{3}) + static_cast<std::uint64_t>(disp)) & 0xFFFFFFFFu;
          mark_data(at, bytes);
          std::uint32_t value = 0;
          const int dest = ops[0].type == ARM_OP_REG ? register_index(ops[0].reg) : -1;
          if (insn->id == ARM_INS_LDR && dest >= 0 && word_at(at, value)) {
            // An absolute code address (position-dependent code), or an
            // offset that a following add of pc turns into one.
            if ((value & 1) != 0) weak_.push_back({value & ~1u, true});
            literal[dest] = value;
            literal_known |= 1u << dest;
            a += size;
            if (cond) literal_known &= ~(1u << dest);
            continue;
          }
        }
      }
      // add rN, pc (Thumb) or add rN, pc, rN (ARM) after a literal load:
      // a position-independent code address.
      if (insn->id == ARM_INS_ADD && arm.op_count >= 2 && ops[0].type == ARM_OP_REG) {
        const int dest = register_index(ops[0].reg);
        int other = -1;
        bool uses_pc = false;
        for (int i = 1; i < arm.op_count; ++i) {
          if (ops[i].type != ARM_OP_REG) other = -2;
          else if (ops[i].reg == ARM_REG_PC) uses_pc = true;
          else if (other == -1) other = register_index(ops[i].reg);
        }
        if (arm.op_count == 2) other = dest;
        if (uses_pc && dest >= 0 && other >= 0 && (literal_known & (1u << other)) != 0) {
          const std::uint32_t value = static_cast<std::uint32_t>(literal[other] + pc);
          if ((value & 1) != 0) weak_.push_back({value & ~1u, true});
          else if ((value & 3) == 0) weak_.push_back({value, false});
        }
      }
      if (insn->id == ARM_INS_CMP && arm.op_count == 2 && ops[0].type == ARM_OP_REG &&
          ops[1].type == ARM_OP_IMM) {
        cmp_reg = ops[0].reg;
        cmp_imm = static_cast<std::uint32_t>(ops[1].imm);
      } else if (arm.op_count > 0 && ops[0].type == ARM_OP_REG && (ops[0].access & CS_AC_WRITE) != 0) {
        if (ops[0].reg == cmp_reg) cmp_reg = -1;
        if (const int dest = register_index(ops[0].reg); dest >= 0) {
          literal_known &= ~(1u << dest);
          address_known &= ~(1u << dest);
        }
      }

      if (writes_pc(arm)) {
        arm_table(*insn, a, cmp_reg >= 0 ? std::uint64_t{cmp_imm} + 1 : 0);
        if (!cond) return;
      }
      a += size;
    }
  }

  // tbb [pc, rN] and tbh [pc, rN, lsl #1]: `count` entries of `entry`
  // bytes follow the instruction, each half the distance from the table's
  // start to a case.
  // Without a bound (count 0) the table is taken to run up to the nearest
  // case it names, which compilers put right after it.
  void thumb_table(std::uint64_t table, unsigned entry, std::uint64_t count) {
    CodeRange* r = range_of(table);
    if (r == nullptr) return;
    const std::uint64_t room = r->size - (table - r->address);
    const std::uint8_t* bytes = r->bytes + (table - r->address);
    if (count == 0) {
      std::uint64_t nearest = UINT64_MAX;
      while (count < max_table_entries && (count + 1) * entry <= room && table + count * entry < nearest) {
        const std::uint64_t step = entry == 1 ? bytes[count] : load_uint(bytes + 2 * count, 2, false);
        nearest = std::min(nearest, table + 2 * step);
        ++count;
      }
    }
    if (count > max_table_entries || count * entry > room) return;
    mark_data(table, (count * entry + 1) & ~std::uint64_t{1});
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t step = entry == 1 ? bytes[i] : load_uint(bytes + 2 * i, 2, false);
      push(table + 2 * step, true);
    }
  }

  void offset_table(std::uint64_t table, std::uint64_t count) {
    if (count > max_table_entries) return;
    mark_data(table, 4 * count);
    for (std::uint64_t i = 0; i < count; ++i) {
      std::uint32_t value = 0;
      if (word_at(table + 4 * i, value)) push(static_cast<std::uint32_t>(table + value), (value & 1) != 0);
    }
  }

  // ARM jump tables: ldr pc, [pc, rN, lsl #2] followed by a table of code
  // addresses, and add pc, pc, rN, lsl #2 followed by a branch per case.
  void arm_table(const cs_insn& insn, std::uint64_t a, std::uint64_t count) {
    const cs_arm& arm = insn.detail->arm;
    const cs_arm_op* ops = arm.operands;
    if (count == 0 || count > max_table_entries) return;
    const std::uint64_t table = a + 8;
    if (insn.id == ARM_INS_LDR && arm.op_count == 2 && ops[1].type == ARM_OP_MEM &&
        ops[1].mem.base == ARM_REG_PC && ops[1].mem.index != ARM_REG_INVALID) {
      mark_data(table, 4 * count);
      for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        if (word_at(table + 4 * i, value)) push(value, (value & 1) != 0);
      }
    } else if (insn.id == ARM_INS_ADD && arm.op_count == 3 && ops[1].type == ARM_OP_REG &&
               ops[1].reg == ARM_REG_PC && ops[2].type == ARM_OP_REG && ops[2].shift.type == ARM_SFT_LSL &&
               ops[2].shift.value == 2) {
      for (std::uint64_t i = 0; i < count; ++i) push(table + 4 * i, false);
    }
  }

  ArmCodeMap result() {
    ArmCodeMap map;
    for (const CodeRange& r : code_) {
      int current = -1;  // 0 data, 1 Thumb, 2 ARM
      for (std::uint64_t off = 0; off < r.size; ++off) {
        const std::uint8_t st = r.state[off];
        if (st == inside) continue;
        const int now = st == thumb_start ? 1 : st == arm_start ? 2 : 0;
        if (now == current) continue;
        current = now;
        ModeChange change;
        change.address = r.address + off;
        change.data = now == 0;
        change.mode = now == 1 ? CodeMode::Thumb : CodeMode::Arm;
        map.changes.push_back(change);
      }
    }
    for (std::uint64_t target : call_targets_) {
      CodeRange* r = range_of(target);
      if (r != nullptr &&
          (r->state[target - r->address] == thumb_start || r->state[target - r->address] == arm_start))
        map.call_targets.push_back(target);
    }
    std::sort(map.call_targets.begin(), map.call_targets.end());
    map.call_targets.erase(std::unique(map.call_targets.begin(), map.call_targets.end()),
                           map.call_targets.end());
    auto sorted = [](std::vector<std::uint64_t> v) {
      std::sort(v.begin(), v.end());
      v.erase(std::unique(v.begin(), v.end()), v.end());
      return v;
    };
    map.code_starts = sorted(starts_[static_cast<std::size_t>(Seed::Named)]);
    map.pointer_targets = sorted(starts_[static_cast<std::size_t>(Seed::Pointer)]);
    map.unreached_starts = sorted(starts_[static_cast<std::size_t>(Seed::Unreached)]);
    return map;
  }

  const BinaryImage& image_;
  bool default_thumb_ = false;   // the instruction set of the entry point
  std::vector<CodeRange> code_;  // executable ranges with bytes, ascending
  std::vector<ImageRange> all_;  // every range, sorted and disjoint
  DetailDecoder thumb_, arm_;
  std::vector<Target> stack_;
  std::vector<Target> weak_;
  std::map<std::uint64_t, bool> reserved_;  // known starts: address, Thumb
  std::vector<std::uint64_t> call_targets_;
  std::array<std::vector<std::uint64_t>, 3> starts_;  // by Seed
  bool clash_ = false;                                // this pass marked walked code as data
};

}  // namespace

ArmCodeMap map_arm_code(const BinaryImage& image, const std::vector<ModeChange>& known) {
  ArmFlow flow(image);
  if (!flow.open()) return {};
  return flow.run(known);
}

}  // namespace glimra_host
