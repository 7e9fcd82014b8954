/*
 * Packs rule records into large byte blocks and reads them back by index. Appending sizes a
 * record, reserves one contiguous run of bytes, notes its place and writes the texts. Reading
 * turns the index back into a pointer and walks the fields from the front, since texts vary in
 * length and no field offsets are kept. Scan results live apart, in three vectors indexed like the
 * places, which may be shorter than the list. The text readers do not check the index, so it must
 * be below size().
 */
#include "rules/pattern_record.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace glimra {
namespace {

using pattern_store::get_number;

// Blocks of a megabyte: few enough that a large rule file takes few
// allocations, small enough that the last one's unused room is nothing.
constexpr std::size_t block_size = std::size_t{1} << 20;
// A place is the block index shifted up by this many bits, with the byte offset below: block 2,
// offset 5 is stored as 2 * 2^40 + 5.
constexpr unsigned offset_bits = 40;

// Leaves in just past the text's NUL, ready for the next field; "abc" takes 1 + 3 + 1 = 5 bytes.
// The view points into the block, so it must not outlive it.
std::string_view get_text(const unsigned char*& in) {
  const std::size_t length = get_number(in);
  const std::string_view text(reinterpret_cast<const char*>(in), length);
  in += length + 1;
  return text;
}

void skip_list(const unsigned char*& in) {
  for (std::size_t n = get_number(in); n > 0; --n) get_text(in);
}

// The const getters return references, so the empty result they hand out has to outlive the call.
const std::vector<Address> no_matches;
const AddressList no_hits;

}  // namespace

PatternRecord make_highlight_rule(std::string mnemonic, std::string colour,
                                  std::vector<std::string> actions) {
  PatternRecord record;
  record.mnemonic = std::move(mnemonic);
  record.colour = std::move(colour);
  record.actions = std::move(actions);
  return record;
}

PatternRecord make_sequence_pattern(std::vector<std::string> tokens) {
  PatternRecord record;
  record.tokens = std::move(tokens);
  return record;
}

std::string_view TextList::iterator::operator*() const {
  const unsigned char* in = at_;
  return get_text(in);
}

// Reading the text is what moves at_ to the next one. Only left_ is compared with end(), so it
// must drop by one at each step.
TextList::iterator& TextList::iterator::operator++() {
  get_text(at_);
  --left_;
  return *this;
}

std::vector<std::string> TextList::to_strings() const {
  std::vector<std::string> texts;
  texts.reserve(count_);
  for (std::string_view text : *this) texts.emplace_back(text);
  return texts;
}

PatternList::PatternList(const PatternList& other) { *this = other; }

PatternList& PatternList::operator=(const PatternList& other) {
  if (this == &other) return *this;
  // Blocks own their bytes through unique_ptr and cannot be copied, so each record is materialised
  // and packed again. Building aside leaves this list unchanged if an allocation throws.
  PatternList copy;
  copy.reserve(other.size());
  for (std::size_t k = 0; k < other.size(); ++k) copy.push_back(other[k]);
  *this = std::move(copy);
  return *this;
}

PatternList::~PatternList() = default;

// A record never spans two blocks: with 576 bytes left, a request for 600 starts a new block and
// the 576 stay unused. A request above block_size gets a block of exactly its size. Growing
// blocks_ moves the owners, not the bytes, so earlier views stay valid.
unsigned char* PatternList::reserve_bytes(std::size_t bytes) {
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes) {
    Block block;
    block.size = std::max(bytes, block_size);
    block.bytes = std::make_unique_for_overwrite<unsigned char[]>(block.size);
    blocks_.push_back(std::move(block));
  }
  Block& last = blocks_.back();
  unsigned char* at = last.bytes.get() + last.used;
  last.used += bytes;
  return at;
}

// Must follow reserve_bytes directly, because it takes at to lie in the last block.
void PatternList::add_place(const unsigned char* at) {
  const Block& last = blocks_.back();
  const auto offset = static_cast<std::uint64_t>(at - last.bytes.get());
  places_.push_back((static_cast<std::uint64_t>(blocks_.size() - 1) << offset_bits) | offset);
}

const unsigned char* PatternList::record_at(std::size_t index) const {
  const std::uint64_t place = places_[index];
  return blocks_[place >> offset_bits].bytes.get() + (place & ((std::uint64_t{1} << offset_bits) - 1));
}

