/*
 * Fills a Database item by item and answers questions about it by item index or by address. The
 * builder keeps each distinct text once and puts operands, each behind its length, into one blob,
 * unless lazy_operands is to supply them; the readers walk the same layout back. The address
 * lookups are binary searches, so they hold only while items and functions are ascending and do
 * not overlap. Room added by grow_unwritten must be written before a lookup runs.
 */
#include "host/kernel/database.h"

#include <algorithm>
#include <cstring>
#include <compare>
#include <iterator>

namespace glimra_host {

namespace {

// Lowest byte first, whatever the machine's own order: 258 (0x102) becomes 02 01 00 00.
void append_length(std::string& blob, std::uint32_t length) {
  char prefix[4];
  for (int i = 0; i < 4; ++i) prefix[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  blob.append(prefix, 4);
}

// The bytes pass through unsigned char, as a signed 0xFF would otherwise widen to all ones and
// spoil the higher bits. Four bytes must lie at `at`; this is not checked.
std::uint32_t read_length(const std::string& blob, std::size_t at) {
  std::uint32_t length = 0;
  for (int b = 0; b < 4; ++b)
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(blob[at + b])) << (8 * b);
  return length;
}

// Unwritten items, as many as the distance between two of them, for the
// table's range insert: each is constructed by the allocator's no-op.
class UnwrittenItems {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = ItemAllocator<Item>::Unwritten;
  using difference_type = std::ptrdiff_t;
  using pointer = const value_type*;
  using reference = value_type;

  explicit UnwrittenItems(std::size_t at) : at_(static_cast<difference_type>(at)) {}
  UnwrittenItems(const UnwrittenItems&) = default;
  UnwrittenItems& operator=(const UnwrittenItems&) = default;
  value_type operator*() const { return {}; }
  UnwrittenItems& operator++() {
    ++at_;
    return *this;
  }
  UnwrittenItems operator++(int) {
    UnwrittenItems was = *this;
    ++at_;
    return was;
  }
  UnwrittenItems& operator--() {
    --at_;
    return *this;
  }
  UnwrittenItems& operator+=(difference_type n) {
    at_ += n;
    return *this;
  }
  UnwrittenItems operator+(difference_type n) const { return UnwrittenItems(*this) += n; }
  value_type operator[](difference_type) const { return {}; }
  difference_type operator-(const UnwrittenItems& other) const { return at_ - other.at_; }
  auto operator<=>(const UnwrittenItems& other) const = default;

