#include "host/program/option_table.h"

#include "host/check/check_options.h"
#include "host/program/nearest_word.h"

namespace glimra_host {

const std::vector<OptionInfo>& host_options() {
  static const std::vector<OptionInfo> options = {
      {"--plugin", "PATH",
       "the plug-in library to load (default: plugins/Glimra.so or plugins/Glimra64.so "
       "beside glimra-host, by the database's address width)"},
      {"--plugins-dir", "DIR",
       "what the host's plug-in directory call returns, where the plug-in reads Glimra.kvt "
       "(default: the directory of the plug-in library)"},
      {"--rules", "FILE",
       "run the plug-in on this rule file: the host puts a copy in a private plug-in "
       "directory for the run and removes it afterwards (not with --plugins-dir)"},
      {"--cursor", "ADDR", "the cursor address (default: the database's entry, else its lowest address)"},
      {"--select", "START-END", "a selected range; END is the first address after it"},
      {"--save", "FILE", "after the last run code, write the database with its colours as a listing"},
      {"--raw", "ARCH",
       "load DATABASE as one flat executable range; ARCH: x86, x86-64, arm, thumb, aarch64, "
       "mips, mipsel"},
      {"--base", "ADDR", "the address of a --raw database (default 0)"},
      {"--html", "FILE", "after the last run code, write the database with its colours as a web page"},
      {"--listing", "FILE",
       "after the last run code, write the database with its colours as text (terminal "
       "colours when FILE is a terminal)"},
      {"--help", "", "print this help and exit (also -h)"},
      {"--version", "",
       "print the host's version and the banner line of the plug-in it would load, and exit"},
  };
  return options;
}

std::string unknown_option_message(const std::string& arg) {
  std::string message = "unknown option " + arg;
  std::vector<std::string> names;
  for (const OptionInfo& option : host_options()) names.push_back(option.name);
  // The options that start the other modes, so that a misspelt one is found too.
  for (const auto& option : glimra_check::check_option_table()) names.push_back(option.name);
  for (const char* mode : {"--scan", "--merge-results"}) names.push_back(mode);

  std::size_t equals = arg.find('=');
  if (equals != std::string::npos) {
    std::string name = arg.substr(0, equals);
    for (const OptionInfo& option : host_options())
      if (name == option.name && *option.value != '\0')
        return message + "; did you mean " + name + " " + arg.substr(equals + 1) + "?";
  }
  if (auto nearest = nearest_word(arg, names)) message += "; did you mean " + *nearest + "?";
  return message;
}

}  // namespace glimra_host
