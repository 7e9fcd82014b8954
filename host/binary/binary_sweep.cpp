#include "host/binary/binary_sweep.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "host/binary/binary_code_targets.h"
#include "host/binary/binary_huge_pages.h"
#include "host/binary/data_directive.h"
#include "host/binary/decode_memo.h"
#include "host/binary/parallel_runs.h"

namespace glimra_host {
namespace {

constexpr std::uint64_t default_slice_bytes = std::uint64_t{1} << 20;

// How many of the `size` bytes at `at` (which starts with a zero) are
// alignment padding rather than code, as binutils' disassembler tells them:
// a run of eight or more zero bytes (in whole words when code follows it
// before `size`), or a run of one or two zero bytes that ends the stretch.
// 0 when the zeros are to be decoded.
std::uint64_t zero_padding(const std::uint8_t* at, std::uint64_t size) {
  std::uint64_t run = 0;
  while (run < size && at[run] == 0) ++run;
  if (run == size) return run >= 8 || run < 3 ? run : 0;
  return run >= 8 ? run & ~std::uint64_t{3} : 0;
}

// A stretch of code or data decoded without a break: from a range start, a
// function start or a change of instruction set up to the next of them.
struct Stretch {
  std::uint64_t limit = 0;
  bool data = false;
  CodeMode mode = CodeMode::X86_64;
  InstructionDecoder* decoder = nullptr;
};

// One item as the sweep finds it. An instruction's text is read from the
// decoder's answer only where its key does not give it: the hot path of
// the sweep reads the answer's length and key alone.
struct Step {
  std::uint64_t size = 0;
  bool code = false;
  bool delay_after = false;                     // the next instruction is a branch delay slot
  const DecodedInstruction* decoded = nullptr;  // for an instruction
  std::string_view data_text;                   // for data

  std::uint32_t key() const {
    return decoded != nullptr ? decoded->key : InstructionDecoder::no_mnemonic_key;
  }
  std::string_view text() const { return decoded != nullptr ? decoded->mnemonic : data_text; }
};

Step data_step(std::uint64_t size, std::string_view text) { return {size, false, false, nullptr, text}; }

// The item at `pos` (bytes at `at`) inside a stretch; `delay`: a delay slot
// is due here, so even zeros are decoded.
inline Step step(const Stretch& stretch, const std::uint8_t* at, std::uint64_t pos, bool delay) {
  const std::uint64_t left = stretch.limit - pos;
  if (stretch.data) {
    // Literal pools inside code: words where aligned, else bytes.
    const std::uint64_t size = (pos % 4 == 0 && left >= 4) ? 4 : 1;
    return data_step(size, data_directive(size));
  }
  if (*at == 0 && !delay) {
    if (std::uint64_t padding = zero_padding(at, left); padding > 0) {
      return data_step(padding, "align");
    }
  }
  const DecodedInstruction& decoded = stretch.decoder->decode(at, left, pos);
  if (decoded.length == 0) return data_step(decoded.undecoded_size, data_directive(decoded.undecoded_size));
  return {decoded.length, true, decoded.delay_slot_follows, &decoded, {}};
}

// Beside each item of a slice, what a join needs to tell whether decoding
// would go on the same.
constexpr std::uint32_t delay_after_flag = 1;    // a branch delay slot follows the item
constexpr std::uint32_t stretch_start_flag = 2;  // the first item of a stretch

// A slice's items as its decode finds them, in four bytes an item: a slice's
// items follow one another without a gap from its first byte, so an item's
// start is the sum of the sizes before it, and its text is a number in the
// sweep's shared table. The join writes the database's items from them, so
// the decode writes a sixth of the bytes, and the join reads a sixth of
// them from memory that another processor wrote. An item whose size or
// text number does not fit keeps them aside, in order.
class SliceItems {
 public:
  void clear() {
    entries_.clear();
    wide_.clear();
  }
  void reserve(std::size_t items) { entries_.reserve(items); }
  const void* data() const { return entries_.data(); }
  std::size_t capacity() const { return entries_.capacity(); }  // items
  std::size_t capacity_bytes() const { return entries_.capacity() * sizeof(std::uint32_t); }
  std::size_t size() const { return entries_.size(); }

  // Inline in the sweep's loop, which the compiler would otherwise leave
  // calling it.
  [[gnu::always_inline]] void push(std::uint64_t size, std::uint32_t text, bool code, std::uint32_t flags) {
    const std::uint32_t marks = (code ? code_bit : 0) | flags << flags_shift;
    if (size <= max_size && text <= max_text) {
      entries_.push_back(static_cast<std::uint32_t>(size) | marks | text << text_shift);
    } else {
      wide_.push_back(Wide{size, text});
      entries_.push_back(marks);
    }
  }

