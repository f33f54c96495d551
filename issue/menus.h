// The issue's menus, all of them in one table: each menu screen's backdrop,
// its sliding title with the columns of the slide, the width its menu is
// given, and its items; an article item names its article's key and the row
// count it is rendered to. What the other items do is the viewer's code.
// The music menu's items are made from the music list at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "issue/settings.h"

namespace qb::issue {

enum class Backdrop : uint8_t { kMain, kArticles };

struct MenuEntry {
  std::string_view label;
  std::string_view key = {};  // the article's key word; empty: no article
  int16_t lines = 0;          // the rows the article is rendered to
};

struct Menu {
  Backdrop backdrop;
  std::string_view title;
  uint16_t marqueeStart;  // the slide's first (rightmost) column
  uint16_t marqueeEnd;    // the title comes to rest one column right of this
  int16_t width;          // as given to the menu, which keeps at most 32
  std::span<const MenuEntry> items;
};

namespace detail {
inline constexpr auto kCommentsTitle = Join("Send your comments to ", kEditorsAddress, " ");
inline constexpr auto kBugsTitle = Join("Report bugs to ", kEditorsAddress, " ");
// They slide in from columns 32 and 39 and must end short of the right
// bracket at column 77.
static_assert(View(kCommentsTitle).size() <= 77 - 32);
static_assert(View(kBugsTitle).size() <= 77 - 39);
}  // namespace detail

// Labels and keys that change from issue to issue. Menu labels are 31
// characters; the menu adds one trailing blank.
inline constexpr char kAssortedItem1Key[] = "BLAZE";
inline constexpr char kAssortedItem3Key[] = "NITEOWL";
inline constexpr char kLibraryAdlibLabel[] = " ==   Programming the AdLib  ==";
inline constexpr char kLibraryAdlibKey[] = "ADLIB";
inline constexpr char kSecretItem1Label[] = " ==   Strictly Adults  Only  ==";
inline constexpr char kSecretItem1Key[] = "SMUT";
inline constexpr char kSecretItem2Label[] = " ==  Bazza's Big Night  Out  ==";
inline constexpr char kSecretItem2Key[] = "BAZZA";
static_assert(sizeof(kLibraryAdlibLabel) - 1 == 31);
static_assert(sizeof(kSecretItem1Label) - 1 == 31);
static_assert(sizeof(kSecretItem2Label) - 1 == 31);

// The title that slides in on both library pages.
inline constexpr char kLibraryTitle[] = "Knowledge is power, so read up, ya galahs! ";
static_assert(sizeof(kLibraryTitle) - 1 == 43 && kLibraryTitle[42] == ' ');

// --- the menu tree --------------------------------------------------------------

inline constexpr MenuEntry kMainItems[] = {
    {" ==   QuillByte Information  =="}, {" ==     Assorted Articles    =="}, {" ==     The Quill Library    =="},
    {" ==     The  Review Crew     =="}, {" ==    Warez Release Lists   =="}, {" ==          Features        =="},
    {" ==      Secret Articles     =="}, {" == Change Your  Preferences =="},
};
inline constexpr Menu kMainMenu = {Backdrop::kMain, ":> aww shux issue four! ", 42, 26, 140, kMainItems};

// The main menu's choices as the menu returns them (1-based; 0 is Esc). The
// viewer's actions are tied to these positions, so each is held to its label
// here: a reordered or relabelled table fails to build.
enum MainChoice : int16_t {
  kChooseInformation = 1,
  kChooseAssorted,
  kChooseLibrary,
  kChooseReviews,
  kChooseWarezLists,
  kChooseFeatures,
  kChooseSecret,
  kChoosePreferences,
};
static_assert(std::size(kMainItems) == kChoosePreferences);
static_assert(kMainItems[kChooseInformation - 1].label == " ==   QuillByte Information  ==");
static_assert(kMainItems[kChooseAssorted - 1].label == " ==     Assorted Articles    ==");
static_assert(kMainItems[kChooseLibrary - 1].label == " ==     The Quill Library    ==");
static_assert(kMainItems[kChooseReviews - 1].label == " ==     The  Review Crew     ==");
static_assert(kMainItems[kChooseWarezLists - 1].label == " ==    Warez Release Lists   ==");
static_assert(kMainItems[kChooseFeatures - 1].label == " ==          Features        ==");
static_assert(kMainItems[kChooseSecret - 1].label == " ==      Secret Articles     ==");
static_assert(kMainItems[kChoosePreferences - 1].label == " == Change Your  Preferences ==");

inline constexpr MenuEntry kInformationItems[] = {
    {" ==   QuillByte #4 Foreword  ==", "FOREWORD", 31},
    {" ==     QuillByte Members    ==", "NFO", 78},
    {" ==   How to submit articles ==", "SUBMIT", 33},
    {" ==    My own delivery boy!  ==", "DELIVER", 20},
};
inline constexpr Menu kInformationMenu = {Backdrop::kMain, detail::View(detail::kCommentsTitle), 32, 19, 140,
                                          kInformationItems};

inline constexpr MenuEntry kAssortedItems[] = {
    {" ==   Lack of warez boards   ==", kAssortedItem1Key, 44},
    {" ==   How to be successful   ==", "SUCCESS", 61},
    {" ==    Narcs in Melbourne    ==", kAssortedItem3Key, 114},
    {" ==  Future of local scenes  ==", "FUTURE", 61},
    {" ==   Get what you pay for   ==", "PAY", 76},
    {" ==   Warez out - Life  in   ==", "RETIRE", 76},
};
inline constexpr Menu kAssortedMenu = {Backdrop::kArticles, "Turn over a new leaf, hit the \"q\" key! <g> ", 33, 20,
                                       140, kAssortedItems};

inline constexpr MenuEntry kLibraryPage1Items[] = {
    {" == Information on marijuana ==", "POT", 66},
    {kLibraryAdlibLabel, kLibraryAdlibKey, 38},
    {" ==    How to  make napalm   ==", "NAPALM", 27},
    {" ==   Australian copyrights  ==", "COPYRIGHT", 64},
    {" == Fighting on the internet ==", "NETWAR", 70},
    {" == The internet warez scene ==", "NET", 91},
    {" ==   An example disclaimer  ==", "DISCLAIMER", 118},
    {" ==  Turn to  the next page  =="},  // library page 2
};
inline constexpr Menu kLibraryPage1 = {Backdrop::kArticles, kLibraryTitle, 34, 19, 140, kLibraryPage1Items};
// Library page 1's last item turns to page 2; the others are articles.
inline constexpr int16_t kLibraryNextPage = 8;
static_assert(std::size(kLibraryPage1Items) == kLibraryNextPage);
static_assert(kLibraryPage1Items[kLibraryNextPage - 1].key.empty());
static_assert(kLibraryPage1Items[kLibraryNextPage - 1].label == " ==  Turn to  the next page  ==");

inline constexpr MenuEntry kLibraryPage2Items[] = {
    {" ==    Basic unix hacking    ==", "UNIXHACK", 91},
    {" == Exploiting in the arcade ==", "ARCADE", 35},
    {" ==  Staying  safe in warez  ==", "SAFE", 63},
};
inline constexpr Menu kLibraryPage2 = {Backdrop::kArticles, kLibraryTitle, 34, 19, 140, kLibraryPage2Items};

inline constexpr MenuEntry kReviewsItems[] = {
    {" =  Xmen:Children Of The Atom =", "XMEN", 29},   {" =      Search And Rescue     =", "SAR", 37},
    {" =          Raiden 2          =", "RAIDEN", 33}, {" =       Dungeon  Keeper      =", "DKEEPER", 68},
    {" =       Extreme Assault      =", "XA", 43},     {" =   The Ardienes  Offensive  =", "ARD", 33},
    {" =         Moto  Racer        =", "MOTO", 55},   {" =  Cheats for  recent games  =", "CHEATS", 203},
};
inline constexpr Menu kReviewsMenu = {Backdrop::kArticles, "Wow man, that game like, sucks! ", 41, 25, 141,
                                      kReviewsItems};

// One item without an action: Enter and Esc both leave.
inline constexpr MenuEntry kUnavailableItems[] = {{" == == == == === == == == == =="}};
inline constexpr Menu kUnavailableMenu = {Backdrop::kArticles, "Unavailable this issue sorry. ", 45, 26, 140,
                                          kUnavailableItems};

inline constexpr MenuEntry kSecretArticlesItems[] = {
    {kSecretItem1Label, kSecretItem1Key, 59},
    {kSecretItem2Label, kSecretItem2Key, 30},
    {" ==   Assorted Scene Quotes  ==", "QUOTES", 43},
};
inline constexpr Menu kSecretArticlesMenu = {Backdrop::kMain, detail::View(detail::kCommentsTitle), 32, 19, 140,
                                             kSecretArticlesItems};

// --- the competition ---------------------------------------------------------

inline constexpr MenuEntry kCompetitionItems[] = {
    {" ==  QuillByte  Competition  =="},  // the quiz
    {" ==       News In Brief      ==", "NEWS", 51},
    {" ==     Back  Issue Codes    ==", "BACK", 20},
};
inline constexpr Menu kCompetitionMenu = {Backdrop::kMain, detail::View(detail::kCommentsTitle), 32, 19, 140,
                                          kCompetitionItems};

// --- the preferences ---------------------------------------------------------

inline constexpr MenuEntry kPreferencesItems[] = {
    {" ==   Change sound options   =="}, {" ==     Change  the font     =="}, {" ==  Fading (toggle on/off)  =="},
};
inline constexpr Menu kPreferencesMenu = {Backdrop::kMain, detail::View(detail::kBugsTitle), 39, 24, 140, kPreferencesItems};

// Items 1 to 6 choose the sets of the font file, 7 the built-in font.
inline constexpr MenuEntry kFontItems[] = {
    {"  Change font to Medieval"},    {"  Change font to Broadway"},      {"  Change font to Computer"},
    {"  Change font to Hollow"},      {"  Change font to Old English"},   {"  Change font to Hand Writting"},
    {"  Return font to Normal"},
};
inline constexpr Menu kFontMenu = {Backdrop::kMain, "Well then... ", 62, 32, 140, kFontItems};

// The music menu: one item for each entry of the music list, then silence,
// then the three volumes.
inline constexpr Menu kMusicMenu = {Backdrop::kMain, "Submit your music now! ", 42, 28, 140, {}};

struct MusicEntry {
  std::string_view title;
  std::string_view mark;    // "(c) " or, for silence, "(z) "
  std::string_view credit;
  std::string_view moduleFile;
  bool settleWait;          // the short wait before sound start-up
};
// The credits of Mission Impossible and Voodoo People are issue content,
// one musician a piece, named the same in the music menu, the status block
// and the articles. A credit fits the menu's label after the 19-column
// title and "(c) ". Children and Particulary came to the issue uncredited:
// the program has always named their maker "Unknown".
inline constexpr char kMissionImpossibleCredit[] = "Tremolo";
inline constexpr char kVoodooPeopleCredit[] = "Wombat";
static_assert(sizeof(kMissionImpossibleCredit) - 1 <= 8 && sizeof(kVoodooPeopleCredit) - 1 <= 8);
inline constexpr MusicEntry kMusic[] = {
    {"Children", "(c) ", "Unknown", "qb-04.003", true},
    {"Mission Impossible", "(c) ", kMissionImpossibleCredit, "qb-04.006", true},
    {"Particulary", "(c) ", "Unknown", "qb-04.001", true},
    {"Voodoo People", "(c) ", kVoodooPeopleCredit, "qb-04.005", false},
};
inline constexpr std::string_view kSilenceLabel = " Silence            (z) sshhh";
inline constexpr std::string_view kSilenceTitle = "Silence (z) sshh";
inline constexpr MenuEntry kVolumeItems[] = {
    {" Set volume to low"}, {" Set volume to medium"}, {" Set volume to high"}};

// The status block starts out naming the default module as the music menu
// does (kMusic[1]).
inline constexpr auto kDefaultMusicTitleText = detail::Join("Mission Impossible (c) ", kMissionImpossibleCredit);
inline constexpr const char* kDefaultMusicTitle = kDefaultMusicTitleText.data();

}  // namespace qb::issue
