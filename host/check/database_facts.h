// What the rule check needs to know of a database that glimra-host opens.
#pragma once

#include <string>

#include "host/check/rule_check.h"
#include "host/kernel/database.h"

namespace glimra_check {

// Opens a listing, ELF or PE file as glimra-host does (told apart by its
// first bytes). False with error set when it cannot.
bool open_check_database(const std::string& path, glimra_host::Database& db, std::string& error);

// The number of instruction items and their distinct mnemonic texts, each
// as the host's calls give it (the text before a NUL byte).
DatabaseFacts database_facts(const glimra_host::Database& db);

}  // namespace glimra_check