  std::uint32_t flags(std::size_t i) const { return entries_[i] >> flags_shift & flags_mask; }

  // Reads the items front to back.
  class Reader {
   public:
    Reader() = default;
    Reader(const SliceItems& items, std::uint64_t start) : items_(&items), start_(start) {}
    std::size_t index() const { return index_; }
    bool done() const { return index_ == items_->entries_.size(); }
    std::uint64_t start() const { return start_; }
    // The item at index(): its size and text number; then steps past it.
    std::uint64_t next(std::uint32_t& text, bool& code) {
      const std::uint32_t entry = items_->entries_[index_++];
      code = (entry & code_bit) != 0;
      std::uint64_t size = entry & max_size;
      text = entry >> text_shift;
      if (size == 0) {
        const Wide& wide = items_->wide_[wide_++];
        size = wide.size;
        text = wide.text;
      }
      start_ += size;
      return size;
    }

   private:
    const SliceItems* items_ = nullptr;
    std::size_t index_ = 0;
    std::size_t wide_ = 0;
    std::uint64_t start_ = 0;
  };

 private:
  // An entry: the size (0: kept aside) in bits 0-4, code in bit 5, the
  // flags in bits 6-7, the text number in bits 8-31.
  static constexpr std::uint64_t max_size = 31;
  static constexpr std::uint32_t code_bit = 1u << 5;
  static constexpr unsigned flags_shift = 6;
  static constexpr std::uint32_t flags_mask = 3;
  static constexpr unsigned text_shift = 8;
  static constexpr std::uint32_t max_text = (1u << 24) - 1;
  struct Wide {
    std::uint64_t size;
    std::uint32_t text;
  };
  std::vector<std::uint32_t> entries_;
  std::vector<Wide> wide_;
};

// A text's first item in a slice.
struct FirstText {
  std::size_t index = 0;
  std::uint32_t text = 0;  // the shared text number
};

// What a thread decodes one slice into.
struct SliceBuffer {
  SliceItems items;
  std::uint64_t end = 0;           // where the last item ends
  std::vector<FirstText> firsts;   // each text's first item, in item order
  BranchRecorder::Slice branches;  // where the sweep records branches
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// The texts the sweep's threads meet, numbered in the order any of them met
// them first; a join renumbers them in the database's order. A thread asks
// it only for a text it has not met before.
class SweepTexts {
 public:
  std::uint32_t intern(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = ids_.find(text);
    if (found != ids_.end()) return found->second;
    auto id = static_cast<std::uint32_t>(texts_.size());
    texts_.emplace_back(text);
    ids_.emplace(std::string(text), id);
    return id;
  }
  // Stays valid as texts are added.
  const std::string& text(std::uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_[id];
  }
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_.size();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> ids_;
  std::deque<std::string> texts_;  // whose strings stay in place as it grows
};

// The numbers of the texts one thread has met, so that it locks the shared
// table only for a text new to it.
class LocalTexts {
 public:
  std::uint32_t intern(std::string_view text, SweepTexts& shared) {
    auto found = ids_.find(text);
    if (found != ids_.end()) return found->second;
    const std::uint32_t id = shared.intern(text);
    ids_.emplace(std::string(text), id);
    return id;
  }

 private:
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> ids_;
};

// Bytes [from, to) of one executable range, decoded by one thread.
struct Slice {
  std::size_t range = 0;  // index into the image's ranges
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool first_of_range = false;
  bool last_of_range = false;
};

constexpr std::uint32_t unset = 0xFFFFFFFFu;

// What one thread keeps from slice to slice.
struct Worker {
  DecoderSet decoders;
  LocalTexts texts;
  bool use_memo = true;
  // Of the decoder last asked for (owner): shared text numbers by its
  // mnemonic keys, and its answers by their bytes.
  const InstructionDecoder* owner = nullptr;
  std::vector<std::uint32_t> key_ids;
  DecodeMemo memo;
  // By shared text number (every one this thread has met): the number of
  // the last slice that had an item of it.
  std::vector<std::uint32_t> seen;
  std::uint32_t slices_seen = 0;
  std::string error;

  // Starts a slice's notes of its texts' first items.
  void new_slice() {
    if (++slices_seen == 0) {
      std::fill(seen.begin(), seen.end(), 0);
      slices_seen = 1;
    }
  }
  // A text number the thread meets for the first time gets its place in seen.
  void met(std::uint32_t text) {
    if (text >= seen.size()) seen.resize(std::size_t{text} + 1, 0);
  }
  // Notes the item at `index` as its text's first in the slice if it is.
  // Inline in the sweep's loop, where the text is at hand: a pass over the
  // slice's items after it read them back from memory.
  [[gnu::always_inline]] void note(std::vector<FirstText>& firsts, std::size_t index, std::uint32_t text) {
    std::uint32_t& last = seen[text];
    if (last == slices_seen) return;
    last = slices_seen;
    firsts.push_back(FirstText{index, text});
  }

