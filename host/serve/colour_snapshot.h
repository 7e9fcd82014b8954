// The item colours as the page shows them: taken from the database on the
// plug-in's thread after each command, and read by the request threads
// while the next command changes the database. Rows served during a
// command therefore show the colours from before it, and no request thread
// ever reads an item's colour while the plug-in may write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host/kernel/database.h"

namespace glimra_host {

// The coloured items only: most items of a large program carry no colour.
struct ColourSnapshot {
  std::uint64_t version = 0;         // grows with every snapshot taken
  std::vector<std::uint32_t> items;  // indices of coloured items, ascending
  std::vector<std::uint32_t> colours;

  // The colour of the item at this index, or no_colour.
  std::uint32_t colour_of(std::size_t index) const;
};

// Reads every item's colour; call it where nothing writes colours meanwhile.
ColourSnapshot take_colour_snapshot(const Database& db, std::uint64_t version);

// The newest snapshot, handed between the threads.
class PublishedColours {
 public:
  void publish(ColourSnapshot snapshot);
  std::shared_ptr<const ColourSnapshot> current() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const ColourSnapshot> current_ = std::make_shared<ColourSnapshot>();
};

}  // namespace glimra_host