void PatternList::push_back(const PatternRecord& record) {
  // This sum must match what the writes below produce, byte for byte; put_text and put_number
  // check no bounds.
  std::size_t bytes = text_bytes(record.mnemonic) + text_bytes(record.colour) +
                      pattern_store::number_bytes(record.actions.size()) +
                      pattern_store::number_bytes(record.tokens.size());
  for (const std::string& action : record.actions) bytes += text_bytes(action);
  for (const std::string& token : record.tokens) bytes += text_bytes(token);
  unsigned char* out = reserve_bytes(bytes);
  add_place(out);
  put_text(out, record.mnemonic);
  put_text(out, record.colour);
  pattern_store::put_number(out, record.actions.size());
  for (const std::string& action : record.actions) put_text(out, action);
  pattern_store::put_number(out, record.tokens.size());
  for (const std::string& token : record.tokens) put_text(out, token);
  const std::size_t index = size() - 1;
  // Runs after add_place, so size() already counts this record and the non-const getter makes room
  // for it. With no results here or earlier, the vector stays empty.
  if (!record.matches.empty() || !matches_.empty()) matches(index) = record.matches;
  if (!record.hits.empty() || !hits_.empty()) hits(index) = record.hits;
  if (!record.different_operand_hits.empty() || !different_operand_hits_.empty())
    different_operand_hits(index) = record.different_operand_hits;
}

// Invalidates every view and TextList taken from the list. The places keep their capacity, so room
// reserved earlier can be reused.
void PatternList::clear() {
  blocks_.clear();
  places_.clear();
  matches_.clear();
  hits_.clear();
  different_operand_hits_.clear();
  blocks_.shrink_to_fit();
  matches_.shrink_to_fit();
  hits_.shrink_to_fit();
  different_operand_hits_.shrink_to_fit();
}

PatternRecord PatternList::operator[](std::size_t index) const {
  PatternRecord record;
  record.mnemonic = mnemonic(index);
  record.colour = colour(index);
  record.actions = actions(index).to_strings();
  record.tokens = tokens(index).to_strings();
  // In a const method these calls pick the const getters, so reading a record never creates result
  // lists.
  record.matches = matches(index);
  record.hits = hits(index);
  record.different_operand_hits = different_operand_hits(index);
  return record;
}

std::string_view PatternList::mnemonic(std::size_t index) const {
  const unsigned char* in = record_at(index);
  return get_text(in);
}

std::string_view PatternList::colour(std::size_t index) const {
  const unsigned char* in = record_at(index);
  get_text(in);
  return get_text(in);
}

TextList PatternList::actions(std::size_t index) const {
  const unsigned char* in = record_at(index);
  get_text(in);
  get_text(in);
  const std::size_t count = get_number(in);
  return {in, count};
}

// Costs a walk over the record's actions, as their total length is not stored.
TextList PatternList::tokens(std::size_t index) const {
  const unsigned char* in = record_at(index);
  get_text(in);
  get_text(in);
  skip_list(in);
  const std::size_t count = get_number(in);
  return {in, count};
}

const std::vector<Address>& PatternList::matches(std::size_t index) const {
  // Records appended through the add_ templates do not grow matches_, so an index past its end
  // just means no results yet.
  return index < matches_.size() ? matches_[index] : no_matches;
}
const AddressList& PatternList::hits(std::size_t index) const {
  return index < hits_.size() ? hits_[index] : no_hits;
}
const AddressList& PatternList::different_operand_hits(std::size_t index) const {
  return index < different_operand_hits_.size() ? different_operand_hits_[index] : no_hits;
}

std::vector<Address>& PatternList::matches(std::size_t index) {
  // Resizing may move the lists: a reference from an earlier call can dangle once records have
  // been appended and this runs again.
  if (matches_.size() < size()) matches_.resize(size());
  return matches_[index];
}
AddressList& PatternList::hits(std::size_t index) {
  if (hits_.size() < size()) hits_.resize(size());
  return hits_[index];
}
// Take the span after the last append; it does not cover later records, and a later resize
// invalidates it.
std::span<AddressList> PatternList::all_hits() {
  if (hits_.size() < size()) hits_.resize(size());
  return hits_;
}
std::span<AddressList> PatternList::all_different_operand_hits() {
  if (different_operand_hits_.size() < size()) different_operand_hits_.resize(size());
  return different_operand_hits_;
}
AddressList& PatternList::different_operand_hits(std::size_t index) {
  if (different_operand_hits_.size() < size()) different_operand_hits_.resize(size());
  return different_operand_hits_[index];
}

}  // namespace glimra
