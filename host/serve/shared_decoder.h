// A binary's operand decoder, shared between the plug-in's thread (through
// the kernel) and the request threads that serve rows. The decoder keeps
// state between calls (its disassembler handle, its buffers), so every call
// holds one lock; an uncontended lock costs little beside a decode.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/kernel/database.h"

namespace glimra_host {

using OperandDecoder =
    std::function<void(std::uint64_t item_start, std::uint64_t item_size, std::vector<std::string>& out)>;

class SharedDecoder {
 public:
  // Takes db's lazy decoder, if it has one, and puts in its place one that
  // locks this object: the database then goes to the kernel as usual.
  static std::shared_ptr<SharedDecoder> take_from(Database& db);

  void decode(std::uint64_t item_start, std::uint64_t item_size, std::vector<std::string>& out);

 private:
  std::mutex mutex_;
  OperandDecoder decoder_;
};

}  // namespace glimra_host