  // Makes `decoder` the owner of key_ids (`unset` for the keys not met yet)
  // and of the memo; they hold until another decoder is asked for.
  void own(const InstructionDecoder* decoder) {
    if (decoder == owner) return;
    owner = decoder;
    key_ids.assign(InstructionDecoder::mnemonic_key_count, unset);
    memo.clear();
  }
};

// Where the joined items have got to.
struct Cursor {
  std::uint64_t pos = 0;
  bool delay_after = false;  // of the item that ends at pos
};

// What one join hands on to the next.
struct JoinState {
  Cursor cursor;
  std::vector<std::uint32_t> global_ids;  // by shared text number; `unset` until interned
};

// Takes the texts of the items from `from` on that the database has not
// met yet into its table, at their first items in item order, as the
// single sweep numbers them. `ids` (by shared text number) covers every
// text of the slice.
void take_in_texts(const SliceBuffer& buffer, const SliceItems::Reader& from, std::vector<std::uint32_t>& ids,
                   SweepTexts& texts, DatabaseBuilder& builder) {
  for (const FirstText& first : buffer.firsts) {
    if (ids[first.text] != unset) continue;
    if (first.index < from.index()) {
      // The text came first among the items the join decoded again
      // itself; only the items tell where it comes next. None of the
      // slice's texts was taken in before this one, so taking them in
      // from the items gives the same order.
      for (SliceItems::Reader at = from; !at.done();) {
        std::uint32_t text = 0;
        bool code = false;
        at.next(text, code);
        if (ids[text] == unset) ids[text] = builder.intern(texts.text(text));
      }
      return;
    }
    ids[first.text] = builder.intern(texts.text(first.text));
  }
}

// Writes the items from `at` on into `out`, each made in place from its
// fields' values, their texts renumbered by `ids`. An item made aside and
// copied in is read back in wider loads than it was written in, which
// stalls the processor; one made empty and then filled in field by field
// writes its bit-fields twice, the second time after reading them back.
// The loop runs in a function of its own, on a copy of the reader, so that
// its state stays in registers, where the item writes might otherwise
// overwrite it for all the compiler knows.
[[gnu::noinline]] void write_items(SliceItems::Reader at, const std::uint32_t* ids, Item* out) {
  while (!at.done()) {
    const std::uint64_t start = at.start();
    std::uint32_t text = 0;
    bool code = false;
    const std::uint64_t size = at.next(text, code);
    ::new (static_cast<void*>(out++)) Item(start, size, ids[text], code ? ItemKind::Code : ItemKind::Data);
  }
}

// A slice's items that the join has given their room in the table and
// their texts' numbers, to be written there by any thread.
struct ItemWrite {
  std::unique_ptr<SliceBuffer> buffer;
  SliceItems::Reader from;
  Item* out = nullptr;
  const std::uint32_t* ids = nullptr;  // database text ids by shared text number
};

// The item writes that the join hands to the sweep's threads. The joins
// run one at a time, and writing a table of tens of millions of items
// took most of their time: so each join only claims its slice's room, and
// the threads write the slices' items side by side. The tables the writes
// point into (the items and the text ids) move only while none is pending.
// The queue shares the sweep's mutex; buffers written go back to `spare`.
class ItemWrites {
 public:
  ItemWrites(std::mutex& mutex, std::condition_variable& progressed,
             std::vector<std::unique_ptr<SliceBuffer>>& spare, std::size_t most_waiting)
      : mutex_(mutex), progressed_(progressed), spare_(spare), most_waiting_(most_waiting) {}

  // The join's, without the lock: room for `count` more items without the
  // table moving, waiting for the pending writes first where it must move.
  void room_for_items(ItemTable& items, std::size_t count) {
    if (items.capacity() - items.size() >= count) return;
    settle();
    items.reserve(std::max(items.size() + count, items.capacity() * 2));
  }
  // The same for text ids: room for `count` in all.
  void room_for_ids(std::vector<std::uint32_t>& ids, std::size_t count) {
    if (ids.capacity() >= count) return;
    settle();
    ids.reserve(std::max(count, ids.capacity() * 2));
  }
  // The join's, without the lock: queues a write, or does it at once when
  // as many wait as the threads would take.
  void hand_on(ItemWrite write) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (waiting_.size() < most_waiting_) {
      waiting_.push_back(std::move(write));
      progressed_.notify_one();
      return;
    }
    lock.unlock();
    write_items(write.from, write.ids, write.out);
    lock.lock();
    spare_.push_back(std::move(write.buffer));
  }
  // The join's, without the lock: runs the waiting writes and waits for
  // those under way, so that the tables may move.
  void settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (waiting()) run_next(lock);
    progressed_.wait(lock, [&] { return under_way_ == 0; });
  }

