// The ARM, Thumb, AArch64 and MIPS decoders, built on Capstone.
#pragma once

#include <memory>

#include "host/binary/decoder_instruction.h"

namespace glimra_host {

std::unique_ptr<InstructionDecoder> make_capstone_decoder(CodeMode mode, std::string& error);

}  // namespace glimra_host
