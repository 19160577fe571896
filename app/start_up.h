#pragma once
// The start of the run: the loading message and the check of pcboard.dat.

#include "app/program_state.h"

namespace conftrade::app {

inline constexpr std::string_view kBoardConfigName = "pcboard.dat";
inline constexpr int kBoardConfigChannel = 1;
inline constexpr int CONF_FILE_LINE = 31;
inline constexpr int CONF_COUNT_LINE = 108;
inline constexpr std::string_view kRequiredConferenceCount = "39";

// Shows the loading message and reads lines 31 and 108 of pcboard.dat.
// Gives back true with state.conference_path set when line 108 reads "39";
// otherwise beeps, shows the abort screen and gives back false.
[[nodiscard]] bool check_board_config(ProgramState& state);

// The abort screen: run PCBSETUP, set 39 conferences, start again.
void draw_abort_screen(console::TextScreen& screen);

// The whole run once the error trap is armed: the check, the load, the main
// loop. Ends only by throwing (console::ProgramEnd or a failure).
[[noreturn]] void start_up(ProgramState& state);

}  // namespace conftrade::app
