// The secret that every request of the interactive host must carry: 128
// random bits from the system, as 32 lower-case hexadecimal digits.
#pragma once

#include <optional>
#include <string>

namespace glimra_host {

// A fresh token, or nothing when the system gives no random bytes.
std::optional<std::string> make_access_token();

// Compares two texts in time that does not depend on where they differ, so
// that a guesser learns nothing from how fast a wrong token is refused.
bool same_secret(const std::string& a, const std::string& b);

}  // namespace glimra_host