 private:
  difference_type at_;
};

}  // namespace

Item* grow_unwritten(ItemTable& items, std::size_t count) {
  const std::size_t first = items.size();
  // The distance between the two iterators is count, so the vector can make all the room at once.
  // Inserting at the very end is what keeps it to constructing, which does nothing for Unwritten.
  items.insert(items.end(), UnwrittenItems(0), UnwrittenItems(count));
  // Taken after the insert, which may have moved the table.
  return items.data() + first;
}

DatabaseBuilder::DatabaseBuilder(Database& db) : db_(db) {
  // A builder over a database that already holds texts keeps using their ids.
  for (std::size_t i = 0; i < db_.texts.size(); ++i)
    text_ids_.emplace(db_.texts[i], static_cast<std::uint32_t>(i));
}

std::uint32_t DatabaseBuilder::intern(std::string_view text) {
  auto found = text_ids_.find(text);
  if (found != text_ids_.end()) return found->second;
  // The id is the index the text is about to get. Item::text keeps 31 bits of it.
  auto id = static_cast<std::uint32_t>(db_.texts.size());
  db_.texts.emplace_back(text);
  text_ids_.emplace(std::string(text), id);
  return id;
}

void DatabaseBuilder::add_item(std::uint64_t start, std::uint64_t size, std::string_view text,
                               ItemKind kind) {
  db_.items.emplace_back(start, size, intern(text), kind);
}

void DatabaseBuilder::add_code(std::uint64_t start, std::uint64_t size, std::string_view mnemonic,
                               const std::vector<std::string_view>& operands) {
  // Gives an empty span to each earlier item that has none, so that the new span gets the index of
  // the item added below. With 5 items and 2 spans, three empty spans go in and the new one
  // becomes entry 5. The item must therefore be added after its span.
  db_.stored_operands.resize(db_.items.size());
  db_.stored_operands.push_back(
      OperandSpan{db_.operand_blob.size(), static_cast<std::uint32_t>(operands.size())});
  for (std::string_view op : operands) {
    append_length(db_.operand_blob, static_cast<std::uint32_t>(op.size()));
    db_.operand_blob.append(op);
  }
  add_item(start, size, mnemonic, ItemKind::Code);
}

void DatabaseBuilder::add_code_lazy(std::uint64_t start, std::uint64_t size, std::string_view mnemonic) {
  add_item(start, size, mnemonic, ItemKind::Code);
}

void DatabaseBuilder::add_data(std::uint64_t start, std::uint64_t size, std::string_view text) {
  add_item(start, size, text, ItemKind::Data);
}

namespace {

// An item past the end of the span table has no stored operands, which the empty span says.
OperandSpan stored_span(const Database& db, std::size_t index) {
  return index < db.stored_operands.size() ? db.stored_operands[index] : OperandSpan{};
}

}  // namespace

std::vector<std::string> item_operands(const Database& db, std::size_t index) {
  std::vector<std::string> result;
  item_operands_into(db, index, result);
  return result;
}

void item_operands_into(const Database& db, std::size_t index, std::vector<std::string>& out) {
  const Item& item = db.items[index];
  if (item.kind != ItemKind::Code) {
    out.clear();
    return;
  }
  // The loader's function wins over stored operands, even where the item has some.
  if (db.lazy_operands) {
    db.lazy_operands(item.start, item.size, out);
    return;
  }
  const OperandSpan span = stored_span(db, index);
  // Resizing keeps the strings already there, so their memory serves again for the next item.
  out.resize(span.count);
  std::size_t at = span.offset;
  for (std::uint32_t i = 0; i < span.count; ++i) {
    std::uint32_t length = read_length(db.operand_blob, at);
    at += 4;
    out[i].assign(db.operand_blob, at, length);
    at += length;
  }
}

std::size_t item_operand_count(const Database& db, std::size_t index) {
  const Item& item = db.items[index];
  if (item.kind != ItemKind::Code) return 0;
  // Here the operands have to be decoded in full just to be counted.
  if (db.lazy_operands) return item_operands(db, index).size();
  return stored_span(db, index).count;
}

// With items at 0x10 and 0x14, 0x11 gives index 1 and 0x15 gives 2, the table's size.
std::size_t first_item_at_or_after(const Database& db, std::uint64_t ea) {
  auto it = std::lower_bound(db.items.begin(), db.items.end(), ea,
                             [](const Item& item, std::uint64_t a) { return item.start < a; });
  return static_cast<std::size_t>(it - db.items.begin());
}

std::optional<std::size_t> item_index_holding(const Database& db, std::uint64_t ea) {
  auto it = std::upper_bound(db.items.begin(), db.items.end(), ea,
                             [](std::uint64_t a, const Item& item) { return a < item.start; });
  if (it == db.items.begin()) return std::nullopt;
  // The search stopped at the first item that starts after ea, so only the one before it can hold
  // ea.
  --it;
  // For an item at 0x10 of size 4, 0x13 is 3 bytes in and held; 0x14 is 4 bytes in and lies past
  // it.
  if (ea - it->start < it->size) return static_cast<std::size_t>(it - db.items.begin());
  return std::nullopt;
}

const Function* function_holding(const Database& db, std::uint64_t ea) {
  auto it = std::upper_bound(db.functions.begin(), db.functions.end(), ea,
                             [](std::uint64_t a, const Function& f) { return a < f.start; });
  if (it == db.functions.begin()) return nullptr;
  --it;
  // Functions may have gaps between them, so the last one to start at or before ea can already
  // have ended.
  if (ea >= it->start && ea < it->end) return &*it;
  return nullptr;
}

}  // namespace glimra_host
