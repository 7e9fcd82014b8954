// The section-marker test by its regular expressions: std::regex, tried at
// every true line start (the start of the text and right after each line
// feed) so that "^" never matches after a lone carriage return, as
// std::regex's multiline mode would let it.
#pragma once

#include <string>

namespace glimra_fuzz {

// True when "^<BEGIN PROCESS INSTRUCTIONS>" and "^<END PROCESS INSTRUCTIONS>"
// both match and the first END match does not start before the first BEGIN.
bool markers_conform_by_expression(const std::string& text);

}  // namespace glimra_fuzz
