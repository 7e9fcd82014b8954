// The rule level this plug-in library reads: the current one at the IDA 7
// interface level, the legacy one at the IDA 6 interface level.
#pragma once

#include "rules/rule_level.h"
#include "shell/host_binding/build_config.h"

namespace glimra {

constexpr RuleLevel rule_level = ida7 ? RuleLevel::Current : RuleLevel::Legacy;

}  // namespace glimra
