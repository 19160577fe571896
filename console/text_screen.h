#pragma once
// The 25 x 80 colour text screen: cells, one cursor, the current colours and
// the edge rules the screens are drawn by. A pure model: it knows nothing of
// terminals; a Display shows snapshots of it (frame()).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen_frame.h"

namespace conftrade::console {

inline constexpr int kRows = platform::kScreenRows;
inline constexpr int kColumns = platform::kScreenColumns;
inline constexpr int kLastScrollRow = 24;  // rows 1 to 24 scroll; row 25 never does
inline constexpr int kPendingColumn = 81;  // the row is full, the move to the next row is pending

// The colour numbers of the 16-colour text palette.
enum Color : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kBrightWhite = 15,
};
inline constexpr int kBlinking = 16;  // added to a text colour: the same colour, blinking
inline constexpr int kLastTextColor = 31;
inline constexpr int kLastBackgroundColor = 15;
inline constexpr int kLastBorderColor = 15;
inline constexpr int kKeyLabelRow = kRows;  // the function-key label line, when it is on

// The text print_number writes for value: a sign position, the digits and one
// blank. Whole numbers of up to seven digits are plain decimal; other values
// take up to seven significant digits, in exponent form ("1.234568E+07") where
// plain decimal would need more.
[[nodiscard]] std::string number_text(float value);

// The key-label line as it shows on row 25: 80 bytes, key names and what the
// keys do in number entry.
[[nodiscard]] std::string_view key_label_line();

enum class LineEnd { kNo, kYes };

// What a change notice tells: the screen was cleared, or a text was drawn
// (print_text and print_number, once the whole text is on the screen).
enum class ScreenChange { kCleared, kTextDrawn };

class TextScreen {
 public:
  TextScreen();

  // Called on every beep, after the model has changed for it; the console
  // uses it to show the screen and ring the host's bell.
  void set_bell_handler(std::function<void()> handler);
  // Called after every clear_screen and every print_text or print_number;
  // the console uses it to show progress while the program works. The
  // number entry's own writes (write_character, line_end) send none: a key
  // wait shows them.
  void set_change_handler(std::function<void(ScreenChange)> handler);

  void clear_screen();
  void locate(std::optional<int> row, std::optional<int> column);
  void set_color(std::optional<int> text, std::optional<int> background = std::nullopt,
                 std::optional<int> border = std::nullopt);
  void print_text(std::string_view text, LineEnd line_end);
  void print_number(float value, LineEnd line_end);
  // Text that is data (a name from a file): as print_text, fit rule and
  // all, but every byte shows as its glyph and none acts as a control.
  void print_glyphs(std::string_view bytes, LineEnd line_end);
  void beep();

  // The primitives number entry writes with: one byte as a character (no
  // control-byte actions, no fit rule), and a line end.
  void write_character(std::uint8_t byte);
  void line_end();
  // The cursor in the pending column of `row`, as after a character written
  // in its column 80: the cursor shows on column 80, and the next character
  // goes to the next row. Rows as for locate.
  void locate_row_end(int row);

  // Cursor visibility and shape; hidden except while a key is awaited.
  void show_cursor(platform::CursorShape shape);
  void hide_cursor();

  // The function-key label line on row 25. While it is on, locate refuses
  // row 25 and clear_screen draws the labels instead of blanking the row.
  void set_key_labels(bool on);
  [[nodiscard]] bool key_labels_shown() const;

  // The end of the run: row 25 blanked in the current attribute, the cursor
  // shown where it stands in its start-up shape.
  void finish();

  [[nodiscard]] platform::Cell cell(int row, int column) const;
  [[nodiscard]] int cursor_row() const;
  [[nodiscard]] int cursor_column() const;  // 1 to 81
  [[nodiscard]] int text_color() const;
  [[nodiscard]] int background_color() const;
  [[nodiscard]] int border_color() const;
  [[nodiscard]] std::uint8_t current_attribute() const;
  [[nodiscard]] int bell_count() const;
  [[nodiscard]] const platform::Frame& frame() const;

 private:
  void write_byte(std::uint8_t byte);  // one character at the cursor, column 81 rule included
  enum class Controls { kAct, kShow };
  void print(std::string_view text, LineEnd line_end, Controls controls);
  void act_on_control(std::uint8_t byte);
  void move_cursor(int row, int column);
  void scroll_up();
  void fill_row(int row, std::uint8_t attribute);
  void draw_key_labels();
  void notify(ScreenChange change);
  [[nodiscard]] platform::Cell& cell_at(int row, int column);

  platform::Frame frame_;  // the cells, and the cursor as it shows
  int row_ = 1;
  int column_ = 1;  // 1 to 81
  int text_color_ = kLightGrey;
  int background_color_ = kBlack;
  int border_color_ = kBlack;
  bool key_labels_ = false;
  int bells_ = 0;
  std::function<void()> bell_handler_;
  std::function<void(ScreenChange)> change_handler_;
};

}  // namespace conftrade::console
