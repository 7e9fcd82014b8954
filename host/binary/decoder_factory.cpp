/*
 * Picks the library by instruction set; modes not named here go to Capstone's factory, which
 * itself refuses the ones it does not know.
 */
#include "host/binary/decoder_capstone.h"
#include "host/binary/decoder_instruction.h"
#include "host/binary/decoder_zydis.h"

namespace glimra_host {

std::unique_ptr<InstructionDecoder> make_decoder(CodeMode mode, std::string& error) {
  switch (mode) {
    case CodeMode::X86_32: return make_zydis_decoder(false, error);
    case CodeMode::X86_64: return make_zydis_decoder(true, error);
    default: return make_capstone_decoder(mode, error);
  }
}

}  // namespace glimra_host
