// Reading the command line: every form it understands, and the words for
// each one it does not.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace conftrade::app {
namespace {

// A UsageError is not caught here, so a form wrongly refused ends the whole test at that case, and
// the cases after it do not run.
CommandLine parsed(const std::vector<std::string_view>& arguments) { return parse_command_line(arguments); }

// The words of the usage error the arguments give; empty when they are understood.
std::string usage_error_of(const std::vector<std::string_view>& arguments) {
  // Catches UsageError alone; anything else thrown leaves the helper and fails the test.
  try {
    (void)parse_command_line(arguments);
  } catch (const UsageError& error) {
    return error.what();
  }
  return {};
}

TEST(CommandLine, UnderstoodForms) {
  struct Case {
    const char* label;
    std::vector<std::string_view> arguments;
    // Filled in the order mode, pairs to swap, dry run, folders, as the rows below give them.
    CommandLine expected;
  };
  // A default CommandLine is what an empty command line must give, so a changed default shows up
  // here.
  const CommandLine interactive{};
  const CommandLine help{Mode::kHelp, {}, false, {}};
  const CommandLine version{Mode::kVersion, {}, false, {}};
  const CommandLine list{Mode::kList, {}, false, {}};
  const CommandLine one_swap{Mode::kSwap, {{5, 12}}, false, {}};
  // A long option may be cut to any start that no other option shares, as --he or --rest. In a
  // group the last letter may take values: -ns 5 12 sets the dry run, then takes both numbers. The
  // first number may be attached, as in -s5 or --swap=5, while the second is the next argument.
  // After --swap, -3 is read as a number and not as an option. Pairs and folders keep the order
  // they were given in, and the folders stay separate entries: /srv and pcb are not joined.
  const Case cases[] = {
      {"no arguments", {}, interactive},
      {"-- alone", {"--"}, interactive},
      {"--help", {"--help"}, help},
      {"-h", {"-h"}, help},
      {"a shortened --help", {"--he"}, help},
      {"--help wins over what follows it", {"--help", "--bogus"}, help},
      {"--version", {"--version"}, version},
      {"--list", {"--list"}, list},
      {"-l", {"-l"}, list},
      {"--swap A B", {"--swap", "5", "12"}, one_swap},
      {"--swap=A B", {"--swap=5", "12"}, one_swap},
      {"-s A B", {"-s", "5", "12"}, one_swap},
      {"-sA B", {"-s5", "12"}, one_swap},
      {"numbers the dialog refuses are still numbers", {"--swap", "0", "40"}, {Mode::kSwap, {{0, 40}}, false, {}}},
      {"a negative number", {"--swap", "-3", "5"}, {Mode::kSwap, {{-3, 5}}, false, {}}},
      {"several swaps in order",
       {"--swap", "5", "12", "--swap", "12", "20"},
       {Mode::kSwap, {{5, 12}, {12, 20}}, false, {}}},
      {"--dry-run before --swap", {"--dry-run", "--swap", "5", "12"}, {Mode::kSwap, {{5, 12}}, true, {}}},
      {"-n after -s", {"-s", "5", "12", "-n"}, {Mode::kSwap, {{5, 12}}, true, {}}},
      {"-ns A B grouped", {"-ns", "5", "12"}, {Mode::kSwap, {{5, 12}}, true, {}}},
      {"--list then --", {"--list", "--"}, list},
      {"--restore", {"--restore"}, {Mode::kRestore, {}, false, {}}},
      {"a shortened --restore with -n", {"--rest", "-n"}, {Mode::kRestore, {}, true, {}}},
      {"-C DIR", {"-C", "/srv/pcb", "--list"}, {Mode::kList, {}, false, {"/srv/pcb"}}},
      {"-CDIR and --directory=DIR in order",
       {"-C/srv", "--directory=pcb", "-l"},
       {Mode::kList, {}, false, {"/srv", "pcb"}}},
      {"--directory DIR, shortened", {"--dir", "pcb"}, {Mode::kInteractive, {}, false, {"pcb"}}},
      {"-lC DIR grouped", {"-lC", "pcb"}, {Mode::kList, {}, false, {"pcb"}}},
      {"a shortened --swap with its first number attached", {"--sw=5", "12"}, one_swap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parsed(c.arguments), c.expected);
  }
}

TEST(CommandLine, UsageErrors) {
  struct Case {
    const char* label;
    std::vector<std::string_view> arguments;
    // The whole message, compared exactly, so a change of wording in the parser has to be made
    // here too.
    std::string words;
  };
  const std::string try_help = "; try 'conftrade --help'";
  // Messages name the long option even when the short one was typed: -C without a folder is told
  // as --directory. From a group they quote just the unknown letter, so -lx gives -x. An ambiguous
  // start is quoted without its value, so --d=x gives --d. The order in a clash does not follow
  // the command line: --swap 1 2 --restore is still told as --restore and --swap. An empty value
  // after --swap= counts as a first number that is not whole, not as a missing one. 99999999999 is
  // beyond a 32-bit int and must be refused, not cut down to fit.
  const Case cases[] = {
      {"an unknown long option", {"--bogus"}, "unknown option '--bogus'" + try_help},
      {"an unknown short option", {"-x"}, "unknown option '-x'" + try_help},
      {"an unknown option in a group", {"-lx"}, "unknown option '-x'" + try_help},
      {"an unknown option first in a group after a long one", {"--list", "-xl"}, "unknown option '-x'" + try_help},
      {"an unknown option -V", {"-V"}, "unknown option '-V'" + try_help},
      {"a start two long options share",
       {"--d"},
       "option '--d' is ambiguous; it could be --dry-run or --directory" + try_help},
      {"a shared start with a value",
       {"--d=x"},
       "option '--d' is ambiguous; it could be --dry-run or --directory" + try_help},
      {"-C without its folder", {"-l", "-C"}, "option '--directory' needs a value" + try_help},
      {"a value for --version", {"--version=2"}, "option '--version' takes no value" + try_help},
      {"a stray argument", {"foo"}, "unexpected argument 'foo'" + try_help},
      {"an argument after --", {"--", "--list"}, "unexpected argument '--list'" + try_help},
      {"a lone dash", {"-"}, "unexpected argument '-'" + try_help},
      {"--swap with one number", {"--swap", "5"}, "option '--swap' needs two conference numbers" + try_help},
      {"--swap with none", {"--swap"}, "option '--swap' needs two conference numbers" + try_help},
      {"--swap with a word", {"--swap", "5", "x"}, "--swap needs two whole numbers, not 'x'" + try_help},
      {"--swap with a fraction", {"--swap", "5.5", "12"}, "--swap needs two whole numbers, not '5.5'" + try_help},
      {"--swap with a number too big",
       {"--swap", "5", "99999999999"},
       "--swap needs two whole numbers, not '99999999999'" + try_help},
      {"--swap= empty", {"--swap=", "12"}, "--swap needs two whole numbers, not ''" + try_help},
      {"a value for an option that takes none", {"--list=yes"}, "option '--list' takes no value" + try_help},
      {"--list with --swap", {"--list", "--swap", "1", "2"}, "--list and --swap cannot be given together" + try_help},
      {"--dry-run alone", {"--dry-run"}, "--dry-run goes with --swap or --restore" + try_help},
      {"--dry-run with --list", {"--list", "--dry-run"}, "--dry-run goes with --swap or --restore" + try_help},
      {"--restore with --list", {"--restore", "--list"}, "--restore and --list cannot be given together" + try_help},
      {"--restore with --swap",
       {"--swap", "1", "2", "--restore"},
       "--restore and --swap cannot be given together" + try_help},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Arguments wrongly understood give an empty string, which differs from every expected
    // message, so they fail here as well.
    EXPECT_EQ(usage_error_of(c.arguments), c.words);
  }
}

TEST(CommandLine, HelpTellsTheOptionsAndTheExitStatuses) {
  const std::string help = help_text();
  // The exit statuses are looked for with a line start before them and blanks around them, since a
  // bare digit could be found elsewhere in the text.
  for (const char* needed : {"--list", "--swap A B", "--dry-run", "--help", "--version", "CONFTRADE_DRIVE_L",
                             "ESCDELAY", "\n  0  ", "\n  1  ", "\n  2  "}) {
    SCOPED_TRACE(needed);
    EXPECT_NE(help.find(needed), std::string::npos);
  }
  EXPECT_NE(help.find("-C, --directory=DIR"), std::string::npos);
  // The GNU form: name and version, then a copyright and a licence line.
  const std::string version = version_text();
  // CONFTRADE_VERSION has to be a string literal, as it is joined to its neighbours when compiled.
  // The check stops before the year, so a new year does not break it.
  EXPECT_TRUE(version.starts_with("conftrade " CONFTRADE_VERSION "\nCopyright (C) ")) << version;
  // The leading line feed makes sure the licence starts a line of its own.
  EXPECT_NE(version.find("\nLicense MIT"), std::string::npos) << version;
}

}  // namespace
}  // namespace conftrade::app
