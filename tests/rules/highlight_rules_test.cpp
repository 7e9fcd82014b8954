// INST lines at both rule levels: which lines are rules and what they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_views.h"
#include "rules/highlight_rules.h"

namespace {

using glimra::PatternList;
using glimra::RuleLevel;
using glimra_test::rule_texts;
using Rules = std::vector<std::string>;

// One text read at both levels. An empty list means that no line of the text is a rule at that
// level, since a line that does not fit yields nothing and raises no error.
struct Case {
  const char* name;
  std::string text;
  Rules current;  // "mnemonic|colour|actions" of each rule
  Rules legacy;
};

// Starts from an empty list each time, because the parser appends to the list it is given and
// rules from an earlier call would otherwise be counted again.
Rules parse(const std::string& text, RuleLevel level) {
  PatternList list;
  glimra::parse_highlight_lines(text, level, list);
  return rule_texts(list);
}

// The longest mnemonic that is accepted. This string and the next must stay above the table:
// globals in one file are initialised from top to bottom, and the table copies their text while it
// is being built.
const std::string m32(32, 'm');
const std::string m33(33, 'm');

// The levels differ in the blanks around the keyword: Legacy wants exactly " INST = [", while
// Current takes any run of blanks or tabs there, or none. The rest is shared: 1 to 32 characters
// of mnemonic, six hex digits, then one to five actions from 0 to 4. A line gives at most one
// rule, and the first "];" need not end it, so [a];b:$:... has the mnemonic "a];b".
const std::vector<Case> cases = {
    {"plain", " INST = [call:$:00FF00:$:1:2];", {"call|00FF00|1,2"}, {"call|00FF00|1,2"}},
    {"no indent is current only", "INST = [call:$:00FF00:$:1];", {"call|00FF00|1"}, {}},
    {"mnemonic of 32", " INST = [" + m32 + ":$:000000:$:1];", {m32 + "|000000|1"}, {m32 + "|000000|1"}},
    {"mnemonic of 33", " INST = [" + m33 + ":$:000000:$:1];", {}, {}},
    {"empty mnemonic", " INST = [:$:000000:$:1];", {}, {}},
    {"five colour digits", " INST = [a:$:00000:$:1];", {}, {}},
    {"seven colour digits", " INST = [a:$:0000000:$:1];", {}, {}},
    {"colour kept as written", " INST = [a:$:aBcDeF:$:1];", {"a|aBcDeF|1"}, {"a|aBcDeF|1"}},
    {"non-hex colour", " INST = [a:$:00000g:$:1];", {}, {}},
    {"action 5", " INST = [a:$:000000:$:1:5];", {}, {}},
    {"action 9", " INST = [a:$:000000:$:9];", {}, {}},
    {"no action", " INST = [a:$:000000:$];", {}, {}},
    {"five actions", " INST = [a:$:000000:$:0:1:2:3:4];", {"a|000000|0,1,2,3,4"}, {"a|000000|0,1,2,3,4"}},
    {"six actions", " INST = [a:$:000000:$:0:1:2:3:4:4];", {}, {}},
    {"repeated actions kept", " INST = [a:$:000000:$:1:1];", {"a|000000|1,1"}, {"a|000000|1,1"}},
    {"lower-case keyword", " inst = [a:$:000000:$:1];", {}, {}},
    {"INSTS is no INST", " INSTS = [a:$:000000:$:1];\nINSTS=[a:$:000000:$:1];", {}, {}},
    {"tabs around", "\tINST\t=\t[a:$:000000:$:1];", {"a|000000|1"}, {}},
    {"no blanks around =", "INST=[a:$:000000:$:1];", {"a|000000|1"}, {}},
    {"two leading blanks", "  INST = [a:$:000000:$:1];", {"a|000000|1"}, {}},
    {"two blanks before =", " INST  = [a:$:000000:$:1];", {"a|000000|1"}, {}},
    {"no blank after =", " INST =[a:$:000000:$:1];", {"a|000000|1"}, {}},
    {"text before keyword", "x INST = [a:$:000000:$:1];", {}, {}},
    {"blank after [", " INST = [ a:$:000000:$:1];", {" a|000000|1"}, {" a|000000|1"}},
    {"brackets in mnemonic", " INST = [a];b:$:000000:$:1];", {"a];b|000000|1"}, {"a];b|000000|1"}},
    {"two rules on one line",
     " INST = [a:$:000000:$:1]; INST = [b:$:111111:$:2];",
     {"a|000000|1"},
     {"a|000000|1"}},
    {"second rule after text",
     " INST = [a:$:000000:$:1];INST = [b:$:111111:$:2];",
     {"a|000000|1"},
     {"a|000000|1"}},
    {"CR LF endings",
     " INST = [a:$:000000:$:1];\r\n INST = [b:$:111111:$:2];\r\n",
     {"a|000000|1", "b|111111|2"},
     {"a|000000|1", "b|111111|2"}},
    {"lone CR starts no line",
     " INST = [a:$:000000:$:1];\r INST = [b:$:111111:$:2];",
     {"a|000000|1"},
     {"a|000000|1"}},
    {"CR in mnemonic", " INST = [a\rb:$:000000:$:1];", {}, {}},
    {"rule over a line break", " INST = [a:$:000000:$:1\n];", {}, {}},
    {":$: inside the mnemonic region", " INST = [a:$:b:$:000000:$:1];", {}, {}},
    {"extra group after actions", " INST = [a:$:000000:$:1:$:2];", {}, {}},
    {"missing ;", " INST = [a:$:000000:$:1]", {}, {}},
    {"text after ]; ignored", " INST = [a:$:000000:$:1]; :$: anything", {"a|000000|1"}, {"a|000000|1"}},
    {"order of lines kept",
     "x\n INST = [b:$:111111:$:2];\n\n INST = [a:$:000000:$:1];",
     {"b|111111|2", "a|000000|1"},
     {"b|111111|2", "a|000000|1"}},
    {"empty text", "", {}, {}},
};

TEST(HighlightRules, LinesAtBothLevels) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.text, RuleLevel::Current), c.current);
    // Every case runs at both levels, so a change that loosens Legacy to match Current fails on
    // the cases whose last list is empty.
    EXPECT_EQ(parse(c.text, RuleLevel::Legacy), c.legacy);
  }
}

TEST(HighlightRules, AppendsToTheList) {
  // Shared by both calls on purpose: the second must add its rule behind the first and leave the
  // first as it was.
  PatternList list;
  glimra::parse_highlight_lines(" INST = [a:$:000000:$:1];", RuleLevel::Current, list);
  glimra::parse_highlight_lines(" INST = [b:$:111111:$:2];", RuleLevel::Current, list);
  EXPECT_EQ(rule_texts(list), (Rules{"a|000000|1", "b|111111|2"}));
  // A highlight rule fills in just the mnemonic, colour and actions; tokens and hits stay empty in
  // its entry.
  EXPECT_TRUE(list[0].tokens.empty());
  EXPECT_TRUE(list[0].hits.empty());
}

}  // namespace
