#pragma once
// The main screen: the double frame, the title, and conferences 1 to 39 by
// number and name in three columns of thirteen rows (rows 6 to 18).

#include "conference/line_table.h"
#include "console/text_screen.h"

namespace conftrade::screens {

// The prompt bar: row 24 between the frame's two bottom corners.
inline constexpr int kBarRow = 24;
inline constexpr int kBarFirstColumn = 2;
inline constexpr int kBarWidth = 78;  // columns 2 to 79

// Frame, number grid and title, in that order. Starts at the cursor, so it
// must follow clear_screen.
void draw_main_screen(console::TextScreen& screen);
void draw_frame(console::TextScreen& screen);
void draw_numbers(console::TextScreen& screen);
void draw_title(console::TextScreen& screen);
// The 39 names, written whole from the table as it now stands.
void draw_names(console::TextScreen& screen, const conference::LineTable& table);

}  // namespace conftrade::screens
