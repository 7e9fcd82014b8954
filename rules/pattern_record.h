// One parsed rule line with the results the scans attach to it, and the
// ordered list of them that one command builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/host_binding/address_list.h"

namespace glimra {

// Addresses are kept at 64 bits in every library; a 32-bit library stores
// its 32-bit addresses widened.
using Address = std::uint64_t;

struct PatternRecord {
  std::string mnemonic;                // highlight rule: 1 to 32 bytes
  std::string colour;                  // highlight rule: six hex digits as written
  std::vector<std::string> actions;    // highlight rule: "0" to "4", in order
  std::vector<std::string> tokens;     // sequence pattern: mnemonics and gap tokens
  std::vector<Address> matches;        // sequence pattern: match starts
  AddressList hits;                    // highlight rule: matching instructions
  AddressList different_operand_hits;  // scratch of the operand check
};

PatternRecord make_highlight_rule(std::string mnemonic, std::string colour, std::vector<std::string> actions);
PatternRecord make_sequence_pattern(std::vector<std::string> tokens);

// The texts of one field of a record held in a PatternList (its actions or
// its tokens), read in place as string views.
class TextList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    iterator() = default;
    iterator(const unsigned char* at, std::size_t left) : at_(at), left_(left) {}
    std::string_view operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return left_ == other.left_; }

   private:
    const unsigned char* at_ = nullptr;
    std::size_t left_ = 0;
  };

  TextList() = default;
  TextList(const unsigned char* first, std::size_t count) : first_(first), count_(count) {}
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  iterator begin() const { return {first_, count_}; }
  iterator end() const { return {}; }
  std::vector<std::string> to_strings() const;

 private:
  const unsigned char* first_ = nullptr;
  std::size_t count_ = 0;
};

// The records of one command, in order. A rule file may hold millions of
// them, so they are not kept as PatternRecord objects: the texts of every
// record lie packed in a few large blocks (each text as its length and its
// bytes), each record is one place in them, and the result lists exist only
// once a scan gives some record a result. A record is read through the
// views below, or materialised as a PatternRecord on demand.
class PatternList {
 public:
  PatternList() = default;
  PatternList(PatternList&&) noexcept = default;
  PatternList& operator=(PatternList&&) noexcept = default;
  PatternList(const PatternList& other);
  PatternList& operator=(const PatternList& other);
  ~PatternList();

  // Appends a record: its texts are copied into the store, and its result
  // lists kept when it has any.
  void push_back(const PatternRecord& record);
  // The two kinds of record the parsers build, without a PatternRecord.
  template <class Texts>
  void add_highlight_rule(std::string_view mnemonic, std::string_view colour, const Texts& actions);
  template <class Texts>
  void add_sequence_pattern(const Texts& tokens);

  std::size_t size() const { return places_.size(); }
  bool empty() const { return places_.empty(); }
  // Room for n records in all, so that the index of places does not grow by
  // copying.
  void reserve(std::size_t n) { places_.reserve(n); }
  void clear();
  void shrink_to_fit() { places_.shrink_to_fit(); }

