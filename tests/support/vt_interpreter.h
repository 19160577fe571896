#pragma once
// A small terminal for tests: applies the bytes a renderer sends to a grid
// of cells, as an xterm-like terminal would. It knows CUP, the relative
// cursor moves, CR and LF, ED 2, EL, ECH (erased cells take the current
// background), the SGR subset of 16 colours, blink and reverse, DECTCEM,
// DECAWM, DECSCUSR, the G0 sets ASCII and DEC Special Graphics, BEL and
// UTF-8 text; anything else, another control character, a C1 control or a
// cursor position outside the grid is recorded as an error rather than
// guessed at.

#include <string>
#include <string_view>
#include <vector>

namespace conftrade::testing {

inline constexpr int kDefaultColor = -1;  // the terminal's own colour

struct VtCell {
  char32_t glyph = U' ';
  int foreground = kDefaultColor;  // ANSI colour 0 to 15
  int background = kDefaultColor;  // ANSI colour 0 to 7
  bool blink = false;
  bool reverse = false;

  friend bool operator==(const VtCell&, const VtCell&) = default;
};

// What a cell shows a person: reverse video applied (the text colour
// becomes the background), and for a blank the text colour and blink
// dropped, since they do not show on it.
[[nodiscard]] VtCell shown(const VtCell& cell);

class VtInterpreter {
 public:
  VtInterpreter(int rows, int columns);

  void feed(std::string_view bytes);
  // Fills every cell with `glyph` in the current attributes, as whatever ran
  // before would have left the terminal.
  void fill(char32_t glyph);

  [[nodiscard]] const VtCell& at(int row, int column) const;
  [[nodiscard]] VtCell shown_at(int row, int column) const { return shown(at(row, column)); }
  [[nodiscard]] int rows() const { return rows_; }
  [[nodiscard]] int columns() const { return columns_; }
  [[nodiscard]] int cursor_row() const { return row_; }
  [[nodiscard]] int cursor_column() const { return column_; }
  [[nodiscard]] bool cursor_visible() const { return cursor_visible_; }
  [[nodiscard]] int cursor_style() const { return cursor_style_; }  // the DECSCUSR number, 0 at start
  [[nodiscard]] bool autowrap() const { return autowrap_; }
  // DECCKM: the cursor keys send their SS3 form. On at the start, as a
  // program before may have left it.
  [[nodiscard]] bool application_cursor_keys() const { return application_cursor_keys_; }
  [[nodiscard]] int scrolls() const { return scrolls_; }
  [[nodiscard]] int bells() const { return bells_; }
  [[nodiscard]] const std::vector<std::string>& errors() const { return errors_; }

 private:
  void put(char32_t glyph);
  void control_sequence(std::string_view parameters, char intermediate, char final_byte);
  void select_graphic_rendition(const std::vector<int>& parameters);
  void line_feed();
  void erase(int row, int first_column, int last_column);
  VtCell& cell(int row, int column);

  int rows_;
  int columns_;
  std::vector<VtCell> cells_;
  int row_ = 1;
  int column_ = 1;
  bool wrap_pending_ = false;
  bool cursor_visible_ = true;
  int cursor_style_ = 0;
  bool autowrap_ = true;
  bool application_cursor_keys_ = true;
  bool line_drawing_ = false;  // G0 is DEC Special Graphics
  VtCell pen_{};
  int scrolls_ = 0;
  int bells_ = 0;
  std::vector<std::string> errors_;
  std::string pending_;  // an escape sequence or UTF-8 character cut by the end of a feed
};

// What a captured pane (tmux capture-pane -e: rows of text and SGR sequences,
// one a line) shows a person, cell by cell as `shown` gives it, one line of
// text per row: comparing two of these compares what the terminal shows,
// not the colours of blanks it keeps unseen.
[[nodiscard]] std::string shown_capture(std::string_view captured);

}  // namespace conftrade::testing
