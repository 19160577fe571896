// The main loop at the screen and with a scripted front: the exchanges it
// makes, and how it acts on every end.

#include "app/main_loop.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

#include "conference/conference_file.h"
#include "console/text_files.h"
#include "platform/posix_file_system.h"
#include "sample_board.h"
#include "support/board_run.h"
#include "support/scratch_directory.h"
#include "support/screen_text.h"
#include "support/scripted_front.h"

namespace conftrade::app {
namespace {

using testing::BoardRun;
using testing::ScriptedFront;

const tools::SampleBoardOptions kSampleBoard;

TEST(MainLoop, ExchangesAccumulateUntilTheSave) {
  struct Case {
    const char* label;
    const char* typed;
    // The pairs that should take effect, in typing order. Rejected numbers are typed but have no
    // pair here.
    std::vector<std::pair<int, int>> exchanges;
  };
  // Order matters in a chain. After 5-12 and then 12-20, block 5 ends at 20, block 12 at 5 and
  // block 20 at 12; made the other way round, block 5 would end at 12. The same pair twice cancels
  // out, so that case expects the sample lines unchanged.
  const Case cases[] = {
      {"no exchange", "99\r", {}},
      {"one exchange", "5\r12\r99\r", {{5, 12}}},
      {"a chain of exchanges", "5\r12\r12\r20\r99\r", {{5, 12}, {12, 20}}},
      {"the same pair twice", "5\r12\r12\r5\r99\r", {{5, 12}, {12, 5}}},
      {"rejections between exchanges", "1\r39\r40\r7\r7\r2\r7\r99\r", {{1, 39}, {2, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BoardRun run(kSampleBoard);
    // Taken before the run, because the save replaces the file and these bytes are what the backup
    // must hold.
    const std::string original = run.conference_file();
    EXPECT_EQ(run.start(c.typed), 0);
    std::vector<std::string> expected = tools::sample_conference_lines();
    for (const auto& [a, b] : c.exchanges) {
      tools::exchange_blocks_in(expected, a, b);
    }
    EXPECT_EQ(run.conference_file(), tools::dos_text(expected));
    // Holds for the case without an exchange too: 99 makes the backup whether or not anything
    // changed.
    EXPECT_EQ(testing::read_bytes(run.board / "cnames.bak"), original);
  }
}

TEST(MainLoop, NameAtLoadTimeFollowsTheChain) {
  BoardRun run(kSampleBoard);
  // Must come before the start, so that a frame is kept for the first key as well.
  run.keyboard.record_frames_of(run.display);
  EXPECT_EQ(run.start("5\r12\r12\r20\r0\r"), 0);
  // The twelfth key is the first of the third pass, whose names are drawn
  // afresh: conference 5's name at load time now stands beside 20 (row 12,
  // second column) and conference 12's beside 5 (row 7, second column).
  const std::vector<platform::Frame>& frames = run.keyboard.frames_at_keys();
  // The numbers 5, 12, 12, 20 and 0, each with its Enter, make 2+3+3+3+2 = 13 keys, with one frame
  // for each. A wrong count stops the test here, which keeps index 11 below in range.
  ASSERT_EQ(frames.size(), 13U);
  const auto text_at = [&frames](int row, int column, const std::string& text) {
    // Both columns are inclusive, hence the minus one: a name of 10 letters from column 42 is read
    // up to column 51.
    return testing::row_text(frames[11], row, column, column + static_cast<int>(text.size()) - 1);
  };
  EXPECT_EQ(text_at(12, 42, tools::sample_conference_name(5)), tools::sample_conference_name(5));
  EXPECT_EQ(text_at(7, 42, tools::sample_conference_name(12)), tools::sample_conference_name(12));
  // The third name of the chain: the second exchange moved conference 20's name to 12.
  EXPECT_EQ(text_at(9, 62, tools::sample_conference_name(20)), tools::sample_conference_name(20));
}

TEST(MainLoop, ZeroAfterExchangesLeavesTheFileAndTheBackupAsTheyWere) {
  struct Case {
    const char* label;
    // The bytes of a cnames.bak that is there before the run; nullopt means there is none, which
    // also decides what is checked afterwards.
    std::optional<std::string> earlier_backup;
  };
  const Case cases[] = {{"no backup yet", std::nullopt}, {"an earlier backup", "the backup of an earlier save\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BoardRun run(kSampleBoard);
    if (c.earlier_backup) {
      testing::write_bytes(run.board / "cnames.bak", *c.earlier_backup);
    }
    const std::string original = run.conference_file();
    // Two complete exchanges, 5-12 and 3-9, are pending when 0 drops them, so an unchanged file
    // shows that none was written early.
    EXPECT_EQ(run.start("5\r12\r3\r9\r0\r"), 0);
    EXPECT_EQ(run.conference_file(), original);
    if (c.earlier_backup) {
      EXPECT_EQ(testing::read_bytes(run.board / "cnames.bak"), *c.earlier_backup);
    } else {
      EXPECT_FALSE(std::filesystem::exists(run.board / "cnames.bak"));
    }
  }
}

TEST(MainLoop, BorderIsBlackFromTheSecondPassOn) {
  BoardRun run(kSampleBoard);
  // The exchange completes the first pass, and the 0 is then read in the second, so the colours
  // checked below are those left after a second pass has begun.
  EXPECT_EQ(run.start("5\r12\r0\r"), 0);
  EXPECT_EQ(run.console.screen().border_color(), console::kBlack);
  EXPECT_EQ(run.console.screen().text_color(), console::kLightGrey);
}

// Every way the keys end the loop, and what the run then ends on.
TEST(MainLoop, EachChoiceEndsTheRunItsWay) {
  struct Case {
    const char* label;
    const char* typed;
    // Events queued behind the typed text, for the ends that plain text does not give.
    std::vector<platform::InputEvent> then;
    RunEnd end;
    bool saved;
  };
  // Character code 3 is what Ctrl-C sends.
  const platform::Key ctrl_c{platform::KeyCode::kCharacter, 3};
  // Each row makes the exchange 5-12 first, so there is a pending change that only the 99 may
  // write. In the row where the keys run out, the 7 has no Enter and the input ends in the middle
  // of a number.
  const Case cases[] = {
      {"0", "5\r12\r0\r", {}, RunEnd::kLeft, false},
      {"99", "5\r12\r99\r", {}, RunEnd::kSaved, true},
      {"a break", "5\r12\r", {ctrl_c, platform::Key{platform::KeyCode::kCharacter, 'x'}}, RunEnd::kBreak, false},
      {"the keys running out", "5\r12\r7", {}, RunEnd::kInputEnded, false},
      {"a termination request", "5\r12\r", {platform::TerminationRequested{}}, RunEnd::kTerminated, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BoardRun run(kSampleBoard);
    const std::string original = run.conference_file();
    // The text is queued before the extra events, so a break or a termination request arrives only
    // after the exchange is made.
    run.keyboard.type(c.typed);
    for (const platform::InputEvent& event : c.then) {
      run.keyboard.push(event);
    }
    (void)run.start("");
    EXPECT_EQ(run.result.end, c.end);
    // A break, a termination and the end of input are ordinary ends of the loop and must not be
    // reported as failures.
    EXPECT_FALSE(run.result.failure.has_value());
    std::vector<std::string> expected = tools::sample_conference_lines();
    if (c.saved) {
      tools::exchange_blocks_in(expected, 5, 12);
    }
    EXPECT_EQ(run.conference_file(), tools::dos_text(expected));
    // Only the save makes a backup.
    if (c.saved) {
      EXPECT_EQ(testing::read_bytes(run.board / "cnames.bak"), original);
    } else {
      EXPECT_FALSE(std::filesystem::exists(run.board / "cnames.bak"));
    }
  }
}

// The caller hears how the run ended once, before the last screen is shown
// and while the run still holds the board, so it can make that end stand.
TEST(MainLoop, TheEndIsToldBeforeTheRunLetsGoOfTheBoard) {
  struct Case {
    const char* typed;
    RunEnd end;
  };
  const Case cases[] = {{"0\r", RunEnd::kLeft}, {"5\r12\r99\r", RunEnd::kSaved}, {"5\r", RunEnd::kInputEnded}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    BoardRun run(kSampleBoard);
    std::vector<RunEnd> told;
    bool board_held = false;
    bool last_screen_shown = true;
    (void)run.start(c.typed, [&](RunEnd end) {
      told.push_back(end);
      board_held = !run.console.files().claimed_host_path().empty();
      last_screen_shown = run.screen().frame().cursor_visible;
    });
    EXPECT_EQ(told, std::vector<RunEnd>{c.end});
    // The keys running out closed the files at once; the other ends keep
    // the claim until the run lets go.
    EXPECT_EQ(board_held, c.end != RunEnd::kInputEnded);
    EXPECT_FALSE(last_screen_shown);
  }
}

TEST(MainLoop, ZeroLeavesOnACleanScreenAndNinetyNineOnTheClosingScreen) {
  const std::uint8_t grey = testing::attribute_of(console::kLightGrey, console::kBlack);
  // An empty entry leaves just as 0 does, and a rejected 40 after the 7 must leave no trace on the
  // screen.
  for (const char* typed : {"0\r", "\r", "7\r40\r0\r"}) {
    SCOPED_TRACE(typed);
    BoardRun run(kSampleBoard);
    EXPECT_EQ(run.start(typed), 0);
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(testing::row_text(run.screen(), row), std::string(80, ' '));
      EXPECT_TRUE(testing::row_has_attribute(run.screen(), row, 1, 80, grey));
    }
  }
  // The credit lines tell how many exchanges were saved, and the backup.
  struct Saved {
    const char* typed;
    std::string exchanges;
  };
  // In the first run 40 is rejected, so no pair is complete and the count is none; the second
  // completes 5-12 and 12-20, which gives 2.
  for (const Saved& c : {Saved{"7\r40\r99\r", "No exchange; the file was written back as read"},
                         Saved{"5\r12\r12\r20\r99\r", "2 exchanges saved"}}) {
    SCOPED_TRACE(c.typed);
    BoardRun run(kSampleBoard);
    EXPECT_EQ(run.start(c.typed), 0);
    EXPECT_EQ(run.result.end, RunEnd::kSaved);
    EXPECT_EQ(testing::row_text(run.screen(), 2, 12, 71),
              "Now use PCSETUP to set the number of conferencs accordingly.");
    // The text starts at column 34 and the end column is inclusive: the 17 characters of "2
    // exchanges saved" fill columns 34 to 50.
    EXPECT_EQ(testing::row_text(run.screen(), 7, 34, 33 + static_cast<int>(c.exchanges.size())), c.exchanges);
    EXPECT_EQ(testing::row_text(run.screen(), 8, 36, 53), "Backup: cnames.bak");
  }
}

// The loop on the loaded sample board, without a screen. With
// `questions_before_stop`, the termination check says yes once the file work
// after the load has asked it that many times.
struct LoopRig {
  LoopRig() {
    tools::write_sample_board(board.path());
    files.set_termination_check([this] {
      if (!questions_left) {
        return false;
      }
      if (*questions_left == 0) {
        return true;
      }
      --*questions_left;
      return false;
    });
  }
  RunEnd run(ScriptedFront& front, std::optional<int> questions_before_stop = std::nullopt) {
    const RunEnd end = run_without_closing(front, questions_before_stop);
    files.close_all_files_at_exit();
    return end;
  }
  RunEnd run_without_closing(ScriptedFront& front, std::optional<int> questions_before_stop = std::nullopt) {
    testing::WorkingDirectory cwd(board.path());
    state.conference_path = "cnames";
    state.line_count = conference::load_conference_file(files, "cnames", state.table).value_or(-1);
    EXPECT_EQ(state.line_count, 1320);
    questions_left = questions_before_stop;
    return main_loop(state, front);
  }
  [[nodiscard]] std::string conference_file() const { return testing::read_bytes(board / "cnames"); }

  testing::ScratchDirectory board;
  platform::PosixFileSystem host;
  console::TextFiles files{host};
  // Built on files, so it has to be declared after it, as files is after host.
  ProgramState state{files};
  std::optional<int> questions_left;
};

TEST(MainLoop, ActsOnEachStepAndTellsTheFront) {
  struct Case {
    const char* label;
    std::vector<RunStep> steps;
    RunEnd end;
    std::vector<std::string> told;
    std::vector<std::pair<int, int>> saved_exchanges;  // none: the file stays as it was
    bool saved;
    RunEnd after_break = RunEnd::kBreak;  // what the front's wait after a break ends in
  };
  const Case cases[] = {
      {"two pairs, then the save",
       {{Step::kExchange, {5, 12}}, {Step::kExchange, {12, 20}}, {Step::kSave, {}}},
       RunEnd::kSaved,
       {"asked", "exchanged", "asked", "exchanged", "asked", "saved"},
       {{5, 12}, {12, 20}},
       true},
      {"a pair, then the leave",
       {{Step::kExchange, {5, 12}}, {Step::kLeave, {}}},
       RunEnd::kLeft,
       {"asked", "exchanged", "asked", "left"},
       {},
       false},
      {"a break", {{Step::kBreak, {}}}, RunEnd::kBreak, {"asked", "after break"}, {}, false},
      {"a break whose wait a termination ends",
       {{Step::kExchange, {5, 12}}, {Step::kBreak, {}}},
       RunEnd::kTerminated,
       {"asked", "exchanged", "asked", "after break"},
       {},
       false,
       RunEnd::kTerminated},
      {"the keys ran out",
       {{Step::kExchange, {1, 39}}, {Step::kInputEnded, {}}},
       RunEnd::kInputEnded,
       {"asked", "exchanged", "asked"},
       {},
       false},
      {"a termination", {{Step::kTerminated, {}}}, RunEnd::kTerminated, {"asked"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoopRig rig;
    ScriptedFront front(c.steps, c.after_break);
    EXPECT_EQ(rig.run_without_closing(front), c.end);
    EXPECT_EQ(front.told, c.told);
    // The loop itself closed the files for its end: the claim is given up
    // for every end but the save and the leave, which keep it to the run's
    // close.
    const bool released = c.end != RunEnd::kSaved && c.end != RunEnd::kLeft;
    EXPECT_EQ(rig.state.files.claimed_host_path().empty(), released);
    rig.files.close_all_files_at_exit();
    std::vector<std::string> expected = tools::sample_conference_lines();
    for (const auto& [a, b] : c.saved_exchanges) {
      tools::exchange_blocks_in(expected, a, b);
    }
    EXPECT_EQ(rig.conference_file(), tools::dos_text(expected));
  }
}

// A termination request that the save meets ends the run as a termination:
// the front is not told of a save, and the file stays as it was.
TEST(MainLoop, ATerminationDuringTheSaveEndsTheRunWithTheFileAsItWas) {
  for (const int questions : {0, 1, 2}) {
    SCOPED_TRACE("a yes after " + std::to_string(questions) + " questions of the save");
    LoopRig rig;
    ScriptedFront front({{Step::kExchange, {5, 12}}, {Step::kSave, {}}});
    EXPECT_EQ(rig.run(front, questions), RunEnd::kTerminated);
    EXPECT_EQ(front.told, (std::vector<std::string>{"asked", "exchanged", "asked"}));
    EXPECT_EQ(rig.conference_file(), tools::dos_text(tools::sample_conference_lines()));
  }
}

}  // namespace
}  // namespace conftrade::app
