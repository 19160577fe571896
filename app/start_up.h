#pragma once
// The start of the run: the check of pcboard.dat, then the load, then the
// main loop.

#include <optional>
#include <string_view>

#include "app/program_state.h"
#include "app/run_end.h"
#include "app/run_front.h"

namespace conftrade::app {

inline constexpr std::string_view kBoardConfigName = "pcboard.dat";
inline constexpr int kBoardConfigChannel = 1;
inline constexpr int CONF_FILE_LINE = 31;
inline constexpr int CONF_COUNT_LINE = 108;
inline constexpr std::string_view kRequiredConferenceCount = "39";

// Reads lines 31 and 108 of pcboard.dat into state, the loading's progress
// going to the front. Gives back none when line 108 reads "39" and the run
// goes on; kAborted, after telling the front, when it does not; kTerminated
// when a termination request stopped the reading.
[[nodiscard]] std::optional<RunEnd> check_board_config(ProgramState& state, RunFront& front);

// The whole run at the screen once the error trap is armed: the check, the
// load, the main loop. Gives back how the run ended; failures are thrown.
[[nodiscard]] RunEnd start_up(ProgramState& state, RunFront& front);

}  // namespace conftrade::app