  // A thread's, with the lock held.
  bool waiting() const { return !waiting_.empty(); }
  // Runs the next waiting write, letting the lock go meanwhile.
  void run_next(std::unique_lock<std::mutex>& lock) {
    ItemWrite write = std::move(waiting_.front());
    waiting_.pop_front();
    ++under_way_;
    lock.unlock();
    write_items(write.from, write.ids, write.out);
    lock.lock();
    --under_way_;
    spare_.push_back(std::move(write.buffer));
    progressed_.notify_all();
  }

 private:
  std::mutex& mutex_;
  std::condition_variable& progressed_;
  std::vector<std::unique_ptr<SliceBuffer>>& spare_;
  const std::size_t most_waiting_;
  std::deque<ItemWrite> waiting_;
  std::size_t under_way_ = 0;
};

// Appends an item made in place from its fields' values (see write_items).
void append_item(ItemTable& items, std::uint64_t start, std::uint64_t size, std::uint32_t text, bool code) {
  items.emplace_back(start, size, text, code ? ItemKind::Code : ItemKind::Data);
}

class ParallelSweep {
 public:
  ParallelSweep(const BinaryImage& image, const ModeMap& modes, const std::vector<std::uint64_t>& syncs,
                BranchRecorder* branches)
      : image_(image), modes_(modes), syncs_(syncs), branches_(branches) {}

  // The stretch that holds pos, inside range r; false (error set) when its
  // decoder cannot be set up.
  bool stretch_at(const ImageRange& r, std::uint64_t pos, DecoderSet& decoders, Stretch& out,
                  std::string& error) const {
    out.limit = r.address + r.file_size;
    auto sync = std::upper_bound(syncs_.begin(), syncs_.end(), pos);
    if (sync != syncs_.end()) out.limit = std::min(out.limit, *sync);
    auto change = std::upper_bound(modes_.changes.begin(), modes_.changes.end(), pos,
                                   [](std::uint64_t a, const ModeChange& c) { return a < c.address; });
    if (change != modes_.changes.end()) out.limit = std::min(out.limit, change->address);
    const ModeChange state = modes_.at(pos);
    out.data = state.data;
    out.mode = state.mode;
    out.decoder = nullptr;
    if (!state.data) {
      out.decoder = decoders.get(state.mode, error);
      if (out.decoder == nullptr) return false;
    }
    return true;
  }

  // Whether a stretch starts at pos, so that no delay slot carries over.
  bool stretch_starts_at(const ImageRange& r, std::uint64_t pos) const {
    if (pos == r.address || std::binary_search(syncs_.begin(), syncs_.end(), pos)) return true;
    auto change = std::lower_bound(modes_.changes.begin(), modes_.changes.end(), pos,
                                   [](const ModeChange& c, std::uint64_t a) { return c.address < a; });
    return change != modes_.changes.end() && change->address == pos;
  }

  const std::uint8_t* bytes_at(const ImageRange& r, std::uint64_t pos) const {
    return image_.file->data() + r.file_offset + (pos - r.address);
  }

  // Decodes a slice as if the sweep started afresh at its first byte: the
  // items that start in [from, to), the last one possibly reaching past to.
  bool decode_slice(const Slice& slice, Worker& worker, SweepTexts& texts, SliceBuffer& buffer) const {
    const ImageRange& r = image_.ranges[slice.range];
    SliceItems& items = buffer.items;
    items.clear();
    buffer.branches.clear();
    // Room for a slice of the usual size at once (an item every two bytes
    // is more than any instruction set here needs), on huge pages where
    // whole ones fit in it, which spare its first writes their page faults;
    // the buffer then serves slice after slice.
    constexpr std::uint64_t reserved_slice_bytes = std::uint64_t{4} << 20;
    const std::uint64_t bytes = slice.to - slice.from;
    if (bytes <= reserved_slice_bytes && items.capacity() < bytes / 2 + 1) {
      items.reserve(static_cast<std::size_t>(bytes / 2 + 1));
      prefer_huge_pages(items.data(), items.capacity_bytes());
    }
    // From the first stretch that starts inside the slice on, its items are
    // the single sweep's; before it the join may decode items of its own.
    bool sure = stretch_starts_at(r, slice.from);
    // Each text's first item, so that the join takes new texts into the
    // database without reading the items.
    buffer.firsts.clear();
    worker.new_slice();
    std::uint64_t pos = slice.from;
    while (pos < slice.to) {
      Stretch stretch;
      if (!stretch_at(r, pos, worker.decoders, stretch, worker.error)) return false;
      pos = decode_stretch(stretch, bytes_at(r, pos), pos, std::min(stretch.limit, slice.to), worker, texts,
                           items, buffer.firsts, branches_, buffer.branches, sure);
      sure = true;  // a stretch ends at the next one's start
    }
    buffer.end = pos;
    if (branches_ != nullptr) branches_->finish(buffer.branches);
    return true;
  }

