#include "sequence/sequence_report.h"

#include "shell/host_binding/address_format.h"
#include "shell/host_binding/host_calls.h"

namespace glimra {

void print_sequence_matches(const PatternList& list) {
  for (std::size_t index = 0; index < list.size(); ++index) {
    const PatternRecord& record = list[index];
    host_message("+ %d[%lu] = { ", static_cast<int>(index),
                 static_cast<unsigned long>(record.matches.size()));
    print_address_list(record.matches);
    host_message("};\n\n");
  }
}

}  // namespace glimra
