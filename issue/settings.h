// The issue's settings: the editors' address, the farewell screen's contact
// lines (compiled into its screen image from here), the competition's texts
// and the secret section's access code. The menus, with their labels, article
// keys and the music list, are in issue/menus.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace qb::issue {

namespace detail {
// Joins string literals into one zero-terminated array at compile time.
template <size_t... N>
constexpr auto Join(const char (&... parts)[N]) {
  std::array<char, (N + ...) - sizeof...(N) + 1> out{};
  size_t at = 0;
  ((std::copy_n(parts, N - 1, out.begin() + at), at += N - 1), ...);
  return out;
}
template <size_t N>
constexpr std::string_view View(const std::array<char, N>& text) {
  return {text.data(), N - 1};
}
}  // namespace detail

// The editors' netmail address on the issue's home board, as the sliding
// titles show it: it must leave a title's brackets alone, so it is short
// (issue/menus.h checks the titles).
inline constexpr char kEditorsAddress[] = "Scrawl @ 3:633/412";
// The same address through the FidoNet gateway, for mail from the internet.
inline constexpr char kEditorsInternetMail[] = "scrawl@f412.n633.z3.fidonet.org";

// The farewell screen's contact lines (rows 10 and 11, from column 3). Each
// is a run of "Label : details" fields kept apart by two or more blanks; the
// capital letters of the labels are shown bright. A line stops short of
// column 80, so writing it leaves the cursor on its row.
inline constexpr auto kFarewellMailText = detail::Join("Electronic Mail (internet) : ", kEditorsInternetMail);
inline constexpr auto kFarewellChatText =
    detail::Join("IRC : #quillbyte on DropBearNet   BBS : Lost Dunny 3:633/412, 03 5550 0142");
inline constexpr std::string_view kFarewellMailLine = detail::View(kFarewellMailText);
inline constexpr std::string_view kFarewellChatLine = detail::View(kFarewellChatText);
inline constexpr int kFarewellContactColumn = 3;
static_assert(kFarewellMailLine.size() <= 80 - kFarewellContactColumn);
static_assert(kFarewellChatLine.size() <= 80 - kFarewellContactColumn);

// Whether character i of a contact line belongs to a field's label: a " : "
// follows it before any two blanks in a row. (Written out by hand: GCC's
// sanitizers keep string_view::find from being a constant expression.)
constexpr bool InContactLabel(std::string_view line, size_t i) {
  for (size_t k = i; k + 1 < line.size(); ++k) {
    if (k + 2 < line.size() && line[k] == ' ' && line[k + 1] == ':' && line[k + 2] == ' ') return k > i;
    if (line[k] == ' ' && line[k + 1] == ' ') return false;
  }
  return false;
}
static_assert(InContactLabel(kFarewellMailLine, 0) && !InContactLabel(kFarewellMailLine, 30));
static_assert(InContactLabel(kFarewellChatLine, 34) && !InContactLabel(kFarewellChatLine, 20));

// The competition: last issue's winner, the five questions (each "#n ... ? : ",
// the answer field right after) with their answers, exactly as long as their
// fields, and the line that tells a winner whom to ring.
inline constexpr char kQuizWinnerLine[] = "Issue #3 winner: Crowie of Goanna";
struct QuizQuestion {
  const char* text;
  const char* answer;
};
inline constexpr char kQuizQuestion1[] = "#1 What was The Lost Dunny known as in '95? : ";
inline constexpr char kQuizAnswer1[] = "bunyip bunker";
inline constexpr char kQuizQuestion2[] = "#2 Which two-node board did the letters T.K.W. mean? : ";
inline constexpr char kQuizAnswer2[] = "the koala warrens";
inline constexpr char kQuizQuestion3[] = "#3 In what country was the group Dropkick Crew formed? : ";
inline constexpr char kQuizAnswer3[] = "canada";
inline constexpr char kQuizQuestion4[] = "#4 In which year did Static try, and fail, to revive Outback? : ";
inline constexpr char kQuizAnswer4[] = "1995";
inline constexpr char kQuizQuestion5[] = "#5 What was NiteOwl's BBS called back in 1994? : ";
inline constexpr char kQuizAnswer5[] = "outback oasis";
inline constexpr QuizQuestion kQuiz[5] = {{kQuizQuestion1, kQuizAnswer1},
                                          {kQuizQuestion2, kQuizAnswer2},
                                          {kQuizQuestion3, kQuizAnswer3},
                                          {kQuizQuestion4, kQuizAnswer4},
                                          {kQuizQuestion5, kQuizAnswer5}};
inline constexpr char kQuizPrizeLine[] = "Ring Scrawl on The Lost Dunny now - first caller with the code wins!!";
static_assert(sizeof(kQuizWinnerLine) - 1 == 33);
static_assert(sizeof(kQuizQuestion1) - 1 == 46 && sizeof(kQuizAnswer1) - 1 == 13);
static_assert(sizeof(kQuizQuestion2) - 1 == 55 && sizeof(kQuizAnswer2) - 1 == 17);
static_assert(sizeof(kQuizQuestion3) - 1 == 57 && sizeof(kQuizAnswer3) - 1 == 6);
static_assert(sizeof(kQuizQuestion4) - 1 == 64 && sizeof(kQuizAnswer4) - 1 == 4);
static_assert(sizeof(kQuizQuestion5) - 1 == 49 && sizeof(kQuizAnswer5) - 1 == 13);
static_assert(sizeof(kQuizPrizeLine) - 1 == 69);

// Question n reads "#n ... ? : "; answers are lower case (or digits).
constexpr bool QuizQuestionShaped(std::string_view text, char n) {
  return text.size() > 7 && text[0] == '#' && text[1] == n && text[2] == ' ' && text.substr(text.size() - 4) == "? : ";
}
constexpr bool LowerCase(std::string_view text) {
  for (char c : text)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}
static_assert(QuizQuestionShaped(kQuizQuestion1, '1') && QuizQuestionShaped(kQuizQuestion2, '2') &&
              QuizQuestionShaped(kQuizQuestion3, '3') && QuizQuestionShaped(kQuizQuestion4, '4') &&
              QuizQuestionShaped(kQuizQuestion5, '5'));
static_assert(LowerCase(kQuizAnswer1) && LowerCase(kQuizAnswer2) && LowerCase(kQuizAnswer3) &&
              LowerCase(kQuizAnswer4) && LowerCase(kQuizAnswer5));

// The secret section's access code, in the two forms that open it.
inline constexpr char kAccessCodeLower[] = "glowbean";
inline constexpr char kAccessCodeUpper[] = "GLOWBEAN";
static_assert(sizeof(kAccessCodeLower) == sizeof(kAccessCodeUpper) && sizeof(kAccessCodeLower) - 1 <= 27);

}  // namespace qb::issue