  // Decodes the items of a stretch that start in [pos, end), whose bytes
  // start at `at`; returns where the last of them ends. The loop at every
  // item of the sweep, in a function of its own and on copies of what it
  // reads at every item, which then stay in registers across the decoder's
  // call, rather than being read again from their objects, which for all
  // the compiler knows the call may have changed.
  [[gnu::noinline]] static std::uint64_t decode_stretch(const Stretch& stretch_in, const std::uint8_t* at,
                                                        std::uint64_t pos, std::uint64_t end, Worker& worker,
                                                        SweepTexts& texts, SliceItems& items,
                                                        std::vector<FirstText>& firsts,
                                                        BranchRecorder* recorder,
                                                        BranchRecorder::Slice& branches, bool sure) {
    const Stretch stretch = stretch_in;
    if (stretch.decoder != nullptr) worker.own(stretch.decoder);
    std::uint32_t* const key_ids = worker.key_ids.data();
    DecodeMemo* const memo =
        stretch.decoder != nullptr && worker.use_memo && stretch.decoder->answers_from_bytes_alone()
            ? &worker.memo
            : nullptr;
    bool delay = false;
    std::uint32_t first = stretch_start_flag;
    while (pos < end) {
      // An instruction met before, looked up where a whole window lies in
      // the stretch. A zero byte takes the decoder's path, which tells
      // padding from code; and with such decoders delay is always false.
      const bool windowed = memo != nullptr && stretch.limit - pos >= DecodeMemo::window && *at != 0;
      const std::uint64_t word = windowed ? DecodeMemo::word_at(at) : 0;
      if (windowed) {
        if (const DecodeMemo::Answer known = memo->find(word); known.size != 0) {
          worker.note(firsts, items.size(), known.text);
          items.push(known.size, known.text, true, first);
          if (recorder != nullptr) recorder->record(branches, pos, known.size, at, stretch.mode, sure);
          first = 0;
          pos += known.size;
          at += known.size;
          continue;
        }
      }
      const Step s = step(stretch, at, pos, delay);
      // Most instructions find their text by their mnemonic's key, without
      // hashing it.
      const std::uint32_t key = s.key();
      std::uint32_t text = 0;
      if (key == InstructionDecoder::no_mnemonic_key) {
        text = worker.texts.intern(s.text(), texts);
        worker.met(text);
      } else {
        text = key_ids[key];
        if (text == unset) [[unlikely]] {
          text = key_ids[key] = worker.texts.intern(s.text(), texts);
          worker.met(text);
        }
      }
      worker.note(firsts, items.size(), text);
      items.push(s.size, text, s.code, (s.delay_after ? delay_after_flag : 0) | first);
      if (windowed && s.code && s.size <= DecodeMemo::window) {
        memo->put(word, static_cast<std::uint32_t>(s.size), text);
      }
      if (recorder != nullptr && s.code) recorder->record(branches, pos, s.size, at, stretch.mode, sure);
      first = 0;
      pos += s.size;
      at += s.size;
      delay = s.delay_after;
    }
    return pos;
  }

  // Decodes the one item at the cursor, as the single sweep would.
  bool redecode(const ImageRange& r, Cursor& cursor, DecoderSet& decoders, DatabaseBuilder& builder,
                Database& db, ItemWrites& writes, std::string& error) const {
    Stretch stretch;
    if (!stretch_at(r, cursor.pos, decoders, stretch, error)) return false;
    const bool delay = !stretch_starts_at(r, cursor.pos) && cursor.delay_after;
    const std::uint8_t* at = bytes_at(r, cursor.pos);
    const Step s = step(stretch, at, cursor.pos, delay);
    writes.room_for_items(db.items, 1);
    append_item(db.items, cursor.pos, s.size, builder.intern(s.text()), s.code);
    if (branches_ != nullptr && s.code) branches_->keep_item(cursor.pos, s.size, at, stretch.mode);
    cursor.pos += s.size;
    cursor.delay_after = s.delay_after;
    return true;
  }

