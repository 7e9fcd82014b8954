// glimra-host built without its binary loaders (GLIMRA_BINARY_LOADERS=OFF:
// the Windows and 32-bit builds, for which the decoder and ELF libraries are
// not at hand) reads listing files only. A binary is loaded by the x86-64
// Linux host and saved as a listing (--save), which any host then opens.
#include "host/binary/binary_loader.h"

namespace glimra_host {
namespace {

bool unavailable(const std::string& path, const BinaryOptions& options, std::string& error) {
  const char* kind = options.raw_arch ? "a raw binary" : "an ELF or PE binary";
  error = path + ": this build of glimra-host reads listing files only, and this is " + kind +
          " (the binary decoders are not built for this system): load it with the x86-64 Linux "
          "host and --save a listing";
  return false;
}

}  // namespace

bool load_binary_database(const std::string& path, const BinaryOptions& options, Database&,
                          std::string& error) {
  return unavailable(path, options, error);
}

bool load_binary_descriptor(int, const std::string& path, const BinaryOptions& options, Database&,
                            std::string& error) {
  return unavailable(path, options, error);
}

bool load_binary_bytes(std::shared_ptr<std::vector<std::uint8_t>>, const std::string& path,
                       const BinaryOptions& options, Database&, std::string& error) {
  return unavailable(path, options, error);
}

}  // namespace glimra_host