  // The record at index, materialised (a copy: changing it does not change
  // the list).
  PatternRecord operator[](std::size_t index) const;
  PatternRecord front() const { return (*this)[0]; }
  PatternRecord back() const { return (*this)[size() - 1]; }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = PatternRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = const PatternRecord*;
    using reference = PatternRecord;
    const_iterator() = default;
    const_iterator(const PatternList* list, std::size_t index) : list_(list), index_(index) {}
    PatternRecord operator*() const { return (*list_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const PatternList* list_ = nullptr;
    std::size_t index_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // The fields of the record at index, read in place. mnemonic and colour
  // are followed by a NUL in the store, so their data() may be printed.
  std::string_view mnemonic(std::size_t index) const;
  std::string_view colour(std::size_t index) const;
  TextList actions(std::size_t index) const;
  TextList tokens(std::size_t index) const;

  // The result lists of the record at index. The const forms give an empty
  // list for a record that has none; the others make the lists of every
  // record on first use.
  const std::vector<Address>& matches(std::size_t index) const;
  const AddressList& hits(std::size_t index) const;
  const AddressList& different_operand_hits(std::size_t index) const;
  std::vector<Address>& matches(std::size_t index);
  AddressList& hits(std::size_t index);
  AddressList& different_operand_hits(std::size_t index);
  // Every record's hits, or its operand-check hits, made at once and
  // indexed like the list, for a scan that adds to them item by item.
  std::span<AddressList> all_hits();
  std::span<AddressList> all_different_operand_hits();

 private:
  // Room for `bytes` more bytes of record texts; returns where they go.
  unsigned char* reserve_bytes(std::size_t bytes);
  void add_place(const unsigned char* at);
  const unsigned char* record_at(std::size_t index) const;
  static std::size_t text_bytes(std::string_view text);
  static void put_text(unsigned char*& out, std::string_view text);

  struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
    std::size_t used = 0;
  };
  std::vector<Block> blocks_;
  // Where each record begins: block index (high 24 bits) and offset in it.
  std::vector<std::uint64_t> places_;
  std::vector<std::vector<Address>> matches_;
  std::vector<AddressList> hits_;
  std::vector<AddressList> different_operand_hits_;
};

// How a record's texts are laid out in the store: each text as its length
// (seven bits a byte, low bits first, the top bit set on all bytes but the
// last), its bytes and a NUL; a list as its number of texts followed by the
// texts. A record is its mnemonic, its colour, its actions and its tokens.
namespace pattern_store {
inline std::size_t number_bytes(std::size_t n) {
  std::size_t bytes = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++bytes;
  }
  return bytes;
}
inline void put_number(unsigned char*& out, std::size_t n) {
  while (n >= 0x80) {
    *out++ = static_cast<unsigned char>(n | 0x80);
    n >>= 7;
  }
  *out++ = static_cast<unsigned char>(n);
}
inline std::size_t get_number(const unsigned char*& in) {
  std::size_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    const unsigned char byte = *in++;
    n |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return n;
  }
}
}  // namespace pattern_store

inline std::size_t PatternList::text_bytes(std::string_view text) {
  return pattern_store::number_bytes(text.size()) + text.size() + 1;
}

inline void PatternList::put_text(unsigned char*& out, std::string_view text) {
  pattern_store::put_number(out, text.size());
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out += text.size();
  *out++ = 0;
}

template <class Texts>
void PatternList::add_highlight_rule(std::string_view mnemonic, std::string_view colour,
                                     const Texts& actions) {
  std::size_t bytes = text_bytes(mnemonic) + text_bytes(colour) + 1;
  std::size_t count = 0;
  for (const auto& action : actions) {
    bytes += text_bytes(action);
    ++count;
  }
  bytes += pattern_store::number_bytes(count);
  unsigned char* out = reserve_bytes(bytes);
  add_place(out);
  put_text(out, mnemonic);
  put_text(out, colour);
  pattern_store::put_number(out, count);
  for (const auto& action : actions) put_text(out, action);
  pattern_store::put_number(out, 0);
}

template <class Texts>
void PatternList::add_sequence_pattern(const Texts& tokens) {
  std::size_t bytes = 2 * text_bytes({}) + 2;
  std::size_t count = 0;
  for (const auto& token : tokens) {
    bytes += text_bytes(token);
    ++count;
  }
  bytes += pattern_store::number_bytes(count) - 1;
  unsigned char* out = reserve_bytes(bytes);
  add_place(out);
  put_text(out, {});
  put_text(out, {});
  pattern_store::put_number(out, 0);
  pattern_store::put_number(out, count);
  for (const auto& token : tokens) put_text(out, token);
}

}  // namespace glimra