  // Appends a decoded slice after the items joined so far. Where the slice
  // started inside a stretch its first items may differ from the single
  // sweep's: the cursor decodes on its own until it meets an item of the
  // slice that starts where it stands, in the same delay-slot state, from
  // where both go on alike. The slice's items from there on get their room
  // in the table and their texts' numbers, and `write` says what to write
  // where (its `out` stays null when there is nothing to write).
  bool join(const Slice& slice, SliceBuffer& buffer, SweepTexts& texts, JoinState& state,
            DecoderSet& decoders, DatabaseBuilder& builder, Database& db, ItemWrites& writes,
            ItemWrite& write, std::string& error) const {
    const ImageRange& r = image_.ranges[slice.range];
    const SliceItems& items = buffer.items;
    Cursor& cursor = state.cursor;
    if (slice.first_of_range) cursor = Cursor{slice.from, false};
    SliceItems::Reader reader(items, slice.from);
    std::uint32_t text = 0;
    bool code = false;
    while (!reader.done()) {
      if (reader.start() < cursor.pos) {
        reader.next(text, code);
        continue;
      }
      if (reader.start() == cursor.pos) {
        const std::size_t j = reader.index();
        const bool cursor_delay = !stretch_starts_at(r, cursor.pos) && cursor.delay_after;
        const bool item_delay = (items.flags(j) & stretch_start_flag) == 0 && j > 0 &&
                                (items.flags(j - 1) & delay_after_flag) != 0;
        if (cursor_delay == item_delay) break;
      }
      if (!redecode(r, cursor, decoders, builder, db, writes, error)) return false;
    }
    if (!reader.done()) {
      if (branches_ != nullptr) branches_->keep(buffer.branches, reader.start());
      // Every text of the slice is in the shared table by now; other
      // threads may add more to it meanwhile.
      const std::size_t known_texts = texts.size();
      writes.room_for_ids(state.global_ids, known_texts);
      state.global_ids.resize(known_texts, unset);
      take_in_texts(buffer, reader, state.global_ids, texts, builder);
      const std::size_t count = items.size() - reader.index();
      writes.room_for_items(db.items, count);
      write.from = reader;
      write.out = grow_unwritten(db.items, count);
      write.ids = state.global_ids.data();
      cursor = Cursor{buffer.end, (items.flags(items.size() - 1) & delay_after_flag) != 0};
    }
    if (slice.last_of_range) {
      while (cursor.pos < r.address + r.file_size) {
        if (!redecode(r, cursor, decoders, builder, db, writes, error)) return false;
      }
    }
    return true;
  }

 private:
  const BinaryImage& image_;
  const ModeMap& modes_;
  const std::vector<std::uint64_t>& syncs_;
  BranchRecorder* branches_;
};

}  // namespace

ModeChange ModeMap::at(std::uint64_t address) const {
  auto it = std::upper_bound(changes.begin(), changes.end(), address,
                             [](std::uint64_t a, const ModeChange& c) { return a < c.address; });
  if (it == changes.begin()) return ModeChange{address, fallback, false};
  return *(it - 1);
}

ModeMap make_mode_map(const BinaryImage& image) {
  ModeMap map;
  map.fallback = image.mode;
  map.changes = image.mode_changes;
  std::stable_sort(map.changes.begin(), map.changes.end(),
                   [](const ModeChange& a, const ModeChange& b) { return a.address < b.address; });
  // At one address the last change read wins.
  std::vector<ModeChange> unique;
  for (const ModeChange& c : map.changes) {
    if (!unique.empty() && unique.back().address == c.address) unique.back() = c;
    else unique.push_back(c);
  }
  map.changes = std::move(unique);
  return map;
}

InstructionDecoder* DecoderSet::get(CodeMode mode, std::string& error) {
  auto& slot = decoders_[static_cast<std::size_t>(mode)];
  if (!slot) slot = make_decoder(mode, error);
  return slot.get();
}

