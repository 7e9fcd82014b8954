/*
 * Copies the coloured items into parallel arrays for binary search, and publishes each copy to
 * readers through a shared pointer guarded by a mutex.
 */
#include "host/serve/colour_snapshot.h"

#include <algorithm>
#include <utility>

namespace glimra_host {

std::uint32_t ColourSnapshot::colour_of(std::size_t index) const {
  auto at = std::lower_bound(items.begin(), items.end(), index);
  // With items 2 and 5, index 3 lands on 5 and yields no_colour.
  if (at == items.end() || *at != index) return no_colour;
  return colours[static_cast<std::size_t>(at - items.begin())];
}

ColourSnapshot take_colour_snapshot(const Database& db, std::uint64_t version) {
  ColourSnapshot snapshot;
  snapshot.version = version;
  // Walking upwards keeps items sorted, as colour_of's search requires.
  for (std::size_t i = 0; i < db.items.size(); ++i) {
    if (db.items[i].colour == no_colour) continue;
    snapshot.items.push_back(static_cast<std::uint32_t>(i));
    snapshot.colours.push_back(db.items[i].colour);
  }
  return snapshot;
}

void PublishedColours::publish(ColourSnapshot snapshot) {
  // Built before locking, so readers do not wait for the allocation; those holding the previous
  // snapshot keep it alive.
  auto next = std::make_shared<const ColourSnapshot>(std::move(snapshot));
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = std::move(next);
}

std::shared_ptr<const ColourSnapshot> PublishedColours::current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

}  // namespace glimra_host
