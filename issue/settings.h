// The issue's settings: the editors' address, the library screens' title, the
// menu labels and article keys that change from issue to issue, and the
// music credits. The farewell screen's contact lines are compiled into its
// screen image from here.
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

inline constexpr char kEditorsAddress[] = "editors@quillbyte.example";

// The title that slides in on both library pages.
inline constexpr char kLibraryTitle[] = "Knowledge is power, so read up, ya galahs! ";
static_assert(sizeof(kLibraryTitle) - 1 == 43 && kLibraryTitle[42] == ' ');

// Article keys and labels the menus take from the issue.
inline constexpr char kAssortedItem1Key[] = "BLAZE";
inline constexpr char kAssortedItem3Key[] = "NITEOWL";
inline constexpr char kLibraryAdlibLabel[] = " ==   Programming the AdLib  ==";
inline constexpr char kLibraryAdlibKey[] = "ADLIB";
inline constexpr char kSecretItem1Label[] = " ==   Strictly Adults  Only  ==";
inline constexpr char kSecretItem1Key[] = "SMUT";
inline constexpr char kSecretItem2Label[] = " ==  Bazza's Big Night  Out  ==";
inline constexpr char kSecretItem2Key[] = "BAZZA";
// Menu labels are 31 characters; the menu adds one trailing blank.
static_assert(sizeof(kLibraryAdlibLabel) - 1 == 31);
static_assert(sizeof(kSecretItem1Label) - 1 == 31);
static_assert(sizeof(kSecretItem2Label) - 1 == 31);

// The farewell screen's contact lines (rows 10 and 11, from column 3). Each
// is a run of "Label : details" fields kept apart by two or more blanks; the
// capital letters of the labels are shown bright. A line stops short of
// column 80, so writing it leaves the cursor on its row.
inline constexpr auto kFarewellMailText = detail::Join("Electronic Mail (internet) : ", kEditorsAddress);
inline constexpr auto kFarewellChatText =
    detail::Join("IRC : #quillbyte on DropBearNet   Bulletin Board : The Lost Dunny 555-0142");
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

// Music credits are issue content; the status block starts out naming the
// default module as the music menu does.
inline constexpr char kMissionImpossibleCredit[] = "Flux/QB";
inline constexpr char kVoodooPeopleCredit[] = "Zapkids";
inline constexpr auto kDefaultMusicTitleText = detail::Join("Mission Impossible (c) ", kMissionImpossibleCredit);
inline constexpr const char* kDefaultMusicTitle = kDefaultMusicTitleText.data();

}  // namespace qb::issue
