// The stand-in host's database: items (instructions and data) in ascending,
// non-overlapping order, functions, the address range and the entry. Listing
// files and binaries are both loaded into this one model; the kernel answers
// the plug-in's host calls from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace glimra_host {

constexpr std::uint32_t no_colour = 0xFFFFFFFFu;

enum class ItemKind : std::uint32_t { Data = 0, Code = 1 };

// 24 bytes: the largest programs hold tens of millions of items, so the item
// keeps only what every item needs; stored operands are found through
// Database::stored_operands.
struct Item {
  Item() = default;
  // Made in place from its fields' values (as the sweep appends millions):
  // filling in an empty item writes its bit-fields twice.
  Item(std::uint64_t start_at, std::uint64_t size_of, std::uint32_t text_id, ItemKind kind_of)
      : start(start_at), size(size_of), text(text_id), kind(kind_of) {}

  std::uint64_t start = 0;
  std::uint64_t size = 0;       // > 0; start + size never wraps
  std::uint32_t text : 31 = 0;  // index into Database::texts: mnemonic or data text
  ItemKind kind : 1 = ItemKind::Data;
  std::uint32_t colour = no_colour;  // 0xBBGGRR
};
static_assert(sizeof(Item) == 24);

// The item table's allocator: as std::allocator, except that the room
// `grow_unwritten` adds is left as it is rather than filled with empty
// items. The sweep's threads then write a table of tens of millions of
// items side by side, each into the room claimed for its part, where
// appending them one after another left the writing to one thread.
template <typename T>
struct ItemAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = ItemAllocator<U>;
  };
  ItemAllocator() = default;
  template <typename U>
  ItemAllocator(const ItemAllocator<U>&) noexcept {}

  // What `grow_unwritten` constructs each new item from. (A range insert
  // elsewhere than at the end would assign empty items from it.)
  struct Unwritten {
    operator T() const { return T{}; }
  };
  template <typename U>
  void construct(U*, Unwritten) noexcept {}
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
template <typename T, typename U>
bool operator==(const ItemAllocator<T>&, const ItemAllocator<U>&) noexcept {
  return true;
}

using ItemTable = std::vector<Item, ItemAllocator<Item>>;

// Adds `count` items to the end of `items` without writing them, and
// returns the first: the caller writes each (by placement new) before the
// table is read. Moves the table when it lacks the room, as any growth does.
Item* grow_unwritten(ItemTable& items, std::size_t count);

// Where the stored operands of a code item lie in Database::operand_blob.
struct OperandSpan {
  std::uint64_t offset = 0;
  std::uint32_t count = 0;
};

struct Function {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive
  std::string name;       // may be empty
};

struct Database {
  unsigned bits = 64;     // 32 or 64
  std::uint64_t low = 0;  // lowest address
  std::uint64_t end = 0;  // exclusive end address
  std::optional<std::uint64_t> entry;
  std::vector<Function> functions;  // ascending, non-overlapping
  ItemTable items;                  // ascending by start, non-overlapping
  std::vector<std::string> texts;   // distinct mnemonic and data texts (may hold NUL bytes)
  // Stored operands: for each operand a 4-byte little-endian length, then its bytes.
  std::string operand_blob;
  // By item index; shorter than items (or empty) where no later item has
  // stored operands.
  std::vector<OperandSpan> stored_operands;
  // Set by loaders that decode operands only when asked (binaries): puts the
  // operand texts of the code item that starts at this address and has this
  // size into the vector, whose strings it may reuse. When unset, stored
  // operands are used.
  std::function<void(std::uint64_t item_start, std::uint64_t item_size, std::vector<std::string>& out)>
      lazy_operands;
};

// Builds a Database item by item, interning texts. Items must be added in
// ascending order; the caller has checked that they do not overlap.
class DatabaseBuilder {
 public:
  explicit DatabaseBuilder(Database& db);
  std::uint32_t intern(std::string_view text);
  void add_code(std::uint64_t start, std::uint64_t size, std::string_view mnemonic,
                const std::vector<std::string_view>& operands);
  // A code item whose operands come from Database::lazy_operands.
  void add_code_lazy(std::uint64_t start, std::uint64_t size, std::string_view mnemonic);
  void add_data(std::uint64_t start, std::uint64_t size, std::string_view text);

 private:
  void add_item(std::uint64_t start, std::uint64_t size, std::string_view text, ItemKind kind);
  // Looked up by string_view, so that interning a known text allocates nothing.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  Database& db_;
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> text_ids_;
};

inline std::string_view item_text(const Database& db, const Item& item) { return db.texts[item.text]; }
// The operand texts of the item at this index (none for data items).
std::vector<std::string> item_operands(const Database& db, std::size_t index);
// The same into `out`, reusing its strings: for callers that ask item after
// item.
void item_operands_into(const Database& db, std::size_t index, std::vector<std::string>& out);
// How many operands the item at this index has (0 for data items).
std::size_t item_operand_count(const Database& db, std::size_t index);

// Index of the item whose [start, start + size) holds ea, if any.
std::optional<std::size_t> item_index_holding(const Database& db, std::uint64_t ea);
// Index of the first item whose start is >= ea (items.size() when none).
std::size_t first_item_at_or_after(const Database& db, std::uint64_t ea);
// The function whose [start, end) holds ea, if any.
const Function* function_holding(const Database& db, std::uint64_t ea);

}  // namespace glimra_host