bool sweep_ranges(const BinaryImage& image, const ModeMap& modes, const std::vector<std::uint64_t>& syncs,
                  const SweepSettings& settings, const std::function<void(const ImageRange&)>& other_range,
                  DatabaseBuilder& builder, Database& db, LoadProgress& progress, std::string& error,
                  BranchRecorder* branches) {
  std::uint64_t slice_bytes = settings.slice_bytes > 0 ? settings.slice_bytes : default_slice_bytes;
  unsigned threads = settings.threads > 0 ? settings.threads : std::thread::hardware_concurrency();
  // Capstone's Thumb decoder keeps the conditions of an IT block between
  // calls, so what a Thumb instruction decodes to depends on everything the
  // decoder saw before it: such code is swept by one thread in one piece.
  const auto thumb = [](const ModeChange& c) { return !c.data && c.mode == CodeMode::Thumb; };
  if (modes.fallback == CodeMode::Thumb || std::any_of(modes.changes.begin(), modes.changes.end(), thumb)) {
    slice_bytes = UINT64_MAX;
    threads = 1;
  }
  // Slices of slice_bytes, smaller towards the end of the code: there each
  // takes a share of what is left (down to a sixteenth of slice_bytes), so
  // that the threads run out of slices at about the same time and few items
  // are left to join after the last decode.
  std::uint64_t left = 0;
  for (const ImageRange& r : image.ranges) {
    if (r.executable) left += r.file_size;
  }
  const std::uint64_t smallest = std::max<std::uint64_t>(slice_bytes / 16, 1);
  std::vector<Slice> slices;
  for (std::size_t i = 0; i < image.ranges.size(); ++i) {
    const ImageRange& r = image.ranges[i];
    if (!r.executable || r.file_size == 0) continue;
    const std::uint64_t end = r.address + r.file_size;
    for (std::uint64_t from = r.address; from < end;) {
      const std::uint64_t bytes =
          threads > 1 ? std::clamp(left / (std::uint64_t{2} * threads), smallest, slice_bytes) : slice_bytes;
      const std::uint64_t to = end - from > bytes ? from + bytes : end;
      slices.push_back(Slice{i, from, to, from == r.address, to == end});
      left -= to - from;
      from = to;
    }
  }
  threads =
      static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(slices.size(), 1)));

  const ParallelSweep sweep(image, modes, syncs, branches);

  // The ranges in order: the executable ones by their slices, the others
  // through other_range once the sweep has reached them.
  std::size_t next_range = 0;
  auto pass_ranges_before = [&](std::size_t index) {
    for (; next_range < index; ++next_range) {
      if (!image.ranges[next_range].executable) other_range(image.ranges[next_range]);
    }
  };

  // Each thread takes the next slice and decodes it into a buffer of its
  // own. The joins run one at a time in address order: a thread that has
  // decoded the next slice to be joined joins it, and after it every slice
  // decoded meanwhile that follows, while the others go on decoding. A
  // decoded slice thus waits for the slices before it without keeping its
  // thread from the next.
  struct Decoded {
    bool ready = false;  // the slice is decoded, or failed to be
    std::unique_ptr<SliceBuffer> items;
    bool ok = false;
    std::exception_ptr thrown;
    std::string error;
  };
  SweepTexts texts;
  JoinState state;
  std::uint64_t done = 0;
  std::size_t next_slice = 0;  // the next slice a thread takes
  std::mutex mutex;
  std::condition_variable progressed;  // a join is done, or the sweep stops
  std::vector<Decoded> decoded(slices.size());
  std::vector<std::unique_ptr<SliceBuffer>> spare;  // buffers whose slices are joined and written
  std::size_t joined = 0;                           // slices joined so far
  bool joining = false;                             // a thread is joining slices
  bool stop = false;                                // a slice failed: the others end
  std::string failure;
  std::exception_ptr exception;
  // Slices decoded ahead of the joins wait in buffers of their own; a slice
  // is decoded only while few enough before it wait, so that they take a
  // bounded room even where one thread falls far behind the others.
  const std::size_t ahead = std::size_t{2} * threads;
  // Every buffer is in a thread's hands, holds a slice that waits to be
  // joined or written, or is spare, so returning one never allocates.
  spare.reserve(ahead + std::size_t{2} * threads);
  ItemWrites writes(mutex, progressed, spare, threads);

  // The joins write the item table into fresh memory, whose first touch is
  // slow on some machines, and they run one at a time. So a thread that
  // takes a slice while earlier ones are still to be joined first has the
  // kernel fault in the part of the table that the slices up to its own
  // will fill, as far as it was not claimed before: by their item counts
  // where they are decoded, else by the items a byte of code has given so
  // far. The joins before it then write into memory at hand. All under the
  // mutex: the counts, the table as the last join left it, and how far the
  // table was claimed.
  constexpr std::size_t unknown = SIZE_MAX;
  std::vector<std::size_t> slice_items(slices.size(), unknown);
  std::uint64_t decoded_items = 0;
  std::uint64_t decoded_bytes = 0;
  struct Table {
    const Item* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };
  Table table{db.items.data(), db.items.size(), db.items.capacity()};
  std::size_t claimed = 0;  // items of the table
  // Claims the room that slices [joined, k] will take beyond what was
  // claimed before; false when there is none.
  auto claim_room = [&](std::size_t k, const Item*& at, std::size_t& count) {
    const double per_byte =
        decoded_bytes > 0 ? static_cast<double>(decoded_items) / static_cast<double>(decoded_bytes) : 0.25;
    std::size_t end = table.size;
    for (std::size_t i = joined; i <= k; ++i) {
      end += slice_items[i] != unknown
                 ? slice_items[i]
                 : static_cast<std::size_t>(per_byte * static_cast<double>(slices[i].to - slices[i].from));
    }
    end = std::min(end, table.capacity);
    const std::size_t begin = std::max(claimed, table.size);
    if (end <= begin) return false;
    claimed = end;
    at = table.data + begin;
    count = end - begin;
    return true;
  };

  // Joins the slices in order as far as they are decoded. Called with the
  // lock held, while no other thread joins; lets the lock go during each
  // join, so that the database, the builder and the join state are the
  // joining thread's alone.
  auto join_decoded = [&](std::unique_lock<std::mutex>& lock, DecoderSet& decoders) {
    joining = true;
    while (!stop && joined < slices.size() && decoded[joined].ready) {
      const std::size_t k = joined;
      Decoded slice_done = std::move(decoded[k]);
      lock.unlock();
      const Slice& slice = slices[k];
      bool ok = slice_done.ok;
      std::exception_ptr thrown = slice_done.thrown;
      std::string error = std::move(slice_done.error);
      ItemWrite write;
      if (!thrown && ok) {
        try {
          // Other ranges add their items as they go.
          if (next_range < slice.range) writes.settle();
          pass_ranges_before(slice.range);
          next_range = slice.range + 1;
          ok =
              sweep.join(slice, *slice_done.items, texts, state, decoders, builder, db, writes, write, error);
          if (ok) {
            done += slice.to - slice.from;
            // The sweep has passed these bytes; operand texts fetch them
            // again when asked.
            const ImageRange& r = image.ranges[slice.range];
            image.file->release(r.file_offset + (slice.from - r.address), slice.to - slice.from);
            progress.update(done);
          }
        } catch (...) {
          thrown = std::current_exception();
        }
      }
      if (ok && !thrown && write.out != nullptr) {
        write.buffer = std::move(slice_done.items);
        writes.hand_on(std::move(write));
      }
      lock.lock();
      if (slice_done.items) spare.push_back(std::move(slice_done.items));
      if (thrown || !ok) {
        stop = true;
        exception = thrown;
        failure = std::move(error);
      } else {
        joined = k + 1;
        table = Table{db.items.data(), db.items.size(), db.items.capacity()};
      }
      progressed.notify_all();
    }
    joining = false;
  };

  // A thread writes the items that wait to be written before it takes the
  // next slice; it ends when no slice is left to take and no write waits
  // (a join after that writes what it hands on, as the thread that joins
  // comes back here).
  auto run = [&]() {
    Worker worker;
    worker.use_memo = settings.memo;
    std::unique_ptr<SliceBuffer> items;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      progressed.wait(lock, [&] {
        return stop || writes.waiting() || next_slice >= slices.size() || next_slice < joined + ahead;
      });
      if (stop) return;
      if (writes.waiting()) {
        writes.run_next(lock);
        continue;
      }
      if (next_slice >= slices.size()) return;
      const std::size_t k = next_slice++;
      const Slice& slice = slices[k];
      if (!items && !spare.empty()) {
        items = std::move(spare.back());
        spare.pop_back();
      }
      const Item* room = nullptr;
      std::size_t room_items = 0;
      const bool populate = joined < k && claim_room(k, room, room_items);
      lock.unlock();
      if (populate) populate_for_writing(room, room_items * sizeof(Item));

      Decoded slice_done;
      try {
        if (!items) items = std::make_unique<SliceBuffer>();
        slice_done.ok = sweep.decode_slice(slice, worker, texts, *items);
      } catch (...) {
        slice_done.thrown = std::current_exception();
      }
      if (!slice_done.ok) slice_done.error = worker.error;
      lock.lock();
      if (slice_done.ok) {
        slice_items[k] = items->items.size();
        decoded_items += items->items.size();
        decoded_bytes += slice.to - slice.from;
      }
      // A slice that failed to be decoded still takes its turn, so that the
      // failure reported is the first in address order.
      slice_done.ready = true;
      slice_done.items = std::move(items);
      decoded[k] = std::move(slice_done);
      if (!joining) join_decoded(lock, worker.decoders);
    }
  };
  // On the load's kept threads: a thread that finds no slice left ends
  // its run, so the runs need not all be under way at once.
  run_parallel(threads, [&](std::size_t) { run(); });
  if (exception) std::rethrow_exception(exception);
  if (stop) {
    error = failure;
    return false;
  }
  pass_ranges_before(image.ranges.size());
  return true;
}

}  // namespace glimra_host
