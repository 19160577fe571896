// The emergency end's words for a save: each state of the file has its own
// line, and a name from outside is shown only as the locale can show it.

#include "app/emergency_words.h"

#include <gtest/gtest.h>

#include <string>

namespace conftrade::app {
namespace {

TEST(EmergencyWords, EachStateOfTheSaveHasItsOwnLine) {
  const platform::EmergencyWords words = emergency_words("/srv/pcb/cnames", "/srv/pcb/cnames.bak");
  struct Case {
    const char* state;
    // A pointer to a member lets each row pick its field of the one EmergencyWords built above.
    std::string platform::EmergencyWords::*line;
    std::string expected;
  };
  // The backup is named in the in-place line alone, the one state in which the next run needs it
  // to put the file back.
  const Case cases[] = {
      {"untouched", &platform::EmergencyWords::untouched,
       "conftrade: ended during the save; /srv/pcb/cnames was left as it was\n"},
      {"in place", &platform::EmergencyWords::in_place,
       "conftrade: ended while /srv/pcb/cnames was written in place; the next conftrade run puts it back as it was "
       "before, from /srv/pcb/cnames.bak\n"},
      {"saved", &platform::EmergencyWords::saved,
       "conftrade: ended after the save; /srv/pcb/cnames holds the new lines, but may not all be on the disk yet\n"},
      {"done", &platform::EmergencyWords::done, "conftrade: ended after /srv/pcb/cnames was saved\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // The dot in c.line binds tighter than the .* before it, so this reads the field of words that
    // the row points to.
    EXPECT_EQ(words.*c.line, c.expected);
  }
}

TEST(EmergencyWords, ANameThatWouldActOnTheTerminalIsMadeSafe) {
  // ESC [2J is the sequence that clears a terminal; the BEL in the backup's name below would sound
  // it.
  const std::string file = "/srv/pcb/c\x1b[2Jnames";
  const std::string backup = "/srv/pcb/c\x07names.bak";
  const platform::EmergencyWords words = emergency_words(file, backup);
  for (const std::string* line : {&words.untouched, &words.in_place, &words.saved, &words.done}) {
    SCOPED_TRACE(*line);
    EXPECT_EQ(line->find('\x1b'), std::string::npos);
    EXPECT_EQ(line->find('\x07'), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(line->rfind("conftrade: ended ", 0), 0U);
    EXPECT_EQ(line->back(), '\n');
  }
}

}  // namespace
}  // namespace conftrade::app
