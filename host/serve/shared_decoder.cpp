/*
 * Puts a locking wrapper in place of the database's operand decoder, so that callers on different
 * threads decode one at a time.
 */
#include "host/serve/shared_decoder.h"

#include <utility>

namespace glimra_host {

std::shared_ptr<SharedDecoder> SharedDecoder::take_from(Database& db) {
  if (!db.lazy_operands) return nullptr;
  auto shared = std::make_shared<SharedDecoder>();
  shared->decoder_ = std::move(db.lazy_operands);
  // The captured pointer keeps the decoder alive for as long as the database holds this function.
  db.lazy_operands = [shared](std::uint64_t start, std::uint64_t size, std::vector<std::string>& out) {
    shared->decode(start, size, out);
  };
  return shared;
}

void SharedDecoder::decode(std::uint64_t item_start, std::uint64_t item_size, std::vector<std::string>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  decoder_(item_start, item_size, out);
}

}  // namespace glimra_host
