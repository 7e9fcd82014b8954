// The x86 and x86-64 decoder, built on Zydis (Intel syntax).
#pragma once

#include <memory>

#include "host/binary/decoder_instruction.h"

namespace glimra_host {

std::unique_ptr<InstructionDecoder> make_zydis_decoder(bool long_mode, std::string& error);

}  // namespace glimra_host
